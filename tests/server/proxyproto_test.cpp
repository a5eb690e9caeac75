#include "server/loop/proxyproto.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>
#include <string>

namespace qm::server {
namespace {

using Status = ProxyHeader::Status;

const std::string kSig("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command byte, family byte, then the block after the length.
std::string v2(unsigned char command, unsigned char family, const std::string& block) {
  std::string h = kSig;
  h += static_cast<char>(command);
  h += static_cast<char>(family);
  h += static_cast<char>(block.size() >> 8);
  h += static_cast<char>(block.size() & 0xFF);
  return h + block;
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// 192.0.2.7:51000 to 10.0.0.1:8888.
const std::string kTcp4Block = bytes({192, 0, 2, 7, 10, 0, 0, 1, 0xC7, 0x38, 0x22, 0xB8});
// 2001:db8::5:51000 to 2001:db8::1:8888.
const std::string kTcp6Block = bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                                      0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                      0xC7, 0x38, 0x22, 0xB8});

// "ADDRESS:PORT" of the source, "" when the header names none.
std::string sourceText(const ProxyHeader& h) {
  if (!h.hasSource) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (h.source.ss_family == AF_INET) {
    auto& a = reinterpret_cast<const sockaddr_in&>(h.source);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
  }
  auto& a = reinterpret_cast<const sockaddr_in6&>(h.source);
  inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin6_port));
}

struct Good {
  const char* name;
  std::string header;
  std::string source;  // "" for the balancer's own connection
};

TEST(ProxyHeader, ReadsEachFormAndLeavesTheRequestThatFollows) {
  const Good cases[] = {
      {"v1 tcp4", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 8888\r\n", "192.0.2.7:51000"},
      {"v1 tcp6", "PROXY TCP6 2001:db8::5 2001:db8::1 51000 8888\r\n", "2001:db8::5:51000"},
      {"v1 port 0", "PROXY TCP4 192.0.2.7 10.0.0.1 0 65535\r\n", "192.0.2.7:0"},
      {"v1 unknown", "PROXY UNKNOWN\r\n", ""},
      {"v1 unknown with addresses", "PROXY UNKNOWN ffff:f...f ffff:f...f 65535 65535\r\n", ""},
      {"v2 tcp4", v2(0x21, 0x11, kTcp4Block), "192.0.2.7:51000"},
      {"v2 tcp6", v2(0x21, 0x21, kTcp6Block), "2001:db8::5:51000"},
      {"v2 tcp4 with extensions", v2(0x21, 0x11, kTcp4Block + bytes({0x05, 0, 3, 'a', 'b', 'c'})),
       "192.0.2.7:51000"},
      {"v2 local", v2(0x20, 0x00, ""), ""},
      {"v2 local with a block", v2(0x20, 0x11, kTcp4Block), ""},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = "027 alice\n";
    ProxyHeader h = readProxyHeader(c.header + request);
    ASSERT_EQ(h.status, Status::Done);
    EXPECT_EQ(h.length, c.header.size());
    EXPECT_EQ(sourceText(h), c.source);
    // Every shorter piece of the header waits for more.
    for (size_t n = 0; n < c.header.size(); ++n)
      ASSERT_EQ(readProxyHeader(c.header.substr(0, n)).status, Status::Incomplete) << n;
  }
}

struct Bad {
  const char* name;
  std::string bytes;
};

TEST(ProxyHeader, RefusesAnythingElse) {
  const Bad cases[] = {
      {"a plain request", "027 alice\n"},
      {"lower case", "proxy TCP4 192.0.2.7 10.0.0.1 51000 8888\r\n"},
      {"v1 without CR", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 8888\n"},
      {"v1 double blank", "PROXY TCP4 192.0.2.7  10.0.0.1 51000 8888\r\n"},
      {"v1 trailing blank", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 8888 \r\n"},
      {"v1 missing port", "PROXY TCP4 192.0.2.7 10.0.0.1 51000\r\n"},
      {"v1 extra field", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 8888 9\r\n"},
      {"v1 unknown family", "PROXY UDP4 192.0.2.7 10.0.0.1 51000 8888\r\n"},
      {"v1 tcp4 with a v6 address", "PROXY TCP4 2001:db8::5 10.0.0.1 51000 8888\r\n"},
      {"v1 tcp6 with a v4 address", "PROXY TCP6 192.0.2.7 2001:db8::1 51000 8888\r\n"},
      {"v1 address with a zone", "PROXY TCP6 fe80::1%eth0 2001:db8::1 51000 8888\r\n"},
      {"v1 address out of range", "PROXY TCP4 192.0.2.256 10.0.0.1 51000 8888\r\n"},
      {"v1 short address", "PROXY TCP4 192.0.2 10.0.0.1 51000 8888\r\n"},
      {"v1 port too big", "PROXY TCP4 192.0.2.7 10.0.0.1 65536 8888\r\n"},
      {"v1 port with a leading zero", "PROXY TCP4 192.0.2.7 10.0.0.1 051000 8888\r\n"},
      {"v1 port with a sign", "PROXY TCP4 192.0.2.7 10.0.0.1 +5100 8888\r\n"},
      {"v1 no line end in 107 bytes", "PROXY UNKNOWN " + std::string(100, 'x')},
      {"v1 NUL in the line", std::string("PROXY TCP4 192.0.2.7") + '\0' + " 10.0.0.1 51000 8888\r\n"},
      {"v2 version 1", v2(0x11, 0x11, kTcp4Block)},
      {"v2 version 3", v2(0x31, 0x11, kTcp4Block)},
      {"v2 command 2", v2(0x22, 0x11, kTcp4Block)},
      {"v2 udp4", v2(0x21, 0x12, kTcp4Block)},
      {"v2 unix socket", v2(0x21, 0x31, std::string(216, 'x'))},
      {"v2 unspecified family for a proxied client", v2(0x21, 0x00, "")},
      {"v2 tcp4 block short", v2(0x21, 0x11, kTcp4Block.substr(0, 11))},
      {"v2 tcp6 block short", v2(0x21, 0x21, kTcp6Block.substr(0, 35))},
      {"v2 tcp4 announced too long", v2(0x21, 0x11, kTcp4Block + std::string(kMaxProxyHeader, 'x'))},
      {"v2 signature off by one byte", kSig.substr(0, 10) + "X\n" + v2(0x21, 0x11, kTcp4Block).substr(12)},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readProxyHeader(c.bytes).status, Status::Bad);
  }
}

}  // namespace
}  // namespace qm::server
