// How one exchange is carried: over a TCP connection of its own
// (socket_exchange.cpp), over a WebSocket kept open between requests
// (kept_exchange.cpp), or in the browser over the page's WebSocket
// (websocket_exchange.cpp). Both keep the deadline and the failure
// replies of transport.h, and run the wait step (base/waiting.h)
// while they wait.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "net/transport.h"

namespace qm::detail {

using Clock = std::chrono::system_clock;

// Whole units of the wall clock, counted from the moment it is made.
class Deadline {
 public:
  explicit Deadline(const TransportTiming& timing);
  // Whole units passed since the start.
  int waited() const;
  // More than the limit of whole units has passed.
  bool passed() const { return waited() > timing_.limitUnits; }
  // Milliseconds until passed() turns true, at least 0.
  int millisecondsLeft() const;
  // The console line of a call that ran out of time.
  void report() const;

 private:
  TransportTiming timing_;
  long long start_;
};

// Milliseconds since `began`, for the wait step.
std::chrono::milliseconds sinceStart(std::chrono::steady_clock::time_point began);

// One exchange; `waited` gets the whole units spent waiting for the reply.
std::string exchangeOnce(const std::string& host, int port, std::string_view request,
                         const std::string& source, const TlsUse& tls, int& waited);

// The screens' exchange with the server on `port` of settings(): in the
// browser on the page's socket for it; in the window build on the kept
// connection of the web port when settings().webPort is set, or else (and
// while the server has none) on one connection a request.
std::string screensExchange(int port, std::string_view request, int& waited);

}  // namespace qm::detail
