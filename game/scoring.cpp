/*
 * Turns a flat list of placed tiles into words, marks and scores. A full check crops the tiles to
 * a grid of their bounding box, and both the grouping of touching tiles and the reading of words
 * work on that grid. The game's records are written only after the whole board has passed. The
 * preview of a drop skips the grid and walks outward from one cell over the tile list, so it also
 * works on a board that would fail the check.
 */
#include "game/scoring.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "game/dictionary.h"

namespace qm {

namespace {

constexpr int kLetterValues[26] = {1, 3, 4, 2, 1, 3, 2, 3, 1, 6, 5, 1, 3,
                                   1, 1, 3, 10, 1, 1, 1, 2, 4, 3, 5, 3, 8};

// The placed tiles laid on the grid of their bounding box.
struct Grid {
  int minCol = 0, minRow = 0, width = 0, height = 0;
  std::vector<int> tileAt;  // index into board.tiles + 1, 0 for an empty cell

  explicit Grid(const Board& board) {
    // With no tiles the width and height stay 0, so the loops over the grid do nothing.
    if (board.tiles.empty()) return;
    int maxCol = INT_MIN, maxRow = INT_MIN;
    minCol = minRow = INT_MAX;
    for (const auto& t : board.tiles) {
      minCol = std::min(minCol, t.cell.col);
      maxCol = std::max(maxCol, t.cell.col);
      minRow = std::min(minRow, t.cell.row);
      maxRow = std::max(maxRow, t.cell.row);
    }
    width = maxCol - minCol + 1;
    height = maxRow - minRow + 1;
    tileAt.assign(static_cast<size_t>(width) * height, 0);
    for (size_t i = 0; i < board.tiles.size(); ++i) {
      int& square = at(board.tiles[i].cell);
      assert(square == 0);  // a square holds one tile: the game refuses a second
      square = static_cast<int>(i) + 1;
    }
  }
  // Takes board coordinates, while the overload below takes offsets inside the box. With minCol 3,
  // minRow 2 and width 4, the cell at column 5, row 3 is index 1 * 4 + 2 = 6.
  int& at(Cell c) { return tileAt[(c.row - minRow) * width + (c.col - minCol)]; }
  int at(int x, int y) const { return tileAt[y * width + x]; }
  Cell cell(int x, int y) const { return {minCol + x, minRow + y}; }
};

// A root is its own parent. Each step also points a label at its grandparent, which shortens later
// lookups.
int findRoot(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Blue marks for every tile outside the largest group; of two equal groups
// the one met first in reading order stays the main group.
std::vector<Cell> cutOffTiles(const Grid& grid) {
  std::vector<int> label(grid.tileAt.size(), -1);
  std::vector<int> parent;
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      if (!grid.at(x, y)) continue;
      // Reading order means only the squares above and to the left already have labels; the other
      // two neighbours link up when their turn comes.
      int up = y > 0 ? label[(y - 1) * grid.width + x] : -1;
      int left = x > 0 ? label[y * grid.width + x - 1] : -1;
      int own;
      if (up < 0 && left < 0) {
        own = static_cast<int>(parent.size());
        parent.push_back(own);
      } else {
        own = up >= 0 ? up : left;
        if (up >= 0 && left >= 0) {
          int a = findRoot(parent, up), b = findRoot(parent, left);
          // The smaller label becomes the root, so a group is known by its first tile in reading
          // order. In a U shape the arms start as 0 and 1, and the bottom row joins them by
          // setting parent[1] to 0.
          if (a != b) parent[std::max(a, b)] = std::min(a, b);
        }
      }
      label[y * grid.width + x] = own;
    }
  }
  std::vector<Cell> cut;
  if (parent.size() <= 1) return cut;
  std::vector<int> size(parent.size(), 0);
  for (int l : label)
    if (l >= 0) ++size[findRoot(parent, l)];
  // Sizes are counted at roots only, and max_element returns the first of equals, which gives the
  // tie to the group met first.
  int main = static_cast<int>(std::max_element(size.begin(), size.end()) - size.begin());
  for (int y = 0; y < grid.height; ++y)
    for (int x = 0; x < grid.width; ++x) {
      int l = label[y * grid.width + x];
      if (l >= 0 && findRoot(parent, l) != main) cut.push_back(grid.cell(x, y));
    }
  return cut;
}

// Runs of two or more tiles: across words row by row, then down words column by column.
std::vector<BoardWord> readWords(const Grid& grid, const Board& board) {
  std::vector<BoardWord> words;
  auto scan = [&](bool across) {
    int lines = across ? grid.height : grid.width;
    int length = across ? grid.width : grid.height;
    for (int line = 0; line < lines; ++line) {
      int i = 0;
      while (i < length) {
        auto tileAt = [&](int k) { return across ? grid.at(k, line) : grid.at(line, k); };
        if (!tileAt(i)) {
          ++i;
          continue;
        }
        int start = i;
        std::string text;
        while (i < length && tileAt(i)) text += board.tiles[tileAt(i++) - 1].letter;
        // A single tile is no word in this direction; the other scan picks it up if it has
        // neighbours there.
        if (text.size() >= 2)
          words.push_back({std::move(text),
                           across ? grid.cell(start, line) : grid.cell(line, start), across, false});
      }
    }
  };
  scan(true);
  scan(false);
  return words;
}

}  // namespace

int getLetterValue(char letter) {
  return letter >= 'A' && letter <= 'Z' ? kLetterValues[letter - 'A'] : 0;
}

int computeWordScore(std::string_view word) {
  int sum = 0;
  for (char c : word) sum += getLetterValue(c);
  // QUIZ sums to 21 and scores 21 * 2 = 42. The length test also keeps shorter words from a factor
  // of 0 or below.
  return word.size() >= 4 ? sum * static_cast<int>(word.size() - 2) : sum;
}

bool GameScore::used(std::string_view word) const {
  return std::find(wordsUsed.begin(), wordsUsed.end(), word) != wordsUsed.end();
}

CheckResult checkBoard(const Board& board, GameScore& score, const WordList& words) {
  CheckResult result;
  result.rackNotEmpty = board.rackCount > 0;
  Grid grid(board);
  result.disconnectedMarks = cutOffTiles(grid);
  result.contiguous = result.disconnectedMarks.empty();
  result.words = readWords(grid, board);

  // One flag per square, because a wrong across word and a wrong down word can share a tile.
  std::vector<bool> marked(grid.tileAt.size(), false);
  for (auto& w : result.words) {
    w.found = words.contains(w.text);
    if (w.found) continue;
    for (size_t k = 0; k < w.text.size(); ++k) {
      Cell c = w.start;
      (w.across ? c.col : c.row) += static_cast<int>(k);
      size_t index = (c.row - grid.minRow) * grid.width + (c.col - grid.minCol);
      if (marked[index]) continue;
      marked[index] = true;
      result.invalidMarks.push_back(c);
    }
  }
  if (!result.invalidMarks.empty() || !result.contiguous || result.rackNotEmpty) return result;

  result.valid = true;
  for (const auto& w : result.words) {
    // The list grows inside this loop, so a word standing twice on the board scores only the first
    // time.
    if (score.used(w.text)) continue;
    int s = computeWordScore(w.text);
    // On a tie the earlier best word stays.
    if (s > score.bestWordScore) {
      score.bestWord = w.text;
      score.bestWordScore = s;
    }
    result.submitTotal += s;
    result.scored.push_back({w.text, s});
    score.wordsUsed.push_back(w.text);
    score.wordsUsedScore.push_back(s);
  }
  score.wordScoreTotal += result.submitTotal;
  return result;
}

std::string refusalLine(const CheckResult& result) {
  if (result.valid) return "";
  for (const auto& w : result.words)
    if (!w.found) return w.text + " is not a word";
  if (!result.contiguous) return "Every tile must touch the others";
  // With every word found and the tiles connected, only a rack that still holds tiles can have
  // refused the board.
  return "Place all your letters on the board";
}

std::vector<ScoredWord> currentWords(const Board& board, Cell dropped, const GameScore& score,
                                     const WordList& words) {
  // Returns 0 for an empty cell, which ends the walks below in either direction.
  auto letterAt = [&](Cell c) -> char {
    for (const auto& t : board.tiles)
      if (t.cell == c) return t.letter;
    return 0;
  };
  std::vector<ScoredWord> preview;
  for (bool across : {true, false}) {
    auto step = [&](Cell c, int d) {
      (across ? c.col : c.row) += d;
      return c;
    };
    Cell first = dropped;
    while (letterAt(step(first, -1))) first = step(first, -1);
    std::string text;
    for (Cell c = first; char l = letterAt(c); c = step(c, 1)) text += l;
    if (text.size() < 2) continue;
    // Use is tested before the list, so a word already scored gives -1 rather than its score
    // again.
    int s = score.used(text) ? -1 : words.contains(text) ? computeWordScore(text) : 0;
    preview.push_back({std::move(text), s});
  }
  return preview;
}

}  // namespace qm
