// One game under the rules, from its first deal to its end: the letters and
// the mode, the deal schedule, the board as tiles at squares, the submit and
// letter-request turns, the word score, the bonus and the turn record. The
// game screen, the replay, the server and the house player all play through
// this type; it knows nothing of pixels, clocks or scenes.
#pragma once
#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/dictionary.h"
#include "game/scoring.h"
#include "game/turnrecord.h"

namespace qm {

enum class Mode { TwoMinutes, ThreeMinutes, Practice, Replay, Daily, CustomDaily, Friend, Random, Pro };

// The mode named by a game type text ("2Min", "3Min", "practice", "replay",
// "DC", "PDC", "FC", "RC", "PC"), and back.
std::optional<Mode> modeOf(std::string_view gameType);
const char* gameTypeOf(Mode mode);
// The tutorial is on for a new player's solo game (two or three minutes, practice).
bool tutorialOn(bool virginPlayer, Mode mode);

struct GameSetup {
  std::string letters;  // uppercase A-Z, in dealing order
  Mode mode = Mode::TwoMinutes;
  int gameSeconds = 121;
  // Played as an online challenge: its bonus joins the total, and a quit
  // game still counts with its score so far.
  bool challenge = false;
  bool tutorial = false;
};

enum class GameState { Playing, LastLetter, Time, Quit };

// What a submit, a time-out or a replayed turn did.
struct TurnOutcome {
  CheckResult check;       // marks and words; check.valid for a scored board
  std::vector<int> dealt;  // letterlocs dealt to the rack afterwards
  bool ended = false;      // the game is over after this turn
};

class Game {
 public:
  static constexpr int kFirstDeal = 5;
  static constexpr int kDealSize = 2;
  static constexpr int kRackLimit = 8;  // a letter request deals below this many rack tiles
  static constexpr int kSubmitSeconds = 10;
  static constexpr int kTutorialBonus = 10;

  // Deals the first five letters (fewer when the game has fewer).
  Game(GameSetup setup, const WordList& words);

  const GameSetup& setup() const { return setup_; }
  const std::string& letters() const { return setup_.letters; }
  int totalLetters() const { return static_cast<int>(setup_.letters.size()); }
  char letterOf(int letterloc) const {
    assert(letterloc >= 1 && letterloc <= totalLetters());
    return setup_.letters[static_cast<size_t>(letterloc - 1)];
  }
  int dealtCount() const { return dealt_; }
  // Letters not dealt yet: the letters-remaining counter.
  int undealt() const { return totalLetters() - dealt_; }

  // Tiles on the rack by letterloc, in the order they came to it.
  const std::vector<int>& rack() const { return rack_; }
  // Tiles on the board in the order they were last touched, at squares
  // counted from the origin of the placed tiles (possibly negative).
  const std::vector<PlacedTile>& placed() const { return placed_; }
  Board board() const { return {placed_, static_cast<int>(rack_.size())}; }
  bool onBoard(int letterloc) const;
  std::optional<Cell> cellOf(int letterloc) const;

  // Moves of a dealt tile. place puts it on a free square (from the rack or
  // from another square) and in front of the other placed tiles; false, and
  // nothing moves, when the square is taken or the tile is not dealt.
  bool place(int letterloc, Cell cell);
  void toRack(int letterloc);
  // Brings a tile to the front of its group, as touching it does.
  void touch(int letterloc);
  // Lays the whole board afresh: these tiles at these squares, in this order,
  // every other dealt tile on the rack. False, and nothing moves, when a tile
  // is not dealt, comes twice, shares a square, or the tiles lie too far
  // apart to hang together.
  bool arrange(const std::vector<TurnTile>& tiles);

  // The words the tile forms across and down where it lies (the drop preview).
  std::vector<ScoredWord> preview(int letterloc) const;

  // A submit with the placed tiles offset from the board's origin by
  // `offset` squares, remainingSeconds on the clock. A valid board is scored
  // and recorded; the game then ends when every letter is on the board and
  // time is left, else the next two letters (or the last one) are dealt.
  TurnOutcome submit(Cell offset, int remainingSeconds);
  // Records a letter request; deals two letters when the rack holds fewer
  // than kRackLimit tiles and two are still undealt. Gives what was dealt.
  std::vector<int> requestLetters();
  // The clock ran out: the board is checked once more, scored and recorded
  // when valid, and the game ends without dealing.
  TurnOutcome timeOut(Cell offset);
  void quit();

  GameState state() const { return state_; }
  bool over() const { return state_ != GameState::Playing; }
  const GameScore& score() const { return score_; }
  int wordScoreTotal() const { return score_.wordScoreTotal; }
  int validSubmits() const { return submits_; }
  // The time bonus: set when the game ends by its last letter, else 0.
  int bonus() const { return bonus_; }
  // The total handed on: the word score, with the bonus for a challenge.
  int finalTotal() const;
  // A quit solo game leaves no result anywhere.
  bool leavesResult() const { return !(state_ == GameState::Quit && !setup_.challenge); }
  // The largest bonus this game could have earned under its mode, from the
  // turns played: the whole clock and every submit's seconds when it ended
  // with every letter on the board, else 0.
  int largestBonus() const;

  const std::vector<Turn>& turns() const { return turns_; }
  std::string turnRecord() const { return turnRecordText(turns_); }

  // Plays one recorded turn; false, and the game unchanged, when it is not a
  // legal turn here. The record keeps no clock: a submit that places the last
  // letter ends the game, unless the record goes on (`moreTurns`), which it
  // does only when the clock had already run out and its tick came after.
  bool play(const Turn& turn, TurnOutcome* outcome = nullptr, bool moreTurns = false);
  // The game a turn record describes on these letters, when it is legal.
  static std::optional<Game> replay(GameSetup setup, const WordList& words, std::string_view record);

 private:
  std::vector<int> deal(int count);
  TurnOutcome check(Cell offset);
  void endByLastLetter(int remainingSeconds);
  int bonusRule(int remainingSeconds) const;

  GameSetup setup_;
  const WordList* words_;
  int dealt_ = 0;
  std::vector<int> rack_;
  std::vector<PlacedTile> placed_;
  GameScore score_;
  std::vector<Turn> turns_;
  GameState state_ = GameState::Playing;
  int submits_ = 0;
  int bonus_ = 0;
};

}  // namespace qm
