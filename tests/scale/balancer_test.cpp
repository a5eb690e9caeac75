// A real HAProxy in front of the server, speaking the PROXY protocol to it:
// each player keeps their own address through the balancer, and the health
// check sees whether the server answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "haproxy.h"
#include "harness.h"
#include "net/kept_connections.h"
#include "net/transport.h"
#include "ports.h"
#include "servers.h"

namespace qm::test {
namespace {

// The health check: a lookup that a server answers while it can write.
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

// The window build's kept connections to the web port pass through it, each
// request a message on the one connection, and act for the player signed in
// on them alone.
TEST(Balancer, PassesKeptConnectionsThrough) {
  auto root = freshDataDir();
  std::filesystem::create_directories(root);
  TestServer s(freshDataDir(), [&](server::Config& c) {
    behindLoopbackBalancer()(c);
    c.webPort = 0;
    c.webRoot = root.string();
  });
  Balancer balancer({{s.server().webPort()}, 2, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 "});
  ASSERT_TRUE(balancer.waitServersUp(1));
  KeptConnections ann("127.0.0.1", balancer.port(), {}, "127.0.0.2");
  KeptConnections other("127.0.0.1", balancer.port(), {}, "127.0.0.2");
  int waited = 0;
  auto game = KeptConnections::Channel::game;
  EXPECT_EQ(ann.exchange(game, "102 ann pw 1.682", waited)->substr(0, 3), "102");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ann.exchange(game, "074 ann", waited)->substr(0, 3), "074");
  EXPECT_EQ(other.exchange(game, "074 ann", waited), "000");
  EXPECT_EQ(balancer.connectionsFrom("127.0.0.2"), 2);
}

TEST(Balancer, HealthCheckTakesAStoppedServerOutAndBackIn) {
  auto dir = freshDataDir();
  // Held from the first start, so that no other program takes it before
  // the restart.
  const int port = test::freePort();
  auto onPort = [port](server::Config& c) {
    behindLoopbackBalancer()(c);
    c.gamePort = port;
  };
  auto s = std::make_unique<TestServer>(dir, onPort);
  Balancer balancer({{port}, 2, kCheckRequest, kCheckReply});
  ASSERT_TRUE(balancer.waitServersUp(1));
  s->keepData();
  s.reset();
  EXPECT_TRUE(balancer.waitServersUp(0));
  s = std::make_unique<TestServer>(dir, onPort);
  EXPECT_TRUE(balancer.waitServersUp(1));
}

TEST(Balancer, InFrontOfThreeProcessesOverOneDatabaseOutlivesOneOfThem) {
  ServersOverOneDatabase servers(3, {"--proxy-protocol", "127.0.0.1"});
  Balancer balancer({{servers[0].gamePort(), servers[1].gamePort(), servers[2].gamePort()}, 2, kCheckRequest,
                     kCheckReply});
  ASSERT_TRUE(balancer.waitServersUp(3));
  auto via = [&](const std::string& player, const std::string& request) {
    return exchange("127.0.0.1", balancer.port(), request, player);
  };
  // Players on addresses of their own; round robin spreads each one's
  // requests over all three processes.
  const std::vector<std::string> players = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
  for (size_t i = 0; i < players.size(); ++i)
    ASSERT_EQ(via(players[i], "102 p" + std::to_string(i) + " pw 1.682").substr(0, 3), "102");
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < players.size(); ++i) {
      EXPECT_EQ(via(players[i], "074 p" + std::to_string(i)), "074N");
      EXPECT_EQ(via(players[(i + 1) % players.size()], "074 p" + std::to_string(i)), "000");
    }

  // Each player sends requests one after another; one process is killed
  // meanwhile. Only a request under way before that process is gone may
  // fail: until the system has torn it down (tens of milliseconds on a
  // loaded machine) its listening socket still takes connections, which
  // are then reset. Every request sent after that reaches another process,
  // before the health check takes the dead one out and after.
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> goneAt{Clock::rep(Clock::time_point::max().time_since_epoch().count())};
  std::vector<int> failedLater(players.size(), 0), served(players.size(), 0);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < players.size(); ++i)
    clients.emplace_back([&, i] {
      while (!stop) {
        const Clock::rep sent = Clock::now().time_since_epoch().count();
        if (via(players[i], "074 p" + std::to_string(i)) == "074N") ++served[i];
        else if (sent > goneAt) ++failedLater[i];
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  servers[1].kill();  // returns once the process is reaped, its sockets closed
  goneAt = Clock::now().time_since_epoch().count();
  EXPECT_TRUE(balancer.waitServersUp(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (auto& c : clients) c.join();
  for (size_t i = 0; i < players.size(); ++i) {
    EXPECT_EQ(failedLater[i], 0) << players[i];
    EXPECT_GT(served[i], 10) << players[i];
  }
  if (testing::Test::HasFailure()) ADD_FAILURE() << "HAProxy's log:\n" << balancer.log();
}

}  // namespace
}  // namespace qm::test
