#include "net/transport.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_server.h"
#include "ports.h"
#include "process.h"
#include "short_timing.h"
#include "base/settings.h"
#include "base/waiting.h"

#include <algorithm>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Piece;

class TransportTest : public test::ShortTiming {
 protected:
  struct Outcome {
    std::string reply;
    std::string console;
    std::chrono::milliseconds elapsed;
  };
  // Each call starts and ends its own capture of stdout. The elapsed time is taken before the
  // capture is read, so that it covers just the call and the small setup before it.
  Outcome call(int port, const std::string& request) {
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    settings().gamePort = port;
    std::string reply = TCPManager(request);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return {reply, testing::internal::GetCapturedStdout(), elapsed};
  }
};

struct ScriptCase {
  const char* name;
  std::vector<Piece> script;
  // Closing the connection is what marks the end of a reply, so this matters as much as the bytes
  // sent.
  bool closeAfter;
  const char* expected;
  bool timesOut;  // held to the deadline, "greater than 4" on the console
};

TEST_F(TransportTest, ScriptedServers) {
  // The pieces arrive over about 80 ms and the slow reply at 150 ms, both inside 400 ms; the one
  // at 700 ms is too late. "002" held open still gives 999, because without the close the reply
  // never counts as finished. One byte is too short even with a close.
  const ScriptCase cases[] = {
      {"whole reply", {{0ms, "102abcdY"}}, true, "102abcdY", false},
      {"reply in pieces", {{0ms, "07"}, {40ms, "7{\"a\""}, {40ms, ":1}"}}, true, "077{\"a\":1}", false},
      {"slow but in time", {{150ms, "026{}"}}, true, "026{}", false},
      {"closes without a word", {}, true, "999", false},
      {"one byte, then closes", {{0ms, "0"}}, true, "999", false},
      {"silent", {}, false, "999", true},
      {"one byte, held open", {{0ms, "0"}}, false, "999", true},
      {"whole reply, never closes", {{0ms, "002"}}, false, "999", true},
      {"reply after the deadline", {{700ms, "0020"}}, true, "999", true},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.script, c.closeAfter);
    Outcome o = call(server.port(), "074 anna");
    EXPECT_EQ(o.reply, c.expected);
    // TCPManager also leaves the reply in the global data, which must match the returned one,
    // failures included.
    EXPECT_EQ(data, c.expected);
    EXPECT_EQ(server.request(), "074 anna");
    if (c.timesOut) {
      EXPECT_EQ(o.console, "greater than 4\n");
      EXPECT_GE(o.elapsed, 4 * unit);
      // timeDiff counts in units and not in milliseconds, so it is compared with 4 and not with
      // 400.
      EXPECT_GT(timeDiff, 4);
    } else {
      EXPECT_EQ(o.console, "");
      EXPECT_LT(o.elapsed, 4 * unit);
      EXPECT_LE(timeDiff, 4);
    }
  }
}

TEST_F(TransportTest, WhileACallWaitsTheWaitStepRunsAboutEveryFrame) {
  // A silent server holds the call to its deadline; meanwhile the engine's
  // step runs frame after frame, told how long the call has waited.
  std::vector<std::chrono::milliseconds> seen;
  // The step holds a reference to seen, so it must be removed before seen goes out of scope.
  setWaitStep([&](std::chrono::milliseconds waited) { seen.push_back(waited); });
  FakeServer silent({}, false);
  Outcome o = call(silent.port(), "027");
  setWaitStep(nullptr);
  EXPECT_EQ(o.reply, "999");
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The last step falls at or past the deadline. For a call of 400 ms the check below asks for at
  // least 400 / 16 / 2 = 12 steps.
  EXPECT_GE(seen.back(), 4 * unit);
  // One step a frame at most 16 ms apart, allowing for a busy machine.
  EXPECT_GE(seen.size(), static_cast<size_t>(o.elapsed.count() / 16 / 2));

  // A prompt reply takes no step.
  seen.clear();
  setWaitStep([&](std::chrono::milliseconds waited) { seen.push_back(waited); });
  FakeServer prompt("002 ok");
  EXPECT_EQ(call(prompt.port(), "027").reply, "002 ok");
  setWaitStep(nullptr);
  // A little slack is left here, as even a prompt reply can take a frame or two to arrive.
  EXPECT_LE(seen.size(), 2u);
}

TEST_F(TransportTest, RefusedConnectionIsNoReplyAtOnce) {
  // The old value shows that a failed call overwrites data and doesn't leave the previous reply
  // there to be read again.
  data = "stale";
  Outcome o = call(test::freePort(), "027 anna");
  EXPECT_EQ(o.reply, "999");
  EXPECT_EQ(data, "999");
  EXPECT_EQ(o.console, "");
  // A refusal is known at once, so it must not wait for the deadline or print the timeout line.
  EXPECT_LT(o.elapsed, unit);
}

TEST_F(TransportTest, UnknownHostIsNoReply) {
  data = "kept";
  // The .invalid ending is reserved and never resolves, so the lookup fails on any network.
  EXPECT_EQ(exchange("no-such-host.invalid", 8888, "077"), "999");
  EXPECT_EQ(data, "kept");  // only the screens' calls keep the last reply
}

TEST_F(TransportTest, SourceAddressThatCannotBeBoundIsNoReply) {
  FakeServer server({{0ms, "077{}"}}, true);
  EXPECT_EQ(exchange("127.0.0.1", server.port(), "077", "127.0.0.2"), "077{}");
  EXPECT_EQ(exchange("127.0.0.1", server.port(), "077", "not-an-address"), "999");
}

// In a network of its own with eight ports to connect from, exchanges from
// a source address that have taken all eight (each then waiting out its
// time-wait) still leave them to a connection from another address, as a
// tool or test connecting from source addresses thousands of times a second
// must leave the machine's ports to everything else on it.
TEST_F(TransportTest, ExchangesFromASourceAddressLeaveThePortsToOtherConnections) {
  if (!test::runningAsRoot()) GTEST_SKIP() << "a network namespace of its own needs root";
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(2);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    lo.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    if (ioctl(fd, SIOCSIFFLAGS, &lo) != 0) _exit(2);
    close(fd);
    FakeServer server("077{}");  // its port from the usual range, before it narrows
    std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << "40000 40007";
    int answered = 0;
    for (int i = 0; i < 8; ++i) answered += exchange("127.0.0.1", server.port(), "077", "127.0.0.2") == "077{}";
    _exit(answered == 8 && exchange("127.0.0.1", server.port(), "077") == "077{}" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "no network namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TransportTest, EachCallUsesItsOwnPort) {
  FakeServer game({{0ms, "077{}"}}, true);
  FakeServer word({{0ms, "202Y"}}, true);
  settings().gamePort = game.port();
  settings().wordPort = word.port();
  EXPECT_EQ(TCPManager("077"), "077{}");
  // The escape can stand inside this literal because the g after it is not a hex digit.
  EXPECT_EQ(TCPManager2("202\x1dgame7"), "202Y");
  EXPECT_EQ(game.request(), "077");
  EXPECT_EQ(word.request(), "202\x1dgame7");
}

TEST_F(TransportTest, LargeRequestAndReplyArriveWhole) {
  // This is more than one send or receive can be relied on to move, so both directions must loop
  // until everything is through.
  std::string big(200000, 'x');
  FakeServer server({{0ms, "031" + big}}, true);
  EXPECT_EQ(exchange("127.0.0.1", server.port(), "061 anna 5 " + big), "031" + big);
  EXPECT_EQ(server.request(), "061 anna 5 " + big);
}

TEST_F(TransportTest, TestloginReturnsTheReplyCode) {
  FakeServer refused({{0ms, "003 no such pair"}}, true);
  settings().gamePort = refused.port();
  // Only the three code characters come back; the text after them is dropped.
  EXPECT_EQ(testlogin("anna", "secret", 1.682), "003");
  EXPECT_EQ(refused.request(), "002 anna secret 1.682");

  settings().gamePort = test::freePort();
  EXPECT_EQ(testlogin("anna", "secret", 1.682), "999");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(TransportTls, OnForEveryHostButLoopbackUnlessTheSettingSays) {
  // A null useTLS leaves the choice to the host: off for loopback, on for others. Leaving the key
  // out means the same. An override is applied after the file and wins, and "useTLS=null" brings
  // the choice by host back even after an explicit true.
  struct Case {
    const char* file;  // settings.json's content
    const char* override;
    bool tls;
  } cases[] = {
      {R"({"useTLS": null})", "", false},
      {R"({"serverHost": "game.quipmoor.example", "useTLS": null})", "", true},
      {R"({"serverHost": "game.quipmoor.example"})", "useTLS=false", false},
      {R"({"serverHost": "127.0.0.1"})", "useTLS=true", true},
      {R"({"serverHost": "127.0.0.1", "useTLS": true})", "useTLS=null", false},
  };
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  auto file = std::filesystem::temp_directory_path() / ("qm-tls-settings-" + std::to_string(getpid()) + ".json");
  for (const Case& c : cases) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // load() opens the file.
    std::ofstream(file) << c.file;
    Settings s;
    ASSERT_TRUE(s.load(file.string())) << c.file;
    if (*c.override) {
      ASSERT_TRUE(s.applyOverride(c.override)) << c.override;
    }
    EXPECT_EQ(s.usesTls(), c.tls) << c.file << " " << c.override;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace qm
