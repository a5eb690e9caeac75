/*
 * Checks the text form of a game's turns in both directions, and the clock's text. A submit is
 * written as two offsets, the total and a list of tiles, each tile as its id, column and row. A
 * letter request is four zeros, with a number where the list would be.
 */
#include "game/turnrecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fixture.h"

namespace qm {
namespace {

TEST(TurnRecord, WorkedExampleByteForByte) {
  Board b;
  const char* word = "WORDS";
  for (int k = 0; k < 5; ++k) b.tiles.push_back({{k, 0}, word[k], k + 1});
  GameScore score;
  ASSERT_TRUE(checkBoard(b, score, test::fixtureWords()).valid);
  // The total of 24 is the one checkBoard left in score, so the check has to run first. Letters
  // are not written; a tile is known by its id.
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
  // back still holds two turns here, so a size of 1 shows that parsing replaces the contents.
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
    // Starting with one turn shows that a failed parse empties the vector.
    std::vector<Turn> turns{letterRequestTurn()};
    EXPECT_FALSE(parseTurnRecord(text, turns)) << text;
    EXPECT_TRUE(turns.empty()) << text;
  }
}

TEST(Clock, MinutesAndTwoDigitSeconds) {
  // Minutes are not padded: 650 is 10 times 60 plus 50. Negative time reads as zero.
  const std::pair<int, const char*> cases[] = {{120, "2:00"}, {24, "0:24"},  {9, "0:09"},
                                               {181, "3:01"}, {650, "10:50"}, {0, "0:00"},
                                               {-3, "0:00"}};
  for (auto [s, text] : cases) EXPECT_EQ(clockText(s), text) << s;
}

}  // namespace
}  // namespace qm
