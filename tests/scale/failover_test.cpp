// HAProxy's health check in front of processes over one database: a
// process is in the balancer only while it can write, so that players are
// never sent to one that would fail their games.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "haproxy.h"
#include "net/transport.h"
#include "servers.h"

namespace qm::test {
namespace {

TEST(Balancer, HoldsOnlyProcessesThatCanWrite) {
  ServersOverOneDatabase servers(3, {"--proxy-protocol", "127.0.0.1"});
  Balancer balancer({{servers[0].gamePort(), servers[1].gamePort(), servers[2].gamePort()}, 2, "013 theMoor",
                     "002theMoor"});
  ASSERT_TRUE(balancer.waitServersUp(3));
  const std::string player = "127.0.0.2";
  auto via = [&](const std::string& request) { return exchange("127.0.0.1", balancer.port(), request, player); };
  ASSERT_EQ(via("102 ann pw 1.682").substr(0, 3), "102");

  servers.cluster().stop();
  EXPECT_TRUE(balancer.waitServersUp(0));
  // Back as a replica not yet promoted: the processes read again, but every
  // write fails, and the balancer keeps them all out.
  servers.cluster().startAsStandby();
  for (size_t i = 0; i < servers.size(); ++i) {
    std::string read;
    for (int tries = 0; tries < 300 && read != "074N"; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      read = servers[i].game("074 ann", player);
    }
    EXPECT_EQ(read, "074N") << i;
    EXPECT_EQ(servers[i].game("061 ann 0 [] AAAAAAAAAAAAAAA", player), "000") << i;
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(balancer.serversUp(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  servers.cluster().promote();
  EXPECT_TRUE(balancer.waitServersUp(3));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(via("061 ann 0 [] AAAAAAAAAAAAAAA"), "061") << i;
}

}  // namespace
}  // namespace qm::test
