// The programs the tests of several servers stand on, each as its tests use
// it: a throwaway cluster that keeps its data across a restart, and HAProxy
// handing a client's address on in either version of the PROXY protocol,
// as the server's reader takes it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "haproxy.h"
#include "pgcluster.h"
#include "ports.h"
#include "server/loop/proxyproto.h"

namespace qm::test {
namespace {

TEST(PgCluster, KeepsCommittedDataAcrossARestartAndGivesFreshDatabases) {
  PgCluster cluster;
  std::string url = cluster.freshDatabase();
  std::string db = url.substr(url.rfind('/') + 1);
  cluster.query(db, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('kept')");
  cluster.stop();
  EXPECT_THROW(cluster.query(db, "SELECT 1"), std::runtime_error);
  cluster.start();
  EXPECT_EQ(cluster.query(db, "SELECT v FROM t"), "kept");
  std::string other = cluster.freshDatabase();
  EXPECT_NE(other, url);
  EXPECT_EQ(cluster.query(other.substr(other.rfind('/') + 1), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"),
            "0");
}

// Answers each connection with the client address its PROXY header names
// ("local" for the balancer's own), or "bad".
class EchoAddress {
 public:
  EchoAddress() {
    fd_ = listenOn(0);
    port_ = portOf(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoAddress() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c >= 0) answer(c);
    }
  }
  static void answer(int c) {
    std::string got;
    char buf[2048];
    server::ProxyHeader h;
    while (h.status == server::ProxyHeader::Status::Incomplete) {
      pollfd p{c, POLLIN, 0};
      ssize_t n = ::poll(&p, 1, 2000) > 0 ? ::recv(c, buf, sizeof buf, 0) : 0;
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      h = server::readProxyHeader(got);
    }
    std::string reply = "bad";
    if (h.status == server::ProxyHeader::Status::Done) {
      reply = "local";
      if (h.hasSource) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(h.source).sin_addr, text, sizeof text);
        reply = text;
      }
    }
    (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The reply to a connection made from the loopback address `from`.
std::string askFrom(const char* from, int port) {
  int fd = connectFrom(from, port);
  std::string reply;
  if (fd >= 0) {
    (void)::send(fd, "027\n", 4, MSG_NOSIGNAL);
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
  }
  return reply;
}

TEST(Balancer, HandsTheClientAddressOnInBothVersions) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    EchoAddress server;
    // The health check's own connections are answered too ("local" or the
    // balancer's address), so any reply marks the server up.
    Balancer balancer({{server.port()}, version, "027\n", ""});
    ASSERT_TRUE(balancer.waitServersUp(1));
    EXPECT_EQ(askFrom("127.0.0.2", balancer.port()), "127.0.0.2");
    EXPECT_EQ(askFrom("127.0.0.3", balancer.port()), "127.0.0.3");
  }
}

}  // namespace
}  // namespace qm::test
