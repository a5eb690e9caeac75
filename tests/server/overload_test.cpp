// Clients that misbehave, one kind at a time, beside a well-behaved one who
// must still be served: slow readers of big replies, a client that trickles
// its request, an address that opens more connections than its share.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "harness.h"
#include "net/transport.h"

namespace qm::test {
namespace {

const std::string kBiggest = "214\x1d" "E\x1d" "2\x1d" "15";

// A connection from a chosen loopback address that sends the request (maybe
// nothing) and then reads only when told to.
struct RawClient {
  int fd = -1;
  RawClient(int port, const std::string& request, const char* from = "127.0.0.1") {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;  // the reply soon fills what the client takes in
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (!request.empty()) {
      EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
      shutdown(fd, SHUT_WR);
    }
  }
  ~RawClient() { close(fd); }
  // True once the server has closed the connection, within the wait.
  bool closedWithin(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }
};

std::string word(server::Server& s, const std::string& request, const char* from = "") {
  return exchange("127.0.0.1", s.wordPort(), request, from);
}

TEST(Overload, SlowReadersOfBigRepliesHoldNoWorker) {
  TestServer s(freshDataDir(), [](server::Config& c) { c.wordWorkers = 1; });
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 4; ++i) slow.push_back(std::make_unique<RawClient>(s.server().wordPort(), kBiggest));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // their replies are under way
  // The one word worker is free for the next search, and games go on.
  EXPECT_TRUE(s.json(word(s.server(), "213\x1d" "CAT\x1d" "3"), "213").contains("cat"));
  EXPECT_EQ(s.game("013 theMoor"), "002theMoor");
  // A slow reader that reads at last gets its whole reply.
  std::string reply;
  char buf[65536];
  for (ssize_t n; (n = recv(slow[0]->fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(reply, word(s.server(), kBiggest));
  EXPECT_GT(reply.size(), 1000000u);
}

TEST(Overload, ARequestThatTricklesPastTheDeadlineIsDropped) {
  TestServer s(freshDataDir(), [](server::Config& c) { c.requestDeadlineMs = 300; });
  RawClient trickler(s.server().gamePort(), "");
  bool dropped = false;
  for (char c : std::string("013 theMoor and more and more")) {
    send(trickler.fd, &c, 1, MSG_NOSIGNAL);
    if ((dropped = trickler.closedWithin(std::chrono::milliseconds(100)))) break;
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(s.game("013 theMoor"), "002theMoor");
}

TEST(Overload, OneAddressCannotTakeMoreThanItsShareOfConnections) {
  TestServer s(freshDataDir(), [](server::Config& c) { c.maxPerAddress = 3; });
  const int port = s.server().gamePort();
  {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawClient>(port, "", "127.0.0.3"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawClient oneMore(port, "013 theMoor", "127.0.0.3");
    EXPECT_TRUE(oneMore.closedWithin(std::chrono::seconds(2)));
    // Other addresses are served all the while.
    EXPECT_EQ(exchange("127.0.0.1", port, "013 theMoor", "127.0.0.4"), "002theMoor");
  }
  // Once its connections close, the address has its share again.
  std::string reply;
  for (int i = 0; i < 50 && reply != "002theMoor"; ++i) {
    reply = exchange("127.0.0.1", port, "013 theMoor", "127.0.0.3");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(reply, "002theMoor");
}

TEST(Overload, SearchesTakeAGamesLettersAndAnswerAnySpellingAlike) {
  TestServer s;
  std::string first = word(s.server(), "213\x1d" "QUIZERSTAEONLID\x1d" "12");
  ASSERT_EQ(first.substr(0, 4), "213{");
  EXPECT_EQ(word(s.server(), "213\x1d" "dilnoeatsrezi\x1d" "12").substr(0, 3), "213");
  EXPECT_EQ(word(s.server(), "213\x1d" "diLnoEatsrezIuq\x1d" "12"), first);
  EXPECT_NE(word(s.server(), "213\x1d" "QUIZERSTAEONLID\x1d" "5"), first);
  EXPECT_EQ(word(s.server(), "213\x1d" "QUIZERSTAEONLIDA\x1d" "12"), "000");
  EXPECT_EQ(word(s.server(), "214\x1d" "QUIZERSTAEONLIDA\x1d" "2\x1d" "15"), "000");
}

// Both servers listen with SO_REUSEPORT; a second process on a port that is
// taken must fail to start instead of quietly taking half of the clients.
TEST(Overload, ASecondServerOnATakenPortRefusesToStart) {
  TestServer first;
  for (bool gameSide : {true, false}) {
    EXPECT_THROW(TestServer(freshDataDir(), [&](server::Config& c) {
                   (gameSide ? c.gamePort : c.wordPort) =
                       gameSide ? first.server().gamePort() : first.server().wordPort();
                 }),
                 std::runtime_error)
        << (gameSide ? "game port" : "word port");
  }
  EXPECT_EQ(first.game("013 theMoor"), "002theMoor");
}

}  // namespace
}  // namespace qm::test
