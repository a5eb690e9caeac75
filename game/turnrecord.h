// The turn record of a game, the clock's text and the end of a game. The turn
// record is compact JSON that travels as one blank-free field of server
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

// Plays a recorded game back under the rules against the loaded word list:
// five letters dealt first, two after each valid submit and each granted
// request; every submit lays exactly the dealt tiles as a valid board and
// carries the running word score. Gives the game's word score.
bool checkRecordedGame(const std::string& letters, const std::vector<Turn>& turns,
                       int& wordScoreTotal);

// "m:ss"; a negative count shows as "0:00".
std::string clockText(int remainingSeconds);
// The closing music starts once fewer than this many seconds are left.
constexpr int kMusicSeconds = 25;
constexpr int kSubmitSeconds = 10;
constexpr int kTutorialSeconds = 601;
constexpr int kTutorialBonus = 10;

// Letters dealt after a valid submit: two, or the one that remains.
int lettersToDeal(int ln, int totalLettersToWin);
// A request for two letters deals when the rack holds fewer than 8 tiles and
// two letters are still undealt (ln is the place of the next letter).
bool canRequestLetters(int rackCount, int ln, int totalLettersToWin);

// The game ends at a valid check once every letter lies on the board.
bool lastLetterPlaced(int tilesOnBoard, int totalLettersToWin, int remainingSeconds);

// The bonus of a game that ended by its last letter.
int lastLetterBonus(const std::string& gameType, int gameSeconds, bool tutorial,
                    int remainingSeconds);

enum class GameEndReason { LastLetter, Time, Quit };

struct GameEndInput {
  GameEndReason reason = GameEndReason::Time;
  std::string gameType;
  int gameSeconds = 0;
  bool challenge = false;  // started with totalLettersToWin -2
  bool tutorial = false;
  int remainingSeconds = 0;
  int wordScoreTotal = 0;
};

struct GameEnd {
  int wordScoreTotal = 0;
  int gameSecondsRemaining = 0;
  // "scene2" or "scene6"; empty for a quit solo game, which goes back to
  // currentMenu and leaves no result.
  std::string scene;
};

GameEnd finishGame(const GameEndInput& in);

}  // namespace qm
