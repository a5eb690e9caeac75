// Players on their own devices: each one runs the real game program headless
// in its own process, with its own documents directory, against a real
// server (in the test's process, or a program of its own) on loopback, and
// signs up and plays as a player would.
#pragma once
#include <string>
#include <vector>

#include "harness.h"
#include "programs.h"

namespace qm::test {

class Client : public Program {
 public:
  // `name` is the player's user id. time: the device's clock at start
  // ("YYYY-MM-DD HH:MM:SS"), "" for the real one. A client of the same name
  // as an earlier one that kept its documents starts on that device, with
  // its stored login.
  Client(const std::string& name, TestServer& server, const std::string& time = "",
         const std::string& screen = "720x1280");
  Client(const std::string& name, const ServerProcess& server);

  json params() { return globalParams(); }
  // Every visible text that starts with this, in screen order.
  std::vector<std::string> textsStarting(const std::string& start);
  // A visible button whose label starts with `prefix`; null when none.
  json buttonStartingWith(const std::string& prefix);
  // The posts to the push service so far.
  json pushPosts();
  // Taps and lets fades run.
  void tap(const std::string& text);

  // A new player: the sign-in form creates the account, then the main menu.
  void signUp();
  // On the game screen: lays a word of the rack's letters (the longest the
  // word server finds, or the shortest) and returns it; "" when none.
  std::string layWord(TestServer& server, bool longest);
  // Lets the game run out of time; a valid board is scored.
  void playOut(int seconds);
  // Plays the game on show: the first five letters as one word when
  // `withWord` and the start word list has one, then quits, so the game
  // ends at once with its score.
  void playAndQuit(bool withWord);

  const std::string uid;

 protected:
  std::string who() const override { return uid; }

 private:
  Client(const std::string& name, int gamePort, int wordPort, const std::string& time, const std::string& screen);
  int width_ = 720, height_ = 1280;
};

}  // namespace qm::test
