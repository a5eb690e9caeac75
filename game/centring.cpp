#include "game/centring.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// Whole squares that bring the span [lo, hi] (tile x or y) to the middle of
// `count` squares, rounded down.
double centringShift(int count, int size, double lo, double hi) {
  const double middle = count / 2.0 * size;
  return std::floor((middle - lo - (hi - lo + size) / 2) / size) * size;
}

}  // namespace

std::vector<TileTarget> centredTargets(const Geometry& g, const std::vector<TurnTile>& tiles) {
  std::vector<TileTarget> out;
  if (tiles.empty()) return out;
  const int size = g.letterSize;
  auto [minCol, maxCol] = std::minmax_element(
      tiles.begin(), tiles.end(), [](const TurnTile& a, const TurnTile& b) { return a.col < b.col; });
  auto [minRow, maxRow] = std::minmax_element(
      tiles.begin(), tiles.end(), [](const TurnTile& a, const TurnTile& b) { return a.row < b.row; });
  // In doubles: a recorded column or row may be any whole number, far off the board.
  const double square = size;
  const double dx = centringShift(g.numColumns, size, minCol->col * square, maxCol->col * square);
  const double dy = centringShift(g.numRows, size, minRow->row * square, maxRow->row * square);
  for (const TurnTile& t : tiles)
    out.push_back({t.letterloc, {t.col * square + dx, t.row * square + dy}});
  return out;
}

}  // namespace qm
