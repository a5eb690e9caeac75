// Geometry of the game screen and the rules for moving tiles and the board.
// Positions are in display units; tile positions are top-left corners.
#pragma once
#include <string>
#include <vector>

namespace qm {

struct Geometry {
  int xRange = 0;
  int yRange = 0;
  int numColumns = 0;
  int letterSize = 0;
  std::string letterSuffix;  // "2" selects the larger tile and board images
  int halfLetter = 0;
  int fontSize = 0;
  int columnRemainder = 0;
  int numRows = 0;
  int yRack = 0;
  int yButtons = 0;
  int boardWidth = 0;
  int boardHeight = 0;
  int boardX = 0;
  int boardY = 0;
  int rackYvalue = 0;
  // y of a tile on the rack, inside the rack group (origin boardX, boardY).
  double rackTileY = 0;
};

Geometry computeGeometry(int xRange, int yRange, int absoluteYtop, double aspectRatio);

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

enum class TileGroup { Rack, Played };

// x (inside the rack group) of the leftmost slot with no tile exactly on it;
// -1 when every slot is taken. rackXs: x of each tile on the rack.
double getRackLoc(const Geometry& g, const std::vector<double>& rackXs);

// True when no placed tile stands exactly at pos (coordinates of `played`).
bool emptyLocation(const std::vector<Point>& playedPositions, Point pos);

struct Drop {
  Point position;    // drop position, in the coordinates of the tile's group
  Point dragStart;   // its position when the drag began
  TileGroup group = TileGroup::Rack;
  Point playedOrigin;  // origin of `played`; the rack's is (boardX, boardY)
  // x of every tile on the rack (the dragged one at its drop x if it is one).
  std::vector<double> rackXs;
  // Positions of the tiles in `played` (the dragged one at its drop position if it is one).
  std::vector<Point> playedPositions;
};

struct DropResult {
  Point position;
  TileGroup group = TileGroup::Rack;
  bool onBoard = false;
};

// Where a dropped tile goes: the nearest free visible square, the leftmost
// free rack slot, or back to where its drag began.
DropResult moveLetter(const Geometry& g, const Drop& drop);

// Snaps the origin of `played` to whole squares after a board drag.
Point snapBoard(const Geometry& g, Point playedOrigin);

// A group coordinate in whole squares (positions are multiples of letterSize).
int cellIndex(const Geometry& g, double position);

}  // namespace qm
