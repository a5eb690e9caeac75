// The texts of the solo results: the word of praise for a total and the row
// of a scored word.
#pragma once
#include <string>
#include <utility>

#include "base/random.h"

namespace qm {

// The praise of a total is drawn from a band of three, numbered 1-9 from the
// best ("Outstanding!!") down.
std::pair<int, int> ratingRange(int totalScore);
const std::string& ratingText(int number);
std::string drawRating(int totalScore, Random& rng);

// The word, blanks and its score, so that right-aligned rows line up.
std::string wordRowText(const std::string& word, int score);

}  // namespace qm
