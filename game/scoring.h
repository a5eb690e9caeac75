// Reading the board, validating it and scoring its words. The screen keeps the
// display objects; this code sees only the placed tiles as cells.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "game/dictionary.h"

namespace qm {

int getLetterValue(char letter);  // uppercase A-Z; 0 for anything else
// Sum of the letter values, times (length - 2) from four letters up.
int computeWordScore(std::string_view word);
inline int wordScore(std::string_view word) { return computeWordScore(word); }

struct Cell {
  int col = 0;
  int row = 0;
  bool operator==(const Cell&) const = default;
};

// One tile of `played`: its cell (position / letterSize in the group), its
// letter and its place in the game's letters (letterloc, from 1).
struct PlacedTile {
  Cell cell;
  char letter = 0;
  int letterloc = 0;
};

// The placed tiles in the order of `played` (last touched last), and how many
// tiles are still on the rack.
struct Board {
  std::vector<PlacedTile> tiles;
  int rackCount = 0;
};

struct BoardWord {
  std::string text;
  Cell start;
  bool across = true;
  bool found = false;
};

struct ScoredWord {
  std::string text;
  int score = 0;
};

// Game-long records, emptied when a game starts.
struct GameScore {
  std::vector<std::string> wordsUsed;
  std::vector<int> wordsUsedScore;
  std::string bestWord;
  int bestWordScore = 0;
  int wordScoreTotal = 0;

  bool used(std::string_view word) const;
};

struct CheckResult {
  bool valid = false;
  // Across words in reading order, then down words.
  std::vector<BoardWord> words;
  // Magenta marks: each cell of a word not in the list, once per cell.
  std::vector<Cell> invalidMarks;
  // Blue marks: tiles outside the main group.
  std::vector<Cell> disconnectedMarks;
  bool contiguous = true;
  bool rackNotEmpty = false;
  // Valid only: the words that scored (new this game) and the submit's total.
  std::vector<ScoredWord> scored;
  int submitTotal = 0;
};

// Validates the whole board against the word list; when valid, scores
// it into `score` (wordsUsed, bestWord, wordScoreTotal). A
// failed check leaves `score` untouched.
CheckResult checkBoard(const Board& board, GameScore& score, const WordList& words);

// Why a check refused the board, in the player's words, for the first reason
// the check met: a word not in the list, then tiles cut off from the others,
// then tiles left on the rack. Empty for a valid board.
std::string refusalLine(const CheckResult& result);

// A word this long or longer earns a moment of its own when scored.
constexpr size_t kLongWord = 6;

// The preview of a dropped tile: the across run and then the down run through
// it, each when longer than one letter, with its word score, 0 when not in
// the list, or -1 when already scored this game.
std::vector<ScoredWord> currentWords(const Board& board, Cell dropped, const GameScore& score,
                                     const WordList& words);

}  // namespace qm
