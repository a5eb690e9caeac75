// Plays one letters string several ways with simple computer players and
// writes the games as the sample games file. Every board is checked under the
// rules, and every game is read back and replayed before it is written.
//
//   gen_samples [words-file start-words-file out-file]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/dictionary.h"
#include "game/game.h"
#include "game/letterbag.h"
#include "game/scoring.h"
#include "game/turnrecord.h"

namespace {

using namespace qm;

constexpr int kLetters = 15;
// The board must fit the narrowest screen: 9 columns, 12 rows.
constexpr int kColumns = 9;
constexpr int kRows = 12;

enum class Pick { Highest, Lowest, Middle };

struct Player {
  const char* caption;
  Pick pick;
  Cell firstWordAt;        // where the first word starts, in `played`
  bool asksAfterFirstTurn;  // asks for two more letters after the first submit
};

// A game in play and how far its player has dragged the board.
struct Play {
  qm::Game game;
  int offsetX = 0, offsetY = 0;
};

bool fits(const Board& b) {
  auto [minC, maxC] = std::minmax_element(b.tiles.begin(), b.tiles.end(),
                                          [](auto& a, auto& c) { return a.cell.col < c.cell.col; });
  auto [minR, maxR] = std::minmax_element(b.tiles.begin(), b.tiles.end(),
                                          [](auto& a, auto& c) { return a.cell.row < c.cell.row; });
  return maxC->cell.col - minC->cell.col < kColumns && maxR->cell.row - minR->cell.row < kRows;
}

std::vector<Cell> freeNeighbours(const Board& b) {
  std::set<std::pair<int, int>> taken, free;
  for (const auto& t : b.tiles) taken.insert({t.cell.col, t.cell.row});
  for (const auto& t : b.tiles)
    for (auto [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      std::pair<int, int> c{t.cell.col + dc, t.cell.row + dr};
      if (!taken.count(c)) free.insert(c);
    }
  std::vector<Cell> cells;
  for (auto [c, r] : free) cells.push_back({c, r});
  return cells;
}

// Lays one or two letters (by place) next to the tiles, keeping the board
// valid; picks the highest, lowest or middle scoring of the valid boards.
std::optional<Board> extend(const Play& g, const std::vector<int>& places, Pick pick,
                            const WordList& words) {
  std::vector<std::pair<int, Board>> options;
  const Board laid = g.game.board();
  auto consider = [&](Board b) {
    if (!fits(b)) return;
    b.rackCount = 0;
    GameScore trial = g.game.score();
    CheckResult r = checkBoard(b, trial, words);
    if (r.valid) options.push_back({r.submitTotal, b});
  };
  auto lay = [&](Board b, int place, Cell c) {
    b.tiles.push_back({c, g.game.letterOf(place), place});
    return b;
  };
  std::vector<int> order = places;
  std::sort(order.begin(), order.end());
  do {
    for (Cell first : freeNeighbours(laid)) {
      Board one = lay(laid, order[0], first);
      if (order.size() == 1) {
        consider(one);
        continue;
      }
      for (Cell second : freeNeighbours(one)) consider(lay(one, order[1], second));
    }
  } while (std::next_permutation(order.begin(), order.end()));
  if (options.empty()) return std::nullopt;
  // Stable, so that equal scores keep the order in which they were found.
  std::stable_sort(options.begin(), options.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t chosen = pick == Pick::Lowest ? 0 : pick == Pick::Highest ? options.size() - 1 : options.size() / 2;
  return options[chosen].second;
}

// The first five letters laid across as a word from `at`, if they make one.
std::optional<Board> firstWord(const std::string& letters, Cell at, const WordList& words) {
  std::vector<int> places{1, 2, 3, 4, 5};
  do {
    std::string w;
    for (int p : places) w += letters[p - 1];
    if (!words.contains(w)) continue;
    Board b;
    for (int k = 0; k < 5; ++k)
      b.tiles.push_back({{at.col + k, at.row}, letters[places[k] - 1], places[k]});
    return b;
  } while (std::next_permutation(places.begin(), places.end()));
  return std::nullopt;
}

void submit(Play& g, const Board& b) {
  auto cols = std::minmax_element(b.tiles.begin(), b.tiles.end(),
                                  [](auto& a, auto& c) { return a.cell.col < c.cell.col; });
  auto rows = std::minmax_element(b.tiles.begin(), b.tiles.end(),
                                  [](auto& a, auto& c) { return a.cell.row < c.cell.row; });
  // The player drags the board only as far as needed to keep every tile in view.
  g.offsetX = std::clamp(g.offsetX, -cols.first->cell.col, kColumns - 1 - cols.second->cell.col);
  g.offsetY = std::clamp(g.offsetY, -rows.first->cell.row, kRows - 1 - rows.second->cell.row);
  std::vector<TurnTile> tiles;
  for (const PlacedTile& t : b.tiles) tiles.push_back({t.letterloc, t.cell.col, t.cell.row});
  g.game.arrange(tiles);
  g.game.submit({g.offsetX, g.offsetY}, 1);
}

// Plays the whole game; false when the player gets stuck before the last letter.
bool play(const Player& p, Play& g, const WordList& words) {
  auto first = firstWord(g.game.letters(), p.firstWordAt, words);
  if (!first) return false;
  submit(g, *first);
  if (p.asksAfterFirstTurn) g.game.requestLetters();
  while (!g.game.over()) {
    Board b = g.game.board();
    int placed = static_cast<int>(b.tiles.size());
    for (int next = placed + 1; next <= g.game.dealtCount(); next += 2) {
      std::vector<int> places{next};
      if (next < g.game.dealtCount()) places.push_back(next + 1);
      auto extended = extend(g, places, p.pick, words);
      if (!extended) return false;
      b = *extended;
      std::vector<TurnTile> tiles;
      for (const PlacedTile& t : b.tiles) tiles.push_back({t.letterloc, t.cell.col, t.cell.row});
      g.game.arrange(tiles);
    }
    submit(g, b);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string words = argc > 3 ? argv[1] : QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
  std::string starts = argc > 3 ? argv[2] : QM_SOURCE_RESOURCE_DIR "/StartLetters.txt";
  std::string out = argc > 3 ? argv[3] : QM_SOURCE_RESOURCE_DIR "/sampleGames.txt";
  WordList list;
  if (!list.read(words) || !loadStartLetters(starts)) return 1;

  const Player players[] = {
      {"Best word every turn", Pick::Highest, {2, 5}, false},
      {"Small steps", Pick::Lowest, {2, 5}, false},
      {"Two more letters early", Pick::Middle, {0, 0}, true},
  };
  for (uint64_t seed = 1; seed < 2000; ++seed) {
    Random rng(seed);
    std::string start = pickStartLetters(1, rng);
    LetterBag bag(rng, start, false);
    std::string letters = bag.getTheGame(kLetters);

    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    std::set<int> totals;
    for (const Player& p : players) {
      Play g{qm::Game({letters}, list)};
      if (!play(p, g, list)) break;
      std::string text = g.game.turnRecord();
      auto back = qm::Game::replay({letters}, list, text);
      int total = back ? back->wordScoreTotal() : -1;
      if (!back || total != g.game.wordScoreTotal()) {
        std::fprintf(stderr, "a recorded game did not replay: %s %s\n", letters.c_str(), text.c_str());
        return 1;
      }
      totals.insert(total);
      records.push_back({{"score", total}, {"gameDate", p.caption}, {"theGame", letters},
                         {"theAnimation", text}});
    }
    if (records.size() != std::size(players) || totals.size() != records.size()) continue;
    std::ofstream file(out);
    file << records.dump(1) << "\n";
    if (!file) return 1;
    std::printf("%s: %s, scores", out.c_str(), letters.c_str());
    for (const auto& r : records) std::printf(" %d", r["score"].get<int>());
    std::printf("\n");
    return 0;
  }
  std::fprintf(stderr, "no letters string could be played every way\n");
  return 1;
}
