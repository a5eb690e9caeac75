#include "net/transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "net/account_messages.h"
#include "net/framing.h"
#include "platform/base/settings.h"

namespace qm {

std::string data;
int timeDiff = 0;

TransportTiming& transportTiming() {
  static TransportTiming timing;
  return timing;
}

namespace {

using Clock = std::chrono::system_clock;

// The wall clock in whole time units since the epoch.
long long unitsNow(std::chrono::milliseconds unit) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  return ms.count() / unit.count();
}

// The first moment at which more than limitUnits whole units have passed since `start`.
Clock::time_point deadlineAfter(long long start, const TransportTiming& t) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      t.unit * (start + t.limitUnits + 1)));
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for `events` on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, millisecondsUntil(deadline));
    if (r > 0) return true;
    if (r == 0 && Clock::now() >= deadline) return false;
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

bool connectWithin(Socket& s, const addrinfo& a, const std::string& source, Clock::time_point deadline) {
  s.fd = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s.fd < 0) return false;
  if (!source.empty() && !bindSource(s.fd, a, source)) return false;
  int flags = ::fcntl(s.fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(s.fd, a.ai_addr, a.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!waitFor(s.fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t len = sizeof error;
  return ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

bool sendAll(int fd, std::string_view request, Clock::time_point deadline) {
  while (!request.empty()) {
    ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n > 0) {
      request.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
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
std::string readReply(int fd, const TransportTiming& t, int& waited) {
  const long long start = unitsNow(t.unit);
  const Clock::time_point deadline = deadlineAfter(start, t);
  std::string reply;
  bool closed = false;
  while (!closed) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, millisecondsUntil(deadline));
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
    waited = static_cast<int>(unitsNow(t.unit) - start);
    if (waited > t.limitUnits) {
      std::printf("greater than %d\n", t.limitUnits);
      std::fflush(stdout);
      return std::string(noReplyText);
    }
  }
  if (reply.size() <= 1) return std::string(noReplyText);
  return reply;
}

std::string exchangeOnce(const std::string& host, int port, std::string_view request,
                         const std::string& source, int& waited) {
  const TransportTiming t = transportTiming();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
    return std::string(noReplyText);
  // Connecting and sending get the same allowance as the reply.
  const Clock::time_point deadline = deadlineAfter(unitsNow(t.unit), t);
  Socket s;
  bool connected = false;
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    Socket attempt;
    if (connectWithin(attempt, *a, source, deadline)) {
      s.fd = attempt.fd;
      attempt.fd = -1;
      connected = true;
    }
  }
  ::freeaddrinfo(found);
  if (!connected || !sendAll(s.fd, request, deadline)) return std::string(noReplyText);
  // The end of our sending side marks the end of the request for the server.
  ::shutdown(s.fd, SHUT_WR);
  return readReply(s.fd, t, waited);
}

// The screens' calls: one at a time, keeping the last reply and wait.
std::string managedExchange(int port, std::string_view request) {
  int waited = 0;
  data = exchangeOnce(settings().serverHost, port, request, "", waited);
  timeDiff = waited;
  return data;
}

}  // namespace

std::string exchange(const std::string& host, int port, std::string_view request,
                     const std::string& source) {
  int waited = 0;
  return exchangeOnce(host, port, request, source, waited);
}

std::string TCPManager(std::string_view request) {
  return managedExchange(settings().gamePort, request);
}

std::string TCPManager2(std::string_view request) {
  return managedExchange(settings().wordPort, request);
}

std::string testlogin(std::string_view userId, std::string_view password, double version) {
  return std::string(replyCode(TCPManager(signInCheckRequest(userId, password, version))));
}

}  // namespace qm
