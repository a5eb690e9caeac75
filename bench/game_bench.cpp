// Word list loading against a plain read-and-split of the same files, lookup,
// and a full board check.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/dictionary.h"
#include "game/scoring.h"

namespace {

const std::string kWords = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
const std::string kStarts = QM_SOURCE_RESOURCE_DIR "/StartLetters.txt";

// The least a loader can do: read the file whole and cut it at line feeds.
size_t readAndSplit(const std::string& path, std::string& text, std::vector<std::string_view>& lines) {
  // Binary mode keeps the length from ftell equal to the bytes that fread delivers.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  text.resize(static_cast<size_t>(std::ftell(f)));
  std::rewind(f);
  // Cut to the count fread returned, so that a short read leaves no zero bytes at the end to be
  // split as text.
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  lines.clear();
  // The views in lines point into text, so text must outlive them and stay unchanged while they
  // are used.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    // A last line without a line feed ends at the end of the text: "a\nb" gives two lines, "a\n"
    // gives one, and "a\n\nb" gives three with an empty one in the middle.
    const char* stop = nl ? nl : end;
    lines.emplace_back(p, stop - p);
    p = nl ? nl + 1 : end;
  }
  return lines.size();
}

void BM_ReadAndSplit(benchmark::State& state) {
  std::string a, b;
  std::vector<std::string_view> la, lb;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readAndSplit(kWords, a, la) + readAndSplit(kStarts, b, lb));
  }
}
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);

void BM_LoadDictionary(benchmark::State& state) {
  for (auto _ : state) {
    // Made anew in each pass, so building and freeing the list are part of the measured time.
    qm::WordList words;
    if (!words.read(kWords) || !qm::loadStartLetters(kStarts)) state.SkipWithError("word list missing");
    benchmark::DoNotOptimize(words.size());
  }
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

void BM_Lookup(benchmark::State& state) {
  qm::WordList list;
  list.read(kWords);
  std::vector<std::string> probes;
  const auto& words = list.words();
  // The step spreads at most 997 sampled words over the whole list: 10,000 words give a step of 11
  // and 910 samples, so 1,820 probes. The added 1 keeps the step from being zero for a list
  // shorter than 997.
  for (size_t i = 0; i < words.size(); i += words.size() / 997 + 1) {
    std::string w(words[i]);
    probes.push_back(w);
    w.back() = w.back() == 'q' ? 'x' : 'q';  // mostly a miss
    probes.push_back(w);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.contains(probes[i]));
    if (++i == probes.size()) i = 0;
  }
}
BENCHMARK(BM_Lookup);

// 15 tiles: WORDS across, WAXES and STONE down from its ends, EAT across from the last E.
qm::Board fifteenTiles() {
  qm::Board b;
  // A square that already holds a tile keeps it, so crossing words share one: WORDS lays 5 tiles,
  // WAXES and STONE add 4 each, EAT adds 2, which makes 15 with ids 1 to 15 in the order laid.
  auto lay = [&](const char* word, int col, int row, bool across) {
    for (int k = 0; word[k]; ++k) {
      qm::Cell c{col + (across ? k : 0), row + (across ? 0 : k)};
      bool taken = false;
      for (auto& t : b.tiles) taken |= t.cell == c;
      if (!taken) b.tiles.push_back({c, word[k], static_cast<int>(b.tiles.size()) + 1});
    }
  };
  lay("WORDS", 0, 0, true);
  lay("WAXES", 0, 0, false);
  lay("STONE", 4, 0, false);
  lay("EAT", 4, 4, true);
  return b;
}

void BM_CheckBoard15(benchmark::State& state) {
  qm::WordList words;
  words.read(kWords);
  qm::Board board = fifteenTiles();
  if (board.tiles.size() != 15) state.SkipWithError("board is not 15 tiles");
  {
    // One check before the timed loop, so that a board that fails is reported as an error and not
    // timed as a quick refusal.
    qm::GameScore s;
    if (!qm::checkBoard(board, s, words).valid) state.SkipWithError("board does not check");
  }
  for (auto _ : state) {
    qm::GameScore score;
    benchmark::DoNotOptimize(qm::checkBoard(board, score, words));
  }
}
BENCHMARK(BM_CheckBoard15)->Unit(benchmark::kMicrosecond);

// Keeps the per-iteration times so that the load ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Failed runs and aggregates such as means are passed over. The key is the function name, so
    // with repetitions the last one stays.
    for (const auto& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.iterations > 0)
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto load = reporter.times.find("BM_LoadDictionary");
  auto plain = reporter.times.find("BM_ReadAndSplit");
  // A filter on the command line can leave out either benchmark, and then no ratio is printed.
  // Both are registered in milliseconds, so the adjusted times divide directly.
  if (load != reporter.times.end() && plain != reporter.times.end() && plain->second > 0)
    std::printf("load / read+split ratio: %.2f (goal <= 1.5)\n", load->second / plain->second);
  benchmark::Shutdown();
  return 0;
}
