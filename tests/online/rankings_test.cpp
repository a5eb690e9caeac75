// Paging through the rankings the way the rankings screen does, against the
// real server, with many players of equal value and ids that differ in case.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/framing.h"
#include "net/transport.h"

namespace qm::test {
namespace {

// One player on an address of their own, as on their own device.
struct Player {
  std::string uid, address;
};

std::string send(TestServer& s, const Player& p, const std::string& request) {
  return exchange("127.0.0.1", s.server().gamePort(), request, p.address);
}

// A friend challenge between a and b, both quitting before their first word.
void playChallenge(TestServer& s, const Player& a, const Player& b) {
  FriendChallengeReply made = readFriendChallenge(send(s, a, friendChallengeRequest(a.uid, b.uid, 121)));
  ASSERT_EQ(made.outcome, FriendChallengeReply::Outcome::created);
  ASSERT_TRUE(readAcceptChallenge(send(s, b, acceptChallengeRequest(made.gameName))));
  send(s, a, friendResultRequest(a.uid, 0, made.gameName, "[]"));
  std::string last = send(s, b, friendResultRequest(b.uid, 0, made.gameName, "[]"));
  ASSERT_EQ(readChallengeResult(last).outcome, ChallengeResultReply::Outcome::complete) << last;
}

TEST(Rankings, EveryRatedPlayerIsListedExactlyOnceAcrossPagesOfEqualValues) {
  TestServer server;
  std::vector<Player> players;
  // Ids whose order by bytes differs from their order ignoring case.
  const char* names[] = {"anna", "Bert", "carla", "Dora", "emil", "Fred", "gina", "Hugo"};
  for (int round = 0; round < 6; ++round)
    for (const char* n : names) {
      size_t k = players.size();
      players.push_back({std::string(n) + std::to_string(round),
                         "127.0.0." + std::to_string(10 + k)});
    }
  for (const Player& p : players)
    ASSERT_EQ(replyCode(send(server, p, signInRequest(p.uid, "pw", 1.682))), "102") << p.uid;
  // Games without a word tie, so every player keeps the same value.
  for (size_t k = 0; k + 1 < players.size(); k += 2)
    playChallenge(server, players[k], players[k + 1]);

  std::map<std::string, int> seen;
  double rankKey = firstRankKey;
  std::string userKey(firstRankUserKey);
  double previous = firstRankKey;
  for (int page = 0; page < 20; ++page) {
    RankingsReply reply = readRankings(send(server, players[0], rankingsRequest(rankKey, userKey)));
    ASSERT_TRUE(reply.ok);
    if (reply.rows.empty()) break;
    for (const RankingEntry& e : reply.rows) {
      ++seen[e.uid];
      EXPECT_LE(e.rank, previous) << e.uid;
      previous = e.rank;
      rankKey = e.rank;
      userKey = e.uid;
    }
  }
  EXPECT_EQ(seen.size(), players.size());
  for (const auto& [uid, times] : seen) EXPECT_EQ(times, 1) << uid;
}

}  // namespace
}  // namespace qm::test
