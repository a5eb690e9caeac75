// The word list and the start words. Both are read once at start-up and stay
// read-only. The word list is a value that the program and the server each
// hold once and pass to what needs it; the start words are one list here.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/random.h"

namespace qm {

// A word list as a value, read once and then only looked up: one word a line,
// lowercase, sorted ascending. A file whose first line is a two-letter word
// and a carriage return has every line cleaned (stripControl). A file whose
// lines start with a digit is front-coded, as the browser build ships it:
// each line the number of letters shared with the word before, then the rest.
class WordList {
 public:
  WordList();
  ~WordList();
  WordList(WordList&&) noexcept;
  WordList& operator=(WordList&&) noexcept;
  WordList(const WordList&) = delete;
  WordList& operator=(const WordList&) = delete;

  // Reads a word file; false, and an empty list, when it cannot be opened.
  bool read(const std::string& path);
  // A list of the given words, sorted (tests, tools).
  static WordList of(std::vector<std::string> words);

  // True when the word, lowercased, is in the list.
  bool contains(std::string_view word) const;
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // The entries in file order, as views into the list's own text.
  const std::vector<std::string_view>& words() const { return lines_; }

 private:
  std::unique_ptr<std::string> text_;  // on the heap, so views survive a move
  std::vector<std::string_view> lines_;
};

// Reads "enable2k.txt" into words and "StartLetters.txt" into the start
// words, both from resourceDir(). True when both were read; a missing file
// leaves its list empty and prints one line.
bool loadDictionary(WordList& words);
// Reads the start words that getStartLetters and pickStartLetters draw from.
bool loadStartLetters(const std::string& startFile);

// The first five characters of text, shuffled by ten random swaps.
std::string letterSwap(const std::string& text);
std::string letterSwap(const std::string& text, Random& rng);

// Seeds programRandom() from the wall clock (whole seconds), then picks a
// start word: selector 1 draws from the first 7,000 entries, any other from
// the first 23,946. Returns five shuffled uppercase letters ("" without a list).
std::string getStartLetters(int selector);
// The same pick without reseeding: for callers with their own generator
// (the server seeds one from the date for the daily challenge).
std::string pickStartLetters(int selector, Random& rng);

// One line of a carriage-return file, cleaned: lines sorting from "A" to "Z"
// stay as they are, any other loses its last character.
std::string stripControl(const std::string& line);

// The start words as read, in file order.
const std::vector<std::string>& startLetterList();

}  // namespace qm
