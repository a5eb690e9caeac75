// Lists paged by game date, the way the pending challenges and recent games
// screens page them, against the real server: many games in the same second.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "base/clock.h"

namespace qm::test {
namespace {

std::string from(TestServer& s, int address, const std::string& request) {
  return exchange("127.0.0.1", s.server().gamePort(), request, "127.0.0." + std::to_string(address));
}

TEST(GameDates, ChallengesKeepTheirTimeAndPagesListEverySecondOnce) {
  const int64_t start = wallClockSeconds();
  HeldClock clock(start);
  TestServer server;
  const int target = 10;
  ASSERT_EQ(replyCode(from(server, target, signInRequest("zed", "pw", 1.682))), "102");
  // Five challengers in each of three seconds.
  for (int k = 0; k < 15; ++k) {
    clock.hold(start + k / 5);
    std::string uid = "p" + std::to_string(k);
    ASSERT_EQ(replyCode(from(server, 20 + k, signInRequest(uid, "pw", 1.682))), "102");
    FriendChallengeReply made =
        readFriendChallenge(from(server, 20 + k, friendChallengeRequest(uid, "zed", 121)));
    ASSERT_EQ(made.outcome, FriendChallengeReply::Outcome::created);
  }
  std::map<std::string, int> seen;
  std::string key(firstPageKey);
  for (int page = 0; page < 10; ++page) {
    PendingChallengesReply reply =
        readPendingChallenges(from(server, target, pendingChallengesRequest("zed", key, 2)));
    ASSERT_TRUE(reply.ok);
    if (reply.rows.empty()) break;
    for (const PendingChallenge& c : reply.rows) {
      ++seen[c.gameDate];
      if (c.gameDate < key || key == firstPageKey) key = c.gameDate;
    }
  }
  std::map<std::string, int> expected;
  for (int second = 0; second < 3; ++second) expected[dateTimeText(start + second)] = 1;
  EXPECT_EQ(seen, expected);  // the time each happened, nothing later, each second once
}

}  // namespace
}  // namespace qm::test
