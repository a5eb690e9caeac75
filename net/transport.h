// One request, one reply, with one of the two servers: as one message each
// way on a WebSocket that stays open between requests (in the browser, and
// in the window build for a server with a web port, settings().webPort), or
// on a fresh TCP connection of its own (net/kept_connections.h). The calls
// block the calling (screen) thread until the reply is complete or the
// deadline has passed, and never throw: a missing, cut-off or late reply is
// the text "999". While they wait, the engine goes on drawing frames
// (base/waiting.h).
//
// On a connection of its own the client sends the request, shuts down its
// sending side and reads until the server closes (under TLS, each side's
// close notice marks its end). The deadline is counted in whole seconds of the wall
// clock from the moment the request is sent: once more than 4 whole seconds
// have passed the reply is "999", whatever has arrived, and the console gets
// the line "greater than 4". A reply of one byte or less is no reply.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace qm {

// The last reply of either call.
extern std::string data;
// Whole seconds (time units) elapsed in the last call's wait.
extern int timeDiff;

// The game server: settings().serverHost, settings().gamePort (8888), with
// TLS as settings().usesTls() says; on the kept connection of the web port
// when settings().webPort is set, and on one connection a request while it
// is not or the server has none.
std::string TCPManager(std::string_view request);
// The word and chat server: settings().serverHost, settings().wordPort (8808),
// or its kept connection likewise.
std::string TCPManager2(std::string_view request);

// Sends "002 userId password version" through TCPManager and returns the
// reply's code: "002" accepted, "003" refused, anything else no answer.
std::string testlogin(std::string_view userId, std::string_view password, double version);

// TLS on a connection: the server's certificate must chain to caFile (PEM;
// empty: the system's certificates) and name the host it was reached by. A
// failed check is no reply, never a fallback to plain; the console gets
// the reason. A client that comes back resumes its last session with that
// server, without a full handshake. (In the browser the page's own
// address decides, wss:// under https://.)
struct TlsUse {
  bool on = false;
  std::string caFile;
};

// One exchange with any host and port, by the same rules, leaving `data` and
// `timeDiff` alone; safe to call from several threads (tools, tests). A
// source address ("127.0.0.2") makes the connection come from it, as a
// second machine's would; empty leaves the choice to the system.
std::string exchange(const std::string& host, int port, std::string_view request,
                     const std::string& source = "", const TlsUse& tls = {});

// The clock of the deadline. The defaults give the 4-whole-seconds rule;
// tests shrink the unit to keep their waits short.
struct TransportTiming {
  std::chrono::milliseconds unit{1000};
  int limitUnits = 4;
};
TransportTiming& transportTiming();

}  // namespace qm
