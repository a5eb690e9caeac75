// The server tells the other player: each event's notice reaches that
// player's open page, or by Web Push a browser the player registered, where
// a push service of the test's own stands on loopback in place of the
// browser's. What it receives is read by an implementation that is not the
// server's (node's http_ece and crypto, tests/push/check.js).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "harness.h"
#include "base/clock.h"
#include "server/store/backup.h"
#include "server/push/webpush.h"
#include "tls_certs.h"
#include "web_client.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;
// Starts with a space so that it can be appended straight after a uid: "027 bob" becomes a request
// with two timestamps behind the name.
const std::string kNoDates = " 2001-01-01 12:00:00 2001-01-01 13:00:00";

// Takes POSTs on loopback as a push service does, each answered `status`;
// over TLS with `tls`'s certificate when given.
class PushService {
 public:
  // The head keeps the CRLF that ends its last header line, because header() looks for one at the
  // end of the value it returns.
  struct Post {
    std::string head, body;
    // The CRLF in front ties the match to the start of a line, so a name inside another header's
    // value is not taken for it. The case must match exactly. The 4 skips that CRLF and the colon
    // and space; an absent header gives "".
    std::string header(const std::string& name) const {
      size_t at = head.find("\r\n" + name + ": ");
      if (at == std::string::npos) return "";
      at += name.size() + 4;
      return head.substr(at, head.find("\r\n", at) - at);
    }
  };

  // `tls` is borrowed: the caller frees it, after this object is gone. The thread starts last, on
  // a socket that already listens, so a client that connects before the first accept waits in the
  // backlog.
  explicit PushService(int status = 201, SSL_CTX* tls = nullptr) : status_(status), tls_(tls) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The port in `a` is still 0, so the system picks a free one, and getsockname reads back
    // which, for endpoint() and origin().
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      throw std::runtime_error("no port for the push service");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PushService() {
    // The shutdown wakes the thread out of accept4, which then fails and ends serve(). The
    // descriptor is closed after the join, so that its number cannot go to another file while the
    // thread still uses it.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string endpoint(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The POSTs taken, once there are `n` (or after the wait, as many as came).
  std::vector<Post> posts(size_t n, std::chrono::milliseconds within = 10s) {
    std::unique_lock<std::mutex> lock(m_);
    // Waits for at least `n` but returns all there are, so a caller that compares the size with
    // `n` also catches one too many. With a wait of 0ms it is a look at what has come so far.
    arrived_.wait_for(lock, within, [&] { return posts_.size() >= n; });
    return posts_;
  }

 private:
  // Takes one connection at a time and one request on each. A post is recorded after its reply is
  // written and the connection closed, so a test that sees a post knows that the answer has gone
  // out.
  void serve() {
    while (true) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // A client that falls silent holds up the thread, and with it the destructor's join, for
      // five seconds per read rather than for good. The limit covers the TLS handshake too, as
      // that reads from the same socket.
      timeval tv{5, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = tls_ ? SSL_new(tls_) : nullptr;
      // A client that rejects the certificate breaks off here, and nothing is recorded. The TLS
      // test counts on this: no post means that no request got through.
      if (ssl && (SSL_set_fd(ssl, c) != 1 || SSL_accept(ssl) != 1)) {
        SSL_free(ssl);
        close(c);
        continue;
      }
      auto take = [&](char* into, size_t n) -> ssize_t {
        return ssl ? SSL_read(ssl, into, static_cast<int>(n)) : recv(c, into, n, 0);
      };
      Post p;
      std::string data;
      char buffer[4096];
      // `end` is the offset of the blank line that closes the head, and npos until that has
      // arrived; `want` is the body length the head announces.
      size_t end = std::string::npos, want = 0;
      ssize_t n;
      while ((n = take(buffer, sizeof buffer)) > 0) {
        data.append(buffer, static_cast<size_t>(n));
        // The search covers all the data so far, not just the last read, since the four bytes of
        // the blank line may be split between two reads.
        if (end == std::string::npos && (end = data.find("\r\n\r\n")) != std::string::npos) {
          p.head = data.substr(0, end + 2);
          want = std::stoul(p.header("Content-Length").empty() ? "0" : p.header("Content-Length"));
        }
        // The client may keep the connection open while it waits for the reply, so the length
        // decides when to stop. With the blank line at 200 and a Content-Length of 150, the
        // request is complete at 200 + 4 + 150 = 354 bytes.
        if (end != std::string::npos && data.size() >= end + 4 + want) break;
      }
      // A connection that ends before its head is complete still counts as a post, with head and
      // body empty.
      p.body = end == std::string::npos ? "" : data.substr(end + 4, want);
      std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Length: 0\r\n\r\n";
      if (ssl) {
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
        // SSL_free leaves the socket open, as SSL_set_fd does not hand over its ownership; the
        // close below serves both the plain and the TLS case.
        SSL_free(ssl);
      } else {
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(c);
      std::lock_guard<std::mutex> lock(m_);
      posts_.push_back(std::move(p));
      arrived_.notify_all();
    }
  }
  int status_;
  SSL_CTX* tls_;
  int fd_ = -1;
  int port_ = 0;
  // Started in the constructor's body, when the mutex, condition and list declared below it
  // already exist.
  std::thread thread_;
  std::mutex m_;
  std::condition_variable arrived_;
  std::vector<Post> posts_;
};

// A browser's side of a subscription: its P-256 key pair and auth secret.
struct Browser {
  // As newBrowser() fills them: 32, 65 and 16 bytes.
  std::string privateKey, publicKey, auth;  // raw bytes
  std::string endpoint;
  // The subscription's JSON, encoded whole, so the keys inside it are base64url twice over. The
  // result has no spaces and so stays one word of the 076 request.
  std::string pushId() const {
    nlohmann::json sub{{"endpoint", endpoint},
                       {"expirationTime", nullptr},
                       {"keys", {{"p256dh", server::webpush::base64url(publicKey)}, {"auth", server::webpush::base64url(auth)}}}};
    return "webpush:" + server::webpush::base64url(sub.dump());
  }
};

// The keys are real ones, since the message sent to this browser is decrypted with them
// afterwards.
Browser newBrowser(const std::string& endpoint) {
  Browser b;
  b.endpoint = endpoint;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  // An uncompressed P-256 point: one byte for the form, then x and y of 32 bytes each.
  b.publicKey.resize(65);
  size_t length = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                  reinterpret_cast<unsigned char*>(b.publicKey.data()), 65, &length);
  BIGNUM* d = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
  b.privateKey.resize(32);
  // Pads with leading zeros to the full 32 bytes. About one key in 256 has a zero top byte and
  // would come out shorter without that, which would fail the test now and then.
  BN_bn2binpad(d, reinterpret_cast<unsigned char*>(b.privateKey.data()), 32);
  // OpenSSL allocated `d`, as it was passed in as null, so it is freed here apart from the key.
  BN_free(d);
  EVP_PKEY_free(key);
  b.auth.resize(16);
  RAND_bytes(reinterpret_cast<unsigned char*>(b.auth.data()), 16);
  return b;
}

// Reads the server's public push key from the 027 reply, whose JSON starts after five characters.
// A status without the key gives ""; a reply as short as "000" throws and fails the test.
std::string pushKeyOf(TestServer& s, const std::string& uid) {
  auto status = nlohmann::json::parse(s.game("027 " + uid + kNoDates).substr(5));
  return status.value("pushKey", "");
}

// What tests/push/check.js says of a message: its exit status and output.
std::pair<int, std::string> checkedByNode(const PushService::Post& post, const Browser& b, const std::string& serverKey,
                                          const std::string& audience, const std::string& text) {
  using server::webpush::base64url;
  auto file = freshDataDir().string() + ".message.json";
  // The stream is a temporary, gone at the end of this statement, so the file is flushed and
  // closed before node opens it. The raw bytes go in as base64url because a JSON string must be
  // valid UTF-8.
  std::ofstream(file) << nlohmann::json{{"body", base64url(post.body)},
                                        {"authorization", post.header("Authorization")},
                                        {"contentEncoding", post.header("Content-Encoding")},
                                        {"ttl", post.header("TTL")},
                                        {"privateKey", base64url(b.privateKey)},
                                        {"publicKey", base64url(b.publicKey)},
                                        {"auth", base64url(b.auth)},
                                        {"serverKey", serverKey},
                                        {"audience", audience},
                                        {"text", text}}
                                .dump();
  std::string output;
  // Error output is merged in, so that a failed expectation can print why the script failed.
  FILE* p = popen(("bash " QM_PUSH_CHECK " " + file + " 2>&1").c_str(), "r");
  char buffer[512];
  while (p && fgets(buffer, sizeof buffer, p)) output += buffer;
  int status = p ? pclose(p) : -1;
  std::filesystem::remove(file);
  // A script killed by a signal, or one that could not be started, gives -1, which no caller can
  // mistake for the 0 of success.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void loopbackPush(server::Config& c) { c.pushToLoopback = true; }

TEST(Push, AFriendChallengeReachesTheFriendsBrowserAsNodeReadsIt) {
  PushService service;
  TestServer s(freshDataDir(), loopbackPush);
  s.signIn("anna");
  s.signIn("bob");
  const Browser bobs = newBrowser(service.endpoint("/send/bob-1"));
  // Registered before the challenge, so that the notice finds a browser to go to.
  EXPECT_EQ(s.game("076 bob " + bobs.pushId()), "076");
  auto offer = s.json(s.game("018 anna bob 121"), "024");
  // The subscription stays the server's: the challenger gets no push id of it.
  EXPECT_EQ(offer["OSID"], "None");

  auto posts = service.posts(1);
  ASSERT_EQ(posts.size(), 1u);
  const PushService::Post& post = posts[0];
  EXPECT_TRUE(post.head.starts_with("POST /send/bob-1 HTTP/1.1\r\n")) << post.head;
  EXPECT_EQ(post.header("Content-Encoding"), "aes128gcm");
  // The 86 bytes are a salt of 16, a record size of 4, a key length of 1 and the sender's 65-byte
  // public key. Anything above 86 + 16 = 102 bytes therefore holds some encrypted text.
  EXPECT_GT(post.body.size(), 86u + 16u);  // the header, then at least the tag
  const std::string key = pushKeyOf(s, "bob");
  ASSERT_FALSE(key.empty());
  // The audience the server signs for is the push service's origin, that is scheme, host and port
  // without the path /send/bob-1.
  auto [status, output] = checkedByNode(post, bobs, key, service.origin(), "anna has challenged you to a game ");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("decrypted: anna has challenged you to a game "), std::string::npos) << output;
  // One message for one notice.
  std::this_thread::sleep_for(300ms);
  // The earlier wait ended with the first post, so a duplicate shows up only in this second look,
  // after the pause.
  EXPECT_EQ(service.posts(1, 0ms).size(), 1u);
}

// A push service is reached over TLS, and only one whose certificate the
// system's authorities sign for its name.
TEST(Push, ThePushServiceIsReachedOverTlsWithItsCertificateChecked) {
  auto files = freshDataDir();
  std::filesystem::create_directories(files);
  // The three certificates set the two checks apart: "good" passes both, "bad" has the right name
  // from an authority that is not the system's, and "other" has the right authority but another
  // name.
  TestAuthority system, stranger;
  system.writeCertificate(files / "ca.pem");
  system.writeServer(files / "good.pem", files / "good.key", {"localhost"});
  stranger.writeServer(files / "bad.pem", files / "bad.key", {"localhost"});
  system.writeServer(files / "other.pem", files / "other.key", {"push.example.org"});
  // What OpenSSL takes as the system's authorities, read when the first
  // TLS push goes out.
  setenv("SSL_CERT_FILE", (files / "ca.pem").c_str(), 1);
  auto context = [&](const char* name) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, (files / (std::string(name) + ".pem")).c_str());
    SSL_CTX_use_PrivateKey_file(ctx, (files / (std::string(name) + ".key")).c_str(), SSL_FILETYPE_PEM);
    return ctx;
  };
  SSL_CTX* good = context("good");
  SSL_CTX* bad = context("bad");
  SSL_CTX* other = context("other");
  {
    PushService trusted(201, good), untrusted(201, bad), misnamed(201, other);
    TestServer s(freshDataDir(), loopbackPush);
    for (auto uid : {"anna", "bob", "cleo", "dora"}) s.signIn(uid);
    auto https = [](const std::string& plain) { return "https" + plain.substr(4); };
    const Browser bobs = newBrowser(https(trusted.endpoint("/send/bob")).replace(8, 9, "localhost"));
    const Browser cleos = newBrowser(https(untrusted.endpoint("/send/cleo")).replace(8, 9, "localhost"));
    EXPECT_EQ(s.game("076 bob " + bobs.pushId()), "076");
    EXPECT_EQ(s.game("076 cleo " + cleos.pushId()), "076");
    // Dora's endpoint says localhost as well, while the certificate shown there is for
    // push.example.org.
    const Browser doras = newBrowser(https(misnamed.endpoint("/send/dora")).replace(8, 9, "localhost"));
    EXPECT_EQ(s.game("076 dora " + doras.pushId()), "076");
    s.game("018 anna bob 121");
    s.game("018 anna cleo 121");
    s.game("018 anna dora 121");
    auto posts = trusted.posts(1);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("Content-Encoding"), "aes128gcm");
    // The trusted post shows that pushes are going out; the pause gives the two others time to
    // arrive if the server were to send them.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(untrusted.posts(1, 0ms).size(), 0u);
    EXPECT_EQ(misnamed.posts(1, 0ms).size(), 0u);
  }
  // Freed after the block above, whose end has joined the service threads that make connections
  // from these contexts.
  for (SSL_CTX* ctx : {good, bad, other}) SSL_CTX_free(ctx);
  // Later tests in this process must not be pointed at a file that is about to be removed.
  unsetenv("SSL_CERT_FILE");
  std::filesystem::remove_all(files);
}

// Each event tells the other player, on the page the player has open.
TEST(Push, EachEventTellsTheOtherPlayerOnce) {
  TestServer s;
  std::mutex m;
  std::condition_variable told;
  std::vector<std::pair<std::string, nlohmann::json>> notices;
  // Stands in for the open pages and records each notice. The lock is needed because the server
  // may call this from a thread of its own while the test reads the list.
  s.server().service().notices().deliverToOpenPages = [&](const std::string& uid, const std::string& message) {
    std::lock_guard<std::mutex> lock(m);
    notices.emplace_back(uid, nlohmann::json::parse(message));
    told.notify_all();
    return true;
  };
  // Gives the newest notice only if there are exactly `n`, else a pair that equals no expected
  // one. So a surplus notice fails as a missing one does: if the third event sent two, latest(4)
  // would not return the fourth event's.
  auto latest = [&](size_t n) {
    std::unique_lock<std::mutex> lock(m);
    told.wait_for(lock, 5s, [&] { return notices.size() >= n; });
    return notices.size() == n ? notices.back() : std::make_pair(std::string("none"), nlohmann::json());
  };
  // Whole objects are compared, so a field too many fails as well as a wrong one.
  auto notice = [](const char* kind, const std::string& text, nlohmann::json data, const char* screen) {
    return nlohmann::json{{"kind", kind}, {"text", text}, {"data", data}, {"screen", screen}};
  };
  const nlohmann::json challenge{{"testType", "challenge"}, {"testTest", "test"}};
  const nlohmann::json accepted{{"testType", "Accepted"}, {"testTest", "test"}};
  for (auto uid : {"anna", "bob", "cleo"}) s.signIn(uid);

  // A friend challenge, and its result that decides it.
  std::string id = s.json(s.game("018 anna bob 121"), "024")["gameName"];
  EXPECT_EQ(latest(1), std::make_pair(std::string("bob"),
                                      notice("challenge", "anna has challenged you to a game ", challenge, "reviewChallenges")));
  // The first of the two results decides nothing and tells nobody: the next notice, the second,
  // has to be the one for bob's result.
  EXPECT_EQ(s.game("022 anna 0 " + id + " []"), "025bob");
  EXPECT_EQ(s.game("019 " + id), "019");
  EXPECT_EQ(s.game("022 bob 0 " + id + " []").substr(0, 3), "011");
  EXPECT_EQ(latest(2), std::make_pair(std::string("anna"),
                                      notice("accepted", "bob accepted Friend Challenge ", accepted, "recentGames")));
  EXPECT_EQ(s.game("022 bob 0 " + id + " []").substr(0, 3), "011");  // told before: not again

  // A refused one.
  id = s.json(s.game("018 anna cleo 181"), "024")["gameName"];
  // Being the third, this also shows that bob's repeated result above added no notice.
  EXPECT_EQ(latest(3).first, "cleo");
  EXPECT_EQ(s.game("080 " + id), "080");
  EXPECT_EQ(latest(4), std::make_pair(std::string("anna"),
                                      notice("refused", "cleo refused your Friend Challenge ",
                                             {{"testType", "Refused"}, {"testTest", "test"}}, "challengeFriend")));

  // A random one.
  EXPECT_EQ(s.game("006 anna 121").substr(0, 3), "006");
  // Bob's request is paired with the waiting one of anna. Neither is told of the pairing, as the
  // next notice counted is the fifth, for the result that decides the game.
  id = s.json(s.game("006 bob 121"), "010")["gameName"];
  EXPECT_EQ(s.game("008 bob 0 " + id + " []"), "008");
  EXPECT_EQ(s.game("008 anna 0 " + id + " []").substr(0, 3), "011");
  EXPECT_EQ(latest(5), std::make_pair(std::string("bob"),
                                      notice("accepted", "anna accepted Random Challenge ", accepted, "recentGames")));

  // A line in the chat of a daily game tells those who wrote in it before.
  const std::string day = "DC" + qm::dateText(qm::wallClockSeconds());
  // Nobody wrote in this chat before cleo, so her line tells no one; bob's line, the next, tells
  // her and not bob himself.
  s.word("201", {day, "cleo", "first!", "top", "DC"});
  s.word("201", {day, "bob", "hi cleo", "top", "DC"});
  EXPECT_EQ(latest(6), std::make_pair(std::string("cleo"),
                                      notice("chat", "bob: hi cleo",
                                             {{"testType", "Chat"}, {"testTest", "test"}, {"challengeGameId", day},
                                              {"gameType", "DC"}},
                                             "DCresults")));
  // Refused requests tell nobody.
  EXPECT_EQ(s.game("018 anna nobody 121"), "023");
  // Here `id` is the random game, which both players have finished, so there is nothing left to
  // refuse.
  EXPECT_EQ(s.game("080 " + id), "000");
  // latest(6) returns at once, as six are there already. The pause lets a stray seventh come in,
  // which would turn the result into "none".
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(latest(6).first, "cleo");
}

// A page that asked for notices gets each of its players' as a text
// message of its own; an older page, and the pages of other players, get
// none. With no such page open, the notice goes by Web Push.
TEST(Push, ANoticeGoesToThePlayersOpenPagesElseByWebPush) {
  using server::web::kText;
  PushService service;
  const auto root = freshDataDir();
  std::filesystem::create_directories(root);
  TestServer s(freshDataDir(), [&](server::Config& c) {
    loopbackPush(c);
    // Port 0 leaves the choice to the system; webPort() tells below which it was.
    c.webPort = 0;
    c.webRoot = root.string();
  });
  for (auto uid : {"anna", "bob", "cleo"}) s.signIn(uid);
  EXPECT_EQ(s.game("076 bob " + newBrowser(service.endpoint("/send/bob")).pushId()), "076");
  const int port = s.server().webPort();
  // Held by pointer so that the test can close this page halfway through while the others stay
  // open.
  auto bobs = std::make_unique<WebClient>(port);
  WebClient cleos(port), older(port);
  ASSERT_TRUE(bobs->upgrade("/game?notices"));
  ASSERT_TRUE(cleos.upgrade("/game?notices"));
  ASSERT_TRUE(older.upgrade("/game"));
  ASSERT_EQ(bobs->ask("002 bob pw 1.682"), "002");
  ASSERT_EQ(cleos.ask("002 cleo pw 1.682"), "002");
  // Bob again, on a page opened without "?notices": what keeps notices from it is how it was
  // opened, not who signed in.
  ASSERT_EQ(older.ask("002 bob pw 1.682"), "002");
  // The predicate accepts nothing, so the read goes on for the full 300ms, and an empty result
  // means that nothing was sent to the page.
  auto nothingCame = [](WebClient& page) { return page.readUntil([](const std::string&) { return false; }, 300ms).empty(); };

  s.game("018 anna bob 121");
  server::web::Frame told = bobs->frame();
  EXPECT_EQ(told.opcode, kText);
  // An empty payload is read as "{}", so that a missing notice fails the expectations below
  // instead of throwing in the parser.
  auto notice = nlohmann::json::parse(told.payload.empty() ? "{}" : told.payload);
  EXPECT_EQ(notice.value("kind", ""), "challenge");
  EXPECT_EQ(notice.value("screen", ""), "reviewChallenges");
  EXPECT_TRUE(nothingCame(cleos));
  EXPECT_TRUE(nothingCame(older));
  // The open page had the notice, so it must not go to the registered browser as well.
  EXPECT_EQ(service.posts(1, 0ms).size(), 0u);
  // Requests go on being answered on the page after it.
  const std::string status = "027 bob" + kNoDates;
  EXPECT_EQ(bobs->ask(status).substr(0, 3), "027");

  bobs.reset();
  std::this_thread::sleep_for(100ms);  // the server sees the page gone
  s.game("018 anna bob 181");
  // The older page is still open and signed in as bob, yet it does not count as a page that can be
  // told, so the notice goes out by Web Push.
  EXPECT_EQ(service.posts(1).size(), 1u);
  EXPECT_TRUE(nothingCame(older));
  std::filesystem::remove_all(root);
}

TEST(Push, AnEndedSubscriptionIsForgotten) {
  // 410 Gone is how a push service says that a subscription has ended.
  PushService gone(410);
  TestServer s(freshDataDir(), loopbackPush);
  for (auto uid : {"anna", "bob"}) s.signIn(uid);
  EXPECT_EQ(s.game("076 bob " + newBrowser(gone.endpoint("/send/old")).pushId()), "076");
  auto subscriptions = [&] {
    server::Transaction tx(s.server().service().db(), false);
    auto& q = tx.conn().prepare("SELECT count(*) FROM push_subscriptions WHERE uid = 'bob'");
    // A query that gives no row counts as -1, which passes for neither the 1 nor the 0 expected
    // below.
    int64_t n = q.step() ? q.integer(0) : -1;
    q.run();
    tx.commit();
    return n;
  };
  EXPECT_EQ(subscriptions(), 1);
  s.game("018 anna bob 121");
  ASSERT_EQ(gone.posts(1).size(), 1u);
  // The server can drop the row only after it has read the 410, which may be later than the post
  // is seen here. Polls for up to 500 * 10ms = 5 seconds.
  for (int i = 0; i < 500 && subscriptions() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(subscriptions(), 0);
  // With the subscription gone there is nowhere to send this second notice, so the count of posts
  // stays at one.
  s.game("018 anna bob 181");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(gone.posts(1, 0ms).size(), 1u);
  s.server().service().db().endRead();
}

TEST(Push, AFloodToOnePlayerIsCapped) {
  PushService service;
  TestServer s(freshDataDir(), loopbackPush);
  for (auto uid : {"anna", "bob"}) s.signIn(uid);
  EXPECT_EQ(s.game("076 bob " + newBrowser(service.endpoint("/send/bob")).pushId()), "076");
  const std::string day = "DC" + qm::dateText(qm::wallClockSeconds());
  // Bob has to write first, since a chat line tells those who wrote before it. Each of anna's 15
  // lines is then a notice for him, five more than the ten that get through.
  s.word("201", {day, "bob", "hello", "top", "DC"});
  for (int i = 0; i < 15; ++i) s.word("201", {day, "anna", "line " + std::to_string(i), "top", "DC"});
  EXPECT_EQ(service.posts(10).size(), 10u);
  // The wait above ends as soon as ten have come; the pause would let an eleventh arrive.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(service.posts(10, 0ms).size(), 10u);
}

// The server posts to the address a player gives: only to a push service's.
TEST(Push, EndpointsAPlayerMayNotAimTheServerAt) {
  const struct {
    const char* endpoint;
    bool loopbackAllowed;
    bool taken;
  } cases[] = {
      {"https://push.example.org/send/abc", false, true},
      {"https://push.example.org:443/send/abc?x=1", false, true},
      {"http://push.example.org/send/abc", false, false},
      {"https://push.example.org:8443/send/abc", false, false},
      {"https://127.0.0.1/send", false, false},
      {"https://localhost/send", false, false},
      {"https://[::1]/send", false, false},
      {"https://10.1.2.3/send", false, false},
      {"https://192.168.0.1/send", false, false},
      {"https://169.254.169.254/latest", false, false},
      {"https://[fd00::1]/send", false, false},
      {"https://[::ffff:10.0.0.1]/send", false, false},
      {"https://user@push.example.org/send", false, false},
      {"http://127.0.0.1:9/send", true, true},
      {"http://10.1.2.3/send", true, false},
      {"ftp://push.example.org/send", true, false},
  };
  TestServer strict, loose(freshDataDir(), loopbackPush);
  strict.signIn("anna");
  loose.signIn("anna");
  for (const auto& c : cases) {
    TestServer& s = c.loopbackAllowed ? loose : strict;
    // The keys are valid in each case, so a refusal can come only from the endpoint.
    EXPECT_EQ(s.game("076 anna " + newBrowser(c.endpoint).pushId()), c.taken ? "076" : "000") << c.endpoint;
  }
  // Keys that are not a browser's.
  Browser bad = newBrowser("https://push.example.org/send/abc");
  // Byte 10 lies in x, which takes bytes 1 to 32, while y stays as it was. The length and the form
  // byte are still right, so only a check of the point itself can refuse it.
  bad.publicKey[10] ^= 0x55;  // off the curve
  EXPECT_EQ(strict.game("076 anna " + bad.pushId()), "000");
  bad = newBrowser("https://push.example.org/send/abc");
  // Half of the 16 bytes that an auth secret has.
  bad.auth.resize(8);
  EXPECT_EQ(strict.game("076 anna " + bad.pushId()), "000");
  // Well-formed JSON, but with a number for the endpoint and no keys at all.
  EXPECT_EQ(strict.game("076 anna webpush:" + server::webpush::base64url("{\"endpoint\":1}")), "000");
  // Any other push id is the device's, as before.
  EXPECT_EQ(strict.game("076 anna device-17"), "076");
}

// The key lives beside the daily secret, as privately, and outlives a
// restart and a backup.
TEST(PushKeyFiles, TheKeyOutlivesARestartAndComesBackWithABackup) {
  auto dir = freshDataDir();
  auto backup = freshDataDir().string() + ".backup";
  std::string key;
  {
    TestServer s(dir);
    // Keeps the directory when this server goes out of scope, as the next one starts on it.
    s.keepData();
    s.signIn("anna");
    key = pushKeyOf(s, "anna");
    // 63 of the bytes make 84 characters and the last two make 3 more, without padding: 87.
    EXPECT_EQ(key.size(), 87u);  // 65 bytes in base64url
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "push-key").c_str(), &st), 0);
  // The mask drops the file type bits. What is left must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    TestServer s(dir);
    s.keepData();
    // Anna does not sign in again: her account comes from the kept directory, as the key does.
    EXPECT_EQ(pushKeyOf(s, "anna"), key);
  }
  server::backupTo(dir.string(), backup);
  auto restored = freshDataDir();
  // Makes sure that nothing stands at the target, so that the key found below can only come from
  // the backup.
  std::filesystem::remove_all(restored);
  server::restoreFrom(backup, restored.string());
  {
    TestServer s(restored);
    EXPECT_EQ(pushKeyOf(s, "anna"), key);
  }
  std::filesystem::remove(backup);
  std::filesystem::remove_all(dir);
  // With Web Push turned off the status request is still answered, but offers no key.
  TestServer off(freshDataDir(), [](server::Config& c) { c.webPush = false; });
  off.signIn("anna");
  EXPECT_EQ(pushKeyOf(off, "anna"), "");
}

}  // namespace
}  // namespace qm::test
