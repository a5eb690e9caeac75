// Where the replay puts the tiles of a submit: the recorded arrangement moved
// by whole squares so that its middle falls on the board's middle.
#pragma once
#include <vector>

#include "game/board.h"
#include "game/turnrecord.h"

namespace qm {

struct TileTarget {
  int letterloc = 0;
  Point target;  // in the coordinates of `played`
};

// The recorded board offset is ignored: only the shape of the arrangement counts.
std::vector<TileTarget> centredTargets(const Geometry& g, const std::vector<TurnTile>& tiles);

}  // namespace qm
