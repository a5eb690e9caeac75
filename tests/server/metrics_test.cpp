// The figures for Prometheus, scraped while the load tool drives the
// server: every request the tool sent is counted, by code and outcome, and
// once more in the latency of the pool that answered it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "harness.h"
#include "process.h"

namespace qm::test {
namespace {

// What the tool reports of a run: its requests answered well, and the others.
std::pair<long long, long long> toolCounts(const std::string& output, const std::string& run) {
  std::smatch m;
  std::regex line(run + R"( +\d+ clients +(\d+) ok +(\d+) failed)");
  if (!std::regex_search(output, m, line)) return {-1, -1};
  return {std::stoll(m[1]), std::stoll(m[2])};
}

TEST(Metrics, TheCountsAddUpToWhatTheLoadToolSent) {
  TestServer s(freshDataDir(), [](server::Config& c) {
    c.accountsPerHour = 3000;
    c.metrics = "127.0.0.1:0";
  });
  const int port = s.server().metricsPort();
  ASSERT_GT(port, 0);
  TempDir dir("qm-metrics");
  const std::string out = dir.path() + "/load.txt";
  ChildProcess load({QM_LOAD_PROGRAM, "--game-port", std::to_string(s.server().gamePort()), "--word-port",
                     std::to_string(s.server().wordPort()), "--runs", "status:8,solo:8,words:4", "--seconds", "1",
                     "--sources", "8"},
                    {"", out, {}});
  // Scraped while the load runs, too.
  double during = 0;
  for (int i = 0; i < 100 && during == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    during = metricSum(scrapeMetrics(port), "quipmoor_requests_total");
  }
  EXPECT_GT(during, 0);
  ASSERT_EQ(load.wait(), 0);
  std::ifstream in(out);
  std::string output((std::istreambuf_iterator<char>(in)), {});
  const std::string after = scrapeMetrics(port);
  ASSERT_NE(after.find("HTTP/1.1 200"), std::string::npos) << after.substr(0, 200);

  auto [statusOk, statusFailed] = toolCounts(output, "027 status");
  auto [soloOk, soloFailed] = toolCounts(output, "061 solo result");
  auto [wordsOk, wordsFailed] = toolCounts(output, "213 15 letters max 12");
  ASSERT_GT(statusOk, 0) << output;
  ASSERT_GT(soloOk, 0) << output;
  ASSERT_GT(wordsOk, 0) << output;
  EXPECT_EQ(metricSum(after, "quipmoor_requests_total", {"code=\"027\"", "outcome=\"answered\""}), statusOk);
  EXPECT_EQ(metricSum(after, "quipmoor_requests_total", {"code=\"027\""}), statusOk + statusFailed);
  EXPECT_EQ(metricSum(after, "quipmoor_requests_total", {"code=\"061\"", "outcome=\"answered\""}), soloOk);
  EXPECT_EQ(metricSum(after, "quipmoor_requests_total", {"code=\"213\""}), wordsOk + wordsFailed);
  // One sign-in for each of the tool's players: 16 beside each run, and one per client of each run.
  EXPECT_EQ(metricSum(after, "quipmoor_requests_total", {"code=\"102\""}), 16 + 8 + 8);
  // Each answered request once in the latency of one pool.
  EXPECT_EQ(metricSum(after, "quipmoor_request_seconds_count"), metricSum(after, "quipmoor_requests_total"));
  EXPECT_GE(metricSum(after, "quipmoor_request_seconds_count", {"pool=\"write\""}), soloOk);
  EXPECT_GE(metricSum(after, "quipmoor_request_seconds_count", {"pool=\"search\""}), wordsOk);
  // Every acknowledged result was in a group that was synced; the same
  // letters each time make all but the first search of each client a kept reply.
  EXPECT_GE(metricSum(after, "quipmoor_commit_group_writes_sum"), soloOk);
  EXPECT_GT(metricSum(after, "quipmoor_log_sync_seconds_count"), 0);
  EXPECT_EQ(metricSum(after, "quipmoor_search_cache_total", {"result=\"hit\""}) +
                metricSum(after, "quipmoor_search_cache_total", {"result=\"miss\""}),
            wordsOk + wordsFailed);
  EXPECT_GE(metricSum(after, "quipmoor_search_cache_total", {"result=\"hit\""}), wordsOk - 4);
  EXPECT_EQ(metricSum(after, "quipmoor_store_errors_total"), 0);
  EXPECT_EQ(metricSum(after, "quipmoor_connections_open"), 0);
}

TEST(Metrics, SignInRefusalsAndPausesAreCounted) {
  TestServer s(freshDataDir(), [](server::Config& c) { c.metrics = "127.0.0.1:0"; });
  s.signIn("anna", "right");
  // The first failures are refused after a look at the password; past
  // them the pause answers unseen.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.game("002 anna wrong 1.682").substr(0, 3), "003");
  EXPECT_EQ(s.game("002 nobody pw 1.682").substr(0, 3), "003");
  const std::string scraped = scrapeMetrics(s.server().metricsPort());
  const double refused = metricSum(scraped, "quipmoor_sign_in_refusals_total");
  const double paused = metricSum(scraped, "quipmoor_sign_in_pauses_total");
  EXPECT_GE(refused, 5);
  EXPECT_GE(paused, 1);
  EXPECT_EQ(refused + paused, 8);
  EXPECT_EQ(metricSum(scraped, "quipmoor_requests_total", {"code=\"002\"", "outcome=\"refused\""}), 8);
}

}  // namespace
}  // namespace qm::test
