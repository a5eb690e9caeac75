// The 98-tile letter bag and the draw that gives a fresh game its vowel and
// consonant balance. The caller supplies the generator: the game screen passes
// programRandom() (seeded from the clock), the server one seeded from the date.
#pragma once
#include <array>
#include <string>

#include "base/random.h"

namespace qm {

// The fixed letters of the tutorial game.
const std::string& tutorialLetters();

// How many tiles of a letter the full bag holds (0 for anything but A-Z).
int bagCount(char letter);

// The letters of a game given as text (online challenges, replays): one per
// character when the text is longer than one character, else none. The
// result may be shorter than the five letters a game deals at its start.
std::string givenLetters(const std::string& theGame);

class LetterBag {
 public:
  static constexpr int kSlots = 98;
  static constexpr int kLastVowelSlot = 42;
  static constexpr int kUSlot = 39;

  // startWord: five uppercase letters from getStartLetters(1).
  LetterBag(Random& rng, std::string startWord, bool tutorial);

  // The letter at position n (from 1) of the game.
  char drawLetter(int n);
  // Draws positions 1..count in order.
  std::string getTheGame(int count);

  int vowels() const { return vowels_; }
  int consonants() const { return consonants_; }
  // Letters still in the bag (an emptied slot holds 0).
  const std::array<char, kSlots + 1>& slots() const { return slots_; }

 private:
  char takeStartLetter(char letter);
  int chooseSlot();
  int randomSlot(int lo, int hi);
  void take(int slot);

  Random& rng_;
  std::string startWord_;
  bool tutorial_;
  int tutorialUsed_ = 0;
  int vowels_ = 0;
  int consonants_ = 0;
  bool aUexists_ = false;
  bool getAu_ = false;
  std::array<char, kSlots + 1> slots_{};  // index 0 unused
};

}  // namespace qm
