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
  std::vector<std::string> wordsUsed;         // the words scored, in order
};

// How the house plays a game: its pace, and the word score it aims at. With
// an aim each submit lays the layout that comes closest to what is left of
// it without passing it, and the house submits no more once it is reached;
// a layout that passes it is laid only when it ends nearer the aim than
// stopping would. Without an aim (0) every submit lays the most valuable
// layout found.
struct HouseStyle {
  int turnSeconds = kHouseTurnSeconds;
  int aim = 0;
};

// How many recent games a player's level is read from.
constexpr size_t kLevelGames = 10;
// A player's level, the total they make in a game: the mean of their recent
// totals (newest first, at most kLevelGames count), filled up to
// kLevelGames games by what their rating suggests, so that a newcomer meets
// a gentle house and every game moves it towards their own record.
double playerLevel(const std::vector<int>& recentTotals, double rating);
// The word score the house aims at against a player of this level: a little
// above it, so that winning means playing well.
int houseAim(double level);

// The house player's game of these letters (uppercase, in dealing order) as
// an online challenge of this mode and length.
HouseGame playHouseGame(const LayoutSearch& search, const WordList& words, const std::string& letters,
                        Mode mode, int gameSeconds, HouseStyle style = {});

// A board drawn as text, one line per row of the visible board, "." for an
// empty square.
std::string drawBoard(const std::vector<LaidTile>& tiles, BoardSize board);

}  // namespace qm
