/*
 * Checks the word lookup screen, which judges a single word on the device and sends searches to
 * the word server. Given letters go out as request 213 and required letters as 214, with the
 * fields parted by the character 0x1d. A reply opens a list in a layer over the screen, and the
 * tests follow how that layer opens and closes. The program must be signed in and moved to the
 * screen before any field is typed into.
 */
#include <fstream>
#include <sstream>
#include <string>

#include "screen_fixture.h"

namespace qm::test {
namespace {

class WordLookup : public ScreenTest {
 protected:
  void open() {
    signIn();
    cmd("goto wordLookup");
  }
  // The status object must be visible even when its text is empty: named() gives null otherwise,
  // and turning that into a string throws and fails the test.
  std::string status() { return named("status")["text"]; }
  bool resultShowing() { return !named("resultLayer").is_null(); }
};

TEST_F(WordLookup, ChecksOneWordOnTheDeviceAndIgnoresTheOtherFields) {
  open();
  struct Case {
    const char* typed;
    const char* status;
  } cases[] = {{"QUIZ", "QUIZ is a valid word"}, {"qi", "qi is a valid word"},
               {"xq", "xq is not valid"}};
  // These letters stay in their field through all the rounds, so each round shows that the word to
  // verify takes precedence over them.
  cmd("type using these letters only abc");
  for (const auto& c : cases) {
    cmd(std::string("type verify Word ") + c.typed);
    cmd("tap Submit");
    EXPECT_EQ(status(), c.status);
  }
  EXPECT_TRUE(wordServer.requests().empty());
  EXPECT_TRUE(gameServer.requests("213").empty());
}

TEST_F(WordLookup, SearchShowsTheWordsBestFirstAndBackClosesThemFirst) {
  // One score is a string on purpose. Numbers and strings must sort together: abc 9, cab 7, ba 4.
  wordServer.answer("213", R"(213{"cab":7,"abc":"9","ba":4})");
  open();
  cmd("type using these letters only abc");
  cmd("type must include q");
  cmd("tap Submit");
  ASSERT_EQ(wordServer.requests().size(), 1u);
  // The required "q" is left out because the given letters win. The literal is split after \x1d,
  // since the hex escape would otherwise take in the a, b and c that follow.
  EXPECT_EQ(wordServer.requests().back(), "213\x1d" "abc\x1d" "15");
  ASSERT_TRUE(resultShowing());
  EXPECT_EQ(flags()["clearMessage"], true);
  std::ifstream page(docs + "/wordList.htm");
  std::stringstream html;
  html << page.rdbuf();
  EXPECT_NE(html.str().find("abc<br>cab<br>ba<br>"), std::string::npos) << html.str();

  back();
  EXPECT_FALSE(resultShowing());
  EXPECT_EQ(scene(), "wordLookup");
  back();
  EXPECT_EQ(scene(), "helpMenu");
}

TEST_F(WordLookup, EnterInAnyFieldSubmits) {
  signIn();
  struct Case {
    const char* placeholder;
    const char* typed;
    const char* enterIn;  // the field named so when not the one typed into
    const char* status;
    const char* sent;  // to the word server; nullptr: nothing
  } cases[] = {{"verify Word", "cab", nullptr, "cab is a valid word", nullptr},
               {"using these letters only", "abc", nullptr, "", "213\x1d" "abc\x1d" "15"},
               {"must include", "q", nullptr, "", "214\x1d" "q\x1d" "2\x1d" "15"},
               {"using these letters only", "abc", "maxLength", "", "213\x1d" "abc\x1d" "15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.placeholder) + (c.enterIn ? " then " + std::string(c.enterIn) : ""));
    // Leaving the screen and coming back gives each round fresh fields; a "cab" left in the verify
    // field would be judged in place of the next search.
    cmd("goto helpMenu");
    cmd("wait 300");
    cmd("goto wordLookup");
    cmd("wait 300");
    const size_t before = wordServer.requests().size();
    cmd(std::string("type ") + c.placeholder + " " + c.typed);
    if (c.enterIn) tapNamed(c.enterIn);
    cmd("submit");
    EXPECT_EQ(status(), c.status);
    // The server keeps its requests from round to round, so the count is compared with the one
    // before. The assertion also protects back() below from an empty list.
    ASSERT_EQ(wordServer.requests().size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(wordServer.requests().back(), c.sent);
    }
  }
}

TEST_F(WordLookup, ATapBesideTheListClosesItEvenWhereAFieldLies) {
  wordServer.answer("213", R"(213{"cab":7})");
  open();
  json field;
  for (auto& o : objects())
    if (o.value("placeholder", "") == "verify Word") field = o;
  ASSERT_FALSE(field.is_null());
  cmd("type using these letters only abc");
  cmd("tap Submit");
  ASSERT_TRUE(resultShowing());
  // A point 5 units inside the field's right edge and halfway down: x 100 and width 200 give 295.
  float right = field["x"].get<float>() + field["width"].get<float>() - 5;
  float middle = field["y"].get<float>() + field["height"].get<float>() / 2;
  cmd("tap " + std::to_string(right) + " " + std::to_string(middle));
  EXPECT_FALSE(resultShowing());
  EXPECT_EQ(flags()["clearMessage"], false);
  // The layer must take the tap for itself, so the field beneath it gets no focus.
  for (auto& o : objects()) EXPECT_FALSE(o.contains("focused")) << o.dump();
  cmd("type verify Word ox");
  cmd("tap Submit");
  EXPECT_EQ(status(), "ox is a valid word");
}

TEST_F(WordLookup, RequiredLettersSendTheirLengthsAndFailuresShowNothing) {
  wordServer.answer("214", "213{}");
  open();
  cmd("type must include qu");
  // The tap gives the field the focus, and the typing without a placeholder goes there, which
  // turns the minimum sent from 2 into 3.
  tapNamed("minLength");
  cmd("type 3");
  cmd("tap Submit");
  EXPECT_EQ(wordServer.requests().back(), "214\x1d" "qu\x1d" "3\x1d" "15");
  EXPECT_TRUE(resultShowing());
  cmd("tap 700 20");  // a touch on the layer closes the list
  EXPECT_FALSE(resultShowing());

  wordServer.silence("214");
  cmd("tap Submit");
  EXPECT_FALSE(resultShowing());
  EXPECT_EQ(status(), "");
  wordServer.answer("214", "214{\"quit\":9}");  // the server's own code is taken as well
  cmd("tap Submit");
  EXPECT_TRUE(resultShowing());
}

TEST_F(WordLookup, BackButtonReturnsToTheHelpMenu) {
  open();
  cmd("tap Back");
  cmd("wait 400");
  EXPECT_EQ(scene(), "helpMenu");
  cmd("goto wordLookup");
  // A resume on the lookup screen leads to the help menu too, without the Back button.
  cmd("resume");
  cmd("wait 200");
  EXPECT_EQ(scene(), "helpMenu");
}

}  // namespace
}  // namespace qm::test
