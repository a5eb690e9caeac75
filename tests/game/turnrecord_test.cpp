#include "game/turnrecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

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

TEST(RecordedGame, ReplaysUnderTheRulesAndRefusesBrokenRecords) {
  test::loadFixtureWords();
  // WORDS across, then A and T under its S make SAT down.
  const std::string letters = "WORDSAT";
  Board first;
  for (int k = 0; k < 5; ++k) first.tiles.push_back({{k, 0}, letters[k], k + 1});
  Board second = first;
  second.tiles.push_back({{4, 1}, 'A', 6});
  second.tiles.push_back({{4, 2}, 'T', 7});
  std::vector<Turn> turns{submitTurn(0, 0, 24, first), submitTurn(0, 0, 27, second)};
  int total = -1;
  EXPECT_TRUE(checkRecordedGame(letters, turns, total));
  EXPECT_EQ(total, 27);

  struct Broken {
    const char* why;
    std::vector<Turn> turns;
  };
  std::vector<Turn> wrongTotal = turns;
  wrongTotal[1].total = 30;
  // Asking when no letter remains deals nothing and leaves the next turn valid.
  std::vector<Turn> refusedRequest = turns;
  refusedRequest.insert(refusedRequest.begin() + 1, letterRequestTurn());
  std::vector<Turn> rackLeft{submitTurn(0, 0, 24, first)};
  rackLeft[0].tiles.pop_back();
  std::vector<Turn> afterEnd = turns;
  afterEnd.push_back(letterRequestTurn());
  const Broken broken[] = {{"wrong total", wrongTotal},
                           {"tile still on the rack", rackLeft},
                           {"turn after the last letter", afterEnd}};
  for (const auto& b : broken) EXPECT_FALSE(checkRecordedGame(letters, b.turns, total)) << b.why;
  EXPECT_TRUE(checkRecordedGame(letters, refusedRequest, total));
}

TEST(RecordedGame, SampleGamesReplay) {
  const std::string words = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
  const std::string samples = QM_SOURCE_RESOURCE_DIR "/sampleGames.txt";
  if (!std::filesystem::exists(words) || !std::filesystem::exists(samples)) GTEST_SKIP();
  loadDictionaryFrom(words, QM_SOURCE_RESOURCE_DIR "/StartLetters.txt");
  std::ifstream in(samples);
  auto records = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(records.is_array());
  ASSERT_GE(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r["theGame"], records[0]["theGame"]);
    std::vector<Turn> turns;
    ASSERT_TRUE(parseTurnRecord(r["theAnimation"].get<std::string>(), turns));
    int total = -1;
    EXPECT_TRUE(checkRecordedGame(r["theGame"].get<std::string>(), turns, total)) << r["gameDate"];
    EXPECT_EQ(total, r["score"].get<int>()) << r["gameDate"];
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
