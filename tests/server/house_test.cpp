// The house player theMoor on a real server, asked through the client's own
// message builders and readers: it plays every friend challenge sent to it
// at once, at the level of the player who sent it, stands as the pro until a
// person beats it, and takes a random game once a player has waited the set
// time alone. Every game it plays replays as a legal game of the letters,
// with the score it reports.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/houseplayer.h"
#include "game/letterbag.h"
#include "harness.h"
#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "base/clock.h"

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

// Against a player: legal, and reported as its word score with no more
// bonus than its mode allows.
void expectLevelledGame(const RecordedGame& recorded, const std::string& letters, Mode mode, int seconds) {
  EXPECT_EQ(recorded.gameLetters, letters);
  auto game = Game::replay({letters, mode, seconds, true, false}, testWords(), recorded.gameAnimation);
  ASSERT_TRUE(game.has_value()) << recorded.gameAnimation;
  EXPECT_GE(recorded.gameScore, game->wordScoreTotal());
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
    // Its result is in before the challenger plays, so the challenger's
    // result (a game quit at once) decides the challenge.
    ChallengeResultReply result = readChallengeResult(s.game(friendResultRequest("anna", 0, offer.gameName, "[]")));
    ASSERT_EQ(result.outcome, ChallengeResultReply::Outcome::complete);
    EXPECT_EQ(result.result.player2, "theMoor");
    RecordedGame house = houseGameOf(s, offer.gameName);
    expectLevelledGame(house, offer.game, Mode::Friend, seconds);
    // A newcomer meets a newcomer's house, a little above a newcomer's game.
    EXPECT_LE(house.gameScore, houseAim(playerLevel({}, 1500)) + 60);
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
    ChallengeResultReply result = readChallengeResult(s.game(randomResultRequest("anna", 0, match.gameName, "[]")));
    ASSERT_EQ(result.outcome, ChallengeResultReply::Outcome::complete);
    // The game is played: a poll now queues the player anew.
    EXPECT_EQ(readRandomMatch(s.game(randomPollRequest("anna", 121))).outcome, RandomMatchReply::Outcome::queued);
    EXPECT_EQ(result.result.player1, "anna");
    EXPECT_EQ(result.result.player2, "theMoor");
    expectLevelledGame(houseGameOf(s, match.gameName), match.game, Mode::Random, 121);
  }
}

// Players of a few levels, each with ten recorded two-minute games (played by
// the layout search aimed at their level), challenge the house on the same
// letters: its totals follow their levels, a little above each.
TEST(HousePlayer, PlaysAtTheLevelOfThePlayerItMeets) {
  TestServer s;
  LayoutSearch search(testWords().words(), phoneBoardSize());
  Random rng(11);
  auto letters = [&] {
    LetterBag bag(rng, "QUIPS", false);
    return bag.getTheGame(15);
  };
  struct Player {
    const char* name;
    int level;  // the total of each recorded game, near enough
  };
  const Player players[] = {{"newcomer", 40}, {"regular", 150}, {"expert", 400}};
  std::vector<double> houseMeans;
  for (const Player& p : players) {
    SCOPED_TRACE(p.name);
    s.signIn(p.name);
    double recorded = 0;
    for (size_t g = 0; g < kLevelGames; ++g) {
      std::string l = letters();
      HouseGame own = playHouseGame(search, testWords(), l, Mode::TwoMinutes, 121, {kHouseTurnSeconds, p.level});
      recorded += own.total;
      ASSERT_EQ(s.game(soloResultRequest(p.name, own.total, own.record, l)).substr(0, 3), "061");
    }
    recorded /= kLevelGames;
    double house = 0;
    const int challenges = 4;
    for (int k = 0; k < challenges; ++k) {
      FriendChallengeReply offer = readFriendChallenge(s.game(friendChallengeRequest(p.name, "theMoor", 121)));
      ASSERT_EQ(offer.outcome, FriendChallengeReply::Outcome::created);
      // The player plays their own level, which joins their record as a real game would.
      HouseGame own = playHouseGame(search, testWords(), offer.game, Mode::Friend, 121, {kHouseTurnSeconds, p.level});
      s.game(friendResultRequest(p.name, own.total, offer.gameName, own.record));
      RecordedGame g = houseGameOf(s, offer.gameName);
      expectLevelledGame(g, offer.game, Mode::Friend, 121);
      house += g.gameScore;
    }
    house /= challenges;
    // A little above the player's record: never below it by much, never far above.
    EXPECT_GT(house, 0.9 * recorded) << recorded;
    EXPECT_LT(house, 1.2 * recorded + 60) << recorded;
    houseMeans.push_back(house);
  }
  EXPECT_LT(houseMeans[0], houseMeans[1]);
  EXPECT_LT(houseMeans[1], houseMeans[2]);
}

}  // namespace
}  // namespace qm::test
