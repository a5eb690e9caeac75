/*
 * Draws a game's letters one by one, from the tutorial text, then the start word, then random
 * slots of a bag that empties as it goes. The counts of vowels and consonants taken both index the
 * start word and steer the random draws, so positions must be drawn in order.
 */
#include "game/letterbag.h"

#include <utility>

namespace qm {

namespace {

// The order fixes the slot numbers: the vowels fill slots 1 to 42, with U at 39 to 42, as
// kLastVowelSlot and kUSlot require.
constexpr std::pair<char, int> kBag[] = {
    {'A', 9}, {'E', 12}, {'I', 9}, {'O', 8}, {'U', 4}, {'B', 2}, {'C', 2}, {'D', 4}, {'F', 2},
    {'G', 3}, {'H', 2},  {'J', 1}, {'K', 1}, {'L', 4}, {'M', 2}, {'N', 6}, {'P', 2}, {'Q', 1},
    {'R', 6}, {'S', 4},  {'T', 6}, {'V', 2}, {'W', 2}, {'X', 1}, {'Y', 2}, {'Z', 1}};

constexpr int kAttempts = 10000;

bool isVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

}  // namespace

const std::string& tutorialLetters() {
  static const std::string letters = "GORFODEIROEAMIC";
  return letters;
}

int bagCount(char letter) {
  for (auto [c, n] : kBag)
    if (c == letter) return n;
  return 0;
}

std::string givenLetters(const std::string& theGame) {
  return theGame.size() > 1 ? theGame : std::string();
}

LetterBag::LetterBag(Random& rng, std::string startWord, bool tutorial)
    : rng_(rng), startWord_(std::move(startWord)), tutorial_(tutorial) {
  int slot = 1;
  for (auto [c, n] : kBag)
    for (int i = 0; i < n; ++i) slots_[slot++] = c;
}

void LetterBag::take(int slot) {
  slots_[slot] = 0;
  if (slot <= kLastVowelSlot)
    ++vowels_;
  else
    ++consonants_;
}

char LetterBag::takeStartLetter(char letter) {
  int slot = 1;
  while (slot <= kSlots && slots_[slot] != letter) ++slot;
  if (slot <= kSlots) {
    take(slot);
  } else if (isVowel(letter)) {
    // No tile of it is left: it is dealt all the same and counted by its kind,
    // so that the next draw moves on to the next start letter.
    ++vowels_;
  } else {
    ++consonants_;
  }
  if (letter == 'U') aUexists_ = true;
  return letter;
}

// Rolls a count, then rolls that many slots and keeps the last. Changing how many numbers this
// uses changes the letters a given seed deals.
int LetterBag::randomSlot(int lo, int hi) {
  int k = rng_.uniform(1, 10);
  int r = lo;
  for (int i = 0; i < k; ++i) r = rng_.uniform(lo, hi);
  return r;
}

int LetterBag::chooseSlot() {
  if (getAu_) {
    getAu_ = false;
    return kUSlot;
  }
  // Of 10 letters taken, 3 vowels (0.3) force a vowel slot, 5 vowels leave consonants at 0.5 and
  // force a consonant slot, and 4 leave the whole bag open.
  double taken = vowels_ + consonants_;
  if (taken > 0 && vowels_ / taken < 0.4) return randomSlot(1, kLastVowelSlot);
  if (taken > 0 && consonants_ / taken < 0.51) return randomSlot(kLastVowelSlot + 1, kSlots);
  return randomSlot(1, kSlots);
}

char LetterBag::drawLetter(int n) {
  if (tutorial_ && tutorialUsed_ < static_cast<int>(tutorialLetters().size()))
    return tutorialLetters()[tutorialUsed_++];
  int taken = vowels_ + consonants_;
  if (taken < 5 && taken < static_cast<int>(startWord_.size()))
    return takeStartLetter(startWord_[taken]);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int r = chooseSlot();
    char letter = slots_[r];
    // An emptied slot costs one attempt. A Q before any U is refused at odd n; at even n it is
    // taken and sends the next draw to slot 39.
    if (letter == 0 || (letter == 'Q' && !aUexists_ && n % 2 == 1)) continue;
    if (letter == 'U') aUexists_ = true;
    if (letter == 'Q' && !aUexists_) getAu_ = true;
    take(r);
    return letter;
  }
  return 'E';
}

std::string LetterBag::getTheGame(int count) {
  std::string game;
  for (int n = 1; n <= count; ++n) game += drawLetter(n);
  return game;
}

}  // namespace qm
