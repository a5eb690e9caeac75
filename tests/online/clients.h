// Whole exchanges between players: the real server program on free loopback
// ports with its own data directory, and real game programs, headless, each
// with its own documents directory, driven line by line as a player would.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qm::test {

using nlohmann::json;

class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  // Runs SQL on the server's database, as an operator would.
  void sql(const std::string& statement);
  int gamePort = 0, wordPort = 0;
  std::string dataDir;

 private:
  pid_t pid_ = -1;
};

class Client {
 public:
  // Starts the game at its first screen with a fresh documents directory.
  Client(const ServerProcess& server, const std::string& name);
  ~Client();

  // Runs one driver command and returns its answer ({"ok":false} when the program has gone).
  json cmd(const std::string& line);
  void wait(int ms) { cmd("wait " + std::to_string(ms)); }
  std::string scene();
  json objects();
  json alert();
  std::string alertTitle();
  json globalParams();
  json flags();
  bool shows(const std::string& text);
  // The first visible object with this label, name or text; null when none.
  json labelled(const std::string& label);
  json named(const std::string& name);
  // A visible button whose label starts with `prefix`; null when none.
  json buttonStartingWith(const std::string& prefix);
  void tapAt(const json& object);
  void back();
  // The posts to the push service so far.
  json pushPosts();

  // A new player: the sign-in form creates the account, then the main menu.
  void signUp(const std::string& userId);
  // Plays the game on show: the first five letters as one word when the
  // word list has one, then quits, so the game ends at once with its score.
  void playAndQuit(bool layWord);

  std::string userId;
  std::string docs;

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace qm::test
