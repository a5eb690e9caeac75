// A real HAProxy in front of the server, speaking the PROXY protocol to it:
// each player keeps their own address through the balancer, and the health
// check sees whether the server answers.
#include <gtest/gtest.h>

#include <memory>

#include "haproxy.h"
#include "harness.h"
#include "net/transport.h"

namespace qm::test {
namespace {

// The health check: a read of the store that any running server answers.
const char* const kCheckRequest = "013 theMoor";
const char* const kCheckReply = "002theMoor";

std::function<void(server::Config&)> behindLoopbackBalancer() {
  return [](server::Config& c) { c.proxyFrom = {"127.0.0.1"}; };
}

TEST(Balancer, PlayersKeepTheirOwnAddressesThroughIt) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    TestServer s(freshDataDir(), behindLoopbackBalancer());
    Balancer balancer({{s.server().gamePort()}, version, kCheckRequest, kCheckReply});
    ASSERT_TRUE(balancer.waitServersUp(1));
    auto via = [&](const char* player, const std::string& request) {
      return exchange("127.0.0.1", balancer.port(), request, player);
    };
    ASSERT_EQ(via("127.0.0.2", "102 ann pw 1.682").substr(0, 3), "102");
    ASSERT_EQ(via("127.0.0.3", "102 bob pw 1.682").substr(0, 3), "102");
    EXPECT_EQ(via("127.0.0.2", "074 ann").substr(0, 3), "074");
    EXPECT_EQ(via("127.0.0.3", "074 bob").substr(0, 3), "074");
    EXPECT_EQ(via("127.0.0.3", "074 ann"), "000");
    EXPECT_EQ(via("127.0.0.2", "074 bob"), "000");
  }
}

TEST(Balancer, HealthCheckTakesAStoppedServerOutAndBackIn) {
  auto dir = freshDataDir();
  auto s = std::make_unique<TestServer>(dir, behindLoopbackBalancer());
  const int port = s->server().gamePort();
  Balancer balancer({{port}, 2, kCheckRequest, kCheckReply});
  ASSERT_TRUE(balancer.waitServersUp(1));
  s->keepData();
  s.reset();
  EXPECT_TRUE(balancer.waitServersUp(0));
  s = std::make_unique<TestServer>(dir, [port](server::Config& c) {
    behindLoopbackBalancer()(c);
    c.gamePort = port;
  });
  EXPECT_TRUE(balancer.waitServersUp(1));
}

}  // namespace
}  // namespace qm::test
