// How one exchange is carried: over a TCP connection of its own
// (socket_exchange.cpp), or in the browser over a WebSocket kept open between
// requests (websocket_exchange.cpp). Both keep the deadline and the failure
// replies of transport.h, and run the wait step (platform/base/waiting.h)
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

}  // namespace qm::detail
