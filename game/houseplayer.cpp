#include "game/houseplayer.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The layout as the tiles of the board: a tile that stays on its square
// keeps its place in the letters and its order; the others are moved or laid
// from the rack, and so come last, as the last touched.
std::vector<TurnTile> tilesOf(const std::vector<LaidTile>& layout, const Game& game) {
  std::vector<TurnTile> tiles;
  std::vector<bool> taken(game.dealtCount() + 1, false);
  std::vector<bool> laid(layout.size(), false);
  for (const PlacedTile& old : game.placed())
    for (size_t i = 0; i < layout.size(); ++i)
      if (!laid[i] && layout[i].cell == old.cell && layout[i].letter == old.letter) {
        laid[i] = taken[old.letterloc] = true;
        tiles.push_back({old.letterloc, old.cell.col, old.cell.row});
        break;
      }
  for (size_t i = 0; i < layout.size(); ++i) {
    if (laid[i]) continue;
    for (int loc = 1; loc <= game.dealtCount(); ++loc)
      if (!taken[loc] && game.letterOf(loc) == layout[i].letter) {
        taken[loc] = true;
        tiles.push_back({loc, layout[i].cell.col, layout[i].cell.row});
        break;
      }
  }
  return tiles;
}

}  // namespace

double playerLevel(const std::vector<int>& recentTotals, double rating) {
  // 1500, where every player starts, suggests a newcomer's game; each rating
  // point above it two tenths of a point more.
  const double fromRating = std::max(20.0, 60.0 + 0.2 * (rating - 1500));
  const size_t n = std::min(recentTotals.size(), kLevelGames);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += recentTotals[i];
  return (sum + static_cast<double>(kLevelGames - n) * fromRating) / static_cast<double>(kLevelGames);
}

int houseAim(double level) { return std::max(1, static_cast<int>(std::lround(1.1 * level))); }

HouseGame playHouseGame(const LayoutSearch& search, const WordList& words, const std::string& letters,
                        Mode mode, int gameSeconds, HouseStyle style) {
  HouseGame house;
  Game game({letters, mode, gameSeconds, true, false}, words);
  int remaining = gameSeconds;
  std::vector<LaidTile> layout;
  while (!game.over()) {
    remaining -= style.turnSeconds;
    const int toAim = style.aim - game.wordScoreTotal();
    // At its aim the house lets the clock run out on the board it has.
    if (remaining <= 0 || (style.aim > 0 && toAim <= 0)) {
      game.timeOut({0, 0});
      break;
    }
    std::string held = letters.substr(0, static_cast<size_t>(game.dealtCount()));
    std::vector<LaidTile> next = search.bestLayout(held, game.score(), layout, style.aim > 0 ? toAim : 0);
    Game submitted = game;
    if (!next.empty() && submitted.arrange(tilesOf(next, submitted)) &&
        submitted.submit({0, 0}, remaining).check.valid) {
      // Every layout found may pass the aim (a J or a Z among the held
      // letters): the house then lays it only when that ends nearer the aim
      // than stopping here would.
      if (style.aim > 0 && submitted.wordScoreTotal() - style.aim >= toAim) {
        game.timeOut({0, 0});
        break;
      }
      game = std::move(submitted);
      layout = next;
      house.boards.push_back(layout);
      remaining += Game::kSubmitSeconds;
      continue;
    }
    // No layout of every held letter: more letters may make one.
    if (static_cast<int>(game.rack().size()) >= Game::kRackLimit || game.undealt() < Game::kDealSize) {
      game.timeOut({0, 0});
      break;
    }
    game.requestLetters();
  }
  house.record = game.turnRecord();
  house.wordScore = game.wordScoreTotal();
  house.bonus = game.bonus();
  house.total = game.finalTotal();
  house.allPlaced = game.state() == GameState::LastLetter;
  house.wordsUsed = game.score().wordsUsed;
  return house;
}

std::string drawBoard(const std::vector<LaidTile>& tiles, BoardSize board) {
  std::vector<std::string> rows(static_cast<size_t>(board.rows), std::string(static_cast<size_t>(board.columns), '.'));
  for (const LaidTile& t : tiles)
    if (t.cell.row >= 0 && t.cell.row < board.rows && t.cell.col >= 0 && t.cell.col < board.columns)
      rows[static_cast<size_t>(t.cell.row)][static_cast<size_t>(t.cell.col)] = t.letter;
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

}  // namespace qm
