/*
 * Checks how LetterBag turns a start word and a random generator into the letters of a game. Most
 * tests draw whole games of 15 letters over many seeds and check rules that must hold for each,
 * such as the tile counts and the place of a Q. Others look at the slots directly, or fix the
 * clock to repeat a game.
 */
#include "game/letterbag.h"

#include <gtest/gtest.h>

#include <map>

#include "fixture.h"
#include "base/clock.h"

namespace qm {
namespace {

bool isVowel(char c) { return std::string_view("AEIOU").find(c) != std::string_view::npos; }

// Generator and bag are new on each call, so the game depends on the arguments alone.
std::string drawGame(uint64_t seed, const std::string& startWord, bool tutorial = false) {
  Random rng(seed);
  LetterBag bag(rng, startWord, tutorial);
  return bag.getTheGame(15);
}

TEST(LetterBag, FullBagHoldsTheTable) {
  Random rng;
  LetterBag bag(rng, "ABCDE", false);
  std::map<char, int> counts;
  // Slots are numbered from 1. Nothing has been drawn yet, so the start word has taken no tiles
  // out.
  for (int s = 1; s <= LetterBag::kSlots; ++s) ++counts[bag.slots()[s]];
  int total = 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(counts[c], bagCount(c)) << c;
    total += bagCount(c);
  }
  EXPECT_EQ(total, 98);
  EXPECT_EQ(bag.slots()[LetterBag::kUSlot], 'U');
  EXPECT_EQ(bag.slots()[74], 'Q');
  EXPECT_EQ(bag.slots()[LetterBag::kLastVowelSlot], 'U');
}

TEST(LetterBag, TutorialDealsItsFixedLettersWhateverTheStartWord) {
  EXPECT_EQ(drawGame(7, "ZZQXJ", true), "GORFODEIROEAMIC");
}

TEST(LetterBag, GamesStartWithTheStartWordAndNeverExceedTheBag) {
  for (uint64_t seed = 0; seed < 500; ++seed) {
    std::string game = drawGame(seed, "TRAIN");
    ASSERT_EQ(game.size(), 15u);
    ASSERT_EQ(game.substr(0, 5), "TRAIN");
    std::map<char, int> counts;
    for (char c : game) ++counts[c];
    for (auto [c, n] : counts) ASSERT_LE(n, bagCount(c)) << game;
  }
}

TEST(LetterBag, SixthLetterFollowsTheBalanceOfTheStartWord) {
  struct Case {
    const char* startWord;
    bool vowelAllowed, consonantAllowed;
  };
  const Case cases[] = {
      {"BCDFA", true, false},  // 1 vowel of 5: below 40%
      {"AEIBC", false, true},  // 3 of 5: above 49%
      {"AEBCD", true, true},   // 2 of 5: either
  };
  for (const auto& c : cases) {
    bool sawVowel = false, sawConsonant = false;
    for (uint64_t seed = 0; seed < 300; ++seed) {
      // Index 5 is the first letter after the start word, and so the first one the balance
      // decides.
      char sixth = drawGame(seed, c.startWord)[5];
      (isVowel(sixth) ? sawVowel : sawConsonant) = true;
    }
    EXPECT_EQ(sawVowel, c.vowelAllowed) << c.startWord;
    EXPECT_EQ(sawConsonant, c.consonantAllowed) << c.startWord;
  }
}

// Letters are dealt five first and then in pairs, 6 and 7, 8 and 9, up to 14 and 15. A Q at an
// even place opens a pair, so its U arrives in the same deal.
TEST(LetterBag, QWithoutAnEarlierUComesAtAnEvenPlaceFollowedByU) {
  int qWithoutU = 0;
  for (uint64_t seed = 0; seed < 4000; ++seed) {
    std::string game = drawGame(seed, "STERN");
    size_t q = game.find('Q');
    // With no U in the game find gives npos, which is larger than q, so such a game is still
    // checked.
    if (q == std::string::npos || game.find('U') < q) continue;
    ++qWithoutU;
    int position = static_cast<int>(q) + 1;
    ASSERT_EQ(position % 2, 0) << game;
    ASSERT_LT(q + 1, game.size()) << game;
    ASSERT_EQ(game[q + 1], 'U') << game;
  }
  // Guards against passing without having met enough games of this kind.
  EXPECT_GT(qWithoutU, 10);
}

TEST(LetterBag, StartLetterWithNoTileLeftIsDealtAndTheGameGoesOn) {
  Random rng(3);
  LetterBag bag(rng, "ZZZZZ", false);
  std::string game = bag.getTheGame(15);
  EXPECT_EQ(game.substr(0, 6).find_first_not_of('Z'), 5u);
  EXPECT_TRUE(isVowel(game[5])) << game;
  EXPECT_EQ(bag.slots()[98], 0);
  // Both counts together cover all 15 letters, including each Z dealt without a tile.
  EXPECT_EQ(bag.vowels() + bag.consonants(), 15);
}

TEST(LetterBag, SameSecondGivesTheSameGame) {
  loadStartLetters(test::dataFile("starts_crlf.txt"));
  setWallClockSource([] { return int64_t{1766000000}; });
  auto game = [] {
    // The start word and the bag draw in turn from this one generator, so the seed settles both.
    programRandom().seed(static_cast<uint64_t>(wallClockSeconds()));
    std::string start = getStartLetters(1);
    LetterBag bag(programRandom(), start, false);
    return bag.getTheGame(15);
  };
  std::string first = game();
  EXPECT_EQ(first.size(), 15u);
  EXPECT_EQ(game(), first);
  setWallClockSource(nullptr);
}

TEST(LetterBag, GivenLetters) {
  EXPECT_EQ(givenLetters("ABCDEFGHIJKLMNO"), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(givenLetters("AB"), "AB");
  // Two letters are the fewest accepted; a single one gives an empty string.
  EXPECT_EQ(givenLetters("A"), "");
  EXPECT_EQ(givenLetters(""), "");
}

}  // namespace
}  // namespace qm
