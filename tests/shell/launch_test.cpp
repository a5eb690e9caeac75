#include <filesystem>

#include "screen_fixture.h"

namespace qm::test {
namespace {

using Launch = ScreenTest;

TEST_F(Launch, BackgroundBehindEveryScreenAndABlackStripOnlyBelowTheSafeArea) {
  start();
  json bg = named("background");
  ASSERT_FALSE(bg.is_null());
  EXPECT_EQ(bg["file"], "backGroundiX2.png");
  EXPECT_EQ(bg["x"], 0);
  EXPECT_EQ(bg["y"], 0);
  EXPECT_EQ(bg["width"], 720);
  // 720 * 2.11335 is about 1521.6, taller than the 1280 screen, so the picture keeps its
  // proportions and runs past the bottom.
  EXPECT_NEAR(bg["height"].get<double>(), 720 * 2.1133525456292026, 0.01);
  EXPECT_TRUE(named("blackStrip").is_null());

  safeHeight = 1200;
  start();
  json strip = named("blackStrip");
  ASSERT_FALSE(strip.is_null());
  EXPECT_EQ(strip["width"], 720);
  EXPECT_EQ(strip["height"], 80);
  // The strip fills 1200 to 1280, middle 1240; a centre at 1242 less half of 80 puts its top at
  // 1202.
  EXPECT_EQ(strip["y"], 1202);  // its centre 2 below the middle of the strip
  EXPECT_EQ(cmd("globals")["metrics"]["absoluteYbottom"], 1200);
}

// A screen turned on its side lays out the next screen for its shape, on
// one backdrop of that shape, and back again once turned upright.
TEST_F(Launch, TheNextScreenAfterATurnHasTheMetricsAndBackdropOfTheTurnedShape) {
  start("menu");
  struct Case {
    const char* turn;
    const char* scene;
    double width, upright;
    const char* backdrop;
  };
  for (const Case& c : {Case{"1280x720", "helpMenu", 1280, 540, "backGroundWide.png"},
                        Case{"720x1280", "menu", 720, 720, "backGroundiX2.png"}}) {
    SCOPED_TRACE(c.turn);
    const double before = cmd("globals")["metrics"]["xRange"];
    cmd(std::string("turn ") + c.turn);
    EXPECT_EQ(cmd("globals")["metrics"]["xRange"], before);
    cmd(std::string("goto ") + c.scene);
    EXPECT_EQ(scene(), c.scene);
    json m = cmd("globals")["metrics"];
    EXPECT_EQ(m["xRange"], c.width);
    EXPECT_EQ(m["uprightWidth"], c.upright);
    size_t backdrops = 0;
    for (const json& o : objects()) backdrops += o.value("name", "") == "background";
    EXPECT_EQ(backdrops, 1u);
    json bg = named("background");
    EXPECT_EQ(bg["file"], c.backdrop);
    EXPECT_EQ(bg["width"], c.width);
  }
}

// The black below an upright screen's safe area goes with the turn: the
// turned screen is all safe.
TEST_F(Launch, ATurnTakesAwayTheStripBelowTheSafeAreaOfTheShapeBefore) {
  safeHeight = 1200;
  start("menu");
  ASSERT_FALSE(named("blackStrip").is_null());
  cmd("turn 1280x720");
  cmd("goto helpMenu");
  EXPECT_TRUE(named("blackStrip").is_null());
}

TEST_F(Launch, AScreenOpenedDirectlyHasTheSessionOfASignIn) {
  start("menu");
  EXPECT_EQ(scene(), "menu");
  EXPECT_TRUE(std::filesystem::exists(docs + "/sysDict.txt"));
  EXPECT_EQ(flags()["myVersion"], 1.682);
  back();
  EXPECT_EQ(alertTitle(), "Do you really want to quit the game?");
}

TEST_F(Launch, BackKeyIsLeftToThePlatformOnIos) {
  system = "ios";
  start("helpMenu");
  back();
  EXPECT_EQ(scene(), "helpMenu");
  EXPECT_EQ(flags()["executeBackup"], false);
}

}  // namespace
}  // namespace qm::test
