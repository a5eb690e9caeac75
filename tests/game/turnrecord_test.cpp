#include "game/turnrecord.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace qm {
namespace {

TEST(TurnRecord, WorkedExampleByteForByte) {
  test::loadFixtureWords();
  Board b;
  const char* word = "WORDS";
  for (int k = 0; k < 5; ++k) b.tiles.push_back({{k, 0}, word[k], k + 1});
  GameScore score;
  ASSERT_TRUE(checkBoard(b, score).valid);
  std::vector<Turn> turns{submitTurn(0, 0, score.wordScoreTotal, b), letterRequestTurn()};
  EXPECT_EQ(turnRecordText(turns),
            "[[0,0,24,[[1,0,0],[2,1,0],[3,2,0],[4,3,0],[5,4,0]]],[0,0,0,0]]");
  EXPECT_EQ(turnRecordText({}), "[]");
}

TEST(TurnRecord, NegativeNumbersRoundTrip) {
  Board b;
  b.tiles = {{{-3, 2}, 'A', 7}, {{-2, 2}, 'T', 1}};
  std::vector<Turn> turns{letterRequestTurn(), submitTurn(-2, 5, 2, b)};
  std::string text = turnRecordText(turns);
  EXPECT_EQ(text, "[[0,0,0,0],[-2,5,2,[[7,-3,2],[1,-2,2]]]]");
  std::vector<Turn> back;
  ASSERT_TRUE(parseTurnRecord(text, back));
  EXPECT_EQ(back, turns);
  ASSERT_TRUE(parseTurnRecord(" [ [1, 0, 3, [[2, 0, 0]]] ] ", back));
  EXPECT_EQ(back.size(), 1u);
}

TEST(TurnRecord, MalformedTextGivesFalseAndNoTurns) {
  const char* cases[] = {"",
                         "[",
                         "{}",
                         "null",
                         "[1]",
                         "[[0,0,0]]",
                         "[[0,0,3,0]]",
                         "[[0,0,5,[[1,2]]]]",
                         "[[0,0,5,[[1,2,\"x\"]]]]",
                         "[[1.5,0,5,[]]]",
                         "[[0,0,5,[[1,2,99999999999]]]]",
                         "[[0,0,5,{}]]"};
  for (const char* text : cases) {
    std::vector<Turn> turns{letterRequestTurn()};
    EXPECT_FALSE(parseTurnRecord(text, turns)) << text;
    EXPECT_TRUE(turns.empty()) << text;
  }
}

TEST(Clock, MinutesAndTwoDigitSeconds) {
  const std::pair<int, const char*> cases[] = {{120, "2:00"}, {24, "0:24"},  {9, "0:09"},
                                               {181, "3:01"}, {650, "10:50"}, {0, "0:00"},
                                               {-3, "0:00"}};
  for (auto [s, text] : cases) EXPECT_EQ(clockText(s), text) << s;
}

TEST(Dealing, AfterSubmitAndOnRequest) {
  EXPECT_EQ(lettersToDeal(6, 15), 2);
  EXPECT_EQ(lettersToDeal(15, 15), 1);
  EXPECT_EQ(lettersToDeal(16, 15), 0);
  EXPECT_TRUE(canRequestLetters(7, 14, 15));
  EXPECT_FALSE(canRequestLetters(8, 6, 15));   // rack of 8
  EXPECT_FALSE(canRequestLetters(3, 15, 15));  // one letter left
  EXPECT_TRUE(lastLetterPlaced(15, 15, 1));
  EXPECT_FALSE(lastLetterPlaced(15, 15, 0));
  EXPECT_FALSE(lastLetterPlaced(14, 15, 30));
}

TEST(GameEnd, BonusAndDestinationPerMode) {
  struct Case {
    GameEndInput in;
    GameEnd out;
  };
  using R = GameEndReason;
  const Case cases[] = {
      {{R::LastLetter, "2Min", 121, false, false, 37, 90}, {90, 37, "scene2"}},
      {{R::LastLetter, "replay", 121, false, false, 12, 40}, {40, 12, "scene2"}},
      {{R::LastLetter, "3Min", 181, false, false, 50, 90}, {90, 0, "scene2"}},
      {{R::LastLetter, "practice", 6000, false, false, 5000, 90}, {90, 0, "scene2"}},
      {{R::LastLetter, "2Min", 601, false, true, 500, 90}, {90, 10, "scene2"}},   // tutorial
      {{R::LastLetter, "3Min", 601, false, true, 500, 90}, {90, 10, "scene2"}},   // tutorial
      {{R::LastLetter, "practice", 601, false, true, 500, 90}, {90, 0, "scene2"}},
      {{R::LastLetter, "FC", 121, true, false, 20, 90}, {110, 20, "scene6"}},
      {{R::LastLetter, "FC", 181, true, false, 20, 90}, {90, 0, "scene6"}},
      {{R::LastLetter, "PC", 121, true, false, 3, 90}, {93, 3, "scene6"}},
      {{R::Time, "DC", 121, true, false, 0, 70}, {70, 0, "scene6"}},
      {{R::Time, "2Min", 121, false, false, -1, 0}, {0, 0, "scene2"}},
      {{R::Quit, "RC", 121, true, false, 60, 30}, {30, 0, "scene6"}},
      {{R::Quit, "2Min", 121, false, false, 60, 30}, {30, 0, ""}},
  };
  for (const auto& c : cases) {
    GameEnd e = finishGame(c.in);
    EXPECT_EQ(e.wordScoreTotal, c.out.wordScoreTotal) << c.in.gameType << c.in.gameSeconds;
    EXPECT_EQ(e.gameSecondsRemaining, c.out.gameSecondsRemaining) << c.in.gameType << c.in.gameSeconds;
    EXPECT_EQ(e.scene, c.out.scene) << c.in.gameType << c.in.gameSeconds;
  }
}

}  // namespace
}  // namespace qm
