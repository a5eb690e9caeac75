// The web port's protocol on its own: request heads, the WebSocket handshake
// and frames, and the files it serves.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "harness.h"
#include "net/transport.h"
#include "ports.h"
#include "server/loop/web.h"
#include "tls_certs.h"
#include "web_client.h"

namespace qm::server::web {
namespace {

namespace fs = std::filesystem;

using qm::test::clientFrame;
using qm::test::WebClient;

// Fails the running test when the head does not parse, yet still returns the request: the ASSERT
// macros need a void function, so EXPECT is used and the caller goes on with whatever was filled
// in.
HttpRequest parsed(const std::string& head) {
  HttpRequest req;
  size_t used = 0;
  EXPECT_EQ(parseRequest(head, req, used), Parse::Done) << head;
  return req;
}

// A complete, acceptable upgrade. The handshake tests make their variants by replacing pieces of
// this text, so a change here must keep those pieces spelled as they look for them.
const char* kUpgrade =
    "GET /game HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

TEST(WebRequest, HeadsAreReadToTheBlankLineAndNoFurther) {
  HttpRequest req;
  size_t used = 0;
  // Two spellings of one field name check that names match in any case and that repeated values
  // are joined in the order they came. The lookups below use lower case for the same reason.
  std::string head = "GET /index.html?x=1 HTTP/1.1\r\nHost: a\r\nAccept-Encoding: gzip\r\nX-A: 1\r\nx-a: 2\r\n\r\n";
  ASSERT_EQ(parseRequest(head + "rest", req, used), Parse::Done);
  // The trailing "rest" must stay unconsumed: `used` stops right after the blank line, where the
  // next bytes of the connection begin.
  EXPECT_EQ(used, head.size());
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/index.html?x=1");
  EXPECT_EQ(req.header("accept-encoding"), "gzip");
  EXPECT_EQ(req.header("x-a"), "1, 2");  // repeated fields are one list
}

TEST(WebRequest, IncompleteAndMalformedHeads) {
  // Incomplete means more bytes could still make a valid head; Bad means none could. The last case
  // has no blank line at all, but its value alone fills kMaxHeadBytes, so waiting for more would
  // be pointless.
  struct Case {
    std::string data;
    Parse expected;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n", Parse::Incomplete},
      {"", Parse::Incomplete},
      {"GET /\r\n\r\n", Parse::Bad},                       // no version
      {"GET / HTTP/2.0\r\n\r\n", Parse::Bad},              // not HTTP/1.x
      {"G(T / HTTP/1.1\r\n\r\n", Parse::Bad},              // method not a token
      {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", Parse::Bad},
      {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", Parse::Bad},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a'), Parse::Bad},  // too long, even unfinished
  };
  for (const auto& c : cases) {
    HttpRequest req;
    size_t used = 0;
    EXPECT_EQ(parseRequest(c.data, req, used), c.expected) << c.data.substr(0, 60);
  }
}

TEST(WebSocketHandshake, AcceptKeyIsTheStandardOne) {
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // The same key goes through the whole reply: status line first, the accept value as a full
  // header line, and a blank line at the end, without which a browser would keep waiting for
  // headers.
  std::string reply = handshakeReply(parsed(kUpgrade));
  EXPECT_EQ(reply.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u);
  EXPECT_NE(reply.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  EXPECT_EQ(reply.substr(reply.size() - 4), "\r\n\r\n");
}

TEST(WebSocketHandshake, OnlyWellFormedUpgradesOnTheTwoChannels) {
  // Swaps the first occurrence of `from` in the good upgrade, so each case differs from it in one
  // respect. If `from` is not there, replace throws and the test fails instead of quietly trying
  // the unchanged head.
  auto with = [](std::string from, std::string to) {
    std::string s = kUpgrade;
    return s.replace(s.find(from), from.size(), to);
  };
  // An empty channel means the request is no acceptable upgrade. The path must match exactly, so
  // even a query after /game is refused, and Connection must list Upgrade among its values.
  struct Case {
    std::string head, channel;
  } cases[] = {
      {kUpgrade, "game"},
      {with("/game", "/word"), "word"},
      {with("/game", "/chat"), ""},
      {with("/game", "/game?x"), ""},
      {with("GET", "POST"), ""},
      {with("Upgrade: websocket", "Upgrade: h2c"), ""},
      {with("keep-alive, Upgrade", "keep-alive"), ""},
      {with("Version: 13", "Version: 8"), ""},
      {with("dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ="), ""},  // a key of 5 bytes, not 16
      {with("dGhlIHNhbXBsZSBub25jZQ==", "not base64 at all!!!!!!!"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upgradeChannel(parsed(c.head)), c.channel) << c.head;
}

TEST(WebSocketFrames, ClientFramesOfEveryLengthDecode) {
  // The lengths sit on both sides of each change in the header's length form: 125 is the last to
  // fit the 7-bit field, 126 to 65535 take two more bytes, and 65536 is the first to need eight.
  for (size_t n : {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    std::string payload(n, '\0');
    // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a payload that is
    // shifted or unmasked out of step does not compare equal.
    for (size_t i = 0; i < n; ++i) payload[i] = static_cast<char>(i * 7 + 3);
    // The four extra bytes belong to whatever follows, so `used` must end at wire.size() - 4. The
    // longest cut below, wire.size() - 5, is therefore one byte short of a whole frame: for an
    // empty payload, 5 of its 6 bytes.
    std::string wire = clientFrame(kBinary, payload) + "next";
    Frame f;
    size_t used = 0;
    ASSERT_EQ(decodeFrame(wire, 1 << 20, f, used), Parse::Done) << n;
    EXPECT_EQ(used, wire.size() - 4) << n;
    EXPECT_EQ(f.payload, payload) << n;
    EXPECT_EQ(f.opcode, kBinary);
    EXPECT_TRUE(f.fin);
    // Every shorter piece is only the start of a frame.
    for (size_t cut : {size_t{0}, size_t{1}, wire.size() - 5})
      EXPECT_EQ(decodeFrame(std::string_view(wire).substr(0, cut), 1 << 20, f, used), Parse::Incomplete) << n;
  }
}

TEST(WebSocketFrames, WhatAClientMayNotSendIsRefused) {
  // Each of these breaks one rule. The encoder's own output has no mask, which a client must
  // always apply.
  std::string unmasked = encodeFrame(kBinary, "027");
  std::string reserved = clientFrame(kBinary, "027");
  // 0x40 is the first reserved bit, which has a meaning only when an extension was agreed on in
  // the handshake.
  reserved[0] = static_cast<char>(reserved[0] | 0x40);
  // Control frames may carry at most 125 bytes and may not be split, so a ping of 126 and a close
  // without FIN are both refused. Opcode 3 is reserved by the protocol.
  std::string longPing = clientFrame(kPing, std::string(126, 'p'));
  std::string splitClose = clientFrame(kClose, "", false);
  std::string unknown = clientFrame(3, "x");
  // Too long is known from the header alone: the payload need not come.
  std::string huge = clientFrame(kBinary, std::string(70000, 'x')).substr(0, 14);
  // `huge` is cut to 14 bytes: 2 fixed, 8 of length and 4 of key, with no payload behind them. Its
  // announced 70000 is over the limit of 65536, so the answer must be Bad and not Incomplete.
  for (const std::string* wire : {&unmasked, &reserved, &longPing, &splitClose, &unknown, &huge}) {
    Frame f;
    size_t used = 0;
    EXPECT_EQ(decodeFrame(*wire, 65536, f, used), Parse::Bad);
  }
}

TEST(WebSocketFrames, ServerFramesCarryTheirLengthInTheShortestForm) {
  // The header is 2 bytes with the length inside it, 2 + 2 with a 16-bit length and 2 + 8 with a
  // 64-bit one. The lengths are the first and last of each form, as far as there is a last.
  struct Case {
    size_t length, header;
  } cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
  for (const auto& c : cases) {
    std::string f = encodeFrame(kBinary, std::string(c.length, 'r'));
    EXPECT_EQ(f.size(), c.header + c.length);
    // 0x82 is FIN (0x80) with the binary opcode (2): the server's message is whole in one frame.
    EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x82);
    EXPECT_EQ(static_cast<uint8_t>(f[1]) & 0x80, 0) << "server frames are never masked";
  }
}

TEST(WebSocketFrames, MessagesGatherTheirFragmentsAndRefuseStrayOnes) {
  auto frame = [](uint8_t op, std::string p, bool fin) { return Frame{fin, op, std::move(p)}; };
  // The same Message serves two messages in a row, so take() must leave it ready for a new one;
  // otherwise "abc" would be refused or joined to "027".
  Message m;
  EXPECT_EQ(m.add(frame(kBinary, "02", false), 100), Parse::Incomplete);
  EXPECT_EQ(m.add(frame(kContinuation, "7", true), 100), Parse::Done);
  EXPECT_EQ(m.take(), "027");
  EXPECT_EQ(m.add(frame(kText, "abc", true), 100), Parse::Done);
  EXPECT_EQ(m.take(), "abc");

  Message stray;
  // A continuation needs a message already begun.
  EXPECT_EQ(stray.add(frame(kContinuation, "x", true), 100), Parse::Bad);
  Message interleaved;
  interleaved.add(frame(kBinary, "a", false), 100);
  // A second data frame may not start while the first message is unfinished, even though it is
  // complete in itself.
  EXPECT_EQ(interleaved.add(frame(kBinary, "b", true), 100), Parse::Bad);
  Message tooLong;
  tooLong.add(frame(kBinary, std::string(60, 'a'), false), 100);
  // The limit applies to the gathered message: 60 + 41 = 101 is one over 100, though either
  // fragment alone would pass.
  EXPECT_EQ(tooLong.add(frame(kContinuation, std::string(41, 'a'), true), 100), Parse::Bad);
}

class WebFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = qm::test::freshDataDir();
    root_ = base_ / "site";
    fs::create_directories(root_ / "sub");
    write(root_ / "index.html", "<html>game</html>");
    write(root_ / "index.wasm", std::string("\0asm-plain", 10));
    write(root_ / "index.wasm.gz", "gzipped-wasm");
    write(root_ / "index.js", "plain-js");
    write(root_ / "sub" / "page.htm", "page");
    write(root_ / "manifest.webmanifest", "{}");
    write(base_ / "secret.txt", "outside");
    fs::create_symlink(base_ / "secret.txt", root_ / "link.txt");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

  // `extra` holds complete header lines, each with its own line end; the blank line that closes
  // the head is added here.
  std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return fileReply(root_.string(), parsed(method + " " + target + " HTTP/1.1\r\nHost: a\r\n" + extra + "\r\n"));
  }
  // "HTTP/1.1 " is 9 characters, so this yields the code and its phrase, as in "200 OK".
  static std::string status(const std::string& reply) { return reply.substr(9, reply.find("\r\n") - 9); }
  static std::string body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }
  // Looking for the preceding line end keeps a name from matching inside another header or a
  // value. The 4 added to the name's length covers that line end and the ": " after the name. A
  // missing header gives "", which the tests use to check for absence.
  static std::string header(const std::string& reply, const std::string& name) {
    size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return reply.substr(at, reply.find("\r\n", at) - at);
  }

  fs::path base_, root_;
};

TEST_F(WebFiles, FilesGoOutWithTheirTypeAndARuleToAskAgain) {
  struct Case {
    std::string target, type, body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<html>game</html>"},
      {"/index.html?from=home", "text/html; charset=utf-8", "<html>game</html>"},
      {"/index.js", "text/javascript; charset=utf-8", "plain-js"},
      {"/sub/page.htm", "text/html; charset=utf-8", "page"},
      {"/sub/page%2Ehtm", "text/html; charset=utf-8", "page"},
      {"/manifest.webmanifest", "application/manifest+json", "{}"},
  };
  for (const auto& c : cases) {
    std::string r = get(c.target);
    EXPECT_EQ(status(r), "200 OK") << c.target;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.target;
    EXPECT_EQ(header(r, "Cache-Control"), "no-cache") << c.target;
    EXPECT_FALSE(header(r, "ETag").empty()) << c.target;
    EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.body.size())) << c.target;
    EXPECT_EQ(body(r), c.body) << c.target;
  }
  std::string head = get("/index.js", "", "HEAD");
  EXPECT_EQ(header(head, "Content-Length"), "8");
  EXPECT_EQ(body(head), "");
}

TEST_F(WebFiles, TheCompressedCopyGoesToBrowsersThatTakeItWhileItIsFresh) {
  std::string r = get("/index.wasm", "Accept-Encoding: deflate, gzip\r\n");
  EXPECT_EQ(header(r, "Content-Type"), "application/wasm");
  EXPECT_EQ(header(r, "Content-Encoding"), "gzip");
  // Without Vary, a cache in between could hand the compressed bytes to a browser that did not ask
  // for them.
  EXPECT_EQ(header(r, "Vary"), "Accept-Encoding");
  EXPECT_EQ(body(r), "gzipped-wasm");
  // The last case names gzip but refuses it with a quality of 0, so finding the word in the header
  // is not enough to send the copy.
  for (const char* refusing : {"", "Accept-Encoding: br\r\n", "Accept-Encoding: gzip;q=0\r\n"}) {
    std::string plain = get("/index.wasm", refusing);
    EXPECT_EQ(header(plain, "Content-Encoding"), "") << refusing;
    EXPECT_EQ(body(plain), std::string("\0asm-plain", 10)) << refusing;
  }
  // A file rebuilt after its copy was compressed goes out plain.
  fs::last_write_time(root_ / "index.wasm", fs::last_write_time(root_ / "index.wasm.gz") + std::chrono::seconds(5));
  // The browser takes gzip here; only the copy's age, 5 seconds behind the plain file, keeps it
  // from being sent.
  EXPECT_EQ(header(get("/index.wasm", "Accept-Encoding: gzip\r\n"), "Content-Encoding"), "");
}

TEST_F(WebFiles, TheBrotliCopyGoesFirstToBrowsersThatTakeItEachWithATagOfItsOwn) {
  write(root_ / "index.wasm.br", "brotli-wasm");
  struct Case {
    std::string accept, encoding, body;
  } cases[] = {
      {"gzip, deflate, br, zstd", "br", "brotli-wasm"},
      {"BR", "br", "brotli-wasm"},
      {"br;q=0, gzip", "gzip", "gzipped-wasm"},
      {"gzip", "gzip", "gzipped-wasm"},
      {"", "", std::string("\0asm-plain", 10)},
  };
  std::set<std::string> tags;
  for (const auto& c : cases) {
    std::string r = get("/index.wasm", c.accept.empty() ? "" : "Accept-Encoding: " + c.accept + "\r\n");
    EXPECT_EQ(header(r, "Content-Encoding"), c.encoding) << c.accept;
    EXPECT_EQ(header(r, "Vary"), "Accept-Encoding") << c.accept;
    EXPECT_EQ(body(r), c.body) << c.accept;
    tags.insert(header(r, "ETag"));
  }
  EXPECT_EQ(tags.size(), 3u) << "one tag for each of plain, gzip and br";
  // The gzip copy's tag is not current for a browser that is sent br.
  std::string gzTag = header(get("/index.wasm", "Accept-Encoding: gzip\r\n"), "ETag");
  EXPECT_EQ(status(get("/index.wasm", "Accept-Encoding: br\r\nIf-None-Match: " + gzTag + "\r\n")), "200 OK");
  // A stale brotli copy is passed over for the fresh gzip one.
  fs::last_write_time(root_ / "index.wasm.br", fs::last_write_time(root_ / "index.wasm") - std::chrono::seconds(5));
  EXPECT_EQ(header(get("/index.wasm", "Accept-Encoding: gzip, br\r\n"), "Content-Encoding"), "gzip");
}

TEST_F(WebFiles, ACurrentCopyIsNotSentAgain) {
  std::string tag = header(get("/index.js"), "ETag");
  // The matching tag comes second, so the whole list has to be searched and not just its first
  // entry. `tag` still has the quotes it was served with.
  std::string r = get("/index.js", "If-None-Match: \"other\", " + tag + "\r\n");
  EXPECT_EQ(status(r), "304 Not Modified");
  EXPECT_EQ(body(r), "");
  // The new text is 10 bytes where the old one was 8, so the versions differ in size even if both
  // were written within one tick of the file clock. The old tag must no longer match.
  write(root_ / "index.js", "changed-js");
  EXPECT_EQ(status(get("/index.js", "If-None-Match: " + tag + "\r\n")), "200 OK");
}

TEST_F(WebFiles, NothingOutsideTheRootNorAnythingButAFile) {
  struct Case {
    std::string target, method, status;
  } cases[] = {
      {"/missing.js", "GET", "404 Not Found"},
      {"/../secret.txt", "GET", "404 Not Found"},
      {"/sub/../../secret.txt", "GET", "404 Not Found"},
      {"/%2e%2e/secret.txt", "GET", "404 Not Found"},
      {"/sub", "GET", "404 Not Found"},  // a directory
      {"/index.html%00.js", "GET", "400 Bad Request"},
      {"/bad%zz", "GET", "400 Bad Request"},
      {"index.html", "GET", "400 Bad Request"},
      {"/index.html", "POST", "405 Method Not Allowed"},
      {"/index.html", "DELETE", "405 Method Not Allowed"},
  };
  for (const auto& c : cases) {
    std::string r = get(c.target, "", c.method);
    EXPECT_EQ(status(r), c.status) << c.method << " " << c.target;
    EXPECT_EQ(body(r).find("outside"), std::string::npos) << c.target;
  }
}

TEST_F(WebFiles, LinksAreFollowedOnlyWhileTheyStayInsideTheRootCompressedCopiesToo) {
  write(root_ / "page.html", "page-plain");
  fs::create_symlink(base_ / "secret.txt", root_ / "page.html.gz");
  fs::create_symlink(base_ / "secret.txt", root_ / "page.html.br");
  fs::create_symlink(base_ / "secret.txt", root_ / "index.js.br");
  write(root_ / "app.js", "plain-app");
  write(root_ / "sub" / "app.js.gz", "gzipped-app");
  fs::create_symlink(root_ / "sub" / "app.js.gz", root_ / "app.js.gz");
  fs::create_symlink(root_ / "index.js", root_ / "inner.js");
  // Every compressed copy is fresher than its file, so only where it lies decides.
  fs::last_write_time(root_ / "page.html", fs::last_write_time(base_ / "secret.txt") - std::chrono::seconds(5));
  fs::last_write_time(root_ / "index.js", fs::last_write_time(base_ / "secret.txt") - std::chrono::seconds(5));
  fs::last_write_time(root_ / "app.js", fs::last_write_time(root_ / "sub" / "app.js.gz") - std::chrono::seconds(5));
  struct Case {
    std::string target, status, body, encoding;
  } cases[] = {
      {"/link.txt", "404 Not Found", "404 Not Found\n", ""},  // a link that leads out
      {"/page.html", "200 OK", "page-plain", ""},             // its compressed copies lead out
      {"/index.js", "200 OK", "plain-js", ""},                // its brotli copy leads out
      {"/inner.js", "200 OK", "plain-js", ""},                // a link within
      {"/app.js", "200 OK", "gzipped-app", "gzip"},           // a compressed copy linked within
      {"/index.wasm", "200 OK", "gzipped-wasm", "gzip"},      // a compressed copy beside its file
  };
  for (const auto& c : cases) {
    std::string r = get(c.target, "Accept-Encoding: gzip, br\r\n");
    EXPECT_EQ(status(r), c.status) << c.target;
    EXPECT_EQ(body(r), c.body) << c.target;
    EXPECT_EQ(header(r, "Content-Encoding"), c.encoding) << c.target;
  }
}

class WebPort : public ::testing::Test {
 protected:
  WebPort() {
    fs::create_directories(root_);
    // Members are built before this body runs, so the page is written after the server object
    // exists but before any test asks for it.
    std::ofstream(root_ / "index.html") << "<html>the game</html>";
  }
  ~WebPort() override { fs::remove_all(root_); }
  int port() { return s.server().webPort(); }

  fs::path root_ = qm::test::freshDataDir();
  qm::test::Warnings warnings;
  qm::test::TestServer s{qm::test::freshDataDir(), [this](Config& c) {
                           warnings.sink()(c);
                           c.webPort = 0;
                           c.webRoot = root_.string();
                           c.webOrigins = {"https://play.example"};
                           c.maxPerAddress = 4;
                           c.requestDeadlineMs = 600;
                         }};
};

TEST_F(WebPort, FilesGoOutOneAConnection) {
  WebClient c(port());
  c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // The condition is never true, so the read goes on past the reply until the server closes the
  // connection.
  std::string reply = c.readUntil([](const std::string&) { return false; });
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(reply.find("\r\n\r\n<html>the game</html>"), std::string::npos);
  WebClient bad(port());
  bad.send("NONSENSE\r\n\r\n");
  EXPECT_EQ(bad.readUntil([](const std::string&) { return false; }).rfind("HTTP/1.1 400 ", 0), 0u);
}

TEST_F(WebPort, AWebSocketCarriesRequestAfterRequestAsTheOtherPortsAnswerThem) {
  s.signIn("amy");
  WebClient game(port()), word(port());
  ASSERT_TRUE(game.upgrade("/game"));
  ASSERT_TRUE(word.upgrade("/word"));
  ASSERT_EQ(game.ask("002 amy pw 1.682"), "002");
  const std::string status = "027 amy 2001-01-01 12:00:00 2001-01-01 13:00:00";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(game.ask(status), s.game(status)) << i;
  // A write is answered once its group is durable, then the next request.
  EXPECT_EQ(game.ask("076 amy amy-phone"), s.game("076 amy amy-phone"));
  EXPECT_EQ(game.ask(status), s.game(status));
  EXPECT_EQ(word.ask(std::string("213\x1d") + "QUIZERSTAEONLID\x1d" + "12"),
            s.word("213", {"QUIZERSTAEONLID", "12"}));
  // A request in two fragments with a ping between them; read late, so
  // that the pong and the reply come in together.
  std::string first = clientFrame(kBinary, status.substr(0, 10), false);
  std::string rest = clientFrame(kContinuation, status.substr(10));
  game.send(first + clientFrame(kPing, "hi") + rest);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Frame pong = game.frame();
  EXPECT_EQ(pong.opcode, kPong);
  EXPECT_EQ(pong.payload, "hi");
  EXPECT_EQ(game.frame().payload, s.game(status));
  // Closing is answered in kind, and the connection ends.
  game.send(clientFrame(kClose, std::string("\x03\xe8", 2)));
  EXPECT_EQ(game.frame().opcode, kClose);
  EXPECT_TRUE(game.closedByServer());
}

// Phones behind a carrier's gateway share one address: a WebSocket acts
// only for the players signed in on it, never by its address, and only
// while it is open.
TEST_F(WebPort, AWebSocketActsOnlyForThePlayersSignedInOnIt) {
  s.signIn("amy");  // on the game port, from this address
  WebClient first(port()), second(port());
  ASSERT_TRUE(first.upgrade("/game"));
  ASSERT_TRUE(second.upgrade("/game"));
  EXPECT_EQ(first.ask("081 amy"), "000");
  ASSERT_EQ(first.ask("002 amy pw 1.682"), "002");
  const std::string settings = first.ask("081 amy");
  ASSERT_EQ(settings.substr(0, 3), "081");
  // A stranger's page from the same address, in amy's name.
  EXPECT_EQ(second.ask("081 amy"), "000");
  EXPECT_EQ(second.ask("082 amy stranger@evil.example No NASPA No"), "000");
  EXPECT_EQ(second.ask("002 amy guess 1.682"), "003");
  EXPECT_EQ(second.ask("081 amy"), "000");
  EXPECT_EQ(first.ask("081 amy"), settings);
  // Nor does a WebSocket's sign-in let its address act on the other ports.
  const char* gateway = "127.0.0.5";
  WebClient phone(port(), gateway);
  ASSERT_TRUE(phone.upgrade("/game"));
  ASSERT_EQ(phone.ask("102 amy pw 1.682").substr(0, 3), "102");
  EXPECT_EQ(exchange("127.0.0.1", s.server().gamePort(), "081 amy", gateway), "000");
  // Once closed, its sign-in is gone: the next WebSocket signs in again.
  first.send(clientFrame(kClose, std::string("\x03\xe8", 2)));
  EXPECT_EQ(first.frame().opcode, kClose);
  EXPECT_TRUE(first.closedByServer());
  WebClient next(port());
  ASSERT_TRUE(next.upgrade("/game"));
  EXPECT_EQ(next.ask("081 amy"), "000");
  ASSERT_EQ(next.ask("002 amy pw 1.682"), "002");
  EXPECT_EQ(next.ask("081 amy"), settings);
}

// A page of another site, opened in a signed-in player's browser, connects
// from the player's address: only the server's own pages and those of the
// listed origins may open a WebSocket.
TEST_F(WebPort, OnlyTheServersOwnPagesOpenWebSockets) {
  s.signIn("amy");
  const std::string own = "http://127.0.0.1:" + std::to_string(port());
  struct Case {
    std::string origin;
    bool opens;
  } cases[] = {
      {"http://evil.example", false},
      {"null", false},
      {"http://127.0.0.1:" + std::to_string(port() + 1), false},  // another port of the host
      {"http://127.0.0.1", false},
      {own + ", http://evil.example", false},  // two of them
      {own, true},
      {"https://play.example", true},
      {"HTTPS://Play.Example", true},
  };
  for (const Case& c : cases) {
    WebClient page(port());
    const size_t warned = warnings.count();
    std::string head = page.handshake("/game", "Host: 127.0.0.1:" + std::to_string(port()) + "\r\nOrigin: " +
                                                   c.origin + "\r\n");
    EXPECT_EQ(head.rfind(c.opens ? "HTTP/1.1 101 " : "HTTP/1.1 403 ", 0), 0u) << c.origin << ": " << head;
    if (c.opens) {
      EXPECT_EQ(page.ask("002 amy pw 1.682"), "002") << c.origin;
      continue;
    }
    EXPECT_EQ(warnings.count(), warned + 1) << c.origin;
    EXPECT_NE(warnings.last().find("refused: Origin"), std::string::npos) << warnings.last();
    page.send(clientFrame(kBinary, "081 amy"));
    EXPECT_TRUE(page.closedByServer()) << c.origin;
  }
  // A client that is no browser names no page.
  WebClient tool(port());
  EXPECT_TRUE(tool.upgrade("/game"));
}

// A message's deadline (0.6 s here) counts from its first byte, however its
// frames come: one a while apart, with pings between them, is cut.
TEST_F(WebPort, AMessageSentSlowlyInFragmentsIsCutAtItsDeadline) {
  const std::string status = "027 amy 2001-01-01 12:00:00 2001-01-01 13:00:00";
  for (bool pings : {false, true}) {
    WebClient page(port());
    ASSERT_TRUE(page.upgrade("/game"));
    bool cut = false;
    for (size_t at = 0; at < status.size() && !cut; at += 4) {
      page.send(clientFrame(at == 0 ? kBinary : kContinuation, status.substr(at, 4), at + 4 >= status.size()));
      if (pings) page.send(clientFrame(kPing, "on"));
      // What comes meanwhile (pongs, or the reply of a message never cut) is read and passed over.
      cut = page.closedByServer(std::chrono::milliseconds(150));
    }
    EXPECT_TRUE(cut) << (pings ? "with pings" : "fragments alone");
  }
}

// The per-address limit and the rules of frames hold on the web port too.
TEST_F(WebPort, TheOtherPortsLimitsHoldForWebSockets) {
  // Each WebSocket is a connection of its address: past the limit (4 here)
  // the next is refused.
  std::vector<std::unique_ptr<WebClient>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<WebClient>(port(), "127.0.0.3"));
    ASSERT_TRUE(open.back()->upgrade("/game")) << i;
  }
  open.push_back(std::make_unique<WebClient>(port(), "127.0.0.3"));
  EXPECT_TRUE(open.back()->upgrade("/game"));
  WebClient fifth(port(), "127.0.0.3");
  EXPECT_FALSE(fifth.upgrade("/game"));
  // Frames a client may not send end its WebSocket.
  WebClient home(port());
  ASSERT_TRUE(home.upgrade("/game"));
  home.send(encodeFrame(kBinary, "027"));  // unmasked
  EXPECT_EQ(home.frame().opcode, kClose);
  EXPECT_TRUE(home.closedByServer());
}

// A page that takes notices stays open while it answers the server's
// pings, as a browser does by itself; one that stops answering is closed
// as idle, as is any other WebSocket with no request.
TEST(WebSocketIdle, APageThatAnswersPingsStaysOpenAndOneThatDoesNotIsClosed) {
  const fs::path root = qm::test::freshDataDir();
  fs::create_directories(root);
  qm::test::TestServer s{qm::test::freshDataDir(), [&](Config& c) {
                           c.webPort = 0;
                           c.webRoot = root.string();
                           c.webSocketIdleMs = 1000;
                         }};
  const int port = s.server().webPort();
  WebClient page(port), gone(port), plain(port);
  ASSERT_TRUE(page.upgrade("/game?notices"));
  ASSERT_TRUE(gone.upgrade("/game?notices"));
  ASSERT_TRUE(plain.upgrade("/game"));
  EXPECT_EQ(gone.frame().opcode, kPing);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < until) {
    Frame ping = page.frame();
    ASSERT_EQ(ping.opcode, kPing);
    page.send(clientFrame(kPong, ping.payload));
  }
  EXPECT_TRUE(gone.closedByServer(std::chrono::milliseconds(1000)));
  EXPECT_TRUE(plain.closedByServer(std::chrono::milliseconds(500)));
  EXPECT_EQ(page.ask("081 nobody"), "000");  // still open, and answering
  fs::remove_all(root);
}

// With a certificate the web port speaks TLS like the others: files and
// WebSockets over it, plain HTTP only with --plain-too.
TEST(WebPortTls, FilesAndWebSocketsGoOverTlsAndPlainOnlyWithPlainToo) {
  fs::path files = qm::test::freshDataDir();
  fs::create_directories(files / "root");
  std::ofstream(files / "root" / "index.html") << "<html>the game</html>";
  qm::test::TestAuthority ca;
  ca.writeCertificate(files / "ca.pem");
  ca.writeServer(files / "cert.pem", files / "key.pem", {"127.0.0.1"});
  const std::string status = "027 amy 2001-01-01 12:00:00 2001-01-01 13:00:00";
  for (bool plainToo : {false, true}) {
    qm::test::TestServer s(qm::test::freshDataDir(), [&](Config& c) {
      c.webPort = 0;
      c.webRoot = (files / "root").string();
      c.tlsCert = (files / "cert.pem").string();
      c.tlsKey = (files / "key.pem").string();
      c.plainToo = plainToo;
    });
    const int port = s.server().webPort();
    WebClient page(port, "127.0.0.1", (files / "ca.pem").string());
    ASSERT_TRUE(page.connected());
    page.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string reply = page.readUntil([](const std::string&) { return false; });
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(reply.find("<html>the game</html>"), std::string::npos);

    // The game port, over TLS too.
    auto ask = [&](const std::string& request) {
      return exchange("127.0.0.1", s.server().gamePort(), request, "", {true, (files / "ca.pem").string()});
    };
    ASSERT_EQ(ask("102 amy pw 1.682").substr(0, 3), "102");
    WebClient game(port, "127.0.0.1", (files / "ca.pem").string());
    ASSERT_TRUE(game.upgrade("/game"));
    ASSERT_EQ(game.ask("002 amy pw 1.682"), "002");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(game.ask(status), ask(status)) << i;
    EXPECT_EQ(ask(status).substr(0, 3), "027");

    WebClient plain(port);
    plain.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string plainReply = plain.readUntil([](const std::string&) { return false; });
    EXPECT_EQ(plainReply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0, plainToo) << plainReply.substr(0, 40);
  }
  fs::remove_all(files);
}

// A paused sign-in's reply waits in the loop for the time a check takes:
// so it does on every port, over TLS or not, and a client that hangs up
// meanwhile leaves nothing behind.
TEST(PausedSignIns, AreHeldOnEveryPortAndForgottenWhenTheClientHangsUp) {
  fs::path files = qm::test::freshDataDir();
  fs::create_directories(files / "root");
  qm::test::TestAuthority ca;
  ca.writeCertificate(files / "ca.pem");
  ca.writeServer(files / "cert.pem", files / "key.pem", {"127.0.0.1"});
  const std::string trusted = (files / "ca.pem").string();
  qm::test::TestServer s(qm::test::freshDataDir(), [&](Config& c) {
    c.webPort = 0;
    c.webRoot = (files / "root").string();
    c.tlsCert = (files / "cert.pem").string();
    c.tlsKey = (files / "key.pem").string();
    c.plainToo = true;
    c.metrics = "127.0.0.1:0";
  });
  s.signIn("victim", "victimpw");
  const char* guesser = "127.0.0.2";
  const std::string guess = "102 victim guess 1.682";
  auto game = [&](bool tls) {
    return exchange("127.0.0.1", s.server().gamePort(), guess, guesser, {tls, tls ? trusted : ""}).substr(0, 3);
  };
  auto webSocket = [&](bool tls) {
    WebClient c(s.server().webPort(), guesser, tls ? trusted : "");
    return c.upgrade("/game") ? c.ask(guess).substr(0, 3) : "no WebSocket";
  };
  using Try = std::function<std::string()>;
  const std::vector<std::pair<const char*, Try>> ports = {
      {"plain", [&] { return game(false); }},
      {"TLS", [&] { return game(true); }},
      {"WebSocket", [&] { return webSocket(false); }},
      {"WebSocket over TLS", [&] { return webSocket(true); }},
  };
  auto secondsOf = [](const Try& t) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(t(), "003");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(game(false), "003");  // the last starts a pause
  const double check = qm::test::passwordCheckSeconds();
  for (const auto& [name, t] : ports) EXPECT_GT(secondsOf(t), check / 2) << name;

  // Hung up on before the reply: plain, then over a WebSocket.
  for (int i = 0; i < 4; ++i) {
    int fd = qm::test::connectFrom(guesser, s.server().gamePort());
    ASSERT_EQ(::send(fd, guess.data(), guess.size(), MSG_NOSIGNAL), static_cast<ssize_t>(guess.size()));
    shutdown(fd, SHUT_WR);
    close(fd);
    WebClient c(s.server().webPort(), guesser);
    ASSERT_TRUE(c.upgrade("/game"));
    c.send(clientFrame(kBinary, guess));
  }
  auto open = [&] {
    return qm::test::metricSum(qm::test::scrapeMetrics(s.server().metricsPort()), "quipmoor_connections_open");
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (open() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(open(), 0);
  for (const auto& [name, t] : ports) EXPECT_EQ(t(), "003") << name;
  fs::remove_all(files);
}

}  // namespace
}  // namespace qm::server::web
