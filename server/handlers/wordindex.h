// The word list arranged for the server's searches: a letter tree for the
// words that given letters make (each node knows its children's letters as a
// bit mask, so only the branches the letters allow are walked), a bit mask
// of each word's letters for the words that hold given letters, and the
// house player's layout search.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/dictionary.h"
#include "game/layoutsearch.h"

namespace qm::server {

struct FoundWord {
  std::string_view word;
  int score;
};

class WordIndex {
 public:
  explicit WordIndex(WordList list);

  // The list itself: what the server's games are checked against.
  const WordList& list() const { return list_; }

  const LayoutSearch& layouts() const { return layouts_; }

  size_t size() const { return words_.size(); }
  // Words made from the letters (each letter used at most as often as given),
  // 2 to maxLength letters long. Letters are A-Z in either case.
  std::vector<FoundWord> madeFrom(std::string_view letters, int maxLength) const;
  // Words that hold all the given letters, minLength to maxLength long.
  std::vector<FoundWord> including(std::string_view letters, int minLength, int maxLength) const;

 private:
  using Counts = std::array<uint8_t, 26>;
  static Counts countsOf(std::string_view letters);

  // Children of a node lie side by side in letter order; the mask tells
  // which letters they are.
  struct Node {
    uint32_t children = 0;  // bit i: a child for letter i
    int32_t firstChild = -1;
    int32_t word = -1;  // index of the word ending here
    int32_t score = 0;  // its score, kept here to spare the search a look-up
  };
  void walk(const Node& node, size_t depth, size_t longest, Counts& available, uint32_t have,
            std::vector<FoundWord>& found) const;

  WordList list_;  // the views below are into it
  LayoutSearch layouts_;
  std::vector<std::string_view> words_;
  std::vector<int> scores_;
  std::vector<uint32_t> masks_;
  std::vector<Node> tree_;  // node 0 is the root
};

}  // namespace qm::server
