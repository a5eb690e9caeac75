/*
 * Checks word lookup and the drawing of start words, using small data files, a generated list and,
 * where it is installed, the real word list. Lookup tests each build their own WordList. Start
 * words go through loadStartLetters into one list shared by the whole process, so a test that
 * reads or draws them loads its own file first. Draws are made repeatable by seeding a Random or
 * by fixing the wall clock.
 */
#include "game/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "base/clock.h"

namespace qm {
namespace {

using test::dataFile;

struct LookupCase {
  const char* word;
  bool found;
};

// Lookup ignores the case of the query but does not clean it: "cat\r" misses even where the file's
// own carriage returns were removed. "cab" falls inside the list, between "at" and "cat".
const LookupCase kFixtureLookups[] = {
    {"aa", true},       // first entry
    {"zyzzyva", true},  // last entry
    {"quiz", true},     {"QUIZ", true}, {"CaTs", true}, {"a", false},  // before the first
    {"zz", false},      // after the last
    {"cab", false},     {"", false},    {"cat\r", false},
};

// The same list with line feeds, with carriage returns, and front-coded (as
// the browser build ships it).
TEST(Dictionary, LineFeedCarriageReturnAndFrontCodedFilesGiveTheSameLookups) {
  for (const char* file : {"words_lf.txt", "words_crlf.txt", "words_front.txt"}) {
    WordList words;
    ASSERT_TRUE(words.read(dataFile(file)));
    EXPECT_EQ(words.size(), 14u) << file;
    EXPECT_EQ(words.words().front(), "aa") << file;
    EXPECT_EQ(words.words()[3], "cats") << file;
    for (const auto& c : kFixtureLookups) EXPECT_EQ(words.contains(c.word), c.found) << file << " " << c.word;
  }
  // A list made of words in any order is sorted for the search.
  WordList made = WordList::of({"zyzzyva", "cat", "aa"});
  EXPECT_TRUE(made.contains("CAT"));
  EXPECT_TRUE(made.contains("aa"));
  EXPECT_FALSE(made.contains("dog"));
  // One whose first word has three letters keeps every word whole.
  WordList three = WordList::of({"evince", "cat"});
  // Sorting puts "cat" first, and its three characters are as many as "aa\r" has in a
  // carriage-return file. Finding "evinc" would mean that the length alone had cost each word its
  // last letter.
  EXPECT_TRUE(three.contains("evince"));
  EXPECT_FALSE(three.contains("evinc"));
}

// Cleaning hangs on the first line, so here the entries keep their "\r" and a plain "dog" no
// longer matches.
TEST(Dictionary, CarriageReturnFileWithALongFirstWordIsNotCleaned) {
  WordList words;
  words.read(dataFile("words_crlf_long_first.txt"));
  EXPECT_EQ(words.size(), 3u);
  EXPECT_FALSE(words.contains("dog"));
  EXPECT_EQ(words.words()[1], "dog\r");
}

TEST(Dictionary, StartLettersAreCleanedByTheirOwnFirstLine) {
  loadStartLetters(dataFile("starts_crlf.txt"));
  // Capitalised lines sort between "A" and "Z" and keep their carriage return.
  EXPECT_EQ(startLetterList(), (std::vector<std::string>{"ABOUT\r", "other", "QUIET\r"}));
}

// If an earlier test in this process loaded start words, the last check also needs the failed load
// to clear them.
TEST(Dictionary, MissingFilesLeaveEmptyListsAndLookupAnswersFalse) {
  WordList words;
  EXPECT_FALSE(words.read(dataFile("no-such-words.txt")));
  EXPECT_FALSE(loadStartLetters(dataFile("no-such-starts.txt")));
  EXPECT_TRUE(words.empty());
  EXPECT_FALSE(words.contains("aa"));
  EXPECT_EQ(getStartLetters(1), "");
}

// A string that compares below "A" or above "Z" loses its last character, whatever that is: "abc"
// sorts after "Z" and becomes "ab". "ABOUT\r" lies between the two and stays whole, as does "Z"
// itself.
TEST(Dictionary, StripControl) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc\r", "abc"}, {"ABOUT\r", "ABOUT\r"}, {"A", "A"},   {"Z", "Z"},
      {"Za\r", "Za"},   {"", ""},               {"@x", "@"}, {"abc", "ab"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(stripControl(in), out) << in;
}

TEST(Dictionary, RealWordList) {
  std::string words = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
  if (!std::filesystem::exists(words)) GTEST_SKIP() << "no " << words;
  WordList list;
  ASSERT_TRUE(list.read(words));
  ASSERT_TRUE(loadStartLetters(QM_SOURCE_RESOURCE_DIR "/StartLetters.txt"));
  for (const char* w : {"qi", "za", "quiz", "WORDS"}) EXPECT_TRUE(list.contains(w)) << w;
  EXPECT_FALSE(list.contains("xq"));
  EXPECT_GE(startLetterList().size(), 23946u);
}

TEST(LetterSwap, ReturnsAPermutationOfTheFirstFive) {
  bool sawFirstOrder = false;
  Random rng;
  for (int seed = 0; seed < 2000; ++seed) {
    rng.seed(seed);
    std::string s = letterSwap("ABCDEFG", rng);
    // The size must be settled first, because is_permutation reads as many characters from the
    // literal as s holds.
    ASSERT_EQ(s.size(), 5u);
    ASSERT_TRUE(std::is_permutation(s.begin(), s.end(), "ABCDE"));
    sawFirstOrder |= s == "ABCDE";
  }
  // Five letters have 120 orders, so 2,000 seeds should also meet the unchanged one; a shuffle
  // that always moves a letter would fail here.
  EXPECT_TRUE(sawFirstOrder);
}

class StartLetters : public ::testing::Test {
 protected:
  // 7,000 common start words "abcde" and then 16,946 others "vwxyz".
  void SetUp() override {
    file_ = std::string(QM_BINARY_DIR) + "/start_letters_fixture.txt";
    std::ofstream out(file_);
    for (int i = 1; i <= 23946; ++i) out << (i <= 7000 ? "abcde\n" : "vwxyz\n");
    // Closing flushes the lines to disk before loadStartLetters opens the same file.
    out.close();
    loadStartLetters(file_);
  }
  void TearDown() override {
    // The clock source is global, so a fixed time left in place would reach later tests.
    setWallClockSource(nullptr);
    std::filesystem::remove(file_);
  }
  std::string file_;
};

TEST_F(StartLetters, SelectorOneStaysWithinTheCommonWords) {
  Random rng;
  bool sawOther = false;
  for (int seed = 0; seed < 500; ++seed) {
    rng.seed(seed);
    std::string one = pickStartLetters(1, rng);
    ASSERT_TRUE(std::is_permutation(one.begin(), one.end(), "ABCDE")) << one;
    std::string any = pickStartLetters(2, rng);
    sawOther |= std::is_permutation(any.begin(), any.end(), "VWXYZ");
  }
  EXPECT_TRUE(sawOther);
}

// The equal draw afterwards shows that getStartLetters puts the shared generator back to the same
// state within one second, rather than carrying on from where it stood.
TEST_F(StartLetters, SameSecondGivesTheSameLettersAndLaterDraws) {
  setWallClockSource([] { return int64_t{1700000000}; });
  std::string first = getStartLetters(2);
  int nextDraw = programRandom().uniform(1, 1000000);
  EXPECT_EQ(getStartLetters(2), first);
  EXPECT_EQ(programRandom().uniform(1, 1000000), nextDraw);
}

}  // namespace
}  // namespace qm
