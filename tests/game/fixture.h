// Shared helpers for the rules tests: the small word list in data/.
#pragma once
#include <string>

#include "game/dictionary.h"

namespace qm::test {

inline std::string dataFile(const std::string& name) { return std::string(QM_TEST_DATA) + "/" + name; }

// data/words_lf.txt as a value: aa at cat cats dog dogs is it quiz sat ta
// tad words zyzzyva.
inline const WordList& fixtureWords() {
  static const WordList words = [] {
    WordList w;
    w.read(dataFile("words_lf.txt"));
    return w;
  }();
  return words;
}

}  // namespace qm::test
