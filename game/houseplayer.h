// The house player's whole game, played through Game: it holds five letters,
// then two more after each valid submit, lays every letter it holds with the
// layout search at each submit, and asks for two letters when it finds no
// layout. Its turn record is therefore a legal game of its letters.
#pragma once
#include <string>
#include <vector>

#include "game/game.h"
#include "game/layoutsearch.h"

namespace qm {

// The house player's pace: the seconds each of its turns takes.
constexpr int kHouseTurnSeconds = 20;

struct HouseGame {
  std::string record;  // the turn record's text
  int wordScore = 0;
  int bonus = 0;
  int total = 0;  // as the game hands it on: with the bonus for a challenge
  bool allPlaced = false;
  std::vector<std::vector<LaidTile>> boards;  // the board after each valid submit
};

// The house player's game of these letters (uppercase, in dealing order) as
// an online challenge of this mode and length.
HouseGame playHouseGame(const LayoutSearch& search, const WordList& words, const std::string& letters,
                        Mode mode, int gameSeconds);

// A board drawn as text, one line per row of the visible board, "." for an
// empty square.
std::string drawBoard(const std::vector<LaidTile>& tiles, BoardSize board);

}  // namespace qm
