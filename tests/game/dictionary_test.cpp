#include "game/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "platform/base/clock.h"

namespace qm {
namespace {

using test::dataFile;

struct LookupCase {
  const char* word;
  bool found;
};

const LookupCase kFixtureLookups[] = {
    {"aa", true},       // first entry
    {"zyzzyva", true},  // last entry
    {"quiz", true},     {"QUIZ", true}, {"CaTs", true}, {"a", false},  // before the first
    {"zz", false},      // after the last
    {"cab", false},     {"", false},    {"cat\r", false},
};

TEST(Dictionary, LineFeedAndCarriageReturnFilesGiveTheSameLookups) {
  for (const char* file : {"words_lf.txt", "words_crlf.txt"}) {
    ASSERT_TRUE(loadDictionaryFrom(dataFile(file), dataFile("starts_crlf.txt")));
    EXPECT_EQ(diclen, 14) << file;
    EXPECT_EQ(wordList().front(), "aa") << file;
    for (const auto& c : kFixtureLookups) EXPECT_EQ(lookup(c.word), c.found) << file << " " << c.word;
  }
}

TEST(Dictionary, CarriageReturnFileWithALongFirstWordIsNotCleaned) {
  loadDictionaryFrom(dataFile("words_crlf_long_first.txt"), dataFile("starts_crlf.txt"));
  EXPECT_EQ(diclen, 3);
  EXPECT_FALSE(lookup("dog"));
  EXPECT_EQ(wordList()[1], "dog\r");
}

TEST(Dictionary, StartLettersAreCleanedByTheirOwnFirstLine) {
  loadDictionaryFrom(dataFile("words_lf.txt"), dataFile("starts_crlf.txt"));
  // Capitalised lines sort between "A" and "Z" and keep their carriage return.
  EXPECT_EQ(startLetterList(), (std::vector<std::string>{"ABOUT\r", "other", "QUIET\r"}));
}

TEST(Dictionary, MissingFilesLeaveEmptyListsAndLookupAnswersFalse) {
  EXPECT_FALSE(loadDictionaryFrom(dataFile("no-such-words.txt"), dataFile("no-such-starts.txt")));
  EXPECT_EQ(diclen, 0);
  EXPECT_TRUE(wordList().empty());
  EXPECT_FALSE(lookup("aa"));
  EXPECT_EQ(getStartLetters(1), "");
}

TEST(Dictionary, StripControl) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc\r", "abc"}, {"ABOUT\r", "ABOUT\r"}, {"A", "A"},   {"Z", "Z"},
      {"Za\r", "Za"},   {"", ""},               {"@x", "@"}, {"abc", "ab"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(stripControl(in), out) << in;
}

TEST(Dictionary, RealWordList) {
  std::string words = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
  if (!std::filesystem::exists(words)) GTEST_SKIP() << "no " << words;
  ASSERT_TRUE(loadDictionaryFrom(words, QM_SOURCE_RESOURCE_DIR "/StartLetters.txt"));
  for (const char* w : {"qi", "za", "quiz", "WORDS"}) EXPECT_TRUE(lookup(w)) << w;
  EXPECT_FALSE(lookup("xq"));
  EXPECT_GE(startLetterList().size(), 23946u);
}

TEST(LetterSwap, ReturnsAPermutationOfTheFirstFive) {
  bool sawFirstOrder = false;
  Random rng;
  for (int seed = 0; seed < 2000; ++seed) {
    rng.seed(seed);
    std::string s = letterSwap("ABCDEFG", rng);
    ASSERT_EQ(s.size(), 5u);
    ASSERT_TRUE(std::is_permutation(s.begin(), s.end(), "ABCDE"));
    sawFirstOrder |= s == "ABCDE";
  }
  EXPECT_TRUE(sawFirstOrder);
}

class StartLetters : public ::testing::Test {
 protected:
  // 7,000 common start words "abcde" and then 16,946 others "vwxyz".
  void SetUp() override {
    file_ = std::string(QM_BINARY_DIR) + "/start_letters_fixture.txt";
    std::ofstream out(file_);
    for (int i = 1; i <= 23946; ++i) out << (i <= 7000 ? "abcde\n" : "vwxyz\n");
    out.close();
    loadDictionaryFrom(dataFile("words_lf.txt"), file_);
  }
  void TearDown() override {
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

TEST_F(StartLetters, SameSecondGivesTheSameLettersAndLaterDraws) {
  setWallClockSource([] { return int64_t{1700000000}; });
  std::string first = getStartLetters(2);
  int nextDraw = programRandom().uniform(1, 1000000);
  EXPECT_EQ(getStartLetters(2), first);
  EXPECT_EQ(programRandom().uniform(1, 1000000), nextDraw);
}

}  // namespace
}  // namespace qm
