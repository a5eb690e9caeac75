// The word server's searches against a plain scan of the word list.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/dictionary.h"
#include "game/scoring.h"
#include "harness.h"

namespace qm::test {
namespace {

// toupper is defined only for values an unsigned char can hold, hence the cast before the call.
std::string upper(std::string w) {
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return w;
}

// How many of each letter, for letters in either case.
std::array<int, 26> counts(const std::string& s) {
  // `s` may hold only letters, because each one is used as an index from 'a'.
  std::array<int, 26> n{};
  for (char c : s) ++n[std::tolower(static_cast<unsigned char>(c)) - 'a'];
  return n;
}

// True when `small` can be taken out of `big`, repeats included: "EEE" covers "ee", but "QU" does
// not cover "quiz".
bool covers(const std::array<int, 26>& big, const std::array<int, 26>& small) {
  for (int i = 0; i < 26; ++i)
    if (small[i] > big[i]) return false;
  return true;
}

// With `including`, a word must contain all the letters (214); without it, the word must be
// spelled from them (213). The result maps each word to its score.
nlohmann::json expected(bool including, const std::string& letters, size_t minLen, size_t maxLen) {
  nlohmann::json all = nlohmann::json::object();
  auto have = counts(letters);
  for (std::string_view view : testWords().words()) {
    const std::string w(view);
    // When maxLen is below minLen, as in the case with 2 and 1, no word passes and the answer is
    // an empty object.
    if (w.size() < minLen || w.size() > maxLen) continue;
    bool ok = including ? covers(counts(w), have) : covers(have, counts(w));
    if (ok) all[w] = qm::wordScore(upper(w));
  }
  return all;
}

TEST(WordSearch, MatchesAPlainScanOfTheWordList) {
  TestServer s;
  struct Case {
    std::string code, letters;
    int minLen, maxLen;
  };
  const std::vector<Case> cases = {
      {"213", "QUIZERSTAEONLID", 2, 12},
      {"213", "aabbcc", 2, 15},
      {"213", "EEE", 2, 3},
      {"213", "XYZZY", 2, 1},
      {"214", "QU", 2, 6},
      {"214", "zz", 5, 7},
  };
  for (const Case& c : cases) {
    // 213 sends no minimum, so its cases state the 2 that the server applies by itself.
    std::string reply = c.code == "213"
                            ? s.word("213", {c.letters, std::to_string(c.maxLen)})
                            : s.word("214", {c.letters, std::to_string(c.minLen), std::to_string(c.maxLen)});
    // Both searches answer with the code the word search screen tests for.
    auto got = s.json(reply, "213");
    auto want = expected(c.code == "214", c.letters, static_cast<size_t>(c.minLen), static_cast<size_t>(c.maxLen));
    EXPECT_EQ(got, want) << c.code << " " << c.letters;
  }
  // One known word guards against both sides agreeing on nothing.
  EXPECT_TRUE(s.json(s.word("213", {"QUIZERSTAEONLID", "12"}), "213").contains("quiz"));
}

}  // namespace
}  // namespace qm::test
