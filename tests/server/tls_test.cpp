// The TLS layer between the game's transport and a server that drives each
// connection without blocking: the reply comes through whole, a client that
// comes back resumes, a certificate the client cannot trust is refused
// without a byte of the request sent, a renewed certificate is taken up
// without a restart, and both ends choose the key exchange themselves.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

#include "harness.h"
#include "net/transport.h"
#include "ports.h"
#include "process.h"
#include "server/loop/tls.h"
#include "tls_certs.h"

namespace qm::test {
namespace {

int listenLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 16);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Serves one connection at a time the way the server's loops do: a
// non-blocking socket, and a wait for whatever the stream asks.
class StreamServer {
 public:
  StreamServer(server::TlsContext& tls, std::string reply) : tls_(tls), reply_(std::move(reply)) {
    listener_ = listenLoopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  std::atomic<int> resumed{0}, served{0};

 private:
  using Status = server::TlsStream::Status;
  // Waits as asked; false once the server stops or the socket fails.
  bool await(int fd, Status s) {
    pollfd p{fd, static_cast<short>(s == Status::WantWrite ? POLLOUT : POLLIN), 0};
    while (!stop_) {
      int r = poll(&p, 1, 20);
      if (r != 0) return r > 0;
    }
    return false;
  }
  void answer(int fd) {
    server::TlsStream stream(tls_, fd);
    std::string request;
    Status s;
    while ((s = stream.read(request, 1 << 16)) == Status::WantRead || s == Status::WantWrite)
      if (!await(fd, s)) return;
    if (s != Status::Ended) return;
    size_t sent = 0;
    while ((s = stream.write(reply_ + request, sent)) != Status::Done)
      if (s == Status::Failed || !await(fd, s)) return;
    while ((s = stream.close()) != Status::Done)
      if (s == Status::Failed || !await(fd, s)) return;
    resumed += stream.resumed();
    ++served;
  }
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0) continue;
      answer(fd);
      close(fd);
    }
  }
  server::TlsContext& tls_;
  std::string reply_;
  int listener_, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Files {
  std::filesystem::path dir = freshDataDir();
  Files() { std::filesystem::create_directories(dir); }
  ~Files() { std::filesystem::remove_all(dir); }
  std::string operator/(const char* name) const { return (dir / name).string(); }
};

TEST(Tls, TheReplyComesWholeAndAClientThatComesBackResumes) {
  Files f;
  TestAuthority ca;
  ca.writeCertificate(f / "ca.pem");
  ca.writeServer(f / "cert.pem", f / "key.pem", {"localhost", "127.0.0.1"});
  server::TlsContext tls(f / "cert.pem", f / "key.pem");
  const std::string big(3 << 20, 'E');  // more than any socket takes at once
  StreamServer s(tls, "214" + big);
  TlsUse use{true, f / "ca.pem"};
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "027 anna", "", use), "214" + big + "027 anna");
  EXPECT_EQ(exchange("localhost", s.port(), "027 bob", "", use), "214" + big + "027 bob");
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "027 cleo", "", use), "214" + big + "027 cleo");
  EXPECT_EQ(s.served, 3);
  // The second connection by each name came back with the first's session.
  EXPECT_EQ(s.resumed, 1);
}

TEST(Tls, ACertificateTheClientCannotTrustGetsNoReplyAndNoRequest) {
  Files f;
  TestAuthority ca, stranger;
  ca.writeCertificate(f / "ca.pem");
  struct Case {
    const char* what;
    const TestAuthority& signer;
    std::vector<std::string> names;
    int fromDays, untilDays;
  } cases[] = {
      {"another name", ca, {"game.example"}, -1, 30},
      {"an authority the client does not trust", stranger, {"127.0.0.1"}, -1, 30},
      {"expired", ca, {"127.0.0.1"}, -30, -1},
      {"not yet valid", ca, {"127.0.0.1"}, 2, 30},
  };
  for (const Case& c : cases) {
    c.signer.writeServer(f / "cert.pem", f / "key.pem", c.names, c.fromDays, c.untilDays);
    server::TlsContext tls(f / "cert.pem", f / "key.pem");
    StreamServer s(tls, "027");
    EXPECT_EQ(exchange("127.0.0.1", s.port(), "027 anna", "", {true, f / "ca.pem"}), "999") << c.what;
    EXPECT_EQ(s.served, 0) << c.what;
  }
}

TEST(Tls, AClientOnTlsNeverFallsBackToPlain) {
  int port = 0;
  int listener = listenLoopback(port);
  std::string received;
  std::thread plain([&] {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    int fd = accept(listener, nullptr, nullptr);
    fcntl(fd, F_SETFL, 0);
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
      received.append(buf, static_cast<size_t>(n));
      send(fd, "027 in the clear", 16, MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
    }
    close(fd);
  });
  EXPECT_EQ(exchange("127.0.0.1", port, "002 anna secret 1.682", "", {true, ""}), "999");
  plain.join();
  close(listener);
  EXPECT_EQ(received.find("secret"), std::string::npos);
}

TEST(Tls, ARenewedCertificateServesWithoutARestartAndABadOneIsRefused) {
  Files f;
  TestAuthority before, after;
  before.writeCertificate(f / "before.pem");
  after.writeCertificate(f / "after.pem");
  before.writeServer(f / "cert.pem", f / "key.pem", {"127.0.0.1"});
  server::TlsContext tls(f / "cert.pem", f / "key.pem");
  StreamServer s(tls, "027");
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "x", "", {true, f / "after.pem"}), "999");
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "x", "", {true, f / "before.pem"}), "027x");

  after.writeServer(f / "cert.pem", f / "key.pem", {"127.0.0.1"});
  tls.reload();
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "x", "", {true, f / "after.pem"}), "027x");
  // A client that was served before comes back with its session across the reload...
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "x", "", {true, f / "before.pem"}), "027x");
  EXPECT_EQ(s.resumed, 1);
  // ...and a new one must trust the new certificate.
  std::filesystem::copy_file(f / "before.pem", f / "before-again.pem");
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "x", "", {true, f / "before-again.pem"}), "999");

  // A key that is not the certificate's leaves the pair in use.
  before.writeServer(f / "other.pem", f / "key.pem", {"127.0.0.1"});
  EXPECT_THROW(tls.reload(), server::TlsError);
  EXPECT_EQ(exchange("127.0.0.1", s.port(), "x", "", {true, f / "after.pem"}), "027x");
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// A server whose ports speak TLS, with the authority its clients trust.
struct TlsServer {
  Files files;
  TestAuthority ca;
  std::unique_ptr<TestServer> server;
  TlsUse use{true, files / "ca.pem"};
  explicit TlsServer(std::function<void(server::Config&)> adjust = nullptr) {
    ca.writeCertificate(files / "ca.pem");
    ca.writeServer(files / "cert.pem", files / "key.pem", {"127.0.0.1"});
    server = std::make_unique<TestServer>(freshDataDir(), [&](server::Config& c) {
      c.tlsCert = files / "cert.pem";
      c.tlsKey = files / "key.pem";
      if (adjust) adjust(c);
    });
  }
  int game() { return server->server().gamePort(); }
  int word() { return server->server().wordPort(); }
};


std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the file comes to hold the text within a few seconds.
bool comesToHold(const std::string& file, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (fileText(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// A host whose OpenSSL prefers P-384 (as some distributions set it) for
// every program that does not choose for itself: the real server, and
// OpenSSL's own client and server as the strangers it meets.
TEST(TlsGroups, EveryoneShakesHandsOnX25519WhateverTheHostPrefers) {
  Files f;
  TestAuthority ca;
  ca.writeCertificate(f / "ca.pem");
  ca.writeServer(f / "cert.pem", f / "key.pem", {"127.0.0.1"});
  std::ofstream(f / "host.cnf") << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                                   "[tls]\nGroups = P-384:P-521:P-256:X25519\n";
  const ProcessOptions quiet{"", "", {"OPENSSL_CONF=" + f / "host.cnf"}};
  const std::string openssl = "/usr/bin/openssl";

  // The server holds to its own order against a client that offers P-384 first.
  const int game = freePort(), word = freePort();
  ChildProcess server({QM_SERVER_PROGRAM, "--data", f / "data", "--game-port", std::to_string(game), "--word-port",
                       std::to_string(word), "--tls-cert", f / "cert.pem", "--tls-key", f / "key.pem"},
                      quiet);
  for (int i = 0; i < 400 && !accepts(game); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ProcessOptions toFile = quiet;
  toFile.output = f / "s_client.txt";
  runProgram({openssl, "s_client", "-connect", "127.0.0.1:" + std::to_string(game), "-CAfile", f / "ca.pem"}, toFile);
  EXPECT_NE(fileText(f / "s_client.txt").find("Server Temp Key: X25519"), std::string::npos)
      << fileText(f / "s_client.txt");
  EXPECT_EQ(exchange("127.0.0.1", game, "013 theMoor", "", {true, f / "ca.pem"}), "002theMoor");

  // The game offers its groups alone, in its order, whatever the OpenSSL
  // configuration of its process; OpenSSL's own server takes the first of
  // a client's key shares that it supports, here X25519.
  const int stranger = freePort();
  toFile.output = f / "s_server.txt";
  ChildProcess sServer({openssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(stranger), "-cert",
                        f / "cert.pem", "-key", f / "key.pem", "-naccept", "1", "-rev"},
                       toFile);
  ASSERT_TRUE(comesToHold(f / "s_server.txt", "ACCEPT"));
  exchange("127.0.0.1", stranger, "013 theMoor", "", {true, f / "ca.pem"});
  EXPECT_TRUE(comesToHold(f / "s_server.txt", "Supported groups: x25519:secp256r1\n")) << fileText(f / "s_server.txt");
}

// Whether the server closed the connection within the time.
bool closedWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char c;
  return recv(fd, &c, 1, 0) <= 0;
}

TEST(TlsPorts, EveryPortSpeaksTlsAndPlainOnlyWithPlainToo) {
  for (bool plainToo : {false, true}) {
    TlsServer s([&](server::Config& c) { c.plainToo = plainToo; });
    EXPECT_EQ(exchange("127.0.0.1", s.game(), "013 theMoor", "", s.use), "002theMoor") << plainToo;
    std::string search = exchange("127.0.0.1", s.word(), "213\x1dQUIZERSTAEONLID\x1d" "12", "", s.use);
    EXPECT_EQ(search.substr(0, 3), "213") << plainToo;
    EXPECT_EQ(ask(s.game(), "013 theMoor"), plainToo ? "002theMoor" : "") << plainToo;
  }
}

TEST(TlsPorts, AClientThatComesBackPaysNoFullHandshake) {
  TlsServer s([](server::Config& c) { c.metrics = "127.0.0.1:0"; });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange("127.0.0.1", s.game(), "013 theMoor", "", s.use), "002theMoor");
  EXPECT_EQ(exchange("127.0.0.1", s.word(), "213\x1dQUIZERSTAEONLID\x1d" "12", "", s.use).substr(0, 3), "213");
  const std::string scraped = scrapeMetrics(s.server->server().metricsPort());
  // A session per port: the first connection to each shakes hands in full.
  EXPECT_EQ(metricSum(scraped, "quipmoor_tls_handshakes_total", {"resumed=\"false\""}), 2);
  EXPECT_EQ(metricSum(scraped, "quipmoor_tls_handshakes_total", {"resumed=\"true\""}), 2);
}

TEST(TlsPorts, AHandshakeThatNeverEndsIsASlowClient) {
  TlsServer s([](server::Config& c) {
    c.requestDeadlineMs = 1000;
    c.maxPerAddress = 4;
  });
  // The start of a handshake, and no more.
  std::vector<int> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(connectFrom("127.0.0.3", s.game()));
    send(stalled.back(), "\x16\x03\x01", 3, MSG_NOSIGNAL);
  }
  // They hold the address's share like any connections, and others are served.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(exchange("127.0.0.1", s.game(), "013 theMoor", "127.0.0.3", s.use), "999");
  EXPECT_EQ(exchange("127.0.0.1", s.game(), "013 theMoor", "127.0.0.4", s.use), "002theMoor");
  for (int fd : stalled) EXPECT_TRUE(closedWithin(fd, 5000));
  for (int fd : stalled) close(fd);
  EXPECT_EQ(exchange("127.0.0.1", s.game(), "013 theMoor", "127.0.0.3", s.use), "002theMoor");
}

}  // namespace
}  // namespace qm::test
