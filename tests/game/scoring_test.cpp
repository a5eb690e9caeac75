/*
 * Lays words on small boards and checks what the scoring makes of them: word values, the words
 * found, the marks on faulty boards and the preview of a drop. checkBoard returns a result and
 * also writes to the GameScore passed in, so a word scored by one call counts as used in the next.
 * currentWords reads the same score to tell new words from used ones.
 */
#include "game/scoring.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"

namespace qm {
namespace {

// Lays words on a board: each entry is a word, its first cell and direction.
struct Lay {
  const char* word;
  int col, row;
  bool across;
};

// Where words cross, the first one laid supplies the tile and the later letter is skipped without
// being compared. Ids follow the order of laying from 1, and a skipped cell uses none: CATS across
// with TAD down from its T gives six tiles, with A as 5 and D as 6.
Board boardOf(std::initializer_list<Lay> lays, int rackCount = 0) {
  Board b;
  b.rackCount = rackCount;
  for (const auto& l : lays) {
    for (int k = 0; l.word[k]; ++k) {
      Cell c{l.col + (l.across ? k : 0), l.row + (l.across ? 0 : k)};
      bool taken = std::any_of(b.tiles.begin(), b.tiles.end(), [&](auto& t) { return t.cell == c; });
      if (!taken) b.tiles.push_back({c, l.word[k], static_cast<int>(b.tiles.size()) + 1});
    }
  }
  return b;
}

// Puts marks in reading order, so the tests don't depend on the order they were found in.
// Duplicates stay, so a cell marked twice still fails the comparison.
std::vector<Cell> sorted(std::vector<Cell> cells) {
  std::sort(cells.begin(), cells.end(),
            [](Cell a, Cell b) { return std::tie(a.row, a.col) < std::tie(b.row, b.col); });
  return cells;
}

// GoogleTest builds a new fixture for each test, so score starts out empty.
class Check : public ::testing::Test {
 protected:
  GameScore score;
};

TEST(WordScore, PlainSumUpToThreeLettersThenMultiplied) {
  // From four letters on, these scores are the letter sum times the length less two: CATS is 7
  // times 2, WORDS 8 times 3, ZYZZYVA 35 times 5.
  const std::pair<const char*, int> cases[] = {
      {"AT", 2}, {"CAT", 6}, {"CATS", 14}, {"QUIZ", 42}, {"WORDS", 24}, {"ZYZZYVA", 35 * 5}};
  for (auto [w, s] : cases) EXPECT_EQ(computeWordScore(w), s) << w;
  EXPECT_EQ(getLetterValue('Q'), 10);
  EXPECT_EQ(getLetterValue('?'), 0);
}

TEST_F(Check, ValidBoardScoresAcrossThenDownWords) {
  // CATS across, TAD down from its T.
  Board b = boardOf({{"CATS", 0, 0, true}, {"TAD", 2, 0, false}});
  CheckResult r = checkBoard(b, score, test::fixtureWords());
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.words.size(), 2u);
  EXPECT_EQ(r.words[0].text, "CATS");
  EXPECT_EQ(r.words[1].text, "TAD");
  EXPECT_FALSE(r.words[1].across);
  // CATS is 7 doubled; TAD has three letters and keeps its plain sum of 4.
  EXPECT_EQ(r.submitTotal, 14 + 4);
  EXPECT_EQ(score.wordScoreTotal, 18);
  EXPECT_EQ(score.wordsUsed, (std::vector<std::string>{"CATS", "TAD"}));
  EXPECT_EQ(score.wordsUsedScore, (std::vector<int>{14, 4}));
  ASSERT_EQ(r.scored.size(), 2u);
  EXPECT_EQ(r.scored[1].text, "TAD");
  EXPECT_EQ(r.scored[1].score, 4);
  EXPECT_EQ(score.bestWord, "CATS");
}

TEST_F(Check, AlreadyScoredWordsPassAndScoreNothing) {
  Board b = boardOf({{"CAT", 3, 4, true}});
  ASSERT_TRUE(checkBoard(b, score, test::fixtureWords()).valid);
  // The first check put CAT in wordsUsed, so the same board is still valid but adds nothing.
  CheckResult again = checkBoard(b, score, test::fixtureWords());
  EXPECT_TRUE(again.valid);
  EXPECT_EQ(again.submitTotal, 0);
  EXPECT_TRUE(again.scored.empty());
  EXPECT_EQ(score.wordScoreTotal, 6);
  EXPECT_EQ(score.wordsUsed.size(), 1u);
}

TEST_F(Check, WordFormedTwiceInOneSubmitScoresOnce) {
  // AT across and AT down sharing the A.
  Board b = boardOf({{"AT", 0, 0, true}, {"AT", 0, 0, false}});
  CheckResult r = checkBoard(b, score, test::fixtureWords());
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.words.size(), 2u);
  // Both words are listed, but the second AT must already see the first as used within the same
  // call.
  EXPECT_EQ(r.submitTotal, 2);
  EXPECT_EQ(score.wordsUsed, (std::vector<std::string>{"AT"}));
}

TEST_F(Check, FirstOfEqualBestScoresStaysBest) {
  // AT across (2), then TA down through its T (2).
  Board b = boardOf({{"AT", 0, 0, true}, {"TA", 1, 0, false}});
  ASSERT_TRUE(checkBoard(b, score, test::fixtureWords()).valid);
  // TA also scores 2, so a later word has to beat the best score, not just equal it, to replace
  // it.
  EXPECT_EQ(score.bestWord, "AT");
  EXPECT_EQ(score.bestWordScore, 2);
}

TEST_F(Check, MarksAndFailures) {
  struct Case {
    const char* name;
    Board board;
    // magenta is compared with invalidMarks and blue with disconnectedMarks. A cell may be in
    // both: QX is no word and is also cut off from the larger CATS. A lone A forms no word, so it
    // is only disconnected.
    std::vector<Cell> magenta, blue;
    bool rackNotEmpty;
  };
  const Case cases[] = {
      // CX down crosses the valid CAT: only its own cells are marked.
      {"invalid crossing valid", boardOf({{"CAT", 0, 0, true}, {"CX", 0, 0, false}}),
       {{0, 0}, {0, 1}}, {}, false},
      // Two invalid words share the X: it is marked once.
      {"invalid words crossing", boardOf({{"XQ", 0, 0, true}, {"XZ", 0, 0, false}}),
       {{0, 0}, {1, 0}, {0, 1}}, {}, false},
      {"split groups", boardOf({{"CATS", 0, 0, true}, {"IT", 4, 3, true}}), {}, {{4, 3}, {5, 3}},
       false},
      {"invalid and split", boardOf({{"CATS", -2, -1, true}, {"QX", 3, 3, false}}), {{3, 3}, {3, 4}},
       {{3, 3}, {3, 4}}, false},
      {"single tile cut off", boardOf({{"DOGS", 0, 0, true}, {"A", 0, 2, true}}), {}, {{0, 2}},
       false},
      {"rack not empty", boardOf({{"CAT", 0, 0, true}}, 1), {}, {}, true},
  };
  for (const auto& c : cases) {
    // A new score per case shows that the failed check itself wrote nothing, even where the board
    // also holds a valid word such as CAT.
    GameScore s;
    CheckResult r = checkBoard(c.board, s, test::fixtureWords());
    EXPECT_FALSE(r.valid) << c.name;
    EXPECT_EQ(sorted(r.invalidMarks), sorted(c.magenta)) << c.name;
    EXPECT_EQ(sorted(r.disconnectedMarks), sorted(c.blue)) << c.name;
    EXPECT_EQ(r.rackNotEmpty, c.rackNotEmpty) << c.name;
    EXPECT_TRUE(s.wordsUsed.empty()) << c.name;
    EXPECT_EQ(s.wordScoreTotal, 0) << c.name;
  }
}

TEST_F(Check, BranchesJoinedLowerDownAreOneGroup) {
  // IS and AT hang down and meet only in SAT: the scan sees two groups in the top row.
  Board b = boardOf({{"IS", 0, 0, false}, {"AT", 2, 0, false}, {"SAT", 0, 1, true}});
  CheckResult r = checkBoard(b, score, test::fixtureWords());
  EXPECT_TRUE(r.disconnectedMarks.empty());
  EXPECT_TRUE(r.valid);
  // The order comes from reading the board, across words before down words, and not from laying:
  // SAT was laid last.
  EXPECT_EQ(score.wordsUsed, (std::vector<std::string>{"SAT", "IS", "AT"}));
}

TEST_F(Check, EqualGroupsKeepTheFirstInReadingOrder) {
  // Both groups have two tiles. IT lies further right but in a higher row, so it is kept and AT is
  // marked.
  Board b = boardOf({{"IT", 5, 0, true}, {"AT", 0, 2, true}});
  CheckResult r = checkBoard(b, score, test::fixtureWords());
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(sorted(r.disconnectedMarks), (std::vector<Cell>{{0, 2}, {1, 2}}));
}

TEST_F(Check, DropPreviewReadsAcrossThenDown) {
  // CAT across, TAD down from its T, IS down beside TAD: rows 1 and 2 read AI and DS.
  Board b = boardOf({{"CAT", 0, 0, true}, {"TAD", 2, 0, false}, {"IS", 3, 1, false}});
  // The cell is the A of TAD. AI runs through it across and TAD down; CAT and IS don't touch it
  // and are left out.
  std::vector<ScoredWord> p = currentWords(b, {2, 1}, score, test::fixtureWords());
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].text, "AI");
  EXPECT_EQ(p[0].score, 0);  // not a word
  EXPECT_EQ(p[1].text, "TAD");
  EXPECT_EQ(p[1].score, 4);

  // Entered by hand, because this board holds AI and could not be submitted to score TAD.
  score.wordsUsed.push_back("TAD");
  p = currentWords(b, {2, 2}, score, test::fixtureWords());
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].text, "DS");
  EXPECT_EQ(p[1].score, -1);  // already scored
  // A tile with no neighbour forms no word in either direction.
  EXPECT_TRUE(currentWords(boardOf({{"A", 0, 0, true}}), {0, 0}, score, test::fixtureWords()).empty());
}

}  // namespace
}  // namespace qm
