/*
 * Derives the whole screen layout from the display size in one pass, then uses it to settle where
 * dragged tiles and the dragged board come to rest. Rack tiles are measured from the board's
 * corner and placed tiles from a movable origin, so a drop is converted between the two. Occupied
 * spots are found by exact comparison, which relies on coordinates being whole multiples of
 * letterSize.
 */
#include "game/board.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// value rounded down to a multiple of size, and the remainder (0 <= r < size).
double floorTo(double value, int size, double& remainder) {
  remainder = std::fmod(value, size);
  // fmod keeps the sign of value, so positions left of or above the origin need this: -10 with
  // size 35 gives remainder 25 and base -35.
  if (remainder < 0) remainder += size;
  return value - remainder;
}

// A dropped tile goes to the next square from half a square on.
double snapTile(double value, const Geometry& g) {
  double r;
  double base = floorTo(value, g.letterSize, r);
  return r < g.halfLetter ? base : base + g.letterSize;
}

}  // namespace

Geometry computeGeometry(int xRange, int yRange, int absoluteYtop, double aspectRatio) {
  Geometry g;
  g.xRange = xRange;
  g.yRange = yRange;
  g.numColumns = aspectRatio < 1.5 ? 11 : 9;
  // Tiles keep the size they have on an upright 3:4 screen of the same
  // height: a wider one shows more columns, not larger tiles.
  g.letterSize = std::min(xRange, yRange * 3 / 4) / g.numColumns;
  if (g.letterSize > 60) g.letterSuffix.push_back('2');
  g.halfLetter = g.letterSize / 2;
  g.fontSize = 24 * g.letterSize / 35;
  // Until here numColumns only set the tile size; now it is the number that fit. A 320 by 480
  // screen at ratio 1.5 has 35-unit tiles, 9 columns with 5 units over, and 11 rows. letterSize
  // must not be zero.
  g.numColumns = xRange / g.letterSize;
  g.columnRemainder = xRange % g.letterSize;
  g.numRows = yRange / g.letterSize - 2;
  g.yRack = static_cast<int>(std::floor(1.2857142857142858 * g.letterSize));
  // The buttons get what the rows and the rack strip leave of the height.
  g.yButtons = yRange - (g.numRows * g.letterSize + g.yRack);
  g.boardWidth = g.numColumns * g.letterSize;
  g.boardHeight = g.numRows * g.letterSize;
  g.boardX = g.columnRemainder / 2;
  g.boardY = g.yButtons + absoluteYtop;
  g.rackYvalue = g.boardY + g.boardHeight;
  g.rackTileY = g.boardHeight + 0.01 * yRange;
  return g;
}

double getRackLoc(const Geometry& g, const std::vector<double>& rackXs) {
  for (int s = 1; s <= g.numColumns; ++s) {
    double x = (s - 1) * g.letterSize;
    if (std::find(rackXs.begin(), rackXs.end(), x) == rackXs.end()) return x;
  }
  return -1;
}

bool emptyLocation(const std::vector<Point>& playedPositions, Point pos) {
  return std::find(playedPositions.begin(), playedPositions.end(), pos) == playedPositions.end();
}

DropResult moveLetter(const Geometry& g, const Drop& drop) {
  const DropResult back{drop.dragStart, drop.group, false};
  Point groupOrigin = drop.group == TileGroup::Rack ? Point{double(g.boardX), double(g.boardY)}
                                                    : drop.playedOrigin;
  Point rel{drop.position.x + groupOrigin.x - g.boardX, drop.position.y + groupOrigin.y - g.boardY};
  Point snapped{snapTile(drop.position.x, g), snapTile(drop.position.y, g)};

  if (rel.y >= g.boardHeight - g.halfLetter) {
    // With fewer tiles than slots getRackLoc must find one, so its -1 is never used as a position.
    if (static_cast<int>(drop.rackXs.size()) >= g.numColumns) return back;
    return {{getRackLoc(g, drop.rackXs), g.rackTileY}, TileGroup::Rack, false};
  }
  if (rel.x < -g.halfLetter || rel.y < -g.halfLetter) return back;
  double boardColumnX = snapped.x + groupOrigin.x - g.boardX;
  if (boardColumnX > (g.numColumns - 1) * g.letterSize) return back;

  // For a tile already in `played` the origins cancel; a rack tile is shifted by their difference.
  Point cell{snapped.x + groupOrigin.x - drop.playedOrigin.x,
             snapped.y + groupOrigin.y - drop.playedOrigin.y};
  if (!emptyLocation(drop.playedPositions, cell)) return back;
  return {cell, TileGroup::Played, true};
}

Point snapBoard(const Geometry& g, Point playedOrigin) {
  auto snap = [&](double offset) {
    double r;
    double base = floorTo(offset, g.letterSize, r);
    // Exactly half of an even size stays at the lower square here, while snapTile moves up.
    return r > g.letterSize / 2 ? base + g.letterSize : base;
  };
  return {g.boardX + snap(playedOrigin.x - g.boardX), g.boardY + snap(playedOrigin.y - g.boardY)};
}

int cellIndex(const Geometry& g, double position) {
  // Rounding absorbs small floating-point errors, which truncation would turn into the wrong
  // square.
  return static_cast<int>(std::lround(position / g.letterSize));
}

}  // namespace qm
