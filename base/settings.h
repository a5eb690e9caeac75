// Program settings: one JSON settings file with documented defaults
// (resources/settings.json), any key overridable on the command line with
// --set KEY=VALUE. Built-in credentials live here, never in code.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct Settings {
  std::string serverHost = "127.0.0.1";
  int gamePort = 8888;
  int wordPort = 8808;
  // The servers' web port, where the game keeps one connection to each open
  // between requests; 0: none, one connection a request.
  int webPort = 0;
  // TLS to both servers; unset (null) it is on for every host but
  // 127.0.0.1. The servers' certificate is checked against tlsCAFile (empty:
  // the system's certificates) and their name.
  std::optional<bool> useTLS;
  std::string tlsCAFile;
  // Product web site; help pages are paths below it. "{resources}" stands for
  // the resource directory, so the shipped pages work offline.
  std::string webSite = "file://{resources}/web";
  std::string supportMail = "support@quipmoor.example";
  std::string naspaPage = "https://www.naspa.example/quipmoor";
  std::string androidStorePage = "https://play.example/store/apps/quipmoor";
  std::string iosStorePage = "https://apps.example/app/quipmoor";
  std::string pushAppId = "00000000-0000-0000-0000-000000000000";
  std::string pushSenderNumber = "000000000000";
  std::string devAndroidUserId;
  std::string devUserId;
  std::string devPassword;
  double devVersion = 0;
  std::vector<std::string> privilegedSearchUsers;
  std::vector<std::string> privilegedReplayUsers;
  std::string dailyChallengeid = "CgkI0000000000000A";

  // Reads the file (missing keys keep their defaults); false when the file is
  // missing or malformed, with the defaults left in place.
  bool load(const std::string& path);
  // Applies one "KEY=VALUE" override; VALUE is read as JSON when it parses.
  bool applyOverride(const std::string& keyEqualsValue);
  nlohmann::json toJson() const;
  bool usesTls() const { return useTLS.value_or(serverHost != "127.0.0.1"); }
};

Settings& settings();

}  // namespace qm
