// The house player's search: it lays all the letters it holds as one
// connected grid of words that fits on a phone's board, and picks the grid
// whose words, not yet scored this game, are worth the most.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "game/scoring.h"

namespace qm {

// The visible board, in squares.
struct BoardSize {
  int columns = 0;
  int rows = 0;
};

// The board of a 720x1280 phone, the smallest common one: 9 by 14.
BoardSize phoneBoardSize();

// One letter (uppercase) of a layout at its square, counted from 0 at the
// board's top-left square.
struct LaidTile {
  Cell cell;
  char letter = 0;
  bool operator==(const LaidTile&) const = default;
};

class LayoutSearch {
 public:
  // The word list, lowercase and sorted, as the game's lookups need it; the
  // search keeps views into it, so it must outlive the search.
  // `expansions` bounds the work of one layout (the grids it grows further).
  LayoutSearch(const std::vector<std::string_view>& words, BoardSize board, int expansions = 60);

  // The most valuable layout of exactly the held letters (uppercase A-Z):
  // every run of two or more is a word, all tiles hang together, and only
  // words not yet in `score.wordsUsed` count. The previous layout, when its
  // letters are among the held ones, is also grown with the new letters.
  // Empty when no layout was found. With a `cap` above 0 the best layout
  // is the most valuable one worth at most `cap`, or when every one found
  // is worth more, the least valuable: the house playing down to a level.
  std::vector<LaidTile> bestLayout(std::string_view letters, const GameScore& score,
                                   const std::vector<LaidTile>& previous = {}, int cap = 0) const;

  struct Entry {
    std::string_view word;
    uint32_t mask = 0;  // bit per letter the word holds
    int score = 0;
  };

 private:
  std::vector<Entry> entries_;
  BoardSize board_;
  int expansions_;
};

}  // namespace qm
