/*
 * Reads and writes whole files for the record code, reporting failure through the return value.
 */
#include "records/textfile.h"

#include <fstream>
#include <sstream>

#include "base/credentials.h"

namespace qm {

std::optional<std::string> readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  // An empty file gives an empty string, which stays distinct from nullopt.
  text << in.rdbuf();
  return text.str();
}

nlohmann::json readJsonFile(const std::string& path) {
  auto text = readTextFile(path);
  // Discarded matches what a parse failure yields, so callers need one check.
  if (!text) return nlohmann::json::value_t::discarded;
  return nlohmann::json::parse(*text, nullptr, false);
}

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool replaceTextFile(const std::string& path, const std::string& text) {
  return writeFileAtomically(path, text, 0644);
}

}  // namespace qm
