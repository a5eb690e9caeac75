// The load tool's day mix against a real server: every request of a
// player's session is made and answered, and the server counts each one
// the tool says it sent.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "harness.h"
#include "process.h"

namespace qm::test {
namespace {

TEST(DayMix, EverySessionRequestIsAnsweredAndCounted) {
  TestServer s(freshDataDir(), [](server::Config& c) {
    c.accountsPerHour = 3000;
    c.houseWaitSeconds = 1;
    c.metrics = "127.0.0.1:0";
  });
  TempDir dir("qm-daymix");
  const std::string out = dir.path() + "/load.txt";
  ChildProcess load({QM_LOAD_PROGRAM, "--game-port", std::to_string(s.server().gamePort()), "--word-port",
                     std::to_string(s.server().wordPort()), "--runs", "day-mix:6", "--seconds", "1", "--sources", "4"},
                    {"", out, {}});
  ASSERT_EQ(load.wait(), 0);
  std::ifstream in(out);
  const std::string output((std::istreambuf_iterator<char>(in)), {});
  std::smatch total;
  ASSERT_TRUE(std::regex_search(output, total, std::regex(R"(day mix +6 players/s +6 players +(\d+) ok +(\d+) failed)")))
      << output;
  EXPECT_EQ(total[2], "0") << output;

  // "  061   12 ok  p50 ..." for each code of the session.
  std::map<std::string, long long> byCode;
  const std::regex line(R"(\n  (\d{3}) +(\d+) ok )");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
    byCode[(*it)[1]] = std::stoll((*it)[2]);
  for (const char* code : {"102", "027", "061", "074", "001", "014", "203", "201", "213", "018", "022", "020",
                           "019", "026", "006", "008", "069"})
    EXPECT_GT(byCode[code], 0) << code << "\n" << output;
  long long answered = 0;
  for (auto& [code, n] : byCode) answered += n;
  EXPECT_EQ(answered, std::stoll(total[1]));

  const std::string scraped = scrapeMetrics(s.server().metricsPort());
  for (auto& [code, n] : byCode) {
    // Before the run, the 16 players beside every run and the 4 friends, one an address, sign in too.
    const long long others = code == "102" ? 16 + 4 : 0;
    EXPECT_EQ(metricSum(scraped, "quipmoor_requests_total", {"code=\"" + code + "\"", "outcome=\"answered\""}),
              n + others)
        << code;
  }
}

}  // namespace
}  // namespace qm::test
