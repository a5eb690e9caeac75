// "Best Layout" on the results of a solo and of an online game: the search's
// game on the same letters, its total beside the player's, the words the
// player missed, and its replay in the same replay player, after which the
// player's own game replays as before.
#include "game/bestgame.h"
#include "game/dictionary.h"
#include "game/turnrecord.h"
#include "shell/globals.h"
#include "driver.h"

namespace qm::test {
namespace {

const std::string kLetters = "GORFODEIROEAMIC";

class BestLayout : public Driver {
 protected:
  // Plays GROOF and lets the clock run out.
  void playGroof(const json& fields) {
    startGame(fields);
    layWord("GROOF", 2, 6, true);
    press("button1");
    cmd("wait 135000");
  }
};

TEST_F(BestLayout, SoloResultsOfferTheSearchsGameAndThenTheOwnAgain) {
  playGroof({{"gameType", "3Min"}, {"gameSeconds", 181}, {"totalLettersToWin", -3}, {"theGame", kLetters}});
  cmd("wait 60000");
  ASSERT_EQ(scene(), "scene2");
  const HouseGame best = bestGame(dictionary, kLetters, Mode::ThreeMinutes, 181);
  ASSERT_GT(best.total, 24);
  // Shown within 250 ms of the results, without a touch.
  cmd("wait 300");
  EXPECT_EQ(named("bestTotals")["text"], "Best Layout " + std::to_string(best.total) + "   You 24");
  const std::string missed = named("bestMissed")["text"];
  EXPECT_EQ(missed.rfind("Missed: ", 0), 0u) << missed;
  EXPECT_EQ(missed.find("GROOF"), std::string::npos) << missed;
  EXPECT_NE(missed.find(missedWords(best.wordsUsed, {"GROOF"}).front()), std::string::npos) << missed;
  // Fewer words rather than a line too small to read: 12 CSS pixels on a phone 390 wide.
  EXPECT_GE(named("bestMissed")["fontSize"].get<double>(), xRange * 12 / 390) << missed;
  EXPECT_LE(named("bestMissed")["width"].get<double>(), xRange) << missed;

  press("bestLayout");
  cmd("wait 600");
  ASSERT_EQ(overlay(), "animate");
  EXPECT_TRUE(hasText(std::to_string(best.total)));
  std::vector<Turn> turns;
  ASSERT_TRUE(parseTurnRecord(best.record, turns));
  for (size_t i = 0; i < turns.size(); ++i) {
    press("next");
    cmd("wait 700");
  }
  EXPECT_EQ(boardLetters().size(), 15u);  // the search placed every letter
  press("Quit");
  cmd("wait 600");
  ASSERT_EQ(overlay(), "");

  cmd("tap Animate Game");
  cmd("wait 600");
  EXPECT_EQ(params()["gameAnimate"], "[[0,0,24,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6]]]]");
  EXPECT_TRUE(hasText("24"));
}

TEST_F(BestLayout, OnlineResultsOfferItBesideTheirOwnButtons) {
  playGroof({{"gameType", "FC"}, {"gameSeconds", 121}, {"totalLettersToWin", -2}, {"theGame", kLetters},
             {"userId", "alice"}, {"gameName", "FC1"}});
  cmd("wait 2000");
  ASSERT_EQ(scene(), "scene6");
  const HouseGame best = bestGame(dictionary, kLetters, Mode::Friend, 121);
  EXPECT_EQ(named("bestTotals")["text"], "Best Layout " + std::to_string(best.total) + "   You 24");
  EXPECT_FALSE(named("yourScore").is_null());
  press("bestLayout");
  cmd("wait 600");
  ASSERT_EQ(overlay(), "animate");
  EXPECT_EQ(params()["gameAnimate"], best.record);
}

}  // namespace
}  // namespace qm::test
