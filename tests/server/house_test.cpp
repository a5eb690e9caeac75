// The house player theMoor on a real server, asked through the client's own
// message builders and readers: it plays every friend challenge sent to it
// at once, stands as the pro until a person beats it, and takes a random
// game once a player has waited the set time alone. Every game it plays
// replays as a legal game of the letters, with the score it reports.
#include <gtest/gtest.h>

#include "game/game.h"
#include "harness.h"
#include "net/challenge_messages.h"
#include "platform/base/clock.h"

namespace qm::test {
namespace {

// Legal, every letter placed, and reported as its word score with the bonus
// its pace left (none in a three-minute game).
void expectHouseGame(const RecordedGame& recorded, const std::string& letters, Mode mode, int seconds) {
  EXPECT_EQ(recorded.gameLetters, letters);
  auto game = Game::replay({letters, mode, seconds, true, false}, testWords(), recorded.gameAnimation);
  ASSERT_TRUE(game.has_value()) << recorded.gameAnimation;
  EXPECT_EQ(game->state(), GameState::LastLetter) << recorded.gameAnimation;
  EXPECT_GT(recorded.gameScore, 100);
  if (seconds == 181)
    EXPECT_EQ(recorded.gameScore, game->wordScoreTotal());
  else
    EXPECT_GT(recorded.gameScore, game->wordScoreTotal());
  EXPECT_LE(recorded.gameScore, game->wordScoreTotal() + game->largestBonus());
}

RecordedGame houseGameOf(TestServer& s, const std::string& gameName) {
  RecordedGameReply reply = readRecordedGame(s.game(challengeGameRequest(gameName, "theMoor")));
  EXPECT_TRUE(reply.ok);
  return reply.game;
}

TEST(HousePlayer, PlaysAFriendChallengeAtOnce) {
  TestServer s;
  s.signIn("anna");
  for (int seconds : {121, 181}) {
    SCOPED_TRACE(seconds);
    FriendChallengeReply offer = readFriendChallenge(s.game(friendChallengeRequest("anna", "theMoor", seconds)));
    ASSERT_EQ(offer.outcome, FriendChallengeReply::Outcome::created);
    RecordedGame house = houseGameOf(s, offer.gameName);
    expectHouseGame(house, offer.game, Mode::Friend, seconds);
    // Its result is in before the challenger plays, so the challenger's
    // result (a game quit at once) decides the challenge.
    ChallengeResultReply result = readChallengeResult(s.game(friendResultRequest("anna", 0, offer.gameName, "[]")));
    ASSERT_EQ(result.outcome, ChallengeResultReply::Outcome::complete);
    EXPECT_EQ(result.result.player2, "theMoor");
    EXPECT_EQ(result.result.score2, house.gameScore);
  }
}

TEST(HousePlayer, IsTheProUntilAPersonBeatsIt) {
  TestServer s;
  ProOfferReply pro = readProOffer(s.game(proOfferRequest()));
  ASSERT_TRUE(pro.ok);
  ASSERT_EQ(pro.offer.proPlayer, "theMoor");
  EXPECT_EQ(pro.offer.newChamp, "theMoor");
  expectHouseGame({pro.offer.proGame, pro.offer.proAnimation, pro.offer.proScore}, pro.offer.proGame, Mode::Pro,
                  121);
  EXPECT_EQ(readProOffer(s.game(proOfferRequest())).offer.proAnimation, pro.offer.proAnimation);  // kept

  // The same game finished faster earns a larger bonus and beats it.
  s.signIn("bob");
  const int beaten = pro.offer.proScore + 1;
  s.game(newChampionRequest("bob", beaten, pro.offer.proDate, pro.offer.proAnimation));
  ProOfferReply after = readProOffer(s.game(proOfferRequest()));
  EXPECT_EQ(after.offer.proPlayer, "theMoor");
  EXPECT_EQ(after.offer.newChamp, "bob");
  EXPECT_EQ(after.offer.ncScore, beaten);
}

TEST(HousePlayer, TakesARandomGameOnceAPlayerHasWaitedAlone) {
  struct Case {
    int houseWait;  // the server's setting; -1 keeps its default
    int waited;     // seconds between the request and the poll
    bool paired;
  };
  const Case cases[] = {{-1, 16, false}, {-1, 20, true}, {5, 8, true}, {0, 600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.houseWait << " " << c.waited);
    TestServer s(freshDataDir(), [&](server::Config& config) {
      if (c.houseWait >= 0) config.houseWaitSeconds = c.houseWait;
    });
    s.signIn("anna");
    int64_t start = qm::wallClockSeconds();
    HeldClock clock(start);
    ASSERT_EQ(readRandomMatch(s.game(randomChallengeRequest("anna", 121))).outcome, RandomMatchReply::Outcome::queued);
    clock.hold(start + 4);
    ASSERT_EQ(readRandomMatch(s.game(randomPollRequest("anna", 121))).outcome, RandomMatchReply::Outcome::waiting);
    clock.hold(start + c.waited);
    RandomMatchReply match = readRandomMatch(s.game(randomPollRequest("anna", 121)));
    if (!c.paired) {
      EXPECT_EQ(match.outcome, RandomMatchReply::Outcome::waiting);
      continue;
    }
    ASSERT_EQ(match.outcome, RandomMatchReply::Outcome::matched);
    expectHouseGame(houseGameOf(s, match.gameName), match.game, Mode::Random, 121);
    // The wait is over: a poll now queues the player anew.
    EXPECT_EQ(readRandomMatch(s.game(randomPollRequest("anna", 121))).outcome, RandomMatchReply::Outcome::queued);
    ChallengeResultReply result = readChallengeResult(s.game(randomResultRequest("anna", 0, match.gameName, "[]")));
    ASSERT_EQ(result.outcome, ChallengeResultReply::Outcome::complete);
    EXPECT_EQ(result.result.player1, "anna");
    EXPECT_EQ(result.result.player2, "theMoor");
  }
}

}  // namespace
}  // namespace qm::test
