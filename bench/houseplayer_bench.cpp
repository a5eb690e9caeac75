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

// The Best Layout of a results screen: the search over the word list is
// built by the first results screen of a process, then each game is one
// house game at the whole budget. Goal: under 250 ms for a game.
void BM_BestLayoutFirstBuild(benchmark::State& state) {
  for (auto _ : state) {
    qm::LayoutSearch search(words().words(), qm::phoneBoardSize());
    benchmark::DoNotOptimize(&search);
  }
}
BENCHMARK(BM_BestLayoutFirstBuild)->Unit(benchmark::kMillisecond);

// Players of a few levels, simulated by the layout search with less of its
// budget and a slower pace, against the house at fixed aims and aimed as the
// server aims it at each of them (a little above the level's mean total).
// The table: the house's mean total at each strength and how often it beats
// each level, then each level's own mean total.
struct Level {
  const char* name;
  int expansions;
  int turnSeconds;
};
const Level kLevels[] = {{"newcomer", 1, 60}, {"casual", 2, 45}, {"regular", 8, 30}, {"strong", 60, 20}};
const int kAims[] = {60, 120, 180, 250, 350, 0};
constexpr int kTableGames = 200;

void BM_HouseLevelTable(benchmark::State& state) {
  const auto& letters = games();
  qm::LayoutSearch house(words().words(), qm::phoneBoardSize());
  for (auto _ : state) {
    std::vector<std::vector<int>> levelTotals;
    std::vector<double> levelMeans;
    for (const Level& level : kLevels) {
      qm::LayoutSearch search(words().words(), qm::phoneBoardSize(), level.expansions);
      std::vector<int> totals;
      double sum = 0;
      for (int g = 0; g < kTableGames; ++g) {
        totals.push_back(qm::playHouseGame(search, words(), letters[g], qm::Mode::Friend, kTwoMinutes,
                                           {level.turnSeconds, 0})
                             .total);
        sum += totals.back();
      }
      levelTotals.push_back(totals);
      levelMeans.push_back(sum / kTableGames);
    }
    auto row = [&](const std::string& name, int aim) {
      std::vector<int> wins(std::size(kLevels), 0);
      double sum = 0;
      for (int g = 0; g < kTableGames; ++g) {
        const int total = qm::playHouseGame(house, words(), letters[g], qm::Mode::Friend, kTwoMinutes,
                                            {qm::kHouseTurnSeconds, aim})
                              .total;
        sum += total;
        for (size_t l = 0; l < std::size(kLevels); ++l) wins[l] += total > levelTotals[l][g];
      }
      std::printf("| %-18s | %10.1f |", name.c_str(), sum / kTableGames);
      for (int w : wins) std::printf(" %9.0f%% |", 100.0 * w / kTableGames);
      std::printf("\n");
    };
    std::printf("\n| %-18s | %10s |", "house aims at", "house mean");
    for (const Level& level : kLevels) std::printf(" beats %-4.4s |", level.name);
    std::printf("\n");
    for (int aim : kAims) row(aim ? std::to_string(aim) : "everything (pro)", aim);
    for (size_t l = 0; l < std::size(kLevels); ++l)
      row(std::string(kLevels[l].name) + " " + std::to_string(qm::houseAim(levelMeans[l])),
          qm::houseAim(levelMeans[l]));
    std::printf("| %-18s | %10s |", "level's own mean", "");
    for (double m : levelMeans) std::printf(" %10.1f |", m);
    std::printf("\n\n");
  }
}
BENCHMARK(BM_HouseLevelTable)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OneAnagram(benchmark::State& state) {
  games();
  OneAnagram former;
  playAll(state, [&](const std::string& l) { return former.play(l); });
}
BENCHMARK(BM_OneAnagram)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
