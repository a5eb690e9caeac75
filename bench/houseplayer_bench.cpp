// The house player over 1,000 seeded games drawn with the game's own letter
// bag, beside the house game it replaces (one anagram of all the letters held,
// laid in a row after each deal, for as long as the letters make one word):
// the share of games with every letter placed, the mean total and the time
// per game. Goals: at least 90% placed, a mean total at least five times the
// one-anagram game's, under 250 ms per game on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/dictionary.h"
#include "game/houseplayer.h"
#include "game/letterbag.h"

namespace {

constexpr int kGames = 1000;
constexpr int kTwoMinutes = 121;

const std::string kWords = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
const std::string kStarts = QM_SOURCE_RESOURCE_DIR "/StartLetters.txt";

std::string lettersOfGame(int seed) {
  qm::Random rng(static_cast<uint64_t>(seed));
  std::string start = qm::pickStartLetters(1, rng);
  qm::LetterBag bag(rng, start, false);
  return bag.getTheGame(15);
}

const qm::WordList& words() {
  static const qm::WordList list = [] {
    qm::WordList w;
    w.read(kWords);
    return w;
  }();
  return list;
}

const std::vector<std::string>& games() {
  static const std::vector<std::string> all = [] {
    qm::loadStartLetters(kStarts);
    std::vector<std::string> g;
    for (int seed = 1; seed <= kGames; ++seed) g.push_back(lettersOfGame(seed));
    return g;
  }();
  return all;
}

struct Played {
  int total = 0;
  int wordScore = 0;  // the total without the time bonus
  bool allPlaced = false;
};

// The former house game: after each deal, every held letter as one word.
class OneAnagram {
 public:
  OneAnagram() {
    for (std::string_view w : words().words()) {
      std::string key(w);
      std::sort(key.begin(), key.end());
      anagrams_.emplace(key, w);
    }
  }
  Played play(const std::string& letters) const {
    Played p;
    for (size_t held = 5; held <= letters.size(); held += 2) {
      std::string key = letters.substr(0, held);
      for (char& c : key) c = static_cast<char>(c - 'A' + 'a');
      std::sort(key.begin(), key.end());
      auto it = anagrams_.find(key);
      if (it == anagrams_.end()) break;
      std::string upper(it->second);
      for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
      p.total += qm::wordScore(upper);
      p.wordScore = p.total;
      p.allPlaced = held == letters.size();
    }
    return p;
  }

 private:
  std::unordered_map<std::string, std::string_view> anagrams_;
};

template <typename Play>
void playAll(benchmark::State& state, Play play) {
  const auto& letters = games();
  double placed = 0, total = 0, words = 0, seconds = 0, slowest = 0;
  for (auto _ : state) {
    placed = total = words = seconds = slowest = 0;
    for (const auto& l : letters) {
      auto start = std::chrono::steady_clock::now();
      Played p = play(l);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      seconds += took;
      slowest = std::max(slowest, took);
      placed += p.allPlaced;
      total += p.total;
      words += p.wordScore;
    }
  }
  state.counters["placed_pct"] = 100 * placed / kGames;
  state.counters["mean_total"] = total / kGames;
  state.counters["mean_word_score"] = words / kGames;
  state.counters["ms_per_game"] = 1000 * seconds / kGames;
  state.counters["slowest_game_ms"] = 1000 * slowest;
}

void BM_LayoutSearch(benchmark::State& state) {
  games();
  qm::LayoutSearch search(words().words(), qm::phoneBoardSize());
  playAll(state, [&](const std::string& l) {
    qm::HouseGame g = qm::playHouseGame(search, words(), l, qm::Mode::Friend, kTwoMinutes);
    return Played{g.total, g.wordScore, g.allPlaced};
  });
}
BENCHMARK(BM_LayoutSearch)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OneAnagram(benchmark::State& state) {
  games();
  OneAnagram former;
  playAll(state, [&](const std::string& l) { return former.play(l); });
}
BENCHMARK(BM_OneAnagram)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
