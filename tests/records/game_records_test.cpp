/*
 * Covers the stored high-score lists, one file for a game length, and the parsing of their text.
 * Games go in through saveScore and come back through readHighScores, and both are checked against
 * the raw file. Saved lists are ordered by score and cut at twenty, while parseGameRecords keeps
 * the order of its input. Entries of the wrong shape are dropped without taking their neighbours
 * with them.
 */
#include "records/game_records.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "docs_fixture.h"
#include "base/paths.h"

namespace qm::test {
namespace {

using nlohmann::json;

class HighScores : public DocsDir {
 protected:
  // Twenty stored games scoring 10, 20, ... 200, saved in a scrambled order.
  void storeTwenty() {
    for (int i = 0; i < 20; ++i) {
      // 7 and 20 share no factor, so the remainder takes each value from 0 to 19 once: i = 0, 1,
      // 2, 3 gives the scores 10, 80, 150, 20.
      int score = 10 * (1 + (i * 7) % 20);
      ASSERT_TRUE(saveScore(score, "2Min", "G" + std::to_string(score), "[]"));
    }
  }
  std::vector<int> scores(const std::string& gameType) {
    std::vector<int> out;
    for (const auto& r : readHighScores(gameType)) out.push_back(r.score);
    return out;
  }
};

TEST_F(HighScores, SavedGameReadsBackWithItsDateLettersAndTurnRecord) {
  const std::string turns = "[[0,0,24,[[1,0,0],[2,1,0],[3,2,0],[4,3,0],[5,4,0]]],[0,0,0,0]]";
  ASSERT_TRUE(saveScore(61, "2Min", "HOUSEABCDEFGHIJ", turns));

  json file = json::parse(get("2Minscores.txt"));
  // theAnimation is stored as a JSON string, not as a nested array. The turns text holds no quotes
  // or backslashes, so it can be spliced into the literal unescaped.
  EXPECT_EQ(file, json::parse(R"([{"score":61,"gameDate":"Sat Jan  2 03:04:05 2021",
      "theGame":"HOUSEABCDEFGHIJ","theAnimation":")" + turns + R"("}])"));

  auto rows = readHighScores("2Min");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].score, 61);
  EXPECT_EQ(rows[0].gameDate, "Sat Jan  2 03:04:05 2021");
  EXPECT_EQ(rows[0].theGame, "HOUSEABCDEFGHIJ");
  EXPECT_EQ(rows[0].theAnimation, turns);
  EXPECT_TRUE(rows[0].replayable);
  EXPECT_TRUE(readHighScores("3Min").empty());
  // Asking for a list that has not been saved must not create its file.
  EXPECT_FALSE(exists("3Minscores.txt"));
}

TEST_F(HighScores, ListIsKeptBestFirstAndAtTwentyGames) {
  storeTwenty();
  std::vector<int> twenty;
  for (int s = 200; s >= 10; s -= 10) twenty.push_back(s);
  ASSERT_EQ(scores("2Min"), twenty);

  struct Case {
    int newScore;
    int expectedLowest;
    bool newGameKept;
  } cases[] = {
      {15, 15, true},    // above the lowest: the lowest goes
      {5, 10, false},    // below all twenty: the list stays as it was
      {10, 10, false},   // equal to the lowest: one of the two is left out
      {500, 20, true},   // a new best goes to the top
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newScore);
    // Empty text reads as an empty list, so storeTwenty starts afresh and no case sees the game
    // added by the one before.
    put("2Minscores.txt", "");
    storeTwenty();
    // Saving reports success even when the new game does not make the list.
    ASSERT_TRUE(saveScore(c.newScore, "2Min", "NEW", "[]"));
    auto rows = readHighScores("2Min");
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.score > b.score; }));
    EXPECT_EQ(rows.back().score, c.expectedLowest);
    // The new game is recognised by its letters, because a score of 10 would not tell it from the
    // stored one.
    bool kept = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.theGame == "NEW"; });
    EXPECT_EQ(kept, c.newGameKept);
  }
}

TEST_F(HighScores, EachGameLengthHasItsOwnList) {
  ASSERT_TRUE(saveScore(100, "2Min", "A", "[]"));
  ASSERT_TRUE(saveScore(300, "3Min", "B", "[]"));
  ASSERT_TRUE(saveScore(200, "3Min", "C", "[]"));
  EXPECT_EQ(scores("2Min"), std::vector<int>{100});
  EXPECT_EQ(scores("3Min"), (std::vector<int>{300, 200}));
  EXPECT_EQ(scoresFileName("3Min"), "3Minscores.txt");
}

TEST_F(HighScores, FileOfAnotherShapeReadsAsEmptyAndIsReplacedOnTheNextSave) {
  for (const char* text : {"", "not json", "{}", "42", "\"text\"", "null", "[1,\"a\",null]",
                           R"({"score":5,"gameDate":"x"})", R"([{"score":"high"}])"}) {
    SCOPED_TRACE(text);
    put("2Minscores.txt", text);
    EXPECT_TRUE(readHighScores("2Min").empty());
    ASSERT_TRUE(saveScore(70, "2Min", "ABC", "[]"));
    EXPECT_EQ(scores("2Min"), std::vector<int>{70});
  }
}

TEST_F(HighScores, MalformedEntriesAreLeftOutAndTheOthersKept) {
  // A record needs a numeric score and a text date; without letters and turns it is kept but
  // cannot be replayed. Of these five, 90 and 60 remain, and the 70 saved later lands between
  // them.
  put("2Minscores.txt", R"([{"score":90,"gameDate":"d1","theGame":"AB","theAnimation":"[]"},
      "junk", {"gameDate":"no score"}, {"score":80,"gameDate":7},
      {"score":60,"gameDate":"d2"}])");
  auto rows = readHighScores("2Min");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].gameDate, "d2");
  EXPECT_FALSE(rows[1].replayable);

  ASSERT_TRUE(saveScore(70, "2Min", "CD", "[]"));
  EXPECT_EQ(scores("2Min"), (std::vector<int>{90, 70, 60}));
}

TEST(GameRecords, ListedInFileOrderAndReplayableOnlyWithLettersAndTurns) {
  // 120 stays ahead of 300, so nothing is sorted here. An empty turn list still counts as turns,
  // and the unknown key is ignored.
  auto rows = parseGameRecords(R"([
      {"score":120,"gameDate":"Careful","theGame":"STARE","theAnimation":"[[0,0,5,[]]]"},
      {"score":300,"gameDate":"Bold","theGame":"STARE","theAnimation":"[]","extra":1},
      {"score":50,"gameDate":"No letters","theAnimation":"[]"},
      {"score":40,"gameDate":"No turns","theGame":"STARE"}])");
  struct Expected {
    int score;
    const char* caption;
    bool replayable;
  } expected[] = {{120, "Careful", true}, {300, "Bold", true}, {50, "No letters", false},
                  {40, "No turns", false}};
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].score, expected[i].score);
    EXPECT_EQ(rows[i].gameDate, expected[i].caption);
    EXPECT_EQ(rows[i].replayable, expected[i].replayable);
  }
  EXPECT_EQ(rows[0].theAnimation, "[[0,0,5,[]]]");
}

TEST_F(DocsDir, SampleGamesComeFromTheResourceDirectory) {
  // The fixture's directory holds no sample file at this point, which must read as no games.
  setResourceDir(dir_);
  EXPECT_TRUE(readSampleGames().empty());

  setResourceDir(QM_TEST_DATA);
  auto rows = readSampleGames();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].score, 57);
  EXPECT_EQ(rows[1].score, 96);
  EXPECT_EQ(rows[2].theGame, rows[0].theGame);
  EXPECT_TRUE(rows[0].replayable);
}

}  // namespace
}  // namespace qm::test
