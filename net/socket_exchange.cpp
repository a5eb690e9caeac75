// One exchange on a fresh TCP connection, plain or under TLS: the client sends
// the request, shuts down its sending side and reads until the server closes.
// Below it, the connections themselves (socket_link.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "net/framing.h"
#include "net/socket_link.h"
#include "net/tls_socket.h"
#include "base/waiting.h"

namespace qm::detail {

Socket::~Socket() {
  if (fd >= 0) ::close(fd);
}

namespace {

// How long one look at the socket may take while the wait step keeps frames
// coming: about one frame.
constexpr int kFrameMs = 16;

// The client's TLS for one CA file: the context, and the last session of
// each server, which the next connection to it resumes.
struct ClientTls {
  SSL_CTX* ctx = nullptr;
  std::mutex mutex;
  std::map<std::string, SSL_SESSION*> sessions;  // by "host:port"
  ~ClientTls() {
    for (auto& [server, session] : sessions) SSL_SESSION_free(session);
    SSL_CTX_free(ctx);
  }

  static int keep(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<ClientTls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    const auto* server = static_cast<const std::string*>(SSL_get_app_data(ssl));
    std::lock_guard<std::mutex> lock(self->mutex);
    SSL_SESSION*& kept = self->sessions[*server];
    if (kept) SSL_SESSION_free(kept);
    kept = session;
    return 1;  // the reference is ours now
  }
};

// Contexts live for the program: loading the system's certificates costs
// more than many exchanges.
ClientTls* clientTls(const std::string& caFile) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ClientTls>> contexts;
  std::lock_guard<std::mutex> lock(mutex);
  auto& tls = contexts[caFile];
  if (tls) return tls.get();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  useOwnGroups(ctx);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  bool trusted = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
  if (!trusted) {
    std::printf("TLS: cannot read the certificates %s: %s\n", caFile.empty() ? "of the system" : caFile.c_str(),
                tlsFailure().c_str());
    SSL_CTX_free(ctx);
    contexts.erase(caFile);
    return nullptr;
  }
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, ClientTls::keep);
  tls = std::make_unique<ClientTls>();
  tls->ctx = ctx;
  SSL_CTX_set_app_data(ctx, tls.get());
  return tls.get();
}

}  // namespace

int pollWithin(pollfd& p, const Deadline& deadline, Steady::time_point began) {
  int left = deadline.millisecondsLeft();
  int r = ::poll(&p, 1, hasWaitStep() ? std::min(left, kFrameMs) : left);
  if (r == 0) waitStep(sinceStart(began));
  return r;
}

bool waitFor(int fd, short events, const Deadline& deadline, Steady::time_point began) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = pollWithin(p, deadline, began);
    if (r > 0) return true;
    if (r == 0 && deadline.passed()) return false;
    if (r < 0 && errno != EINTR) return false;
  }
}

namespace {

bool isAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

void tlsRefused(const Link& link, const std::string& why) {
  std::printf("TLS to %s refused: %s\n", link.server.c_str(), why.c_str());
  std::fflush(stdout);
}

// Binds the socket to the source address, of the same family as the target.
// Its port is left to the connect, which may share it with connections to
// other places: a port taken by the bind would be kept from every other
// connect on the machine until its time-wait ends, and a tool or test that
// connects from a source address thousands of times a second would leave
// the machine no ports to connect from.
bool bindSource(int fd, const addrinfo& target, const std::string& source) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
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

// `refused`: the host said nothing listens on the port.
bool connectWithin(Socket& s, const addrinfo& a, const std::string& source, const Deadline& deadline,
                   Steady::time_point began, bool& refused) {
  s.fd = ::socket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (s.fd < 0) return false;
  if (!source.empty() && !bindSource(s.fd, a, source)) return false;
  int flags = ::fcntl(s.fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(s.fd, a.ai_addr, a.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) {
    refused = errno == ECONNREFUSED;
    return false;
  }
  if (!waitFor(s.fd, POLLOUT, deadline, began)) return false;
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
  refused = error == ECONNREFUSED;
  return error == 0;
}

// Waits for what OpenSSL asked for after `result`; false when the
// connection failed or the deadline passed.
bool tlsWait(Link& link, int result, const Deadline& deadline, Steady::time_point began) {
  int error = SSL_get_error(link.ssl, result);
  if (error == SSL_ERROR_WANT_READ) return waitFor(link.socket.fd, POLLIN, deadline, began);
  if (error == SSL_ERROR_WANT_WRITE) return waitFor(link.socket.fd, POLLOUT, deadline, began);
  return false;
}

// The handshake, with the server's certificate and name checked.
bool startTls(Link& link, const TlsUse& tls, const std::string& host, const Deadline& deadline,
              Steady::time_point began) {
  ClientTls* client = clientTls(tls.caFile);
  if (!client) return false;
  ERR_clear_error();
  link.ssl = SSL_new(client->ctx);
  if (!link.ssl || !attachSocket(link.ssl, link.socket.fd)) return false;
  SSL_set_app_data(link.ssl, &link.server);
  if (isAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(link.ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(link.ssl, host.c_str());
    SSL_set1_host(link.ssl, host.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(client->mutex);
    auto kept = client->sessions.find(link.server);
    if (kept != client->sessions.end()) SSL_set_session(link.ssl, kept->second);
  }
  for (;;) {
    ERR_clear_error();
    int r = SSL_connect(link.ssl);
    if (r == 1) return true;
    if (tlsWait(link, r, deadline, began)) continue;
    long verified = SSL_get_verify_result(link.ssl);
    tlsRefused(link, verified != X509_V_OK ? X509_verify_cert_error_string(verified) : tlsFailure());
    return false;
  }
}

}  // namespace

bool sendAll(Link& link, std::string_view bytes, const Deadline& deadline, Steady::time_point began) {
  const int fd = link.socket.fd;
  while (!bytes.empty()) {
    if (link.ssl) {
      ERR_clear_error();
      size_t n = 0;
      int r = SSL_write_ex(link.ssl, bytes.data(), bytes.size(), &n);
      if (r == 1) bytes.remove_prefix(n);
      else if (!tlsWait(link, r, deadline, began)) return false;
      continue;
    }
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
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

namespace {

// The end of our sending side marks the end of the request for the server.
void endRequest(Link& link) {
  if (link.ssl) {
    ERR_clear_error();
    SSL_shutdown(link.ssl);  // the close notice; the server's comes after its reply
  }
  ::shutdown(link.socket.fd, SHUT_WR);
}

}  // namespace

Got readSome(Link& link, std::string& into) {
  char buf[16384];
  if (link.ssl) {
    ERR_clear_error();
    size_t n = 0;
    if (SSL_read_ex(link.ssl, buf, sizeof buf, &n) == 1) {
      into.append(buf, n);
      return Got::bytes;
    }
    int error = SSL_get_error(link.ssl, 0);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Got::nothing;
    // Closed without the notice, the reply may be cut short: no reply.
    return error == SSL_ERROR_ZERO_RETURN ? Got::closed : Got::broken;
  }
  ssize_t n = ::recv(link.socket.fd, buf, sizeof buf, 0);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
    return Got::bytes;
  }
  if (n == 0) return Got::closed;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Got::nothing : Got::broken;
}

namespace {

// Reads until the server closes; "999" on time-out, a broken connection or a
// reply of one byte or less.
std::string readReply(Link& link, const TransportTiming& t, int& waited, Steady::time_point began) {
  const Deadline deadline(t);
  std::string reply;
  bool closed = false;
  while (!closed) {
    // What TLS has already taken off the socket is read without a wait.
    bool ready = link.ssl && SSL_has_pending(link.ssl);
    if (!ready) {
      pollfd p{link.socket.fd, POLLIN, 0};
      int r = pollWithin(p, deadline, began);
      if (r < 0 && errno != EINTR) return std::string(noReplyText);
      ready = r > 0;
    }
    if (ready) {
      // One read per wake-up, so that a server that never stops sending
      // still meets the deadline.
      Got got = readSome(link, reply);
      if (got == Got::closed) closed = true;
      else if (got == Got::broken) return std::string(noReplyText);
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

bool resolve(const std::string& host, int port, Addresses& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  return ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &out.list) == 0;
}

Opened openLink(Link& link, const Addresses& addresses, const std::string& host, int port, const std::string& source,
                const TlsUse& tls, const Deadline& deadline, Steady::time_point began) {
  link.server = host + ":" + std::to_string(port);
  bool connected = false, refused = false;
  for (addrinfo* a = addresses.list; a && !connected; a = a->ai_next) {
    Socket attempt;
    if (connectWithin(attempt, *a, source, deadline, began, refused)) {
      link.socket.fd = attempt.fd;
      attempt.fd = -1;
      connected = true;
    }
  }
  if (!connected) return refused ? Opened::refused : Opened::failed;
  return !tls.on || startTls(link, tls, host, deadline, began) ? Opened::yes : Opened::failed;
}

std::string exchangeOnce(const std::string& host, int port, std::string_view request,
                         const std::string& source, const TlsUse& tls, int& waited) {
  const TransportTiming t = transportTiming();
  const Steady::time_point began = Steady::now();
  Addresses addresses;
  if (!resolve(host, port, addresses)) return std::string(noReplyText);
  // Connecting and sending get the same allowance as the reply.
  const Deadline deadline(t);
  Link link;
  if (openLink(link, addresses, host, port, source, tls, deadline, began) != Opened::yes ||
      !sendAll(link, request, deadline, began))
    return std::string(noReplyText);
  endRequest(link);
  return readReply(link, t, waited, began);
}

}  // namespace qm::detail
