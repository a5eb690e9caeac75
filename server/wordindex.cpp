/*
 * Answers letter questions about the game's word list from structures built once in the
 * constructor. Parallel arrays hold each accepted word, its score and a 26-bit set of its letters,
 * a letter tree points back into them by index, and a map leads from sorted letters to a word.
 * madeFrom walks the tree, including scans the arrays, and anagramOf uses the map. Letters match
 * without regard to case throughout.
 */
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

// Words that are anagrams share this key: "Tac" and "cat" both give "act". One non-letter voids
// the whole key, and as indexed words have at least two letters, no entry then matches.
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
  words_.reserve(words.size());
  scores_.reserve(words.size());
  masks_.reserve(words.size());
  anagrams_.reserve(words.size());
  tree_.emplace_back();
  std::vector<int32_t> lastChild(1, -1);
  for (std::string_view w : words) {
    uint32_t mask = 0;
    bool ok = w.size() >= 2;
    for (char c : w) {
      int i = letterIndex(c);
      if (i < 0) ok = false;
      else mask |= 1u << i;
    }
    // Skipping before any array grows keeps words_, scores_ and masks_ aligned, so one index
    // serves all three.
    if (!ok) continue;
    int32_t index = static_cast<int32_t>(words_.size());
    words_.push_back(w);
    scores_.push_back(qm::wordScore(upperOf(w)));
    masks_.push_back(mask);
    anagrams_.emplace(sortedKey(w), w);
    int32_t node = 0;
    for (char c : w) {
      uint8_t letter = static_cast<uint8_t>(letterIndex(c));
      int32_t child = tree_[node].firstChild;
      while (child >= 0 && tree_[child].letter != letter) child = tree_[child].nextSibling;
      if (child < 0) {
        child = static_cast<int32_t>(tree_.size());
        // Growing tree_ can move its nodes, hence the links are indexes and no reference is held
        // across this call.
        tree_.push_back(Node{-1, -1, -1, letter});
        lastChild.push_back(-1);
        // New children join the end of the sibling chain, with lastChild sparing a walk along it.
        // After "cat", "car" reuses c and a, then hangs r behind t.
        if (lastChild[node] < 0) tree_[node].firstChild = child;
        else tree_[lastChild[node]].nextSibling = child;
        lastChild[node] = child;
      }
      node = child;
    }
    tree_[node].word = index;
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

// Each tile is taken before descending and given back afterwards, so available is unchanged when
// the call returns.
void WordIndex::walk(int32_t node, size_t depth, size_t longest, Counts& available,
                     std::vector<FoundWord>& found) const {
  for (int32_t child = tree_[node].firstChild; child >= 0; child = tree_[child].nextSibling) {
    const Node& n = tree_[child];
    if (available[n.letter] == 0) continue;
    --available[n.letter];
    if (n.word >= 0) found.push_back({words_[n.word], scores_[n.word]});
    if (depth + 1 < longest) walk(child, depth + 1, longest, available, found);
    ++available[n.letter];
  }
}

std::vector<FoundWord> WordIndex::madeFrom(std::string_view letters, int maxLength) const {
  Counts available = countsOf(letters);
  // A negative maxLength becomes 0 before the cast, which would otherwise turn it into a huge
  // size.
  size_t longest = std::min<size_t>(letters.size(), static_cast<size_t>(std::max(maxLength, 0)));
  std::vector<FoundWord> found;
  if (longest >= 2) walk(0, 0, longest, available, found);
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
    // The mask test cheaply drops words lacking a needed letter but cannot see repeats: "bet"
    // passes for "ee", and the counts below reject it with one e against two.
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
