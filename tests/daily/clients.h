// Players on their own devices: each one runs the real program headless in
// its own process, with its own documents directory, against one real
// server started for the test on free loopback ports.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "harness.h"

namespace qm::test {

using nlohmann::json;

class Client {
 public:
  // time: the device's clock at start ("YYYY-MM-DD HH:MM:SS"), "" for the real one.
  // A client of the same name as an earlier one that kept its documents
  // starts on that device, with its stored login.
  Client(const std::string& name, TestServer& server, const std::string& time = "",
         const std::string& screen = "720x1280");
  ~Client();

  // Runs a driver command and expects it to succeed.
  json cmd(const std::string& line);
  // Runs a driver command, whatever its answer.
  json raw(const std::string& line);
  std::string scene();
  std::string overlay();
  json objects();
  json params();
  std::string alertTitle();
  // Whether a visible text or label reads exactly this.
  bool shows(const std::string& text);
  // Every visible text that starts with this, in screen order.
  std::vector<std::string> textsStarting(const std::string& start);
  // Taps and lets fades run.
  void tap(const std::string& text);
  // A new player signs up on the sign-in form and ends on the main menu.
  void signUp(const std::string& uid, const std::string& password = "pw");
  // On the game screen: lays a word of the rack's letters (the longest the
  // word server finds, or the shortest) and returns it; "" when none.
  std::string layWord(TestServer& server, bool longest);
  // Lets the game run out of time; a valid board is scored.
  void playOut(int seconds);
  // The program is closed by the platform; the process ends.
  void closeProgram();
  // The documents directory outlives this client.
  void keepDocs() { keepDocs_ = true; }

  const std::string uid;

 private:
  std::filesystem::path docs_;
  bool keepDocs_ = false;
  int width_ = 720, height_ = 1280;
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace qm::test
