/*
 * Checks the layout sizes that computeMetrics derives from a screen description and leaves in
 * global variables. Each test describes a screen, calls computeMetrics and then reads the globals,
 * so an expectation speaks only of the latest call.
 */
#include <gtest/gtest.h>

#include "shell/globals.h"

namespace qm {
namespace {

// Takes the size in pixels (pw, ph) and in layout units (w, h). The default system is Android 13,
// which keeps clear of the Android 10 case tested below.
ScreenInfo screen(int pw, int ph, double w, double h, std::string system = "android",
                  std::string version = "13") {
  return {pw, ph, w, h, 0, h, std::move(system), std::move(version)};
}

TEST(Metrics, WorkedExampleOfAPhone) {
  computeMetrics(screen(720, 1280, 320, 570));
  EXPECT_DOUBLE_EQ(yRange, 570);
  EXPECT_NEAR(expansionRatio, 0.3074, 1e-4);
  EXPECT_NEAR(topWorkArea, 169.07, 0.01);
  EXPECT_NEAR(workRange, 400.93, 0.01);
  // 320 / 18 = 17.78 gives 18; the height is 400.93 / 12 = 33.41, so 33, and the gap 33 * 1.4 =
  // 46.2, so 46.
  EXPECT_EQ(theFontSize, 18);
  EXPECT_EQ(theHeight, 33);
  EXPECT_EQ(theGap, 46);
  EXPECT_EQ(iconSize, 40);
  EXPECT_EQ(iconSuffix, "");
  EXPECT_DOUBLE_EQ(buttonHeight, 28.5);
  EXPECT_DOUBLE_EQ(contentCenterY, 285);
}

TEST(Metrics, AspectRatioOfOneAndAHalfStillCountsAsTall) {
  // 960 x 1440 pixels: exactly 1.5.
  computeMetrics(screen(960, 1440, 480, 720));
  EXPECT_EQ(theFontSize, 27);  // 480 / 18 = 26.67
  EXPECT_EQ(theHeight, 39);    // (720 - 253.6) / 12 = 38.87
  EXPECT_EQ(theGap, 55);       // 39 * 1.4 = 54.6
  // 768 x 1024, a tablet: below 1.5 uses the smaller font and gap.
  computeMetrics(screen(768, 1024, 768, 1024));
  EXPECT_EQ(theFontSize, 32);  // 768 / 24
  EXPECT_EQ(theHeight, 52);    // (1024 - 405.76) / 12 = 51.52
  EXPECT_EQ(theGap, 62);       // 52 * 1.2 = 62.4
}

// A screen on its side is sized as the 3:4 upright screen of its height and
// spreads across its width; one narrower than 3:4 keeps its own width.
TEST(Metrics, AWideScreenTakesTheSizesOfTheUprightScreenOfItsHeight) {
  struct Case {
    double width, height, upright;
    const char* backdrop;
  } cases[] = {{1024, 768, 576, "backGroundWide.png"}, {2048, 1536, 1152, "backGroundWide.png"},
               {768, 1024, 768, "backGroundiX2.png"}, {720, 1280, 720, "backGroundiX2.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    computeMetrics(screen(c.upright, c.height, c.upright, c.height));
    // Copied before the next call, which overwrites the globals. For 1024 x 768 these are the
    // sizes of a 576 x 768 screen, as 768 * 3 / 4 = 576.
    const std::vector<double> upright = {expansionRatio, topWorkArea, double(theFontSize),
                                         double(theHeight), double(theGap), double(iconSize)};
    computeMetrics(screen(c.width, c.height, c.width, c.height));
    EXPECT_EQ((std::vector<double>{expansionRatio, topWorkArea, double(theFontSize), double(theHeight),
                                   double(theGap), double(iconSize)}),
              upright);
    EXPECT_DOUBLE_EQ(uprightWidth, c.upright);
    EXPECT_DOUBLE_EQ(xRange, c.width);
    EXPECT_EQ(bgFile, c.backdrop);
    EXPECT_DOUBLE_EQ(bgWidth, c.width);
    // The backdrop reaches the bottom of the screen.
    EXPECT_GE(bgHeight, c.height - 1);
  }
}

TEST(Metrics, IconSuffixFromSixtyOneUp) {
  struct Case {
    double width;
    int icon;
    const char* suffix;
  } cases[] = {{480, 60, ""}, {487, 60, ""}, {488, 61, "72"}, {720, 90, "72"}};
  // The icon is an eighth of the width, cut down and not rounded: 487 / 8 = 60.875 stays 60
  // without a suffix, while 488 / 8 = 61 is the first to get one.
  for (const auto& c : cases) {
    computeMetrics(screen(720, 1280, c.width, 1280));
    EXPECT_EQ(iconSize, c.icon) << c.width;
    EXPECT_EQ(iconSuffix, c.suffix) << c.width;
  }
}

TEST(Metrics, OnlyAndroidTenShortensTheUsableScreen) {
  struct Case {
    const char* system;
    const char* version;
    double bottom;
  } cases[] = {{"android", "10", 1280 - 80},
               {"android", "10.0", 1280},
               {"android", "11", 1280},
               {"ios", "10", 1280}};
  // The version is matched as the exact text "10", so "10.0" keeps the full height, and so does
  // version 10 on another system. The usable range shrinks together with the bottom edge.
  for (const auto& c : cases) {
    computeMetrics(screen(720, 1280, 720, 1280, c.system, c.version));
    EXPECT_DOUBLE_EQ(absoluteYbottom, c.bottom) << c.system << " " << c.version;
    EXPECT_DOUBLE_EQ(yRange, c.bottom) << c.system << " " << c.version;
  }
}

}  // namespace
}  // namespace qm
