// The turn record of a game and the clock's text. The turn record is compact
// JSON that travels as one blank-free field of server
// requests, so it is written by hand, byte for byte.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "game/scoring.h"

namespace qm {

struct TurnTile {
  int letterloc = 0;  // place in the game's letters, from 1
  int col = 0;        // in `played`, from its origin, may be negative
  int row = 0;
  bool operator==(const TurnTile&) const = default;
};

// A submit turn, or a request for two letters (written [0,0,0,0]).
struct Turn {
  bool letterRequest = false;
  int offsetX = 0;  // offset of `played` from the board's origin, in squares
  int offsetY = 0;
  int total = 0;    // wordScoreTotal after this turn, without time bonus
  std::vector<TurnTile> tiles;  // in the order of `played`
  bool operator==(const Turn&) const = default;
};

Turn submitTurn(int offsetX, int offsetY, int total, const Board& board);
Turn letterRequestTurn();

std::string turnRecordText(const std::vector<Turn>& turns);
// Reads a turn record back. Malformed text gives false and no turns.
bool parseTurnRecord(std::string_view text, std::vector<Turn>& turns);

// "m:ss"; a negative count shows as "0:00".
std::string clockText(int remainingSeconds);
// The closing music starts once fewer than this many seconds are left.
constexpr int kMusicSeconds = 25;
constexpr int kTutorialSeconds = 601;

}  // namespace qm
