// The native build's connections, plain or under TLS, as both of its
// exchanges use them: one request a connection (socket_exchange.cpp) and
// the kept WebSocket (kept_exchange.cpp). Every wait is bounded by a
// deadline and runs the wait step meanwhile.
#pragma once
#include <openssl/ssl.h>
#include <netdb.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

#include "net/exchange.h"

namespace qm::detail {

using Steady = std::chrono::steady_clock;

struct Socket {
  int fd = -1;
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();
};

// A connection's bytes, plain or under TLS.
struct Link {
  Socket socket;
  SSL* ssl = nullptr;
  std::string server;  // "host:port", whose TLS session it may resume
  ~Link() { SSL_free(ssl); }
};

// A host's addresses for a port.
struct Addresses {
  addrinfo* list = nullptr;
  Addresses() = default;
  Addresses(const Addresses&) = delete;
  Addresses& operator=(const Addresses&) = delete;
  ~Addresses() {
    if (list) ::freeaddrinfo(list);
  }
};
// False when the host has none.
bool resolve(const std::string& host, int port, Addresses& out);

enum class Opened { yes, refused, failed };

// Connects to the first of the addresses that takes it (from source, when
// given) and, with TLS on, shakes hands and checks the certificate.
// `refused`: nothing listens there (no TLS was tried).
Opened openLink(Link& link, const Addresses& addresses, const std::string& host, int port, const std::string& source,
                const TlsUse& tls, const Deadline& deadline, Steady::time_point began);

// Waits for `events` on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, const Deadline& deadline, Steady::time_point began);
// One poll, no longer than a frame when the wait step draws frames meanwhile.
int pollWithin(pollfd& p, const Deadline& deadline, Steady::time_point began);

bool sendAll(Link& link, std::string_view bytes, const Deadline& deadline, Steady::time_point began);

enum class Got { bytes, nothing, closed, broken };
// One read of what is there now. Closed under TLS only with the close
// notice: a reply cut short is broken.
Got readSome(Link& link, std::string& into);

}  // namespace qm::detail
