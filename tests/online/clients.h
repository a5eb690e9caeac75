// A player of the online tests: the real game program, headless, against
// the real server program, signing up and playing as a player would.
#pragma once
#include <string>

#include "programs.h"

namespace qm::test {

class Client : public Program {
 public:
  // Starts the game at its first screen with a fresh documents directory.
  Client(const ServerProcess& server, const std::string& name);

  // A visible button whose label starts with `prefix`; null when none.
  json buttonStartingWith(const std::string& prefix);
  // The posts to the push service so far.
  json pushPosts();

  // A new player: the sign-in form creates the account, then the main menu.
  void signUp(const std::string& userId);
  // Plays the game on show: the first five letters as one word when the
  // word list has one, then quits, so the game ends at once with its score.
  void playAndQuit(bool layWord);

  std::string userId;

 protected:
  std::string who() const override { return userId; }
};

}  // namespace qm::test
