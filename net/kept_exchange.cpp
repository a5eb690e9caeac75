// The kept connections: a WebSocket (RFC 6455) to the web port, on which each
// request is one binary message and its reply the next binary message from
// the server. Text messages (notices for pages that ask for them) and pongs
// are passed over; a ping is answered.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cctype>

#include "net/framing.h"
#include "net/kept_connections.h"
#include "net/socket_link.h"
#include "base/settings.h"

namespace qm {

using detail::Deadline;
using detail::Got;
using detail::Link;
using detail::Opened;
using detail::Steady;

namespace {

// The server closes a WebSocket that has been idle for 120 s. One idle for
// nearly as long is not risked: a request could cross the server's close
// on the way, and then it is "999".
constexpr auto kIdleLimit = std::chrono::seconds(110);
// How long a server found without a web port is asked on its other ports.
constexpr auto kNoWebPortFor = std::chrono::minutes(1);
constexpr size_t kMaxHeadBytes = 16 * 1024;
// More than the biggest reply either server sends.
constexpr uint64_t kMaxMessageBytes = 64u << 20;
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum Opcode : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

std::string base64(const unsigned char* bytes, size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  return out;
}

std::string acceptFor(const std::string& key) {
  const std::string text = key + std::string(kAcceptGuid);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return base64(digest, sizeof digest);
}

// A frame as a client must send it: whole and masked.
std::string clientFrame(uint8_t opcode, std::string_view payload) {
  std::string out;
  out += static_cast<char>(0x80 | opcode);
  const uint64_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(0x80 | n);
  } else if (n <= 0xffff) {
    out += static_cast<char>(0x80 | 126);
    for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  } else {
    out += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  }
  unsigned char mask[4];
  RAND_bytes(mask, sizeof mask);
  out.append(reinterpret_cast<const char*>(mask), sizeof mask);
  const size_t start = out.size();
  out.append(payload);
  for (size_t i = 0; i < payload.size(); ++i) out[start + i] = static_cast<char>(out[start + i] ^ mask[i % 4]);
  return out;
}

struct Frame {
  bool fin = true;
  uint8_t opcode = kBinary;
  std::string payload;
};

enum class Parse { incomplete, done, bad };

// A frame from the server off the front of `in`: unmasked, as servers send.
Parse takeFrame(std::string& in, Frame& out) {
  if (in.size() < 2) return Parse::incomplete;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  if (byte(1) & 0x80) return Parse::bad;
  uint64_t n = byte(1) & 0x7f;
  size_t header = 2;
  if (n >= 126) {
    const size_t width = n == 126 ? 2 : 8;
    if (in.size() < 2 + width) return Parse::incomplete;
    n = 0;
    for (size_t i = 0; i < width; ++i) n = n << 8 | byte(2 + i);
    header += width;
  }
  if (n > kMaxMessageBytes) return Parse::bad;
  if (in.size() < header + n) return Parse::incomplete;
  out.fin = byte(0) & 0x80;
  out.opcode = byte(0) & 0x0f;
  out.payload = in.substr(header, n);
  in.erase(0, header + n);
  return Parse::done;
}

}  // namespace

struct KeptConnections::Connection {
  Link link;
  std::string in;       // read, not yet taken apart
  std::string message;  // a binary message, while its frames come
  bool inMessage = false;
  bool carried = false;  // a request: the sign-in it replays has gone
  Steady::time_point lastUsed = Steady::now();
};

namespace {

using Connection = KeptConnections::Connection;

enum class Next { message, nothing, closed };

// The next binary message among the frames read so far, answering pings on
// the way; closed for a close frame or one that breaks the protocol.
Next takeMessage(Connection& c, std::string& message, const Deadline& deadline, Steady::time_point began) {
  for (;;) {
    Frame f;
    Parse p = takeFrame(c.in, f);
    if (p == Parse::incomplete) return Next::nothing;
    if (p == Parse::bad || f.opcode == kClose) return Next::closed;
    if (f.opcode == kPing) {
      if (!detail::sendAll(c.link, clientFrame(kPong, f.payload), deadline, began)) return Next::closed;
      continue;
    }
    if (f.opcode == kPong || f.opcode == kText || (f.opcode == kContinuation && !c.inMessage)) continue;
    if (f.opcode == kBinary) {
      c.message.clear();
      c.inMessage = true;
    } else if (f.opcode != kContinuation) {
      return Next::closed;
    }
    if (c.message.size() + f.payload.size() > kMaxMessageBytes) return Next::closed;
    c.message += f.payload;
    if (f.fin) {
      c.inMessage = false;
      message = std::move(c.message);
      c.message.clear();
      return Next::message;
    }
  }
}

// Whether the server's side is still open: what it sent meanwhile is read
// without a wait (pings answered, notices passed over), and a close, an end
// or a reply that nobody waits for means it is not.
bool stillOpen(Connection& c) {
  const TransportTiming now{std::chrono::milliseconds(1000), 1};
  const Deadline deadline(now);
  for (;;) {
    bool ready = c.link.ssl && SSL_has_pending(c.link.ssl);
    if (!ready) {
      pollfd p{c.link.socket.fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, 0) < 0) return false;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      ready = p.revents & (POLLIN | POLLRDHUP);
    }
    if (!ready) return true;
    Got got = detail::readSome(c.link, c.in);
    if (got == Got::closed || got == Got::broken) return false;
    std::string stale;
    Next next = takeMessage(c, stale, deadline, Steady::now());
    if (next != Next::nothing) return false;
    if (got == Got::nothing) return true;
  }
}

// Reads once there is something to read, or the deadline passes.
Got readWithin(Link& link, std::string& into, const Deadline& deadline, Steady::time_point began) {
  for (;;) {
    if (!(link.ssl && SSL_has_pending(link.ssl))) {
      pollfd p{link.socket.fd, POLLIN, 0};
      int r = detail::pollWithin(p, deadline, began);
      if (r < 0 && errno != EINTR) return Got::broken;
      if (r <= 0) {
        if (deadline.passed()) return Got::nothing;
        continue;
      }
    }
    Got got = detail::readSome(link, into);
    if (got != Got::nothing || deadline.passed()) return got;
  }
}

std::string hostHeader(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The handshake's reply: 101 with the key's answer. Whatever follows the
// head is the connection's first frames.
enum class Upgrade { done, refused, failed };
Upgrade upgrade(Connection& c, const std::string& path, const std::string& host, int port, const Deadline& deadline,
                Steady::time_point began) {
  unsigned char nonce[16];
  RAND_bytes(nonce, sizeof nonce);
  const std::string key = base64(nonce, sizeof nonce);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader(host, port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!detail::sendAll(c.link, request, deadline, began)) return Upgrade::failed;
  size_t end;
  while ((end = c.in.find("\r\n\r\n")) == std::string::npos) {
    if (c.in.size() > kMaxHeadBytes || readWithin(c.link, c.in, deadline, began) != Got::bytes)
      return c.in.rfind("HTTP/", 0) == 0 ? Upgrade::refused : Upgrade::failed;
  }
  std::string head = c.in.substr(0, end + 2);
  c.in.erase(0, end + 4);
  if (head.rfind("HTTP/1.1 101 ", 0) != 0) return head.rfind("HTTP/", 0) == 0 ? Upgrade::refused : Upgrade::failed;
  for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string answer = acceptFor(key);
  for (char& ch : answer) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return head.find("\r\nsec-websocket-accept: " + answer + "\r\n") != std::string::npos ? Upgrade::done
                                                                                         : Upgrade::failed;
}

}  // namespace

KeptConnections::KeptConnections(std::string host, int webPort, TlsUse tls, std::string source)
    : host_(std::move(host)), webPort_(webPort), tls_(std::move(tls)), source_(std::move(source)) {}

KeptConnections::~KeptConnections() = default;

std::unique_ptr<Connection> KeptConnections::connect(Channel channel, int& waited, bool& noWebPort) {
  const Steady::time_point began = Steady::now();
  detail::Addresses addresses;
  if (!detail::resolve(host_, webPort_, addresses)) return nullptr;
  // Connecting, the handshakes and sending share one allowance, as on a
  // connection of its own.
  const Deadline deadline(transportTiming());
  auto c = std::make_unique<Connection>();
  Opened opened = detail::openLink(c->link, addresses, host_, webPort_, source_, tls_, deadline, began);
  Upgrade upgraded = Upgrade::failed;
  if (opened == Opened::yes)
    upgraded = upgrade(*c, channel == Channel::game ? "/game" : "/word", host_, webPort_, deadline, began);
  waited = deadline.waited();
  noWebPort = opened == Opened::refused || upgraded == Upgrade::refused;
  return upgraded == Upgrade::done ? std::move(c) : nullptr;
}

std::string KeptConnections::ask(Connection& c, std::string_view request, int& waited, bool& resend) {
  const Steady::time_point began = Steady::now();
  const Deadline sending(transportTiming());
  std::string replay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!c.carried) replay = memory_.replay();
  }
  c.carried = true;
  c.lastUsed = Steady::now();
  std::string bytes = replay.empty() ? "" : clientFrame(kBinary, replay);
  bytes += clientFrame(kBinary, request);
  if (!detail::sendAll(c.link, bytes, sending, began)) {
    // Not gone whole: the server has no message to execute.
    resend = !sending.passed();
    return std::string(noReplyText);
  }
  // The deadline counts from the moment the request is sent.
  const Deadline deadline(transportTiming());
  bool replayAnswered = replay.empty();
  for (;;) {
    std::string message;
    Next next = takeMessage(c, message, deadline, began);
    if (next == Next::message && !replayAnswered) {
      std::lock_guard<std::mutex> lock(mutex_);
      memory_.replayed(replay, message);
      replayAnswered = true;
      continue;
    }
    waited = deadline.waited();
    if (next == Next::message) {
      if (message.size() <= 1) return std::string(noReplyText);
      std::lock_guard<std::mutex> lock(mutex_);
      memory_.answered(request, message);
      return message;
    }
    if (next == Next::closed) return std::string(noReplyText);
    Got got = readWithin(c.link, c.in, deadline, began);
    waited = deadline.waited();
    if (deadline.passed()) {
      deadline.report();
      return std::string(noReplyText);
    }
    if (got == Got::closed || got == Got::broken) return std::string(noReplyText);
  }
}

std::optional<std::string> KeptConnections::exchange(Channel channel, std::string_view request, int& waited) {
  Kept& k = kept(channel);
  std::lock_guard<std::mutex> turn(k.turn);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Steady::now() < noWebPortUntil_) return std::nullopt;
  }
  if (k.open && (Steady::now() - k.open->lastUsed > kIdleLimit || !stillOpen(*k.open))) k.open.reset();
  for (bool again = k.open != nullptr;; again = false) {
    if (!k.open) {
      bool noWebPort = false;
      k.open = connect(channel, waited, noWebPort);
      std::lock_guard<std::mutex> lock(mutex_);
      if (noWebPort && !opened_) {
        noWebPortUntil_ = Steady::now() + kNoWebPortFor;
        return std::nullopt;
      }
      if (!k.open) return std::string(noReplyText);
      opened_ = true;
    }
    bool resend = false;
    std::string reply = ask(*k.open, request, waited, resend);
    // A connection that failed or timed out may still bring a late reply: it
    // goes, so that the reply can never pass for the next request's.
    if (reply == noReplyText) k.open.reset();
    if (!(resend && again)) return reply;
  }
}

namespace detail {

std::string screensExchange(int port, std::string_view request, int& waited) {
  const Settings& s = settings();
  const TlsUse tls{s.usesTls(), s.tlsCAFile};
  if (s.webPort > 0) {
    // The screens' own, for as long as the settings name the same server.
    static std::unique_ptr<KeptConnections> screens;
    if (!screens || !screens->reaches(s.serverHost, s.webPort, tls))
      screens = std::make_unique<KeptConnections>(s.serverHost, s.webPort, tls);
    const auto channel = port == s.wordPort ? KeptConnections::Channel::word : KeptConnections::Channel::game;
    if (std::optional<std::string> reply = screens->exchange(channel, request, waited)) return *reply;
  }
  return exchangeOnce(s.serverHost, port, request, "", tls, waited);
}

}  // namespace detail
}  // namespace qm
