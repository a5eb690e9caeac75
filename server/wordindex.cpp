#include "server/wordindex.h"

#include <algorithm>

#include "game/dictionary.h"
#include "game/scoring.h"

namespace qm::server {

namespace {

int letterIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

std::string sortedKey(std::string_view letters) {
  std::string key;
  for (char c : letters) {
    int i = letterIndex(c);
    if (i < 0) return "";
    key += static_cast<char>('a' + i);
  }
  std::sort(key.begin(), key.end());
  return key;
}

std::string upperOf(std::string_view w) {
  std::string u(w);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

WordIndex::WordIndex() {
  const auto& words = qm::wordViews();
  masks_.reserve(words.size());
  words_.reserve(words.size());
  scores_.reserve(words.size());
  anagrams_.reserve(words.size());
  for (std::string_view w : words) {
    uint32_t mask = 0;
    bool ok = w.size() >= 2;
    for (char c : w) {
      int i = letterIndex(c);
      if (i < 0) ok = false;
      else mask |= 1u << i;
    }
    if (!ok) continue;
    int score = qm::wordScore(upperOf(w));
    masks_.push_back(mask);
    words_.push_back(w);
    scores_.push_back(score);
    anagrams_.emplace(sortedKey(w), w);
  }
}

WordIndex::Counts WordIndex::countsOf(std::string_view letters) {
  Counts counts{};
  for (char c : letters) {
    int i = letterIndex(c);
    if (i >= 0 && counts[i] < 255) ++counts[i];
  }
  return counts;
}

bool WordIndex::fits(std::string_view word, const Counts& available) {
  Counts used{};
  for (char c : word) {
    int i = c - 'a';
    if (++used[i] > available[i]) return false;
  }
  return true;
}

std::vector<FoundWord> WordIndex::madeFrom(std::string_view letters, int maxLength) const {
  Counts available = countsOf(letters);
  uint32_t mask = 0;
  for (int i = 0; i < 26; ++i)
    if (available[i]) mask |= 1u << i;
  size_t longest = std::min<size_t>(letters.size(), static_cast<size_t>(std::max(maxLength, 0)));
  std::vector<FoundWord> found;
  const uint32_t outside = ~mask;
  for (size_t i = 0; i < masks_.size(); ++i) {
    if (masks_[i] & outside) continue;
    std::string_view w = words_[i];
    if (w.size() <= longest && fits(w, available)) found.push_back({w, scores_[i]});
  }
  return found;
}

std::vector<FoundWord> WordIndex::including(std::string_view letters, int minLength,
                                            int maxLength) const {
  Counts needed = countsOf(letters);
  uint32_t mask = 0;
  for (int i = 0; i < 26; ++i)
    if (needed[i]) mask |= 1u << i;
  std::vector<FoundWord> found;
  for (size_t k = 0; k < masks_.size(); ++k) {
    std::string_view w = words_[k];
    int len = static_cast<int>(w.size());
    if ((masks_[k] & mask) != mask || len < minLength || len > maxLength) continue;
    Counts have = countsOf(w);
    bool all = true;
    for (int i = 0; i < 26 && all; ++i) all = have[i] >= needed[i];
    if (all) found.push_back({w, scores_[k]});
  }
  return found;
}

std::string_view WordIndex::anagramOf(std::string_view letters) const {
  auto it = anagrams_.find(sortedKey(letters));
  return it == anagrams_.end() ? std::string_view() : it->second;
}

}  // namespace qm::server
