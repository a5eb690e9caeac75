// Players on their own devices: each one runs the real program headless in
// its own process, with its own documents directory, against one real
// server started for the test on free loopback ports.
#pragma once
#include <string>
#include <vector>

#include "harness.h"
#include "programs.h"

namespace qm::test {

class Client : public Program {
 public:
  // time: the device's clock at start ("YYYY-MM-DD HH:MM:SS"), "" for the real one.
  // A client of the same name as an earlier one that kept its documents
  // starts on that device, with its stored login.
  Client(const std::string& name, TestServer& server, const std::string& time = "",
         const std::string& screen = "720x1280");

  json params() { return globalParams(); }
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

  const std::string uid;

 protected:
  std::string who() const override { return uid; }

 private:
  int width_ = 720, height_ = 1280;
};

}  // namespace qm::test
