/*
 * Keeps one game's state and moves it forward turn by turn. A tile is known by its letterloc, its
 * 1-based position in the letters, and each dealt tile is either in rack_ or in placed_, never
 * both. Moves shift tiles between the two; submit checks and scores the board, records the turn,
 * then deals or ends the game. Once the game is over, submits, requests and time-outs do nothing.
 * Recorded turns run through the same methods on a copy, so a replay obeys the same rules as live
 * play.
 */
#include "game/game.h"

#include <algorithm>

namespace qm {

namespace {

constexpr std::pair<Mode, const char*> kGameTypes[] = {
    {Mode::TwoMinutes, "2Min"}, {Mode::ThreeMinutes, "3Min"}, {Mode::Practice, "practice"},
    {Mode::Replay, "replay"},   {Mode::Daily, "DC"},          {Mode::CustomDaily, "PDC"},
    {Mode::Friend, "FC"},       {Mode::Random, "RC"},         {Mode::Pro, "PC"}};

// The three-minute length, which earns no time bonus.
constexpr int kLongGameSeconds = 181;

}  // namespace

std::optional<Mode> modeOf(std::string_view gameType) {
  for (auto [mode, text] : kGameTypes)
    if (gameType == text) return mode;
  return std::nullopt;
}

const char* gameTypeOf(Mode mode) {
  for (auto [m, text] : kGameTypes)
    if (m == mode) return text;
  return "";
}

bool tutorialOn(bool virginPlayer, Mode mode) {
  return virginPlayer && (mode == Mode::TwoMinutes || mode == Mode::ThreeMinutes || mode == Mode::Practice);
}

// The word list is kept by pointer, so it must outlive the game and its copies; play relies on
// copying and assigning whole games.
Game::Game(GameSetup setup, const WordList& words) : setup_(std::move(setup)), words_(&words) {
  deal(kFirstDeal);
}

std::vector<int> Game::deal(int count) {
  std::vector<int> dealt;
  // Stops at the last letter: with 6 letters the first deal gives 1 to 5, and the next deal of two
  // gives only 6.
  for (int i = 0; i < count && dealt_ < totalLetters(); ++i) {
    rack_.push_back(++dealt_);
    dealt.push_back(dealt_);
  }
  return dealt;
}

bool Game::onBoard(int letterloc) const { return cellOf(letterloc).has_value(); }

std::optional<Cell> Game::cellOf(int letterloc) const {
  for (const PlacedTile& t : placed_)
    if (t.letterloc == letterloc) return t.cell;
  return std::nullopt;
}

bool Game::place(int letterloc, Cell cell) {
  if (letterloc < 1 || letterloc > dealt_) return false;
  // The tile itself is let through, so dropping it on its own square succeeds and just brings it
  // to the front.
  for (const PlacedTile& t : placed_)
    if (t.cell == cell && t.letterloc != letterloc) return false;
  std::erase(rack_, letterloc);
  std::erase_if(placed_, [&](const PlacedTile& t) { return t.letterloc == letterloc; });
  placed_.push_back({cell, letterOf(letterloc), letterloc});
  return true;
}

void Game::toRack(int letterloc) {
  auto on = std::find_if(placed_.begin(), placed_.end(),
                         [&](const PlacedTile& t) { return t.letterloc == letterloc; });
  // A tile already on the rack must not be added a second time.
  if (on == placed_.end()) return;
  placed_.erase(on);
  rack_.push_back(letterloc);
}

void Game::touch(int letterloc) {
  auto on = std::find_if(placed_.begin(), placed_.end(),
                         [&](const PlacedTile& t) { return t.letterloc == letterloc; });
  // Moves the tile to the end and keeps the order of the others: a, b, c becomes b, c, a when a is
  // touched.
  if (on != placed_.end()) std::rotate(on, on + 1, placed_.end());
}

// Works on local lists and swaps them in at the end, so every refusal leaves the game as it was.
bool Game::arrange(const std::vector<TurnTile>& tiles) {
  std::vector<PlacedTile> laid;
  laid.reserve(tiles.size());
  std::vector<bool> seen(dealt_ + 1, false);
  for (const TurnTile& t : tiles) {
    if (t.letterloc < 1 || t.letterloc > dealt_ || seen[t.letterloc]) return false;
    seen[t.letterloc] = true;
    const Cell cell{t.col, t.row};
    for (const PlacedTile& other : laid)
      if (other.cell == cell) return false;
    laid.push_back({cell, letterOf(t.letterloc), t.letterloc});
  }
  // Tiles spread over more rows or columns than there are tiles cannot hang
  // together; a recorded turn that claims so would only size the check's grid.
  if (!laid.empty()) {
    auto byCol = [](const PlacedTile& a, const PlacedTile& b) { return a.cell.col < b.cell.col; };
    auto byRow = [](const PlacedTile& a, const PlacedTile& b) { return a.cell.row < b.cell.row; };
    auto [left, right] = std::minmax_element(laid.begin(), laid.end(), byCol);
    auto [top, bottom] = std::minmax_element(laid.begin(), laid.end(), byRow);
    const long long n = static_cast<long long>(laid.size());
    // Three tiles in columns 4, 5 and 6 span 2 and pass; in 4, 5 and 7 they span 3 and are
    // refused. The wider type keeps recorded squares that lie far apart from overflowing the
    // subtraction.
    if (static_cast<long long>(right->cell.col) - left->cell.col >= n ||
        static_cast<long long>(bottom->cell.row) - top->cell.row >= n)
      return false;
  }
  // Tiles that stay on the rack keep their order, and those lifted off the board follow them.
  std::vector<int> rack;
  for (int loc : rack_)
    if (!seen[loc]) rack.push_back(loc);
  for (const PlacedTile& t : placed_)
    if (!seen[t.letterloc]) rack.push_back(t.letterloc);
  placed_ = std::move(laid);
  rack_ = std::move(rack);
  return true;
}

std::vector<ScoredWord> Game::preview(int letterloc) const {
  auto cell = cellOf(letterloc);
  if (!cell) return {};
  return currentWords(board(), *cell, score_, *words_);
}

TurnOutcome Game::check(Cell offset) {
  TurnOutcome out;
  const Board laid = board();
  out.check = checkBoard(laid, score_, *words_);
  if (!out.check.valid) return out;
  ++submits_;
  // Written after checkBoard, so the turn carries the total with this board's words in it, the
  // figure play compares against.
  turns_.push_back(submitTurn(offset.col, offset.row, score_.wordScoreTotal, laid));
  return out;
}

TurnOutcome Game::submit(Cell offset, int remainingSeconds) {
  if (over()) return {};
  TurnOutcome out = check(offset);
  if (!out.check.valid) return out;
  // Every letter on the board means none is left to deal. At 0 seconds the else branch therefore
  // deals nothing and the game stays open for timeOut to end it.
  if (static_cast<int>(placed_.size()) >= totalLetters() && remainingSeconds > 0) {
    endByLastLetter(remainingSeconds);
    out.ended = true;
  } else {
    out.dealt = deal(kDealSize);
  }
  return out;
}

std::vector<int> Game::requestLetters() {
  if (over()) return {};
  // Recorded even when nothing is dealt, so a replay meets the same request and takes the same
  // branch.
  turns_.push_back(letterRequestTurn());
  // A rack of 7 with two undealt gets both, a rack of 8 gets none. A single remaining letter comes
  // only through a submit.
  if (static_cast<int>(rack_.size()) < kRackLimit && undealt() >= kDealSize) return deal(kDealSize);
  return {};
}

// The game ends whether or not the board is valid, and bonus_ stays 0.
TurnOutcome Game::timeOut(Cell offset) {
  if (over()) return {};
  TurnOutcome out = check(offset);
  state_ = GameState::Time;
  out.ended = true;
  return out;
}

void Game::quit() {
  if (!over()) state_ = GameState::Quit;
}

// The seconds left, except: a tutorial earns a fixed bonus, three-minute
// games and practice earn none. The rules apply in this order.
int Game::bonusRule(int remainingSeconds) const {
  // With 40 seconds left a tutorial earns 10, but a tutorial in practice earns 0, because a later
  // rule overrides an earlier one.
  int bonus = remainingSeconds;
  if (setup_.tutorial) bonus = kTutorialBonus;
  if (setup_.gameSeconds == kLongGameSeconds) bonus = 0;
  if (setup_.mode == Mode::Practice) bonus = 0;
  return std::max(bonus, 0);
}

void Game::endByLastLetter(int remainingSeconds) {
  state_ = GameState::LastLetter;
  bonus_ = bonusRule(remainingSeconds);
}

int Game::finalTotal() const {
  // The floor comes before the bonus: a word score of -5 with a challenge bonus of 12 hands on 12,
  // not 7.
  int total = std::max(score_.wordScoreTotal, 0);
  return setup_.challenge ? total + bonus_ : total;
}

int Game::largestBonus() const {
  if (state_ != GameState::LastLetter) return 0;
  // The clock gains its seconds after each valid submit but the last.
  return bonusRule(setup_.gameSeconds + kSubmitSeconds * std::max(submits_ - 1, 0));
}

bool Game::play(const Turn& turn, TurnOutcome* outcome, bool moreTurns) {
  if (over()) return false;
  if (turn.letterRequest) {
    std::vector<int> dealt = requestLetters();
    if (outcome) *outcome = {{}, std::move(dealt), false};
    return true;
  }
  // Played on a copy, because submit changes score, record and deal before the total can be
  // compared; a mismatch just drops the copy.
  Game trial = *this;
  if (!trial.arrange(turn.tiles)) return false;
  // Only whether time is left matters here: 1 lets the last letter end the game, 0 keeps it open
  // for the turns that follow. The bonus is then worked out from that 1 second, so it is not the
  // one earned in the recorded game.
  TurnOutcome out = trial.submit({turn.offsetX, turn.offsetY}, moreTurns ? 0 : 1);
  if (!out.check.valid || trial.wordScoreTotal() != turn.total) return false;
  *this = std::move(trial);
  if (outcome) *outcome = std::move(out);
  return true;
}

// One unreadable or illegal turn voids the whole record. A record that stops before the last
// letter is placed gives back a game still in Playing, since no time-out or quit is replayed.
std::optional<Game> Game::replay(GameSetup setup, const WordList& words, std::string_view record) {
  std::vector<Turn> turns;
  if (!parseTurnRecord(record, turns)) return std::nullopt;
  Game game(std::move(setup), words);
  for (size_t i = 0; i < turns.size(); ++i)
    if (!game.play(turns[i], nullptr, i + 1 < turns.size())) return std::nullopt;
  return game;
}

}  // namespace qm
