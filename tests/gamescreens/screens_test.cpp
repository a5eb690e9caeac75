// The solo results and the replay overlay, entered with a recorded game and
// talking to scripted servers.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/settings.h"
#include "driver.h"
#include "fake_server.h"

namespace qm::test {
namespace {

// GROOF, then a request for two letters, then DEG and IRE.
const std::string kLetters = "GORFODEIROEAMIC";
// A tile is its one-based place in kLetters, then column and row: [3,3,6] is R at column 3, row 6.
// The last turn lists the five tiles of GROOF again beside the four new ones, so a turn holds the
// whole board and not just what was added.
const std::string kTurns =
    "[[0,0,24,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6]]],[0,0,0,0],"
    "[0,0,32,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6],[6,2,4],[7,2,5],[8,0,5],[9,1,5]]]]";

// A file that does not exist reads as an empty string, so a before-and-after comparison also works
// when a score list is written for the first time.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Screens : public Driver {
 protected:
  // Fills the globals with what a finished game leaves behind, then enters the results. It goes
  // through testHome first so that a second call in the same test enters scene2 afresh. The total
  // shown is the letter score plus the seconds left: 141 + 9 = 150.
  void showResults(const std::string& type, int gameSeconds = 121) {
    cmd("goto testHome");
    cmd("set userId \"alice\"");
    cmd("set gameType \"" + type + "\"");
    cmd("set gameSeconds " + std::to_string(gameSeconds));
    cmd("set theGame \"" + kLetters + "\"");
    // Dumping the text as JSON quotes it, so the global becomes a string that holds the turns and
    // not an array.
    cmd("set gameAnimate " + json(kTurns).dump());
    cmd("set wordScoreTotal 141");
    cmd("set gameSecondsRemaining 9");
    cmd(R"(set wordsUsed ["QUIZ","CAT"])");
    cmd("set wordsUsedScore [42,6]");
    cmd("goto scene2");
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const json& o : objects())
      if (o["kind"] == "text") out.push_back(o["text"]);
    return out;
  }
  bool hasText(const std::string& t) {
    auto all = texts();
    return std::find(all.begin(), all.end(), t) != all.end();
  }
  // Gives a JSON null when no page is up, so callers can test for its absence as well as its
  // address.
  json page() {
    for (const json& o : objects())
      if (o["kind"] == "page") return o;
    return nullptr;
  }
};

TEST_F(Screens, ResultsShowTheScoreAndKeepTimedGames) {
  FakeServer server("061");
  settings().gamePort = server.port();
  struct Case {
    std::string type;
    int gameSeconds;
    bool sent;
    std::string file;  // the high-score list it goes to, if any
  };
  // One server takes the requests of every case, so each case is measured against the count left
  // by the one before it.
  size_t requests = 0;
  // The tutorial is a two-minute game on a ten-minute clock: it counts for no list.
  for (const Case& c : {Case{"2Min", 121, true, "2Minscores.txt"}, Case{"3Min", 181, false, "3Minscores.txt"},
                        Case{"2Min", 601, false, ""}, Case{"practice", 6000, false, ""},
                        Case{"replay", 121, false, ""}}) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.gameSeconds));
    const std::string before2 = readFile(docs / "2Minscores.txt"),
                      before3 = readFile(docs / "3Minscores.txt");
    showResults(c.type, c.gameSeconds);
    for (const char* t : {"Seconds Remaining: ", "Letter Score:", "Total Score:", "9", "141", "150"})
      EXPECT_TRUE(hasText(t)) << t;
    EXPECT_TRUE(hasText("QUIZ" + std::string(15, ' ') + "42"));
    EXPECT_TRUE(hasText("CAT" + std::string(17, ' ') + "6"));
    const auto all = texts();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& t) {
      return t == "Excellent!" || t == "Very Good!" || t == "Way to Go!";
    }));

    auto got = server.requests();
    EXPECT_EQ(got.size(), requests + (c.sent ? 1 : 0));
    if (c.sent) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      EXPECT_EQ(got.back().rfind("061 alice 150 ", 0), 0u) << got.back();
      EXPECT_NE(got.back().find(kTurns), std::string::npos);
      EXPECT_NE(got.back().find(kLetters), std::string::npos);
    }
    requests = got.size();
    const std::string after2 = readFile(docs / "2Minscores.txt"),
                      after3 = readFile(docs / "3Minscores.txt");
    EXPECT_EQ(after2 != before2, c.file == "2Minscores.txt");
    EXPECT_EQ(after3 != before3, c.file == "3Minscores.txt");
    if (!c.file.empty()) {
      EXPECT_NE(readFile(docs / c.file).find(kLetters), std::string::npos);
    }
  }
}

TEST_F(Screens, ThankYouPageOnlyAfterTheTutorial) {
  // The flag is set once. The first results bring the page and the second do not, although the
  // test itself never clears the flag.
  cmd("set virginPlayer true");
  showResults("practice");
  ASSERT_TRUE(page().is_object());
  EXPECT_NE(page()["address"].get<std::string>().find("/ThankYou.htm"), std::string::npos);
  cmd("tap 10 10");
  EXPECT_TRUE(page().is_null());
  showResults("practice");
  EXPECT_TRUE(page().is_null());
}

TEST_F(Screens, ReplayAsksTheWordServerForTheLettersDealtSoFar) {
  // The scores come as numbers and as text, and DOG is sent first with the lowest. The list must
  // therefore read both forms and sort by value: GROOF 24, FROG 14, DOG 5.
  FakeServer words(R"(213{"DOG":5,"GROOF":24,"FROG":"14"})");
  settings().wordPort = words.port();
  showResults("practice");
  cmd("tap Animate Game");
  cmd("wait 600");
  ASSERT_EQ(overlay(), "animate");
  EXPECT_EQ(params()["gameType"], "2Min");
  press("Help");  // nothing before the first turn
  EXPECT_TRUE(words.requests().empty());
  press("next");
  cmd("wait 700");
  press("next");  // the letter request: two more letters on the rack
  press("Help");
  auto got = words.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("213", 0), 0u);
  // The search must hold the first seven letters and stop before the eighth, so letters still to
  // come are not given away. The 12 is the search limit of a player who was not asked to choose
  // one.
  EXPECT_NE(got[0].find("GORFODE"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].find("GORFODEI"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("12"), std::string::npos) << got[0];
  const std::string html = readFile(docs / "wordList.htm");
  ASSERT_NE(html.find("GROOF<br>"), std::string::npos) << html;
  EXPECT_LT(html.find("GROOF"), html.find("FROG"));
  EXPECT_LT(html.find("FROG"), html.find("DOG"));
  ASSERT_TRUE(page().is_object());
  EXPECT_NE(page()["address"].get<std::string>().find("wordList.htm"), std::string::npos);

  // The back key closes the word list first, then the replay.
  cmd("back");
  cmd("wait 1000");
  EXPECT_TRUE(page().is_null());
  EXPECT_EQ(overlay(), "animate");
  cmd("back");
  cmd("wait 1000");
  EXPECT_EQ(overlay(), "");
  EXPECT_EQ(scene(), "scene2");
  // The default of true makes the check fail if the flag is absent, not just if it is still set.
  EXPECT_FALSE(globals()["flags"].value("inAnimation", true));
}

// On a screen on its side the strips' buttons keep the sizes of the upright
// screen of its height: the game's and the replay's stand apart.
TEST_F(Screens, OnItsSideTheStripsOfTheGameAndTheReplayStandApart) {
  start(1024, 768);
  // Looks up each named box, checks that it lies within the 1024 pixels of width, and compares it
  // with every later one, so each pair is tested once. A failed ASSERT leaves the lambda and not
  // the test.
  auto standApart = [&](const std::vector<std::string>& names) {
    std::vector<json> boxes;
    for (const std::string& n : names) {
      boxes.push_back(named(n));
      ASSERT_TRUE(boxes.back().is_object()) << n;
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
      const double left = boxes[i]["x"], right = left + boxes[i]["width"].get<double>();
      EXPECT_GE(left, 0) << names[i];
      EXPECT_LE(right, 1024) << names[i];
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const double otherLeft = boxes[j]["x"], otherRight = otherLeft + boxes[j]["width"].get<double>();
        // Side by side they may touch: the tree rounds to hundredths.
        EXPECT_TRUE(right <= otherLeft + 0.01 || otherRight <= left + 0.01) << names[i] << " over " << names[j];
      }
    }
  };
  startGame({{"gameType", "2Min"}, {"gameSeconds", 121}, {"totalLettersToWin", -3}, {"theGame", kLetters}});
  cmd("wait 1000");
  standApart({"button1", "button2", "button3"});
  showResults("practice");
  cmd("tap Animate Game");
  cmd("wait 600");
  ASSERT_EQ(overlay(), "animate");
  standApart({"replay", "Quit", "Help", "next"});
}

// Three requests (the third refused: nine tiles on the rack), then one submit
// of all nine: the replay deals what the game dealt, also the one letter left
// of a game with an odd number of letters.
TEST_F(Screens, ReplayDealsExactlyWhatTheGameDealt) {
  const std::string turns =
      "[[0,0,0,0],[0,0,0,0],[0,0,0,0],"
      "[0,0,32,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6],[6,2,4],[7,2,5],[8,0,5],[9,1,5]]]]";
  struct Case {
    std::string letters;
    size_t rackAfterSubmit;
  };
  // Five letters dealt at the start and two requests make nine, and submitting all nine empties
  // the rack. Of 15 letters six are left and two are dealt; of 10 just one is left, so one is
  // dealt.
  for (const Case& c : {Case{kLetters, 2}, Case{kLetters.substr(0, 10), 1}}) {
    SCOPED_TRACE(c.letters);
    showResults("practice");
    // These two must come after showResults, which writes its own letters and turns, and before
    // the tap that opens the replay on them.
    cmd("set theGame \"" + c.letters + "\"");
    cmd("set gameAnimate " + json(turns).dump());
    cmd("tap Animate Game");
    cmd("wait 600");
    ASSERT_EQ(overlay(), "animate");
    auto onRack = [&] {
      auto all = tiles();
      return static_cast<size_t>(std::count_if(all.begin(), all.end(), [](const TileSeen& t) { return t.onRack; }));
    };
    EXPECT_EQ(onRack(), 5u);
    // The third step replays the refused request, so the count stays at nine and does not go to
    // eleven.
    for (size_t expected : {7u, 9u, 9u}) {
      press("next");
      EXPECT_EQ(onRack(), expected);
    }
    press("next");
    cmd("wait 700");
    EXPECT_EQ(boardLetters().size(), 9u);
    EXPECT_EQ(onRack(), c.rackAfterSubmit);
    press("Quit");
    cmd("wait 600");
  }
}

TEST_F(Screens, PrivilegedPlayersChooseTheSearchLimit) {
  FakeServer words("999");
  settings().wordPort = words.port();
  for (bool privileged : {false, true}) {
    SCOPED_TRACE(privileged);
    // The player is alice in both passes; what changes is whether the list names her or somebody
    // else.
    settings().privilegedSearchUsers = privileged ? std::vector<std::string>{"alice"}
                                                  : std::vector<std::string>{"bob"};
    showResults("practice");
    cmd("tap Animate Game");
    cmd("wait 600");
    json alert = cmd("tree")["alert"];
    EXPECT_EQ(alert.is_object(), privileged);
    if (privileged) {
      EXPECT_EQ(alert["title"], "Max Letters for Search");
      EXPECT_EQ(alert["message"], "Select 8, 10, 12");
      // The alert is answered before the first step, so the chosen limit is in place when Help
      // sends the search.
      cmd("alert 8");
    }
    press("next");
    press("Help");
    ASSERT_FALSE(words.requests().empty());
    const std::string last = words.requests().back();
    // The literal is split because a hex escape takes every hex digit after it, so an 8 written
    // directly behind 1d would become part of the character. With the separator in front, the
    // check also tells a lone 8 from a number that ends in 8.
    EXPECT_EQ(last.substr(last.size() - 2), privileged ? "\x1d" "8" : "12") << last;
    // No answer: an empty list is written and shown all the same.
    EXPECT_NE(readFile(docs / "wordList.htm").find("<o:p></p>"), std::string::npos);
    EXPECT_TRUE(page().is_object());
    // The first back closes the word list and the second the replay, so the next pass starts
    // without an overlay.
    for (int i = 0; i < 2; ++i) {
      cmd("back");
      cmd("wait 1000");
    }
    EXPECT_EQ(overlay(), "");
  }
}

}  // namespace
}  // namespace qm::test
