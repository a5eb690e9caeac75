// The word server's searches in process: the letter tree alone, and a whole
// "213" request (taken apart, searched, reply written) when its letters are
// new and when they were asked before.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "server/handlers/service.h"

namespace {

std::string resource(const char* name) {
  std::filesystem::path built = std::filesystem::path(QM_BUILD_RESOURCE_DIR) / name;
  return std::filesystem::exists(built) ? built.string()
                                        : (std::filesystem::path(QM_SOURCE_RESOURCE_DIR) / name).string();
}

qm::server::Service& service() {
  static auto dir = std::filesystem::temp_directory_path() / ("qm-bench-words-" + std::to_string(getpid()));
  static qm::server::Service s([] {
    qm::server::Config c;
    c.dataDir = dir.string();
    c.logLevel = qm::server::Level::Off;
    c.wordFile = resource("enable2k.txt");
    c.startFile = resource("StartLetters.txt");
    return c;
  }());
  return s;
}

// Fifteen letters as a game deals them: plenty of vowels.
std::vector<std::string> gameLetters(size_t count) {
  std::mt19937 rng(7);
  const std::string bag = "AAAAAAAAABBCCDDDDEEEEEEEEEEEEFFGGGHHIIIIIIIIIJKLLLLMMNNNNNNOOOOOOOOPPQRRRRRRSSSSTTTTTTUUUUVVWWXYYZ";
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    std::string letters;
    for (int k = 0; k < 15; ++k) letters += bag[rng() % bag.size()];
    out.push_back(letters);
  }
  return out;
}

void BM_LetterTree15(benchmark::State& state) {
  const auto& index = service().words();
  for (auto _ : state) benchmark::DoNotOptimize(index.madeFrom("QUIZERSTAEONLID", 15));
}
BENCHMARK(BM_LetterTree15);

void BM_LetterTreeGames(benchmark::State& state) {
  const auto& index = service().words();
  auto sets = gameLetters(256);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(index.madeFrom(sets[i++ % sets.size()], 15));
}
BENCHMARK(BM_LetterTreeGames);

// More sets than the reply cache keeps, so that every request searches.
void BM_Request213New(benchmark::State& state) {
  static const auto sets = gameLetters(20000);
  static size_t i = 0;  // on from where the last repetition stopped
  for (auto _ : state)
    benchmark::DoNotOptimize(
        service().handle(qm::Channel::word, "213\x1d" + sets[i++ % sets.size()] + "\x1d" "15", true));
}
BENCHMARK(BM_Request213New);

void BM_Request213Asked(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(service().handle(qm::Channel::word, "213\x1dQUIZERSTAEONLID\x1d" "15", true));
}
BENCHMARK(BM_Request213Asked);

}  // namespace

BENCHMARK_MAIN();
