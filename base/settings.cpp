#include "base/settings.h"

#include <cstdio>
#include <fstream>

// A setting that may be left unset, as JSON's null.
namespace nlohmann {
template <typename T>
struct adl_serializer<std::optional<T>> {
  static void to_json(json& j, const std::optional<T>& v) { j = v ? json(*v) : json(nullptr); }
  static void from_json(const json& j, std::optional<T>& v) {
    if (j.is_null()) v.reset();
    else v = j.get<T>();
  }
};
}  // namespace nlohmann

namespace qm {

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Settings, serverHost, gamePort, wordPort, webPort, useTLS, tlsCAFile, webSite,
                                                supportMail, naspaPage, androidStorePage,
                                                iosStorePage, pushAppId, pushSenderNumber,
                                                devAndroidUserId, devUserId, devPassword, devVersion,
                                                privilegedSearchUsers, privilegedReplayUsers,
                                                dailyChallengeid)

Settings& settings() {
  static Settings s;
  return s;
}

bool Settings::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  nlohmann::json file = nlohmann::json::parse(in, nullptr, false);
  if (!file.is_object()) {
    std::fprintf(stderr, "settings file %s is not a JSON object; using defaults\n", path.c_str());
    return false;
  }
  nlohmann::json merged = toJson();
  merged.update(file);
  try {
    *this = merged.get<Settings>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "settings file %s: %s; using defaults\n", path.c_str(), e.what());
    return false;
  }
  return true;
}

bool Settings::applyOverride(const std::string& keyEqualsValue) {
  auto eq = keyEqualsValue.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string key = keyEqualsValue.substr(0, eq);
  std::string text = keyEqualsValue.substr(eq + 1);
  nlohmann::json merged = toJson();
  if (!merged.contains(key)) {
    std::fprintf(stderr, "unknown setting %s\n", key.c_str());
    return false;
  }
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) value = text;
  // A text setting given a number-looking value ("0123") keeps its text.
  if (merged[key].is_string() && !value.is_string()) value = text;
  merged[key] = value;
  try {
    *this = merged.get<Settings>();
  } catch (const nlohmann::json::exception&) {
    std::fprintf(stderr, "setting %s: wrong kind of value\n", key.c_str());
    return false;
  }
  return true;
}

nlohmann::json Settings::toJson() const { return *this; }

}  // namespace qm
