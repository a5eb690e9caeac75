#include "game/layoutsearch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "game/board.h"

namespace qm {

namespace {

using Counts = std::array<int, 26>;

// Longer than any run the board can show, so a word never leaves the grid.
constexpr int kGrid = 48;
constexpr int kCentre = kGrid / 2;
constexpr size_t kLongestWord = 15;
// Moves tried from each grid, best first.
constexpr size_t kBranching = 6;

uint32_t maskOf(std::string_view word) {
  uint32_t m = 0;
  for (char c : word) m |= 1u << (c - 'a');
  return m;
}

Counts countsOf(std::string_view lower) {
  Counts n{};
  for (char c : lower) ++n[c - 'a'];
  return n;
}

uint64_t splitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A key per letter per square, so that a grid's key follows its tiles
// whatever order they were laid in.
const std::vector<uint64_t>& squareKeys() {
  static const std::vector<uint64_t> keys = [] {
    std::vector<uint64_t> k(kGrid * kGrid * 26);
    uint64_t seed = 20261223;
    for (auto& v : k) v = splitMix(seed);
    return k;
  }();
  return keys;
}

struct Candidate {
  std::string_view word;
  int value = 0;  // its score, 0 once scored this game
  uint32_t mask = 0;
};

struct Move {
  int candidate = 0;
  int row = 0, col = 0;
  bool down = false;
  int gain = 0;
  int newTiles = 0;
};

struct Square {
  int row = 0, col = 0;
};

// One search: the words the held letters make, and a grid grown word by word.
class Stage {
 public:
  Stage(const std::vector<LayoutSearch::Entry>& entries, std::string_view letters, const GameScore& score,
        BoardSize board)
      : board_(board) {
    std::string lower;
    for (char c : letters) lower += static_cast<char>(c - 'A' + 'a');
    held_ = countsOf(lower);
    uint32_t heldMask = maskOf(lower);
    std::unordered_set<std::string> used;
    for (const std::string& w : score.wordsUsed) {
      std::string l;
      for (char c : w) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      used.insert(l);
    }
    for (const auto& e : entries) {
      if ((e.mask & ~heldMask) != 0 || e.word.size() > lower.size()) continue;
      Counts n = countsOf(e.word);
      bool fits = true;
      for (int i = 0; i < 26 && fits; ++i) fits = n[i] <= held_[i];
      if (!fits) continue;
      int value = used.count(std::string(e.word)) ? 0 : e.score;
      candidates_.push_back({e.word, value, e.mask});
    }
    std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
      return a.value != b.value ? a.value > b.value : a.word.size() > b.word.size();
    });
    for (int k = 0; k < static_cast<int>(candidates_.size()); ++k) {
      value_[candidates_[k].word] = candidates_[k].value;
      const auto& w = candidates_[k].word;
      for (int i = 0; i < static_cast<int>(w.size()); ++i) byLetter_[w[i] - 'a'].push_back({k, i});
    }
    grid_.fill(0);
  }

  // Grows every seed in turn until the work runs out: first the previous
  // layout with the new letters, then each word across, most valuable first.
  void run(const std::vector<LaidTile>& previous, int expansions) {
    int left = expansions;
    auto spend = [&](int share) {
      budget_ = std::min(share, left);
      int before = budget_;
      grow();
      left -= before - budget_;
    };
    if (!previous.empty() && loadPrevious(previous)) spend(expansions / 4);
    clear();
    int perSeed = std::max(expansions / 10, 20);
    for (int k = 0; k < static_cast<int>(candidates_.size()) && left > 0; ++k) {
      const auto& w = candidates_[k].word;
      if (static_cast<int>(w.size()) > std::max(board_.columns, board_.rows)) continue;
      Move first{k, kCentre, kCentre - static_cast<int>(w.size()) / 2, false, 0, static_cast<int>(w.size())};
      apply(first);
      if (seen_.insert(key_).second) spend(perSeed);
      clear();
    }
  }

  bool found() const { return bestValue_ >= 0; }
  void capAt(int cap) { cap_ = cap; }

  // The best grid, turned a quarter when it is wider than the board, and
  // centred across the board below its top row, where the score shows.
  std::vector<LaidTile> bestLayout() const {
    int minR = kGrid, maxR = 0, minC = kGrid, maxC = 0;
    for (const auto& [sq, letter] : best_) {
      minR = std::min(minR, sq.row), maxR = std::max(maxR, sq.row);
      minC = std::min(minC, sq.col), maxC = std::max(maxC, sq.col);
    }
    bool turn = maxC - minC + 1 > board_.columns;
    int width = turn ? maxR - minR + 1 : maxC - minC + 1;
    int height = turn ? maxC - minC + 1 : maxR - minR + 1;
    int left = (board_.columns - width) / 2;
    int top = height < board_.rows ? 1 : 0;
    std::vector<LaidTile> out;
    for (const auto& [sq, letter] : best_) {
      int col = turn ? sq.row - minR : sq.col - minC;
      int row = turn ? sq.col - minC : sq.row - minR;
      out.push_back({{col + left, row + top}, static_cast<char>(letter - 'a' + 'A')});
    }
    return out;
  }

 private:
  char at(int r, int c) const { return grid_[r * kGrid + c]; }

  void put(int r, int c, char letter) {
    grid_[r * kGrid + c] = letter;
    key_ ^= squareKeys()[(r * kGrid + c) * 26 + (letter - 'a')];
    --rack_[letter - 'a'];
    tiles_.push_back({r, c});
    ++inRow_[r], ++inCol_[c];
  }

  void take() {
    Square sq = tiles_.back();
    tiles_.pop_back();
    char letter = at(sq.row, sq.col);
    key_ ^= squareKeys()[(sq.row * kGrid + sq.col) * 26 + (letter - 'a')];
    ++rack_[letter - 'a'];
    grid_[sq.row * kGrid + sq.col] = 0;
    --inRow_[sq.row], --inCol_[sq.col];
  }

  void clear() {
    while (!tiles_.empty()) take();
    rack_ = held_;
  }

  bool loadPrevious(const std::vector<LaidTile>& previous) {
    clear();
    for (const LaidTile& t : previous) {
      char l = static_cast<char>(t.letter - 'A' + 'a');
      if (rack_[l - 'a'] == 0) {
        clear();
        return false;
      }
      put(kCentre - 8 + t.cell.row, kCentre - 8 + t.cell.col, l);
    }
    return seen_.insert(key_).second;
  }

  bool fitsBoard() const {
    int minR = kGrid, maxR = 0, minC = kGrid, maxC = 0;
    for (const Square& sq : tiles_) {
      minR = std::min(minR, sq.row), maxR = std::max(maxR, sq.row);
      minC = std::min(minC, sq.col), maxC = std::max(maxC, sq.col);
    }
    int w = maxC - minC + 1, h = maxR - minR + 1;
    return (w <= board_.columns && h <= board_.rows) || (h <= board_.columns && w <= board_.rows);
  }

  // The run through (r, c) along (dr, dc) with `letter` standing at (r, c).
  std::string_view runThrough(int r, int c, int dr, int dc, char letter, char* buffer) const {
    int sr = r, sc = c;
    while (at(sr - dr, sc - dc)) sr -= dr, sc -= dc;
    size_t n = 0;
    for (int rr = sr, cc = sc; n <= kLongestWord; rr += dr, cc += dc) {
      char here = rr == r && cc == c ? letter : at(rr, cc);
      if (!here) break;
      buffer[n++] = here;
    }
    return {buffer, n};
  }

  // Candidate k laid with its letter i on the tile at (r, c); only the
  // first tile a word covers generates it, so each move comes once.
  bool tryMove(int k, int i, int r, int c, bool down, Move& m) const {
    const auto& w = candidates_[k].word;
    int len = static_cast<int>(w.size());
    int dr = down ? 1 : 0, dc = down ? 0 : 1;
    int r0 = r - i * dr, c0 = c - i * dc;
    if (r0 < 1 || c0 < 1 || r0 + len * dr >= kGrid - 1 || c0 + len * dc >= kGrid - 1) return false;
    if (at(r0 - dr, c0 - dc) || at(r0 + len * dr, c0 + len * dc)) return false;
    Counts need{};
    int gain = candidates_[k].value, added = 0;
    char buffer[kLongestWord + 2];
    for (int j = 0; j < len; ++j) {
      int rr = r0 + j * dr, cc = c0 + j * dc;
      char there = at(rr, cc);
      if (there) {
        if (there != w[j] || j < i) return false;
        continue;
      }
      int l = w[j] - 'a';
      if (++need[l] > rack_[l]) return false;
      ++added;
      std::string_view cross = runThrough(rr, cc, dc, dr, w[j], buffer);
      if (cross.size() > 1) {
        auto it = value_.find(cross);
        if (it == value_.end()) return false;
        gain += it->second;
      }
    }
    if (added == 0) return false;
    m = {k, r0, c0, down, gain, added};
    return true;
  }

  void apply(const Move& m) {
    const auto& w = candidates_[m.candidate].word;
    for (int j = 0; j < static_cast<int>(w.size()); ++j) {
      int r = m.row + (m.down ? j : 0), c = m.col + (m.down ? 0 : j);
      if (!at(r, c)) put(r, c, w[j]);
    }
  }

  void undo(int added) {
    for (int i = 0; i < added; ++i) take();
  }

  bool rackEmpty() const {
    for (int n : rack_)
      if (n) return false;
    return true;
  }

  // The grid's worth: each distinct word on it once, by its value.
  int value() const {
    std::unordered_set<std::string_view> words;
    int total = 0;
    char buffer[kLongestWord + 2];
    for (const Square& sq : tiles_)
      for (bool down : {false, true}) {
        int dr = down ? 1 : 0, dc = down ? 0 : 1;
        if (at(sq.row - dr, sq.col - dc)) continue;  // not the start of its run
        std::string_view run = runThrough(sq.row, sq.col, dr, dc, at(sq.row, sq.col), buffer);
        if (run.size() < 2) continue;
        auto it = value_.find(run);
        if (it != value_.end() && words.insert(it->first).second) total += it->second;
      }
    return total;
  }

  // Whether a full grid of this worth beats the best so far: the most
  // valuable, or with a cap the most valuable within it, else the least above it.
  bool better(int v) const {
    if (bestValue_ < 0) return true;
    if (cap_ <= 0) return v > bestValue_;
    if (v <= cap_) return bestValue_ > cap_ || v > bestValue_;
    return bestValue_ > cap_ && v < bestValue_;
  }

  void grow() {
    if (budget_ <= 0) return;
    if (rackEmpty()) {
      int v = value();
      if (better(v)) {
        bestValue_ = v;
        best_.clear();
        for (const Square& sq : tiles_) best_.push_back({sq, at(sq.row, sq.col)});
      }
      return;
    }
    --budget_;
    std::vector<Move> moves;
    Move m;
    // How many of each word's letters the rack lacks: a word that lacks
    // them all lays no tile, and one that lacks two or more must find them
    // on a line that holds more tiles than the one it crosses.
    uint32_t rackMask = 0;
    for (int l = 0; l < 26; ++l)
      if (rack_[l]) rackMask |= 1u << l;
    lacking_.assign(candidates_.size(), 0);
    for (size_t k = 0; k < candidates_.size(); ++k) {
      if (!(candidates_[k].mask & rackMask)) continue;
      Counts left = rack_;
      int lacks = 0;
      for (char ch : candidates_[k].word) lacks += --left[ch - 'a'] < 0;
      lacking_[k] = static_cast<uint8_t>(lacks + 1);
    }
    for (size_t t = 0; t < tiles_.size(); ++t) {
      Square sq = tiles_[t];
      for (auto [k, i] : byLetter_[at(sq.row, sq.col) - 'a']) {
        int lacks = lacking_[k] - 1;
        if (lacks < 0) continue;
        for (bool down : {false, true})
          if ((lacks < 2 || (down ? inCol_[sq.col] : inRow_[sq.row]) > 1) && tryMove(k, i, sq.row, sq.col, down, m))
            moves.push_back(m);
      }
    }
    // The most valuable first; of equal worth, the one that lays more tiles.
    auto better = [](const Move& a, const Move& b) {
      return a.gain != b.gain ? a.gain > b.gain : a.newTiles > b.newTiles;
    };
    size_t keep = std::min(moves.size(), kBranching);
    std::partial_sort(moves.begin(), moves.begin() + static_cast<long>(keep), moves.end(), better);
    for (size_t n = 0; n < keep && budget_ > 0; ++n) {
      apply(moves[n]);
      if (fitsBoard() && seen_.insert(key_).second) grow();
      undo(moves[n].newTiles);
    }
  }

  BoardSize board_;
  Counts held_{};
  Counts rack_{};
  std::vector<Candidate> candidates_;
  std::unordered_map<std::string_view, int> value_;
  std::array<std::vector<std::pair<int, int>>, 26> byLetter_;
  std::array<char, kGrid * kGrid> grid_{};
  std::vector<Square> tiles_;
  std::array<int, kGrid> inRow_{}, inCol_{};  // tiles in each row and column
  std::vector<uint8_t> lacking_;  // per candidate: 0 lays nothing, else letters lacking + 1
  uint64_t key_ = 0;
  std::unordered_set<uint64_t> seen_;
  int budget_ = 0;
  int bestValue_ = -1;
  int cap_ = 0;
  std::vector<std::pair<Square, char>> best_;
};

}  // namespace

BoardSize phoneBoardSize() {
  Geometry g = computeGeometry(720, 1280, 0, 1280.0 / 720.0);
  return {g.numColumns, g.numRows};
}

LayoutSearch::LayoutSearch(const std::vector<std::string_view>& words, BoardSize board, int expansions)
    : board_(board), expansions_(expansions) {
  for (std::string_view w : words) {
    if (w.size() < 2 || w.size() > kLongestWord) continue;
    if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
    std::string upper(w);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    entries_.push_back({w, maskOf(w), computeWordScore(upper)});
  }
}

std::vector<LaidTile> LayoutSearch::bestLayout(std::string_view letters, const GameScore& score,
                                               const std::vector<LaidTile>& previous, int cap) const {
  Stage stage(entries_, letters, score, board_);
  stage.capAt(cap);
  stage.run(previous, expansions_);
  if (!stage.found()) return {};
  return stage.bestLayout();
}

}  // namespace qm
