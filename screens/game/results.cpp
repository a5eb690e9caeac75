/*
 * Turns a total into a randomly drawn word of praise and builds the text rows of scored words.
 */
#include "screens/game/results.h"

#include <array>

namespace qm {

// A total of 149 gives 7-9, 150 gives 4-6 and 300 gives 1-3.
std::pair<int, int> ratingRange(int totalScore) {
  if (totalScore < 150) return {7, 9};
  if (totalScore < 300) return {4, 6};
  return {1, 3};
}

const std::string& ratingText(int number) {
  static const std::array<std::string, 9> ratings = {
      "Outstanding!!", "Unbelievable", "Stupendous!!", "Excellent!",  "Very Good!",
      "Way to Go!",    "Getting Better", "Good Start", "Keep Working"};
  // A number outside 1-9 throws std::out_of_range.
  return ratings.at(static_cast<size_t>(number - 1));
}

std::string drawRating(int totalScore, Random& rng) {
  auto [lo, hi] = ratingRange(totalScore);
  return ratingText(rng.uniform(lo, hi));
}

std::string wordRowText(const std::string& word, int score) {
  // Each further digit costs two blanks: 7 gets 17, 42 gets 15, 120 gets 13.
  const size_t blanks = score < 10 ? 17 : score < 100 ? 15 : 13;
  return word + std::string(blanks, ' ') + std::to_string(score);
}

}  // namespace qm
