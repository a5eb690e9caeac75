// The window build's kept connections: against a scripted WebSocket server
// for what the server does to a connection, and against the real server's
// web port, plain and under TLS, across a restart.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.h"
#include "harness.h"
#include "net/account_messages.h"
#include "net/kept_connections.h"
#include "net/word_messages.h"
#include "net/transport.h"
#include "base/settings.h"
#include "ports.h"
#include "server/loop/web.h"
#include "short_timing.h"
#include "tls_certs.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
namespace web = server::web;
namespace fs = std::filesystem;

// What the scripted server does with one message.
struct Act {
  std::string reply;        // binary; none when empty
  bool closeAfter = false;  // then closes the connection
  bool noticeFirst = false; // a text message and a ping before the reply
};

// A WebSocket server on a loopback port that answers each message as
// `script` says, one connection at a time, and records the messages of each
// connection.
class ScriptedWebSocket {
 public:
  explicit ScriptedWebSocket(std::function<Act(const std::string&)> script, bool refuseHandshake = false)
      : script_(std::move(script)), refuse_(refuseHandshake) {
    listener_ = test::listenOn(0);
    port_ = test::portOf(listener_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedWebSocket() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::vector<std::vector<std::string>> connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int pongs() const { return pongs_; }
  // Waits until the server has closed n connections (its close is then on
  // its way to the client).
  void awaitClosed(int n) const {
    for (int i = 0; i < 5000 && closed_ < n; ++i) std::this_thread::sleep_for(1ms);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.emplace_back();
      }
      converse(fd);
      ::close(fd);
      ++closed_;
    }
  }
  bool readMore(int fd, std::string& in) {
    for (;;) {
      if (stop_) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
      return true;
    }
  }
  void put(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void converse(int fd) {
    std::string in;
    web::HttpRequest req;
    size_t used = 0;
    while (web::parseRequest(in, req, used) == web::Parse::Incomplete)
      if (!readMore(fd, in)) return;
    in.erase(0, used);
    if (refuse_) return put(fd, web::errorReply("404 Not Found"));
    put(fd, web::handshakeReply(req));
    web::Message message;
    for (;;) {
      web::Frame f;
      while (web::decodeFrame(in, 1 << 26, f, used) == web::Parse::Incomplete)
        if (!readMore(fd, in)) return;
      in.erase(0, used);
      if (f.opcode >= web::kClose) {
        pongs_ += f.opcode == web::kPong;
        continue;
      }
      if (message.add(f, 1 << 26) != web::Parse::Done) continue;
      std::string text = message.take();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.back().push_back(text);
      }
      Act act = script_(text);
      if (act.noticeFirst) put(fd, web::encodeFrame(web::kText, "{\"notice\":1}") + web::encodeFrame(web::kPing, "p"));
      if (!act.reply.empty()) put(fd, web::encodeFrame(web::kBinary, act.reply));
      if (act.closeAfter) return;
    }
  }

  std::function<Act(const std::string&)> script_;
  bool refuse_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> pongs_{0}, closed_{0};
  std::mutex mutex_;
  std::vector<std::vector<std::string>> seen_;
  std::thread thread_;
};

TEST(SignInReplay, KeepsOnlyASignInTheServerAccepted) {
  struct Case {
    const char* request;
    const char* reply;
    const char* kept;
  } cases[] = {
      {"102 anna pw 1.682", "102anna", "002 anna pw 1.682"},
      {"002 anna pw 1.682", "002anna", "002 anna pw 1.682"},
      {"102 anna pw 1.682", "003 no such pair", ""},
      {"002 anna pw 1.682", "999", ""},
      {"074 anna", "074{}", ""},
      {"102", "102", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(signInToReplay(c.request, c.reply), c.kept) << c.request << " " << c.reply;
  EXPECT_TRUE(replayAccepted("002anna"));
  EXPECT_FALSE(replayAccepted("003"));
}

// A sign-in the scripted server takes: "002" or "102" for anna.
Act signInsTaken(const std::string& m) {
  if (m.rfind("002 anna ", 0) == 0) return {"002anna"};
  if (m.rfind("102 anna ", 0) == 0) return {"102anna"};
  return {"074{\"ok\":1}"};
}

class KeptTest : public test::ShortTiming {
 protected:
  // The screens' call with the game server's web port on `webPort`.
  std::string call(int webPort, const std::string& request, std::string* console = nullptr) {
    settings().webPort = webPort;
    testing::internal::CaptureStdout();
    std::string reply = TCPManager(request);
    std::string out = testing::internal::GetCapturedStdout();
    if (console) *console = out;
    return reply;
  }
};

TEST_F(KeptTest, RequestsShareOneConnectionAndPassOverNoticesAndPings) {
  ScriptedWebSocket server([](const std::string& m) {
    Act a = signInsTaken(m);
    a.noticeFirst = true;
    return a;
  });
  EXPECT_EQ(call(server.port(), "102 anna pw 1.682"), "102anna");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call(server.port(), "074 anna"), "074{\"ok\":1}");
  EXPECT_EQ(server.connections(),
            (std::vector<std::vector<std::string>>{{"102 anna pw 1.682", "074 anna", "074 anna", "074 anna"}}));
  EXPECT_GE(server.pongs(), 3);
}

// A connection the server closed (its idle close, a restart) is found closed
// at the next request, which goes on a new one after the last sign-in, with
// no "999"; one the server failed is "999" and the request is not sent again,
// whether it may have been executed or not.
TEST_F(KeptTest, AConnectionTheServerClosedIsOpenedAgainAndARequestGoesOnlyOnce) {
  struct Case {
    const char* name;
    Act toRequest;  // what the server does with "074"
    const char* reply;
    bool timesOut;
  } cases[] = {
      {"answers, then closes", {"074{\"ok\":1}", true}, "074{\"ok\":1}", false},
      {"closes without a word", {"", true}, "999", false},
      {"one byte", {"0"}, "999", false},
      {"silent", {""}, "999", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sign-in is answered and the connection closed, as the server's
    // idle close does; "074" as the case says.
    ScriptedWebSocket server([&](const std::string& m) {
      if (m.rfind("074", 0) == 0) return c.toRequest;
      Act a = signInsTaken(m);
      a.closeAfter = m.rfind("102", 0) == 0;
      return a;
    });
    ASSERT_EQ(call(server.port(), "102 anna pw 1.682"), "102anna");
    server.awaitClosed(1);
    std::string console;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(server.port(), "074 anna", &console), c.reply);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(console, c.timesOut ? "greater than 4\n" : "");
    if (c.timesOut) EXPECT_GE(took, 4 * unit);
    else EXPECT_LT(took, 4 * unit);
    // The request went once, on a new connection after the sign-in; the
    // one after it on a connection of its own again when the server failed.
    if (c.toRequest.closeAfter) server.awaitClosed(2);
    call(server.port(), "075 anna");
    auto seen = server.connections();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::vector<std::string>{"102 anna pw 1.682"});
    EXPECT_EQ(seen[1][0], "002 anna pw 1.682");
    EXPECT_EQ(seen[1][1], "074 anna");
    const bool failed = std::string(c.reply) == "999";
    EXPECT_EQ(seen.size(), failed || c.toRequest.closeAfter ? 3u : 2u);
  }
}

TEST_F(KeptTest, AReplayedSignInThatFailsIsForgotten) {
  ScriptedWebSocket server([&](const std::string& m) {
    if (m.rfind("002", 0) == 0) return Act{"003", false};
    Act a = signInsTaken(m);
    a.closeAfter = true;  // every request ends its connection
    return a;
  });
  // Each close has arrived before the next request: one that crosses the
  // request on the way makes it "999" (see net/kept_connections.h).
  ASSERT_EQ(call(server.port(), "102 anna pw 1.682"), "102anna");
  server.awaitClosed(1);
  EXPECT_EQ(call(server.port(), "074 anna"), "074{\"ok\":1}");  // after the refused replay
  server.awaitClosed(2);
  EXPECT_EQ(call(server.port(), "074 anna"), "074{\"ok\":1}");  // without one
  EXPECT_EQ(server.connections(), (std::vector<std::vector<std::string>>{
                                      {"102 anna pw 1.682"}, {"002 anna pw 1.682", "074 anna"}, {"074 anna"}}));
}

// A server without a web port, or whose web port speaks no WebSocket, is
// asked on one connection a request, as with no web port set.
TEST_F(KeptTest, AServerWithoutAWebPortIsAskedOneConnectionARequest) {
  ScriptedWebSocket refusing(signInsTaken, true);
  const int webPorts[] = {0, test::freePort(), refusing.port()};
  for (int webPort : webPorts) {
    SCOPED_TRACE(webPort);
    test::FakeServer plain("077{}");
    settings().gamePort = plain.port();
    std::string console;
    EXPECT_EQ(call(webPort, "077", &console), "077{}");
    EXPECT_EQ(call(webPort, "077"), "077{}");
    EXPECT_EQ(console, "");
    EXPECT_EQ(plain.requests().size(), 2u);
  }
}

// The real server: the kept connection acts for the player signed in on it
// (the address alone may not), for both servers, across a restart, plain and
// under TLS; the tools' own kept connections likewise.
TEST(KeptConnectionsOnTheServer, ActForTheirSignInAcrossARestart) {
  const fs::path files = test::freshDataDir();
  fs::create_directories(files / "root");
  test::TestAuthority ca;
  ca.writeCertificate(files / "ca.pem");
  ca.writeServer(files / "cert.pem", files / "key.pem", {"127.0.0.1"});
  const Settings savedSettings = settings();
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    // The restarted server binds the ports the first one had: held from the
    // start, no other program on the machine takes one of them in between
    // (a port the system chose and the first server let go is anyone's).
    const int ports[3] = {test::freePort(), test::freePort(), test::freePort()};
    auto configure = [&](server::Config& c) {
      c.gamePort = ports[0];
      c.wordPort = ports[1];
      c.webPort = ports[2];
      c.webRoot = (files / "root").string();
      if (tls) {
        c.tlsCert = (files / "cert.pem").string();
        c.tlsKey = (files / "key.pem").string();
      }
    };
    auto server = std::make_unique<test::TestServer>(test::freshDataDir(), configure);
    settings().serverHost = "127.0.0.1";
    settings().gamePort = ports[0];
    settings().wordPort = ports[1];
    settings().webPort = ports[2];
    settings().useTLS = tls;
    settings().tlsCAFile = (files / "ca.pem").string();
    const std::string mySettings = settingsRequest("kate");
    EXPECT_EQ(TCPManager(signInRequest("kate", "katepw", 1.682)).substr(0, 3), "102");
    EXPECT_EQ(TCPManager(mySettings).substr(0, 3), "081");
    EXPECT_EQ(TCPManager2(wordListRequest("QUIZ", "4")).substr(0, 3), "213");
    // The address signed in on no other port.
    TlsUse use{tls, settings().tlsCAFile};
    EXPECT_EQ(exchange("127.0.0.1", ports[0], mySettings, "", use).substr(0, 3), "000");

    const fs::path dir = server->dir();
    server->keepData();
    server.reset();
    EXPECT_EQ(TCPManager(mySettings), "999");  // nobody there
    server = std::make_unique<test::TestServer>(dir, configure);
    EXPECT_EQ(TCPManager(mySettings).substr(0, 3), "081");

    KeptConnections tool("127.0.0.1", ports[2], use, "127.0.0.3");
    int waited = 0;
    EXPECT_EQ(tool.exchange(KeptConnections::Channel::game, mySettings, waited), "000");
    EXPECT_EQ(tool.exchange(KeptConnections::Channel::game, signInRequest("kate", "katepw", 1.682), waited)
                  ->substr(0, 3),
              "102");
    EXPECT_EQ(tool.exchange(KeptConnections::Channel::game, mySettings, waited)->substr(0, 3), "081");
  }
  settings() = savedSettings;
}

}  // namespace
}  // namespace qm
