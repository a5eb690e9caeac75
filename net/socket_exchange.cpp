// One exchange on a fresh TCP connection: the client sends the request, shuts
// down its sending side and reads until the server closes.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/exchange.h"
#include "net/framing.h"
#include "platform/base/waiting.h"

namespace qm::detail {
namespace {

using Steady = std::chrono::steady_clock;

// How long one look at the socket may take while the wait step keeps frames
// coming: about one frame.
constexpr int kFrameMs = 16;

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// One poll, no longer than a frame when the wait step draws frames meanwhile.
int pollWithin(pollfd& p, const Deadline& deadline, Steady::time_point began) {
  int left = deadline.millisecondsLeft();
  int r = ::poll(&p, 1, hasWaitStep() ? std::min(left, kFrameMs) : left);
  if (r == 0) waitStep(sinceStart(began));
  return r;
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, const Deadline& deadline, Steady::time_point began) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = pollWithin(p, deadline, began);
    if (r > 0) return true;
    if (r == 0 && deadline.passed()) return false;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Binds the socket to the source address, of the same family as the target.
bool bindSource(int fd, const addrinfo& target, const std::string& source) {
  addrinfo hints{};
  hints.ai_family = target.ai_family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(source.c_str(), "0", &hints, &found) != 0) return false;
  bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  ::freeaddrinfo(found);
  return bound;
}

bool connectWithin(Socket& s, const addrinfo& a, const std::string& source, const Deadline& deadline,
                   Steady::time_point began) {
  s.fd = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s.fd < 0) return false;
  if (!source.empty() && !bindSource(s.fd, a, source)) return false;
  int flags = ::fcntl(s.fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(s.fd, a.ai_addr, a.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!waitFor(s.fd, POLLOUT, deadline, began)) return false;
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

bool sendAll(int fd, std::string_view request, const Deadline& deadline, Steady::time_point began) {
  while (!request.empty()) {
    ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n > 0) {
      request.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline, began)) return false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// Reads until the server closes; "999" on time-out, a broken connection or a
// reply of one byte or less.
std::string readReply(int fd, const TransportTiming& t, int& waited, Steady::time_point began) {
  const Deadline deadline(t);
  std::string reply;
  bool closed = false;
  while (!closed) {
    pollfd p{fd, POLLIN, 0};
    int r = pollWithin(p, deadline, began);
    if (r < 0 && errno != EINTR) return std::string(noReplyText);
    if (r > 0) {
      // One read per wake-up, so that a server that never stops sending
      // still meets the deadline.
      char buf[16384];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0)
        reply.append(buf, static_cast<size_t>(n));
      else if (n == 0)
        closed = true;
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return std::string(noReplyText);
    }
    waited = deadline.waited();
    if (deadline.passed()) {
      deadline.report();
      return std::string(noReplyText);
    }
  }
  if (reply.size() <= 1) return std::string(noReplyText);
  return reply;
}

}  // namespace

std::string exchangeOnce(const std::string& host, int port, std::string_view request,
                         const std::string& source, int& waited) {
  const TransportTiming t = transportTiming();
  const Steady::time_point began = Steady::now();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return std::string(noReplyText);
  // Connecting and sending get the same allowance as the reply.
  const Deadline deadline(t);
  Socket s;
  bool connected = false;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    Socket attempt;
    if (connectWithin(attempt, *a, source, deadline, began)) {
      s.fd = attempt.fd;
      attempt.fd = -1;
      connected = true;
    }
  }
  ::freeaddrinfo(found);
  if (!connected || !sendAll(s.fd, request, deadline, began)) return std::string(noReplyText);
  // The end of our sending side marks the end of the request for the server.
  ::shutdown(s.fd, SHUT_WR);
  return readReply(s.fd, t, waited, began);
}

}  // namespace qm::detail
