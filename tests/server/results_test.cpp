// Every reported game is replayed by the server on the letters it knows for
// it: forged results get the failure reply and a warning, and store nothing;
// legal ones, quit games and the exit handler's zero are stored.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.h"
#include "base/clock.h"

namespace qm::test {
namespace {

class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto uid : {"anna", "bob", "cheater", "forger"}) s.signIn(uid);
  }
  // The reply to a request that must be refused with one warning naming why.
  void expectRefused(const std::string& request, const std::string& why) {
    const size_t before = warnings.count();
    EXPECT_EQ(s.game(request), "000") << request;
    ASSERT_EQ(warnings.count(), before + 1) << request;
    EXPECT_NE(warnings.last().find(why), std::string::npos) << warnings.last();
  }

  Warnings warnings;
  TestServer s{freshDataDir(), warnings.sink()};
};

TEST_F(Results, ForgedProAndDailyResultsAreRefused) {
  auto offer = s.json(s.game("077"), "077");
  const std::string day = offer["proDate"];
  expectRefused("078 cheater 999999999 " + day + " []", "above");
  EXPECT_EQ(s.json(s.game("077"), "077")["newChamp"], offer["newChamp"]);
  expectRefused("078 cheater 5 2001-01-01 []", "no pro game");

  expectRefused("014 forger 999999999 []  0", "above");
  expectRefused("014 forger 5", "above");
  EXPECT_EQ(s.game("074 forger"), "074N");
  // The exit handler's zero, and a quit game with its score so far, stand.
  EXPECT_EQ(s.game("014 forger 0"), "014DC" + qm::dateText(qm::wallClockSeconds()));
  const LegalGame annas = firstWordGame(s.game("001 anna"));
  EXPECT_EQ(s.game("014 anna " + std::to_string(annas.score) + " " + annas.turns + " WORD 9"),
            "014DC" + qm::dateText(qm::wallClockSeconds()));
  EXPECT_EQ(s.json(s.game("115 1 20"), "115"), nlohmann::json({{"anna", {annas.score, annas.score}},
                                                                {"forger", {0, 0}}}));
}

TEST_F(Results, ChallengeResultsAreReplayedOnTheDealtLetters) {
  for (const char* kind : {"FC", "RC"}) {
    SCOPED_TRACE(kind);
    std::string id, letters, code = kind == std::string("FC") ? "022" : "008";
    if (code == "022") {
      auto offer = s.json(s.game("018 anna bob 121"), "024");
      id = offer["gameName"];
      letters = offer["game"];
    } else {
      s.game("006 anna 181");
      auto pair = s.json(s.game("006 bob 181"), "010");
      id = pair["gameName"];
      letters = pair["game"];
    }
    const LegalGame played = firstWordGame(letters);
    const std::string score = std::to_string(played.score);
    // The game is not finished: no bonus may be claimed.
    expectRefused(code + " anna " + std::to_string(played.score + 1) + " " + id + " " + played.turns, "above");
    // Another game's letters: the record does not replay on these.
    const LegalGame elsewhere = firstWordGame("WORDSWORDSWORDS");
    if (elsewhere.turns != played.turns)
      expectRefused(code + " anna " + std::to_string(elsewhere.score) + " " + id + " " + elsewhere.turns,
                    "not a legal game");
    // Nothing was stored: the legal result is taken as the first one.
    EXPECT_EQ(s.game(code + " anna " + score + " " + id + " " + played.turns).substr(0, 3),
              code == "022" ? "025" : "008");
    auto result = s.json(s.game(code + " bob 0 " + id + " []"), "011");
    EXPECT_EQ(result["score1"], played.score);
  }
}

TEST_F(Results, CustomResultsAreReplayedOnTheGamesLetters) {
  ASSERT_EQ(s.game("041 anna fam 19 181"), "041");
  auto play = s.json(s.game("046 fam anna anna 181"), "052");
  const std::string gameId = play["gameId"];
  const LegalGame played = firstWordGame(play["gameLetters"]);
  expectRefused("054 anna " + gameId + " 999999 " + played.turns + " WORD 9", "above");
  EXPECT_EQ(s.game("155 " + gameId + " 5000"), "155{}");
  EXPECT_EQ(s.game("054 anna " + gameId + " " + std::to_string(played.score) + " " + played.turns + " WORD 9"),
            "054");
  EXPECT_EQ(s.json(s.game("155 " + gameId + " 5000"), "155"),
            nlohmann::json({{"anna", {played.score, played.score}}}));
}

// A finished two-minute game may claim the whole clock and ten seconds for
// every submit before its last, and no more.
TEST_F(Results, SoloResultsMayClaimTheLargestBonusOfTheirMode) {
  std::ifstream in(resourceFile("sampleGames.txt"));
  auto samples = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(samples.is_array());
  const auto& finished = samples[0];
  const std::string letters = finished["theGame"], turns = finished["theAnimation"];
  const int submits = static_cast<int>(nlohmann::json::parse(turns).size());
  const int most = finished["score"].get<int>() + 121 + 10 * (submits - 1);
  EXPECT_EQ(s.game("061 anna " + std::to_string(most) + " " + turns + " " + letters), "061");
  expectRefused("061 anna " + std::to_string(most + 1) + " " + turns + " " + letters, "above");
  // The same record on other letters spells words that are not in the list.
  std::string other = letters;
  std::swap(other[0], other[1]);
  if (other != letters) expectRefused("061 anna 0 " + turns + " " + other, "not a legal game");
}

// A forged result is refused by its check: on one writer before its write is
// queued, by the loop that read it, so that no write waits on it.
TEST(ResultChecks, ForgedResultsAreRefusedByTheirChecks) {
  // At noon: just after midnight a daily result may be yesterday's, which
  // only its write can tell.
  int64_t noon = 0;
  ASSERT_TRUE(qm::parseDateTime(qm::dateText(qm::wallClockSeconds()) + " 12:00:00", noon));
  HeldClock clock(noon);
  TestServer s(freshDataDir(), [](server::Config& c) { c.metrics = "127.0.0.1:0"; });
  for (auto uid : {"anna", "bob"}) s.signIn(uid);
  const std::string challenge = s.json(s.game("018 anna bob 121"), "024")["gameName"];
  ASSERT_EQ(s.game("041 anna fam 19 181"), "041");
  const std::string custom = s.json(s.game("046 fam anna anna 181"), "052")["gameId"];
  const std::string proDay = s.json(s.game("077"), "077")["proDate"];
  const LegalGame annas = firstWordGame(s.game("001 anna"));
  auto answered = [&](const char* pool) {
    return metricSum(scrapeMetrics(s.server().metricsPort()), "quipmoor_request_seconds_count",
                     {"pool=\"" + std::string(pool) + "\""});
  };
  // Where writes queue for one writer the loop refuses a forgery before its
  // write is queued; where writers run side by side its writer refuses it,
  // before it writes anything.
  const bool oneWriter = !s.server().service().db().shared();
  const std::string forgeries[] = {"014 anna 999999 []  0",
                                   "014 anna 5",
                                   "054 anna " + custom + " 999999 [] WORD 9",
                                   "078 anna 999999 " + proDay + " []",
                                   "061 anna 999999 [] WORDSFGHIJKLMNO",
                                   "022 anna 999999 " + challenge + " []"};
  for (const std::string& forged : forgeries) {
    SCOPED_TRACE(forged);
    const double writes = answered("write"), loops = answered("loop");
    EXPECT_EQ(s.game(forged), "000");
    EXPECT_EQ(answered("write"), writes + (oneWriter ? 0 : 1));
    EXPECT_EQ(answered("loop"), loops + (oneWriter ? 1 : 0));
  }
  const double writes = answered("write");
  EXPECT_EQ(s.game("014 anna " + std::to_string(annas.score) + " " + annas.turns + " WORD 9").substr(0, 3), "014");
  EXPECT_EQ(answered("write"), writes + 1);
}

// Just after midnight a daily result may be yesterday's, which only its
// write can tell: the write replays it then, on the letters of its day.
TEST(ResultChecks, JustAfterMidnightTheWriteReplaysADailyResult) {
  int64_t justAfter = 0;
  ASSERT_TRUE(qm::parseDateTime(qm::dateText(qm::wallClockSeconds()) + " 00:01:00", justAfter));
  HeldClock clock(justAfter);
  TestServer s;
  s.signIn("anna");
  const std::string letters = s.game("001 anna");
  EXPECT_EQ(s.game("014 anna 999999 []  0"), "000");
  const LegalGame annas = firstWordGame(letters);
  EXPECT_EQ(s.game("014 anna " + std::to_string(annas.score) + " " + annas.turns + " WORD 9"),
            "014DC" + qm::dateText(justAfter));
  EXPECT_EQ(s.json(s.game("115 1 20"), "115"), nlohmann::json({{"anna", {annas.score, annas.score}}}));
}

}  // namespace
}  // namespace qm::test
