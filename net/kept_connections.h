// The window build's kept connections (and the tools'): the same WebSocket
// route as the browser's page, on the server's web port, plain or under TLS
// as the other ports. The calls of transport.h use them for the screens.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/sign_in_replay.h"
#include "net/transport.h"

namespace qm {

// One client's kept connections to a server's web port: one WebSocket for
// each of the two servers ("/game", "/word"), opened at the first request
// and again at the next one after the server closed it (idle for 120 s, a
// restart); one unused for 110 s is opened anew rather than risked. Each
// request is one binary message, answered by the next one, within the
// deadline of transport.h, with the same "999" and console lines; a
// connection that timed out is closed, so that its late reply can never
// pass for the next one. A new connection first replays the client's last
// sign-in (net/sign_in_replay.h). A request goes again on a new connection
// only when the connection it was to go on was found closed before the
// request had gone whole: the server never executed it. Once the request
// has gone, a connection that breaks before the reply is "999", as on a
// connection of its own, since the server may have executed it.
// One object a client (it is the client's sign-in); calls for one server
// take turns.
class KeptConnections {
 public:
  enum class Channel { game, word };
  KeptConnections(std::string host, int webPort, TlsUse tls = {}, std::string source = "");
  ~KeptConnections();
  KeptConnections(const KeptConnections&) = delete;
  KeptConnections& operator=(const KeptConnections&) = delete;

  bool reaches(const std::string& host, int webPort, const TlsUse& tls) const {
    return host == host_ && webPort == webPort_ && tls.on == tls_.on && tls.caFile == tls_.caFile;
  }
  // The reply, `waited` as for the calls above; none when the server has no
  // web port (nothing listens there, or it does not speak WebSocket) and
  // never had one for this client, for a minute from then: the caller asks
  // on one connection a request instead. Once a connection has opened, the
  // server has a web port: one refused later is down or restarting, and its
  // other ports would not take the sign-in made here.
  std::optional<std::string> exchange(Channel channel, std::string_view request, int& waited);

  struct Connection;

 private:
  struct Kept {
    std::mutex turn;
    std::unique_ptr<Connection> open;
  };
  Kept& kept(Channel channel) { return channel == Channel::game ? game_ : word_; }
  std::unique_ptr<Connection> connect(Channel channel, int& waited, bool& noWebPort);
  // The request on c; `resend` when it did not go whole on a connection
  // found closed meanwhile.
  std::string ask(Connection& c, std::string_view request, int& waited, bool& resend);

  const std::string host_;
  const int webPort_;
  const TlsUse tls_;
  const std::string source_;
  Kept game_, word_;
  std::mutex mutex_;  // of the three below
  SignInMemory memory_;
  bool opened_ = false;
  std::chrono::steady_clock::time_point noWebPortUntil_{};
};

}  // namespace qm
