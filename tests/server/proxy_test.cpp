// Behind a balancer: the client a PROXY header names is the player's address
// for every rule that goes by address, and only a listed balancer may name one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <thread>

#include "harness.h"
#include "net/transport.h"

namespace qm::test {
namespace {

const char* const kBalancer = "127.0.0.1";

std::string v1(const std::string& client) { return "PROXY TCP4 " + client + " 127.0.0.1 40000 8888\r\n"; }

std::string v2(const std::string& client) {
  in_addr a{};
  inet_pton(AF_INET, client.c_str(), &a);
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += "\x21\x11";
  h += std::string("\0\x0c", 2);
  h.append(reinterpret_cast<const char*>(&a), 4);
  h += std::string("\x7f\0\0\x01\x9c\x40\x22\xb8", 8);
  return h;
}

const std::string kLocal = std::string("\r\n\r\n\0\r\nQUIT\n", 12) + std::string("\x20\x00\x00\x00", 4);

class BehindBalancer : public ::testing::Test {
 protected:
  std::string from(const char* source, const std::string& bytes) {
    return exchange("127.0.0.1", s.server().gamePort(), bytes, source);
  }
  Warnings warnings;
  TestServer s{freshDataDir(), [this](server::Config& c) {
                 warnings.sink()(c);
                 c.proxyFrom = {kBalancer};
                 c.accountsPerHour = 2;
                 c.maxPerAddress = 1;
               }};
};

TEST_F(BehindBalancer, TheClientItNamesIsThePlayersAddress) {
  ASSERT_EQ(from(kBalancer, v1("192.0.2.7") + "102 alice pw 1.682").substr(0, 3), "102");
  struct Case {
    const char* what;
    const char* source;
    std::string bytes;
    std::string reply;  // its first three characters; "999" for none at all (closed unanswered)
  } cases[] = {
      {"the same client, version 1", kBalancer, v1("192.0.2.7") + "074 alice", "074"},
      {"the same client, version 2", kBalancer, v2("192.0.2.7") + "074 alice", "074"},
      {"another client of the balancer", kBalancer, v1("192.0.2.8") + "074 alice", "000"},
      {"a header from an address that is no balancer", "127.0.0.2", v1("192.0.2.7") + "074 alice", "000"},
      {"the balancer without a header", kBalancer, "074 alice", "999"},
      {"the balancer's health check", kBalancer, kLocal + "013 theMoor", "002"},
  };
  for (const Case& c : cases) EXPECT_EQ(from(c.source, c.bytes).substr(0, 3), c.reply) << c.what;
}

TEST_F(BehindBalancer, LimitsCountEachClientNotTheBalancer) {
  // New accounts per address and hour: two for each client.
  for (const char* uid : {"a1", "a2"})
    EXPECT_EQ(from(kBalancer, v1("192.0.2.7") + "102 " + uid + " pw 1.682").substr(0, 3), "102");
  EXPECT_EQ(from(kBalancer, v1("192.0.2.7") + "102 a3 pw 1.682"), "000");
  EXPECT_EQ(from(kBalancer, v1("192.0.2.8") + "102 b1 pw 1.682").substr(0, 3), "102");

  // Connections per address: one open for 192.0.2.7 holds its share, not the balancer's.
  int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(s.server().gamePort()));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string header = v1("192.0.2.7");
  ASSERT_EQ(::send(held, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(from(kBalancer, v1("192.0.2.8") + "013 theMoor").substr(0, 3), "002");
  EXPECT_EQ(from(kBalancer, v1("192.0.2.7") + "013 theMoor"), "999");
  ::close(held);
}

}  // namespace
}  // namespace qm::test
