// Progress as a player sees it: the statistics screen reached from the high
// scores and read from a fixture of recorded games, the personal-best banner
// on the results, and the daily result copied to share.
#include <fstream>

#include "records/history.h"
#include "shell/globals.h"
#include "driver.h"

namespace qm::test {
namespace {

// The first five letters, GORFO, make up the opening rack, so GROOF can be laid at once without
// asking for more letters.
const std::string kLetters = "GORFODEIROEAMIC";

class Progress : public Driver {
 protected:
  // An object without a name counts as having an empty one, so unnamed objects are passed over
  // instead of failing the lookup.
  size_t countNamed(const std::string& name) {
    size_t n = 0;
    for (const json& o : objects()) n += o.value("name", "") == name;
    return n;
  }
  // GROOF, then the clock runs out: 24 points.
  void playGroof(const json& fields) {
    startGame(fields);
    layWord("GROOF", 2, 6, true);
    press("button1");
    // In milliseconds: 200 seconds outlast even the 181-second clock and leave time for the game
    // to move on to its results.
    cmd("wait 200000");
  }
};

// The driver's clock stands at 2026-03-02 09:00.
TEST_F(Progress, StatisticsAreReadFromTheRecordedGames) {
  json games = json::array();
  const std::string days[] = {"2026-02-20", "2026-02-27", "2026-02-28", "2026-03-01", "2026-03-02"};
  for (int i = 0; i < 25; ++i)
    games.push_back({{"date", days[i / 5] + " 08:00:00"},
                     {"gameType", i % 2 ? "2Min" : "DC"},
                     {"total", 100 + 10 * i},
                     {"longestWord", i == 7 ? "QUIZZERS" : "CAT"}});
  std::ofstream(docs / kHistoryFile) << games.dump();
  cmd("goto highScores");
  cmd("wait 500");
  cmd("tap Statistics");
  cmd("wait 500");
  ASSERT_EQ(scene(), "statistics");
  struct Row {
    const char* label;
    const char* value;
  };
  for (const Row& r : {Row{"Games played", "25"}, Row{"Average of last 10", "295.0"},
                       Row{"Average of last 100", "220.0"}, Row{"Best total", "340"},
                       Row{"Longest word", "QUIZZERS"}, Row{"Days in a row", "4"}}) {
    EXPECT_TRUE(hasText(r.label)) << r.label;
    EXPECT_EQ(named(std::string("stat:") + r.label)["text"], r.value) << r.label;
  }
  // One bar a game, the latest on the right and tallest.
  EXPECT_EQ(countNamed("bar"), 25u);
  json first, last;
  for (const json& o : objects())
    if (o.value("name", "") == "bar") (first.is_null() ? first : last) = o;
  EXPECT_GT(last["x"].get<double>(), first["x"].get<double>());
  EXPECT_GT(last["height"].get<double>(), 3 * first["height"].get<double>());
  // Every line readable on a phone 390 CSS pixels wide: 12 pixels at least.
  for (const json& o : objects())
    if (o["kind"] == "text") EXPECT_GE(o["fontSize"].get<double>(), xRange * 12 / 390) << o["text"];
  cmd("tap High Scores");
  cmd("wait 500");
  EXPECT_EQ(scene(), "highScores");
}

TEST_F(Progress, StatisticsWithoutGamesSaySo) {
  cmd("goto statistics");
  cmd("wait 500");
  EXPECT_TRUE(hasText("No games yet: every finished game counts here"));
  EXPECT_EQ(countNamed("bar"), 0u);
}

TEST_F(Progress, APersonalBestGetsABannerAndEveryGameJoinsTheRecord) {
  json given = {{"gameType", "3Min"}, {"gameSeconds", 181}, {"totalLettersToWin", -3}, {"theGame", kLetters}};
  startGame(given);
  cmd("wait 200000");  // a game without a word
  ASSERT_EQ(scene(), "scene2");
  EXPECT_TRUE(named("personalBest").is_null());  // a first game beats nothing
  cmd("goto testHome");
  playGroof(given);
  EXPECT_FALSE(named("personalBest").is_null());
  // The clock has run out, so no seconds are added to the 24 points of GROOF.
  EXPECT_TRUE(hasText("New personal best: 24"));
  cmd("goto testHome");
  playGroof(given);
  EXPECT_TRUE(named("personalBest").is_null());  // equal is not better
  cmd("goto statistics");
  cmd("wait 500");
  // The game without a word and the one that merely equalled the best are counted too.
  EXPECT_EQ(named("stat:Games played")["text"], "3");
  EXPECT_EQ(named("stat:Longest word")["text"], "GROOF");
}

TEST_F(Progress, TheDailyResultIsCopiedToShareWithoutItsLetters) {
  playGroof({{"gameType", "DC"}, {"gameSeconds", 121}, {"totalLettersToWin", -2}, {"theGame", kLetters},
             {"userId", "alice"}, {"gameName", "Daily Challenge"}});
  ASSERT_EQ(scene(), "scene6");
  EXPECT_FALSE(named("bestLayout").is_null());
  EXPECT_EQ(cmd("clipboard")["text"], "");
  press("share");
  const std::string text = cmd("clipboard")["text"];
  // The text gives the best word by its length, so a player who has yet to play the same letters
  // learns nothing of them.
  EXPECT_EQ(text, "Quipmoor Daily #61: 24 points, 5/15 letters placed, best word 5 letters");
  EXPECT_EQ(text.find("GROOF"), std::string::npos);
  EXPECT_TRUE(hasText("Copied, ready to paste"));
}

TEST_F(Progress, OnlyTheDailyOffersAShare) {
  // This type ends on the same scene as the daily game, so the missing button follows from the
  // game type and not from the screen reached.
  playGroof({{"gameType", "FC"}, {"gameSeconds", 121}, {"totalLettersToWin", -2}, {"theGame", kLetters},
             {"userId", "alice"}, {"gameName", "FC1"}});
  ASSERT_EQ(scene(), "scene6");
  EXPECT_TRUE(named("share").is_null());
}

}  // namespace
}  // namespace qm::test
