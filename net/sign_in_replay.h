// A WebSocket of the web port acts only for the players signed in on it, and
// a kept connection may close at any time (idle, a server restart, a network
// change). So the client keeps the last sign-in that succeeded and sends it
// first, as "002", on each new connection, before the request it opened
// for; its reply is the transport's own. One that fails is forgotten, so
// that a changed password is not tried again and again. The browser's page
// and the window build's kept connections both follow these rules.
#pragma once
#include <string>
#include <string_view>

namespace qm {

// The "002" to send first on later connections after `request` got `reply`:
// when the request was a sign-in ("102" or "002") that the server accepted
// (its own code came back); empty otherwise.
std::string signInToReplay(std::string_view request, std::string_view reply);

// Whether the server accepted a replayed sign-in.
bool replayAccepted(std::string_view reply);

// One client's last sign-in, for its kept connections.
class SignInMemory {
 public:
  // What a new connection sends first; empty for nothing.
  const std::string& replay() const { return replay_; }
  // After each request's reply on any connection.
  void answered(std::string_view request, std::string_view reply);
  // After the reply to `sent`, a replay: a refused one is forgotten, unless
  // a newer sign-in has replaced it meanwhile.
  void replayed(const std::string& sent, std::string_view reply);

 private:
  std::string replay_;
};

}  // namespace qm
