// How the game screen answers each move, seen as a player sees it: the
// scores that rise and count, the refusal lines and the marks' shapes, the
// last seconds of the clock and its end, taps on tiles that change nothing,
// and a rack that keeps its gaps, also when it is shuffled.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "driver.h"

namespace qm::test {
namespace {

const std::string kTutorial = "GORFODEIROEAMIC";

json given(const std::string& letters, const std::string& type = "2Min") {
  return {{"gameType", type}, {"gameSeconds", 121}, {"totalLettersToWin", -3}, {"theGame", letters}};
}

class Moves : public Driver {
 protected:
  std::vector<json> texts(const std::string& text) {
    std::vector<json> out;
    for (const json& o : objects())
      if (o["kind"] == "text" && o["text"] == text) out.push_back(o);
    return out;
  }
  bool hasTextObject(const std::string& text) { return !texts(text).empty(); }
  // Rects of this opacity: the coloured squares of the marks.
  size_t rects(double alpha) {
    json all = objects();
    return std::count_if(all.begin(), all.end(), [&](const json& o) {
      return o["kind"] == "rect" && std::abs(o["alpha"].get<double>() - alpha) < 0.001;
    });
  }
  // The rings inside cut-off tiles: round, smaller than a square, opaque.
  size_t rings() {
    json all = objects();
    return std::count_if(all.begin(), all.end(), [&](const json& o) {
      return o["kind"] == "rect" && o["alpha"] == 1 && o["width"] < geo.letterSize &&
             o["width"] > geo.letterSize / 2;
    });
  }
  std::string centre(int col, int row) {
    return std::to_string(geo.boardX + col * geo.letterSize + geo.halfLetter) + " " +
           std::to_string(geo.boardY + row * geo.letterSize + geo.halfLetter);
  }
  std::vector<double> rackXs() {
    std::vector<double> xs;
    for (const TileSeen& t : tiles())
      if (t.onRack) xs.push_back(t.x - geo.boardX);
    std::sort(xs.begin(), xs.end());
    return xs;
  }
  std::string rackLetters() {
    std::vector<TileSeen> rack;
    for (const TileSeen& t : tiles())
      if (t.onRack) rack.push_back(t);
    std::sort(rack.begin(), rack.end(), [](auto& a, auto& b) { return a.x < b.x; });
    std::string s;
    for (auto& t : rack) s += t.letter;
    return s;
  }
  // The centre of the rack tile of this letter, to drag it by.
  std::string onRack(char letter) {
    for (const TileSeen& t : tiles())
      if (t.onRack && t.letter == letter)
        return std::to_string(t.x + geo.halfLetter) + " " + std::to_string(t.y + geo.halfLetter);
    ADD_FAILURE() << "no " << letter << " on the rack";
    return "0 0";
  }
  // The centre of rack slot s (from 1), whether a tile is there or not.
  std::string rackSlot(int s) {
    return std::to_string(geo.boardX + (s - 1) * geo.letterSize + geo.halfLetter) + " " +
           std::to_string(geo.rackYvalue + geo.yRack / 2.0);
  }
  // Everything drawn, as a set: a touch brings a tile to the front of its
  // group, which changes only the order.
  std::multiset<std::string> drawn() {
    std::multiset<std::string> out;
    for (const json& o : objects()) out.insert(o.dump());
    return out;
  }
  json clock() {
    for (const json& o : objects())
      if (o["kind"] == "text" && o["text"].get<std::string>().find(':') == 1) return o;
    return nullptr;
  }
};

// Each refusal says its reason for two seconds over the board.
TEST_F(Moves, ARefusedSubmitSaysWhyForTwoSeconds) {
  struct Case {
    std::vector<std::pair<std::string, std::pair<int, int>>> words;  // laid across at (col, row)
    std::string line;
  };
  const std::vector<Case> cases = {
      {{{"FO", {2, 6}}}, "FO is not a word"},
      {{{"GO", {0, 2}}, {"FOR", {3, 8}}}, "Every tile must touch the others"},
      {{{"GO", {2, 6}}}, "Place all your letters on the board"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cmd("goto testHome");
    startGame(given(kTutorial));
    for (auto& [word, at] : c.words) layWord(word, at.first, at.second, true);
    press("button1");
    EXPECT_TRUE(hasTextObject(c.line));
    cmd("wait 1900");
    EXPECT_TRUE(hasTextObject(c.line));
    cmd("wait 200");
    EXPECT_FALSE(hasTextObject(c.line));
  }
}

// A cross on a tile of a word not in the list, a ring in a cut-off tile; a
// mark goes with its tile when the tile is moved.
TEST_F(Moves, MarksDifferInShapeAndLeaveWithTheirTile) {
  startGame(given(kTutorial));
  layWord("GO", 0, 2, true);   // a word, but cut off from the larger group
  layWord("RFO", 3, 8, true);  // not a word
  press("button1");
  EXPECT_EQ(rects(0.35), 3u);
  EXPECT_EQ(texts("\u00d7").size(), 3u);
  EXPECT_EQ(rects(0.3), 2u);
  EXPECT_EQ(rings(), 2u);
  cmd("drag " + centre(0, 2) + " " + centre(0, 4));  // the G, cut off, moved down
  EXPECT_EQ(rects(0.3), 1u);
  EXPECT_EQ(rings(), 1u);
  cmd("drag " + centre(5, 8) + " " + centre(5, 10));  // the O of RFO
  EXPECT_EQ(rects(0.35), 2u);
  EXPECT_EQ(texts("\u00d7").size(), 2u);
  // A drag of the whole board leaves the other marks where they were drawn.
  cmd("drag " + centre(8, 12) + " " + centre(7, 12));
  EXPECT_EQ(rects(0.35), 2u);
}

TEST_F(Moves, AScoreRisesFromItsWordAndTheTotalCountsUp) {
  startGame(given(kTutorial));
  layWord("GROOF", 2, 6, true);
  press("button1");
  auto rise = texts("+24");
  ASSERT_EQ(rise.size(), 1u);
  const double startY = rise[0]["y"];
  EXPECT_NEAR(rise[0]["x"].get<double>() + rise[0]["width"].get<double>() / 2,
              geo.boardX + 4.5 * geo.letterSize, 1);  // over the middle of GROOF
  cmd("wait 200");
  EXPECT_TRUE(hasTextObject("12"));  // half way
  EXPECT_LT(texts("+24")[0]["y"].get<double>(), startY);
  cmd("wait 300");
  EXPECT_TRUE(hasTextObject("24"));
  cmd("wait 700");
  EXPECT_FALSE(hasTextObject("+24"));
}

TEST_F(Moves, ALongWordAndAFinishedBoardEachGetAFlourish) {
  startGame(given("SPIREDAEIOUTRNL"));
  layWord("SPIRE", 1, 6, true);
  press("button1");
  EXPECT_FALSE(hasTextObject("SPIRE!"));  // five letters: no flourish
  layTile('D', 6, 6);
  layTile('A', 6, 5);  // AD down, SPIRED across
  press("button1");
  EXPECT_TRUE(hasTextObject("SPIRED!"));
  cmd("wait 1000");
  EXPECT_FALSE(hasTextObject("SPIRED!"));  // gone within a second

  cmd("goto testHome");
  const std::vector<std::vector<std::pair<char, std::pair<int, int>>>> layout = {
      {{'G', {2, 6}}, {'R', {3, 6}}, {'O', {4, 6}}, {'O', {5, 6}}, {'F', {6, 6}}},
      {{'D', {2, 4}}, {'E', {2, 5}}}, {{'I', {0, 5}}, {'R', {1, 5}}}, {{'O', {0, 4}}, {'E', {3, 4}}},
      {{'A', {1, 3}}, {'M', {0, 3}}}, {{'I', {3, 2}}, {'C', {3, 3}}}};
  startGame(given(kTutorial));
  for (const auto& step : layout) {
    for (auto& [letter, at] : step) layTile(letter, at.first, at.second);
    press("button1");
  }
  EXPECT_EQ(scene(), "level1");
  EXPECT_TRUE(hasTextObject("All 15 letters placed!"));
  cmd("wait 1200");
  EXPECT_EQ(scene(), "scene2");
}

TEST_F(Moves, TheClockShowsTheWholeGameFromTheFirstFrameAndRedAtTheEnd) {
  cmd("set gameType \"2Min\"");
  cmd("set gameSeconds 121");
  cmd("set totalLettersToWin -3");
  cmd("set theGame \"" + kTutorial + "\"");
  cmd("goto level1");
  cmd("wait 1");
  ASSERT_FALSE(clock().is_null());
  EXPECT_EQ(clock()["text"], "2:01");
  EXPECT_EQ(clock()["color"], json({1, 1, 1}));
  cmd("wait 110000");
  EXPECT_EQ(clock()["text"], "0:11");
  EXPECT_EQ(clock()["color"], json({1, 1, 1}));
  const double calmWidth = clock()["width"];
  cmd("wait 1000");
  EXPECT_EQ(clock()["text"], "0:10");
  EXPECT_EQ(clock()["color"], json({1, 0.2, 0.2}));
  EXPECT_GT(clock()["width"].get<double>(), calmWidth);  // the pulse
  cmd("wait 600");
  EXPECT_NEAR(clock()["width"].get<double>(), calmWidth, 1);
  cmd("wait 10400");
  EXPECT_EQ(scene(), "level1");
  EXPECT_TRUE(hasTextObject("Time's up"));
  cmd("wait 1500");
  EXPECT_EQ(scene(), "scene2");
}

TEST_F(Moves, ATapOnATileChangesNothing) {
  struct Case {
    std::string what;
    std::function<void()> before;
    std::function<std::string()> tapAt;
  };
  const std::vector<Case> cases = {
      {"a marked board tile",
       [&] {
         layWord("GO", 0, 2, true);
         layWord("RFO", 3, 8, true);
         press("button1");
       },
       [&] { return centre(0, 2); }},
      {"a board tile, the rack with a gap", [&] { layTile('O', 2, 6); }, [&] { return centre(2, 6); }},
      {"a rack tile beside a gap", [&] { layTile('O', 2, 6); }, [&] { return rackSlot(3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cmd("goto testHome");
    startGame(given(kTutorial));
    c.before();
    const auto before = drawn();
    cmd("tap " + c.tapAt());
    EXPECT_EQ(drawn(), before);
  }
}

TEST_F(Moves, TheRackKeepsItsGapsAndADroppedTileTakesTheLeftmostFreeSlot) {
  startGame(given(kTutorial));
  const double ls = geo.letterSize;
  EXPECT_EQ(rackLetters(), "GORFO");
  layTile('O', 2, 6);  // the first O, from the second slot
  EXPECT_EQ(rackLetters(), "GRFO");
  EXPECT_EQ(rackXs(), (std::vector<double>{0, 2 * ls, 3 * ls, 4 * ls}));
  cmd("drag " + onRack('F') + " " + rackSlot(8));  // onto the rack, right of every tile
  EXPECT_EQ(rackLetters(), "GFRO");                 // in the O's slot, left of where it was
  EXPECT_EQ(rackXs(), (std::vector<double>{0, ls, 2 * ls, 4 * ls}));
  cmd("drag " + centre(2, 6) + " " + rackSlot(9));  // the O back from the board
  EXPECT_EQ(rackLetters(), "GFROO");
  EXPECT_EQ(rackXs(), (std::vector<double>{0, ls, 2 * ls, 3 * ls, 4 * ls}));
  EXPECT_TRUE(boardLetters().empty());
  // The record knows: laying them all and submitting scores GROOF.
  layWord("GROOF", 2, 6, true);
  press("button1");
  cmd("wait 500");
  EXPECT_EQ(params()["wordScoreTotal"], 24);
}

// The letters trade places among the slots they fill; the free slots stay free.
TEST_F(Moves, ATapOnTheRackShufflesItsTiles) {
  for (const bool gap : {false, true}) {
    SCOPED_TRACE(gap ? "a gap in the rack" : "no gap");
    cmd("goto testHome");
    startGame(given(kTutorial));
    if (gap) layTile('R', 2, 6);  // from the third slot
    const std::string before = rackLetters();
    const auto slots = rackXs();
    std::set<std::string> seen;
    const double free = geo.boardX + (geo.numColumns - 0.5) * geo.letterSize;
    for (int i = 0; i < 5; ++i) {
      cmd("tap " + std::to_string(free) + " " + std::to_string(geo.rackYvalue + geo.yRack / 2.0));
      std::string now = rackLetters();
      std::string a = now, b = before;
      std::sort(a.begin(), a.end()), std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b);
      EXPECT_EQ(rackXs(), slots);
      seen.insert(now);
    }
    EXPECT_GT(seen.size(), 1u);
    EXPECT_FALSE(seen.count(before) && seen.size() == 1);
  }
}

// The announcement of a submit's words and the preview of a drop share one
// place on the board's top row: the preview waits until the announcement
// has ended, and is not lost.
TEST_F(Moves, ThePreviewWaitsForTheAnnouncementToEnd) {
  startGame(given(kTutorial));
  layWord("GROOF", 2, 6, true);
  cmd("wait 1500");  // the preview of the last drop has ended
  press("button1");
  cmd("wait 100");
  layTile('E', 2, 5);  // EG, down, while GROOF is about to be announced
  bool announced = false, previewed = false;
  for (int step = 0; step < 40; ++step) {
    cmd("wait 50");
    std::vector<std::string> lines;
    for (const json& o : objects())
      if (o["kind"] == "text" && o["text"].get<std::string>().find(" : ") != std::string::npos)
        lines.push_back(o["text"]);
    EXPECT_LE(lines.size(), 1u) << lines[0] << " with " << lines.back() << " at " << 50 * (step + 1) << " ms";
    for (const std::string& l : lines) {
      announced = announced || l == "GROOF : 24";
      previewed = previewed || (announced && l == "EG : 0");
    }
  }
  EXPECT_TRUE(announced);
  EXPECT_TRUE(previewed);
}

// A word's "+N" rises beneath the tiles, which stay readable over it.
TEST_F(Moves, RisingScoresPassBeneathTheTiles) {
  startGame(given(kTutorial));
  layWord("GROOF", 2, 6, true);
  press("button1");
  cmd("wait 100");
  json all = objects();
  size_t rise = all.size(), firstTile = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]["kind"] == "text" && all[i]["text"] == "+24") rise = i;
    if (firstTile == all.size() && all[i].value("file", "").rfind("letter", 0) == 0) firstTile = i;
  }
  ASSERT_LT(rise, all.size());
  EXPECT_LT(rise, firstTile);
}

// The lines this game adds to the screens keep to 12 CSS pixels on a
// phone 390 pixels wide, however long their words.
TEST_F(Moves, RefusalLinesStayReadableOnAPhone) {
  const double least = geo.xRange * 12 / 390;
  for (const std::string& word : {"GO", "RFO"}) {  // "Place all your letters ...", the longest, and "... is not a word"
    cmd("goto testHome");
    startGame(given(kTutorial));
    layWord(word, 0, 2, true);
    press("button1");
    json all = objects();
    auto line = std::find_if(all.begin(), all.end(), [](const json& o) {
      const std::string t = o["kind"] == "text" ? o["text"].get<std::string>() : "";
      return t.find(" is not a word") != std::string::npos || t.rfind("Place all", 0) == 0;
    });
    ASSERT_NE(line, all.end());
    EXPECT_GE((*line)["fontSize"].get<double>(), least) << (*line)["text"];
    EXPECT_LE((*line)["width"].get<double>(), geo.boardWidth) << (*line)["text"];
  }
}

}  // namespace
}  // namespace qm::test
