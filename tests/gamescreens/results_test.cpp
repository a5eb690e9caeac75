/*
 * Checks the rating bands and padded word rows of the solo results, and the shift that moves a
 * recorded turn to the middle of the board for replay. The functions are called directly, without
 * a running app. The centring tests share one phone-sized geometry and expect points that are cell
 * indexes times the letter size.
 */
#include <gtest/gtest.h>

#include "screens/game/results.h"
#include "game/centring.h"

namespace qm {
namespace {

TEST(SoloResults, RatingBandFollowsTheTotal) {
  struct Case {
    int total, lo, hi;
  };
  // Totals sit on both sides of the edges at 150 and 300; a higher total draws from lower-numbered
  // ratings.
  for (const Case& c : {Case{0, 7, 9}, Case{149, 7, 9}, Case{150, 4, 6}, Case{299, 4, 6},
                        Case{300, 1, 3}, Case{1000, 1, 3}}) {
    EXPECT_EQ(ratingRange(c.total), std::make_pair(c.lo, c.hi)) << c.total;
  }
  Random rng(7);
  for (int i = 0; i < 50; ++i) {
    const std::string r = drawRating(150, rng);
    EXPECT_TRUE(r == "Excellent!" || r == "Very Good!" || r == "Way to Go!") << r;
  }
}

TEST(SoloResults, WordRowsPadTheScoreToLineUp) {
  // One- and two-digit scores both end at column 21: 3 + 17 + 1 here, 4 + 15 + 2 below.
  EXPECT_EQ(wordRowText("CAT", 9), "CAT" + std::string(17, ' ') + "9");
  EXPECT_EQ(wordRowText("QUIZ", 10), "QUIZ" + std::string(15, ' ') + "10");
  EXPECT_EQ(wordRowText("QUIZ", 99), "QUIZ" + std::string(15, ' ') + "99");
  EXPECT_EQ(wordRowText("ZYZZYVAS", 100), "ZYZZYVAS" + std::string(13, ' ') + "100");
}

Geometry phone() { return computeGeometry(720, 1280, 0, 1280.0 / 720); }

TEST(ReplayCentring, FiveAcrossFromTheCornerLandInTheMiddleRow) {
  const Geometry g = phone();
  ASSERT_EQ(g.numColumns, 9);
  std::vector<TurnTile> tiles = {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {5, 4, 0}};
  auto targets = centredTargets(g, tiles);
  ASSERT_EQ(targets.size(), 5u);
  const int row = (g.numRows - 1) / 2;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(targets[i].letterloc, i + 1);
    // Five tiles on nine columns leave four free, two on either side, so the word starts at column
    // 2.
    EXPECT_EQ(targets[i].target, (Point{double((2 + i) * g.letterSize), double(row * g.letterSize)}));
  }
}

TEST(ReplayCentring, ShapeIsKeptWhereverItWasRecorded) {
  const Geometry g = phone();
  // The same L shape recorded far off the board and at its corner.
  for (int shift : {-7, 0, 12}) {
    std::vector<TurnTile> tiles = {{1, shift, shift}, {2, shift, shift + 1}, {3, shift + 1, shift + 1}};
    auto t = centredTargets(g, tiles);
    const double s = g.letterSize;
    EXPECT_EQ(t[0].target, (Point{3 * s, 6 * s})) << shift;
    EXPECT_EQ(t[1].target, (Point{3 * s, 7 * s})) << shift;
    EXPECT_EQ(t[2].target, (Point{4 * s, 7 * s})) << shift;
  }
}

}  // namespace
}  // namespace qm
