// The house player's layout search and its whole games: every layout lays
// exactly the held letters as a valid board on a phone's screen, and every
// game it plays is a legal game of its letters.
#include "game/houseplayer.h"

#include <gtest/gtest.h>

#include <algorithm>


namespace qm {
namespace {

const WordList& fullWords() {
  static const WordList words = [] {
    WordList w;
    w.read(QM_SOURCE_RESOURCE_DIR "/enable2k.txt");
    return w;
  }();
  return words;
}

const LayoutSearch& fullSearch() {
  static const LayoutSearch search(fullWords().words(), phoneBoardSize());
  return search;
}

std::string sorted(std::string s) {
  std::sort(s.begin(), s.end());
  return s;
}

// The layout as a board of the held letters, checked and scored by the rules.
CheckResult checkLayout(const std::vector<LaidTile>& layout, GameScore& score, const WordList& words) {
  Board board;
  for (const LaidTile& t : layout)
    board.tiles.push_back({t.cell, t.letter, static_cast<int>(board.tiles.size()) + 1});
  return checkBoard(board, score, words);
}

void expectOnPhoneBoard(const std::vector<LaidTile>& layout) {
  BoardSize board = phoneBoardSize();
  for (const LaidTile& t : layout) {
    EXPECT_GE(t.cell.col, 0);
    EXPECT_LT(t.cell.col, board.columns);
    EXPECT_GE(t.cell.row, 0);
    EXPECT_LT(t.cell.row, board.rows);
  }
}

std::string lettersOf(const std::vector<LaidTile>& layout) {
  std::string s;
  for (const LaidTile& t : layout) s += t.letter;
  return sorted(s);
}

TEST(LayoutSearch, ThePhoneBoardIsNineByFourteen) {
  EXPECT_EQ(phoneBoardSize().columns, 9);
  EXPECT_EQ(phoneBoardSize().rows, 14);
}

// Held letters of real games, from five to fifteen, awkward ones included.
TEST(LayoutSearch, LaysExactlyTheHeldLettersAsAValidBoard) {
  for (std::string held : {"CATSE", "QUIZAET", "JOKERSAXI", "ZYMURGIESAT", "BCDFGAEIOURSTLN", "VVEXQUIRKAOTNSE"}) {
    SCOPED_TRACE(held);
    GameScore score;
    std::vector<LaidTile> layout = fullSearch().bestLayout(held, score);
    ASSERT_FALSE(layout.empty());
    EXPECT_EQ(lettersOf(layout), sorted(held));
    expectOnPhoneBoard(layout);
    CheckResult check = checkLayout(layout, score, fullWords());
    EXPECT_TRUE(check.valid);
    EXPECT_GT(check.submitTotal, 0);
  }
}

TEST(LayoutSearch, AWordLongerThanTheBoardIsWideGoesDown) {
  WordList words = WordList::of({"quizzically"});
  LayoutSearch search(words.words(), phoneBoardSize());
  std::vector<LaidTile> layout = search.bestLayout("QUIZZICALLY", GameScore{});
  ASSERT_EQ(layout.size(), 11u);
  expectOnPhoneBoard(layout);
  for (const LaidTile& t : layout) EXPECT_EQ(t.cell.col, layout[0].cell.col);
}

TEST(LayoutSearch, WordsScoredBeforeCountNothing) {
  // CATS alone, or CAT with AS down from its A: once CATS has scored, only
  // the second layout earns anything.
  WordList words = WordList::of({"as", "cat", "cats"});
  LayoutSearch search(words.words(), phoneBoardSize());
  GameScore score;
  score.wordsUsed = {"CATS"};
  std::vector<LaidTile> layout = search.bestLayout("CATS", score);
  CheckResult check = checkLayout(layout, score, words);
  ASSERT_TRUE(check.valid);
  EXPECT_EQ(check.submitTotal, 8);  // CAT 6, AS 2
}

TEST(LayoutSearch, NoLayoutWhenTheLettersMakeNoConnectedBoard) {
  for (std::string held : {"BCDFG", "QQQQQ", "XQZJV"}) {
    SCOPED_TRACE(held);
    EXPECT_TRUE(fullSearch().bestLayout(held, GameScore{}).empty());
  }
}

// Replays the house player's record as any result is replayed: it must be a
// legal game with the same word score and bonus.
void expectLegal(const std::string& letters, const HouseGame& house, Mode mode, int seconds) {
  std::optional<Game> replayed = Game::replay({letters, mode, seconds, true, false}, fullWords(), house.record);
  ASSERT_TRUE(replayed.has_value()) << house.record;
  EXPECT_EQ(replayed->wordScoreTotal(), house.wordScore);
  EXPECT_EQ(house.total, house.wordScore + house.bonus);
  EXPECT_LE(house.bonus, replayed->largestBonus());
  for (const auto& board : house.boards) expectOnPhoneBoard(board);
}

HouseGame playLegal(const std::string& letters, Mode mode = Mode::Friend, int seconds = 121) {
  HouseGame house = playHouseGame(fullSearch(), fullWords(), letters, mode, seconds);
  expectLegal(letters, house, mode, seconds);
  return house;
}

TEST(HousePlayer, PlaysLegalGamesThatPlaceEveryLetter) {
  // Letters drawn by the game's bag, a Q and a Z among them.
  for (std::string letters : {"FEKNIMAFEADVRIR", "RITUVCEOTNDAINA", "EMILATRUVTBOLEY", "DIYTZOEFEITIMTO",
                              "ICXEMQUEHTRENAD"}) {
    SCOPED_TRACE(letters);
    HouseGame house = playLegal(letters);
    EXPECT_TRUE(house.allPlaced);
    EXPECT_EQ(house.boards.size(), 6u);  // 5 letters, then two after each of five submits
    // Its pace leaves the clock's seconds and every submit's ten, less its turns.
    EXPECT_EQ(house.bonus, 121 + 5 * Game::kSubmitSeconds - 6 * kHouseTurnSeconds);
  }
}

TEST(HousePlayer, AThreeMinuteGameEarnsNoBonus) {
  HouseGame house = playLegal("CATSEDOGRINEAST", Mode::Random, 181);
  EXPECT_TRUE(house.allPlaced);
  EXPECT_EQ(house.bonus, 0);
}

TEST(HousePlayer, AsksForLettersWhenItHoldsNoLayout) {
  // Five consonants make no word; two vowels more do.
  HouseGame house = playLegal("BCDFGAEIOURSTLN");
  EXPECT_EQ(house.record.rfind("[[0,0,0,0],", 0), 0u) << house.record;
  EXPECT_GT(house.wordScore, 0);
}

// The word score after each turn of a recorded game.
std::vector<int> scoresByTurn(const GameSetup& setup, const std::string& record) {
  std::optional<Game> whole = Game::replay(setup, fullWords(), record);
  if (!whole) return {};
  Game game(setup, fullWords());
  std::vector<int> scores;
  const std::vector<Turn>& turns = whole->turns();
  for (size_t i = 0; i < turns.size(); ++i) {
    game.play(turns[i], nullptr, i + 1 < turns.size());
    scores.push_back(game.wordScoreTotal());
  }
  return scores;
}

TEST(HousePlayer, PassesItsAimOnlyWhenThatEndsNearerThanStopping) {
  // Letters with a J, a Z or an X, whose every layout may jump far past what
  // is left of the aim, at the aims of a regular and an expert.
  struct Case {
    const char* letters;
    int aim;
  } cases[] = {{"NECAOBNOYIZMIIJ", 214}, {"GOLNAIKIVZATRIX", 206}, {"ALABSIDOYHRECES", 219},
               {"NECAOBNOYIZMIIJ", 440}, {"ICXEMQUEHTRENAD", 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.letters << " " << c.aim);
    HouseGame house = playHouseGame(fullSearch(), fullWords(), c.letters, Mode::Friend, 121, {kHouseTurnSeconds, c.aim});
    expectLegal(c.letters, house, Mode::Friend, 121);
    std::vector<int> scores = scoresByTurn({c.letters, Mode::Friend, 121, true, false}, house.record);
    ASSERT_FALSE(scores.empty());
    EXPECT_EQ(scores.back(), house.wordScore);
    // The score before the submit that made the last one.
    int before = 0;
    for (int s : scores)
      if (s < house.wordScore) before = s;
    if (house.wordScore > c.aim) {
      EXPECT_LT(house.wordScore - c.aim, c.aim - before) << house.record;
    }
  }
}

TEST(HousePlayer, LettersThatNeverMakeABoardScoreNothing) {
  HouseGame house = playLegal("QQQQQQQQQQQQQQQ");
  EXPECT_FALSE(house.allPlaced);
  EXPECT_EQ(house.total, 0);
  EXPECT_EQ(house.record, "[[0,0,0,0],[0,0,0,0]]");  // the rack holds nine then
}

}  // namespace
}  // namespace qm
