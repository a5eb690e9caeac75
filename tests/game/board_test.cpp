#include "game/board.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Geometry, PhoneAndTabletExamples) {
  struct Case {
    int x, y;
    double aspect;
    int columns, letterSize, half, font, rows, yRack, yButtons, boardX;
    const char* suffix;
  };
  const Case cases[] = {
      {720, 1280, 1.78, 9, 80, 40, 54, 14, 102, 58, 0, "2"},
      {768, 1024, 1.33, 11, 69, 34, 47, 12, 88, 108, 4, "2"},
      {320, 570, 1.78, 9, 35, 17, 24, 14, 45, 35, 2, ""},
      // On their side: the tiles of a 3:4 upright screen of the height, more columns.
      {1024, 768, 0.75, 19, 52, 26, 35, 12, 66, 78, 18, ""},
      {2048, 1536, 0.75, 19, 104, 52, 71, 12, 133, 155, 36, "2"},
  };
  for (const auto& c : cases) {
    Geometry g = computeGeometry(c.x, c.y, 20, c.aspect);
    EXPECT_EQ(g.numColumns, c.columns) << c.x;
    EXPECT_EQ(g.letterSize, c.letterSize) << c.x;
    EXPECT_EQ(g.halfLetter, c.half) << c.x;
    EXPECT_EQ(g.fontSize, c.font) << c.x;
    EXPECT_EQ(g.numRows, c.rows) << c.x;
    EXPECT_EQ(g.yRack, c.yRack) << c.x;
    EXPECT_EQ(g.yButtons, c.yButtons) << c.x;
    EXPECT_EQ(g.boardX, c.boardX) << c.x;
    EXPECT_EQ(g.letterSuffix, c.suffix) << c.x;
    EXPECT_EQ(g.boardY, c.yButtons + 20) << c.x;
    EXPECT_EQ(g.rackYvalue, g.boardY + c.rows * c.letterSize) << c.x;
  }
}

class Drops : public ::testing::Test {
 protected:
  // 720 x 1280: squares of 80, board at (0, 58), 9 columns, 14 rows (height 1120).
  Geometry g = computeGeometry(720, 1280, 0, 1.78);
  Point board{0, 58};
};

TEST_F(Drops, RackTileOntoTheBoard) {
  struct Case {
    Point drop;
    Point played;  // origin of `played`
    bool onBoard;
    Point result;
  };
  const Point start{160, g.rackTileY};
  const Case cases[] = {
      {{0, 0}, board, true, {0, 0}},                    // on a square's corner
      {{39, 39}, board, true, {0, 0}},                  // just short of half a square
      {{40, 40}, board, true, {80, 80}},                // half a square past: next square
      {{-40, -40}, board, true, {0, 0}},                // up to half beyond left and top
      {{-41, 0}, board, false, start},                  // further left returns
      {{0, -41}, board, false, start},                  // further up returns
      {{679, 0}, board, true, {640, 0}},                // last column
      {{680, 0}, board, false, start},                  // right of the last column
      {{0, 1079}, board, true, {0, 1040}},              // just above the rack area: last row
      {{0, 0}, {160, 58}, true, {-160, 0}},             // board moved two squares right
      {{80, 80}, {80, 138}, true, {0, 0}},              // board moved one down and one right
      {{0, 0}, {0, 58}, true, {0, 0}},
  };
  for (const auto& c : cases) {
    Drop d{c.drop, start, TileGroup::Rack, c.played, {0, 80, c.drop.x}, {{80, 0}}};
    DropResult r = moveLetter(g, d);
    EXPECT_EQ(r.onBoard, c.onBoard) << c.drop.x << "," << c.drop.y;
    EXPECT_EQ(r.position, c.result) << c.drop.x << "," << c.drop.y;
    EXPECT_EQ(r.group, c.onBoard ? TileGroup::Played : TileGroup::Rack);
  }
}

TEST_F(Drops, OccupiedSquareReturnsTheTileToWhereItCameFrom) {
  const Point rackStart{160, g.rackTileY};
  DropResult fromRack =
      moveLetter(g, {{85, 3}, rackStart, TileGroup::Rack, board, {0, 85}, {{80, 0}}});
  EXPECT_FALSE(fromRack.onBoard);
  EXPECT_EQ(fromRack.position, rackStart);
  EXPECT_EQ(fromRack.group, TileGroup::Rack);

  DropResult fromBoard =
      moveLetter(g, {{85, 3}, {240, 240}, TileGroup::Played, board, {}, {{80, 0}, {85, 3}}});
  EXPECT_FALSE(fromBoard.onBoard);
  EXPECT_EQ(fromBoard.position, (Point{240, 240}));
  EXPECT_EQ(fromBoard.group, TileGroup::Played);
}

TEST_F(Drops, OverTheRackGoesToTheLeftmostFreeSlot) {
  // Slots 1 and 3 hold tiles, the dragged one came from slot 4: it lands in slot 2.
  DropResult r = moveLetter(g, {{300, 1080}, {240, g.rackTileY}, TileGroup::Rack, board,
                                {0, 160, 300}, {}});
  EXPECT_FALSE(r.onBoard);
  EXPECT_EQ(r.group, TileGroup::Rack);
  EXPECT_EQ(r.position, (Point{80, g.rackTileY}));

  // A board tile dropped well below the rack joins it too.
  DropResult fromBoard =
      moveLetter(g, {{0, 2000}, {0, 0}, TileGroup::Played, board, {0}, {{0, 2000}}});
  EXPECT_EQ(fromBoard.group, TileGroup::Rack);
  EXPECT_EQ(fromBoard.position, (Point{80, g.rackTileY}));
}

TEST_F(Drops, FullRackSendsABoardTileBackToItsSquare) {
  std::vector<double> full;
  for (int s = 0; s < 9; ++s) full.push_back(s * 80.0);
  DropResult r =
      moveLetter(g, {{100, 1100}, {160, 80}, TileGroup::Played, board, full, {{100, 1100}}});
  EXPECT_FALSE(r.onBoard);
  EXPECT_EQ(r.group, TileGroup::Played);
  EXPECT_EQ(r.position, (Point{160, 80}));
  EXPECT_EQ(getRackLoc(g, full), -1);
}

TEST(BoardSnap, ExactlyHalfStaysAndOneMoreMovesOn) {
  struct Case {
    int width;
    double aspect;
    double offset, snapped;
  };
  const Case cases[] = {
      {720, 1.78, 200, 160},  {720, 1.78, 201, 240}, {720, 1.78, 0, 0},
      {720, 1.78, -199, -160}, {720, 1.78, -201, -240},
      {768, 1.33, 2 * 69 + 34, 138}, {768, 1.33, 2 * 69 + 35, 207},  // odd square: half is 34
  };
  for (const auto& c : cases) {
    Geometry g = computeGeometry(c.width, 1024, 0, c.aspect);
    Point origin{g.boardX + c.offset, g.boardY + c.offset};
    Point s = snapBoard(g, origin);
    EXPECT_EQ(s.x - g.boardX, c.snapped) << c.width << " " << c.offset;
    EXPECT_EQ(s.y - g.boardY, c.snapped) << c.width << " " << c.offset;
  }
}

TEST(RackSlots, FirstFreeSlotAndCells) {
  Geometry g = computeGeometry(720, 1280, 0, 1.78);
  EXPECT_EQ(getRackLoc(g, {}), 0);
  EXPECT_EQ(getRackLoc(g, {0, 80, 240}), 160);
  EXPECT_EQ(getRackLoc(g, {0, 85}), 80);  // a tile off its slot leaves the slot free
  EXPECT_EQ(cellIndex(g, -160), -2);
  EXPECT_TRUE(emptyLocation({{0, 0}}, {80, 0}));
  EXPECT_FALSE(emptyLocation({{0, 0}}, {0, 0}));
}

}  // namespace
}  // namespace qm
