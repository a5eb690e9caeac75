#include "server/loop/proxyproto.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace qm::server {

namespace {

using Status = ProxyHeader::Status;

constexpr std::string_view kV1 = "PROXY ";
constexpr size_t kV1Longest = 107;  // "PROXY UNKNOWN" with the longest addresses, and CRLF
constexpr std::string_view kV2{"\r\n\r\n\0\r\nQUIT\n", 12};

ProxyHeader bad() { return {Status::Bad}; }

ProxyHeader done(size_t length) { return {Status::Done, length}; }

bool isPrefixOf(std::string_view bytes, std::string_view of) {
  return of.substr(0, std::min(bytes.size(), of.size())) == bytes.substr(0, std::min(bytes.size(), of.size()));
}

// A port in decimal, 0-65535, without a leading zero.
bool readPort(std::string_view s, uint16_t& port) {
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > 65535) return false;
  port = static_cast<uint16_t>(n);
  return true;
}

// inet_pton takes the address whole or not at all; it reads a
// NUL-terminated text, so the field is copied first.
bool readAddress(std::string_view s, int family, void* out) {
  if (s.empty() || s.size() >= INET6_ADDRSTRLEN) return false;
  char text[INET6_ADDRSTRLEN];
  std::memcpy(text, s.data(), s.size());
  text[s.size()] = '\0';
  return inet_pton(family, text, out) == 1;
}

void setSource(ProxyHeader& h, int family, const void* addr, uint16_t port) {
  h.hasSource = true;
  if (family == AF_INET) {
    auto& a = reinterpret_cast<sockaddr_in&>(h.source);
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr, addr, 4);
    a.sin_port = htons(port);
  } else {
    auto& a = reinterpret_cast<sockaddr_in6&>(h.source);
    a.sin6_family = AF_INET6;
    std::memcpy(&a.sin6_addr, addr, 16);
    a.sin6_port = htons(port);
  }
}

// "PROXY TCP4|TCP6 SRC DST SPORT DPORT\r\n", single blanks, or "PROXY
// UNKNOWN" and anything up to the line end.
ProxyHeader readV1(std::string_view bytes) {
  size_t lineEnd = bytes.substr(0, kV1Longest).find('\n');
  if (lineEnd == std::string_view::npos) return bytes.size() < kV1Longest ? ProxyHeader{} : bad();
  if (bytes[lineEnd - 1] != '\r') return bad();
  const size_t end = lineEnd - 1;
  std::string_view line = bytes.substr(kV1.size(), end - kV1.size());
  for (char ch : line)
    if (ch < ' ' || ch > '~') return bad();
  if (line == "UNKNOWN" || line.starts_with("UNKNOWN ")) return done(end + 2);
  std::string_view parts[5];
  for (size_t i = 0; i < 5; ++i) {
    size_t blank = line.find(' ');
    if ((blank == std::string_view::npos) != (i == 4)) return bad();
    parts[i] = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  }
  int family = parts[0] == "TCP4" ? AF_INET : parts[0] == "TCP6" ? AF_INET6 : AF_UNSPEC;
  unsigned char src[16], dst[16];
  uint16_t sport = 0, dport = 0;
  if (family == AF_UNSPEC || !readAddress(parts[1], family, src) || !readAddress(parts[2], family, dst) ||
      !readPort(parts[3], sport) || !readPort(parts[4], dport))
    return bad();
  ProxyHeader h = done(end + 2);
  setSource(h, family, src, sport);
  return h;
}

// 12 bytes of signature, version and command, family and transport, the
// length of the rest; the addresses come first in the rest, and the
// extensions after them are passed over.
ProxyHeader readV2(std::string_view bytes) {
  if (bytes.size() < 16) return {};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned version = byte(12) >> 4, command = byte(12) & 0xF, family = byte(13);
  const size_t rest = (size_t{byte(14)} << 8) | byte(15);
  if (version != 2 || command > 1 || 16 + rest > kMaxProxyHeader) return bad();
  if (bytes.size() < 16 + rest) return {};
  if (command == 0) return done(16 + rest);  // LOCAL: the balancer's own connection
  constexpr unsigned kTcp4 = 0x11, kTcp6 = 0x21;
  ProxyHeader h = done(16 + rest);
  if (family == kTcp4 && rest >= 12) {
    setSource(h, AF_INET, bytes.data() + 16, static_cast<uint16_t>((byte(24) << 8) | byte(25)));
    return h;
  }
  if (family == kTcp6 && rest >= 36) {
    setSource(h, AF_INET6, bytes.data() + 16, static_cast<uint16_t>((byte(48) << 8) | byte(49)));
    return h;
  }
  // Datagrams, local sockets or an address block too short: nothing the
  // player's address can come from.
  return bad();
}

}  // namespace

std::optional<std::string> addressOfBalancer(std::string_view text) {
  unsigned char a[16];
  char out[INET6_ADDRSTRLEN];
  if (readAddress(text, AF_INET, a)) return inet_ntop(AF_INET, a, out, sizeof out);
  if (!readAddress(text, AF_INET6, a)) return std::nullopt;
  if (IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(a))) return inet_ntop(AF_INET, a + 12, out, sizeof out);
  return inet_ntop(AF_INET6, a, out, sizeof out);
}

ProxyHeader readProxyHeader(std::string_view bytes) {
  if (bytes.starts_with(kV1)) return readV1(bytes);
  if (bytes.starts_with(kV2)) return readV2(bytes);
  if (isPrefixOf(bytes, kV1) || isPrefixOf(bytes, kV2)) return {};
  return bad();
}

}  // namespace qm::server
