// Board drags that end away from the squares: in the safe inset above the
// screen's content, or off the screen altogether.
#include "driver.h"

namespace qm::test {
namespace {

class BoardDrag : public Driver {
 protected:
  json tileOf(const std::string& file) {
    for (const json& o : objects())
      if (o.value("file", "") == file) return o;
    return nullptr;
  }
  json wAfter(const char* drag);
};

json word() {
  return {{"gameType", "2Min"}, {"gameSeconds", 121}, {"totalLettersToWin", -3},
          {"theGame", "WORDSAEIOUTRNLS"}};
}

TEST_F(BoardDrag, EndedInTheTopInsetSnapsOnTheHeaderOverTheWholeScreen) {
  start(720, 1280, 40, 1200);
  startGame(word());
  cmd("wait 1000");
  json header;  // the game screen's backmost object
  for (const json& o : objects())
    if (header.is_null() && o["kind"] == "rect" && !o.contains("name")) header = o;
  EXPECT_EQ(header, (json{{"kind", "rect"}, {"x", 0}, {"y", 0}, {"width", 720}, {"height", 1160},
                          {"alpha", 1}}));
  cmd("drag 40 1149.6 200 418");  // W onto the fourth visible row
  cmd("drag 440 258 470 20");     // the board up by a row and a bit, let go in the inset
  cmd("drag 120 1149.6 280 418");  // O onto the fourth visible row, beside where W was
  cmd("tap 72 89");
  json w = tileOf("letterW2.png"), o = tileOf("letterO2.png");
  EXPECT_EQ(w["x"], 160);
  EXPECT_EQ(w["y"], 298);
  EXPECT_EQ(o["x"], 240);
  EXPECT_EQ(o["y"], 378);
}

// W laid at (160, 298) on a fresh phone game, then the given drag.
json BoardDrag::wAfter(const char* drag) {
  start(720, 1280);
  startGame(word());
  cmd("wait 1000");
  cmd("drag 40 1230 200 338");
  cmd(drag);
  return tileOf("letterW2.png");
}

TEST_F(BoardDrag, EndedOffTheScreenStillSnaps) {
  struct Case {
    const char* drag;
    int wx, wy;  // where W stands after it
  };
  // W starts at (160, 298); a board drag follows the finger while it is on
  // the squares, and snaps where the finger left them.
  for (const Case& c : {Case{"drag 440 258 470 -30", 160, 138}, Case{"drag 440 258 760 400", 400, 378},
                        Case{"drag 440 258 300 1300", 80, 1098}}) {
    json w = wAfter(c.drag);
    EXPECT_EQ(w["x"], c.wx) << c.drag;
    EXPECT_EQ(w["y"], c.wy) << c.drag;
  }
}

TEST_F(BoardDrag, ATileLetGoOffTheScreenIsDroppedThere) {
  struct Case {
    const char* drag;
    int wx, wy;
  };
  // Below the screen is below the rack: the leftmost free slot; above it, the
  // tile goes back to its square.
  for (const Case& c : {Case{"drag 200 338 200 1330", 0, 1190}, Case{"drag 200 338 200 -40", 160, 298}}) {
    json w = wAfter(c.drag);
    EXPECT_EQ(w["x"], c.wx) << c.drag;
    EXPECT_NEAR(w["y"].get<double>(), c.wy, 1) << c.drag;
    EXPECT_EQ(w["alpha"], 1) << c.drag;
  }
}

}  // namespace
}  // namespace qm::test
