// The program's one random generator. Every draw of the game (start words,
// the letter bag, shuffles) goes through programRandom(), so that reseeding it
// from the clock makes a game's letters follow from the second it started in.
#pragma once
#include <cstdint>
#include <random>

namespace qm {

class Random {
 public:
  explicit Random(uint64_t seed = 1) : engine_(seed) {}
  void seed(uint64_t s) { engine_.seed(s); }
  // Uniform whole number in the closed range [lo, hi].
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }

 private:
  std::mt19937_64 engine_;
};

Random& programRandom();

}  // namespace qm
