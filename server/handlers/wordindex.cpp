/*
 * Builds its search structures once, in the constructor, and answers two kinds of word search from
 * them. A word of two or more letters, all A-Z in either case, gets its view, score and letter
 * mask at one shared index, and a path in the letter tree. madeFrom counts the given letters and
 * has walk descend the tree; including scans the masks and counts letters just for words that
 * pass.
 */
#include "server/handlers/wordindex.h"

#include <algorithm>
#include <bit>

#include "game/dictionary.h"
#include "game/scoring.h"

namespace qm::server {

namespace {

int letterIndex(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

std::string upperOf(std::string_view w) {
  std::string u(w);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

WordIndex::WordIndex(WordList list)
    : list_(std::move(list)), layouts_(list_.words(), phoneBoardSize()) {
  const auto& words = list_.words();
  words_.reserve(words.size());
  scores_.reserve(words.size());
  masks_.reserve(words.size());
  // Built first as a tree of sorted child lists, then laid out breadth first.
  struct Building {
    std::vector<std::pair<uint8_t, int32_t>> children;  // by letter
    int32_t word = -1;
  };
  std::vector<Building> built(1);
  for (std::string_view w : words) {
    uint32_t mask = 0;
    bool ok = w.size() >= 2;
    for (char c : w) {
      int i = letterIndex(c);
      if (i < 0) ok = false;
      else mask |= 1u << i;
    }
    if (!ok) continue;
    int32_t index = static_cast<int32_t>(words_.size());
    words_.push_back(w);
    scores_.push_back(qm::wordScore(upperOf(w)));
    masks_.push_back(mask);
    int32_t node = 0;
    for (char c : w) {
      uint8_t letter = static_cast<uint8_t>(letterIndex(c));
      auto& kids = built[node].children;
      auto at = std::lower_bound(kids.begin(), kids.end(), letter,
                                 [](const auto& kid, uint8_t l) { return kid.first < l; });
      if (at == kids.end() || at->first != letter) {
        int32_t child = static_cast<int32_t>(built.size());
        at = kids.insert(at, {letter, child});
        // This may move the Building that kids refers to, so kids is not used afterwards; at stays
        // valid, because moving a vector keeps its buffer.
        built.emplace_back();
      }
      node = at->second;
    }
    built[node].word = index;
  }
  tree_.resize(built.size());
  std::vector<int32_t> order{0};  // built node of each laid-out node
  for (size_t at = 0; at < order.size(); ++at) {
    const Building& b = built[order[at]];
    Node& n = tree_[at];
    n.word = b.word;
    if (b.word >= 0) n.score = scores_[b.word];
    // The children are queued next, so their places in order are their places in tree_. A root
    // with two children puts them at 1 and 2, and the first one's own children start at 3.
    n.firstChild = static_cast<int32_t>(order.size());
    for (const auto& [letter, child] : b.children) {
      n.children |= 1u << letter;
      order.push_back(child);
    }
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

void WordIndex::walk(const Node& node, size_t depth, size_t longest, Counts& available, uint32_t have,
                     std::vector<FoundWord>& found) const {
  // Children lie in letter order, so the mask's bits count them off.
  const Node* child = &tree_[node.firstChild];
  // child steps on even when a letter is skipped: with bits 0, 2 and 19 set, the children are
  // firstChild, +1 and +2.
  for (uint32_t next = node.children; next; next &= next - 1, ++child) {
    int letter = std::countr_zero(next);
    if (!(have >> letter & 1)) continue;
    if (child->word >= 0) found.push_back({words_[child->word], child->score});
    if (depth + 1 >= longest || !child->children) continue;
    // The bit is cleared with the last copy: of two given a's, the first use leaves it and the
    // second clears it. The count is put back afterwards for the sibling branches.
    uint32_t left = --available[letter] ? have : have & ~(1u << letter);
    walk(*child, depth + 1, longest, available, left, found);
    ++available[letter];
  }
}

std::vector<FoundWord> WordIndex::madeFrom(std::string_view letters, int maxLength) const {
  Counts available = countsOf(letters);
  uint32_t have = 0;
  for (int i = 0; i < 26; ++i)
    if (available[i]) have |= 1u << i;
  // A negative maxLength becomes 0 before the cast, which would otherwise make it huge.
  size_t longest = std::min<size_t>(letters.size(), static_cast<size_t>(std::max(maxLength, 0)));
  std::vector<FoundWord> found;
  found.reserve(1024);
  if (longest >= 2) walk(tree_[0], 0, longest, available, have, found);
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
    // A mask shows presence, not number: for "ee", "bed" passes here but fails the count below,
    // one e against two.
    if ((masks_[k] & mask) != mask || len < minLength || len > maxLength) continue;
    Counts have = countsOf(w);
    bool all = true;
    for (int i = 0; i < 26 && all; ++i) all = have[i] >= needed[i];
    if (all) found.push_back({w, scores_[k]});
  }
  return found;
}

}  // namespace qm::server
