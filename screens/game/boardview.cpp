/*
 * Draws the board, the rack and the letter tiles, and lets the player drag the whole layout across
 * the squares. Tiles are dealt into the rack group and then move between it and the played group,
 * each position being relative to the group that holds it. A drag therefore shifts the played
 * group alone, and the tiles' own cells stay the same; the group's offset in squares is read
 * separately. The marks for a checked layout sit in two further groups, which are lined up with
 * the played group whenever they are drawn.
 */
#include "screens/game/boardview.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace qm {

namespace {

const pf::Color kMagenta{1, 0, 1, 1};
const pf::Color kBlue{0, 0, 1, 1};
const pf::Color kDarkMagenta{0.55f, 0, 0.55f, 1};
const pf::Color kDarkBlue{0, 0, 0.6f, 1};

std::shared_ptr<pf::Group> groupAt(pf::Group& into, double x, double y) {
  return atTopLeft(pf::newGroup(&into), x, y);
}

}  // namespace

BoardView::BoardView(pf::Group& into, const Geometry& g, bool replay) : geo_(g), replay_(replay) {
  // The header and the squares never move: drawn once and kept as one picture.
  auto still = pf::newGroup(&into);
  still->still = true;
  header_ = atTopLeft(pf::newRect(still.get(), 0, 0, g.xRange, g.yRange), 0, 0);
  header_->fill = {0, 0, 0, 1};
  // A board drag that ends away from the squares is completed here.
  header_->onTouch = [this](const pf::Touch& t) {
    // Without a drag under way adjustTiles returns at once, so an ordinary touch on the header
    // moves nothing.
    if (t.phase == pf::Phase::Ended) adjustTiles();
    return true;
  };
  buildSquares(*still);
  // The order in which groups are made decides what covers what: in a game the played tiles come
  // before the marks and the rack, in a replay after both.
  auto addPlayed = [&] { played_ = groupAt(into, g.boardX, g.boardY); };
  if (!replay) addPlayed();
  errorGroup_ = groupAt(into, g.boardX, g.boardY);
  errorGroup2_ = groupAt(into, g.boardX, g.boardY);
  rackImage_ = atTopLeft(pf::newImage(&into, "rack" + g.letterSuffix + ".png", g.boardWidth, g.yRack),
                         g.boardX, g.rackYvalue);
  rack_ = groupAt(into, g.boardX, g.boardY);
  rack_->name = "theRack";
  if (replay) addPlayed();
}

void BoardView::buildSquares(pf::Group& into) {
  const std::string file = "square" + geo_.letterSuffix + ".png";
  for (int r = 1; r <= geo_.numRows; ++r) {
    for (int c = 1; c <= geo_.numColumns; ++c) {
      auto sq = atTopLeft(pf::newImage(&into, file, geo_.letterSize, geo_.letterSize),
                          geo_.boardX + (c - 1) * geo_.letterSize,
                          geo_.boardY + (r - 1) * geo_.letterSize);
      sq->onTouch = [this](const pf::Touch& t) { return squareTouch(t); };
    }
  }
}

// The new position is the origin saved at the start plus the whole movement since then: from x
// 100, a finger going from 30 to 55 puts the group at 125. Small steps are not added up, so no
// error gathers.
bool BoardView::squareTouch(const pf::Touch& t) {
  switch (t.phase) {
    case pf::Phase::Began:
      dragOrigin_ = playedOrigin();
      movingBoard_ = true;
      break;
    case pf::Phase::Moved:
      if (movingBoard_) {
        played_->x = static_cast<float>(dragOrigin_.x + t.x - t.xStart);
        played_->y = static_cast<float>(dragOrigin_.y + t.y - t.yStart);
      }
      break;
    case pf::Phase::Ended:
    // A cancelled touch also snaps, or the layout would be left lying between squares.
    case pf::Phase::Cancelled:
      adjustTiles();
      break;
  }
  return true;
}

// Squares and header may both report the end of a drag; clearing movingBoard_ makes the second
// call do nothing.
void BoardView::adjustTiles() {
  if (!movingBoard_) return;
  Point snapped = snapBoard(geo_, playedOrigin());
  played_->x = static_cast<float>(snapped.x);
  played_->y = static_cast<float>(snapped.y);
  movingBoard_ = false;
}

Tile& BoardView::deal(char letter, int letterloc) {
  // Tiles come in the order of the game's letters: tileAt finds them by place.
  assert(letterloc == static_cast<int>(letters_.size()) + 1);
  // The free place is found before the new image joins the rack, so the tile does not count itself
  // as a neighbour.
  double x = getRackLoc(geo_, rackXs());
  double y = replay_ ? geo_.boardHeight : geo_.rackTileY;
  auto image = pf::newImage(rack_.get(), std::string("letter") + letter + geo_.letterSuffix + ".png",
                            geo_.letterSize, geo_.letterSize);
  letters_.push_back(Tile{atTopLeft(image, x, y), letter, letterloc});
  return letters_.back();
}

// Tile numbers start at 1 while the storage starts at 0; 0 or a number past the last dealt tile
// gives null.
Tile* BoardView::tileAt(int letterloc) {
  if (letterloc < 1 || letterloc > static_cast<int>(letters_.size())) return nullptr;
  return &letters_[letterloc - 1];
}

// Leaving out one tile lets a caller look for room without that tile blocking its own place. Null
// matches no child, so then all positions are returned.
std::vector<double> BoardView::rackXs(const pf::Object* except) const {
  std::vector<double> xs;
  for (const auto& child : rack_->children())
    if (child.get() != except) xs.push_back(child->x);
  return xs;
}

std::vector<Point> BoardView::playedPositions(const pf::Object* except) const {
  std::vector<Point> ps;
  for (const auto& child : played_->children())
    if (child.get() != except) ps.push_back({child->x, child->y});
  return ps;
}

// The group rests at boardX, boardY, so the difference is the drag alone: a layout moved two
// squares to the right gives 2.
int BoardView::offsetColumns() const { return cellIndex(geo_, played_->x - geo_.boardX); }
int BoardView::offsetRows() const { return cellIndex(geo_, played_->y - geo_.boardY); }

// The position is in the coordinates of the receiving group, so it is set after the image has
// joined it.
void BoardView::place(Tile& t, TileGroup group, Point position) {
  (group == TileGroup::Played ? played_ : rack_)->insert(t.image);
  t.image->x = static_cast<float>(position.x);
  t.image->y = static_cast<float>(position.y);
}

// Counted from 0 within the tile's group. For a played tile the square on the board also needs
// offsetColumns and offsetRows.
Cell BoardView::cellOf(const Tile& t) const {
  return {cellIndex(geo_, t.image->x), cellIndex(geo_, t.image->y)};
}

void BoardView::clearMarks() {
  errorGroup_->clear();
  errorGroup2_->clear();
}

void BoardView::clearMarksUnder(const Tile& t) {
  // Exact comparison relies on showMarks giving the mark groups the same origin as the played
  // group.
  const float x = t.image->screenLeft(), y = t.image->screenTop();
  for (pf::Group* g : {errorGroup_.get(), errorGroup2_.get()}) {
    // Matches are collected first because removing a mark changes the list being walked.
    std::vector<pf::Object*> under;
    for (const auto& mark : g->children())
      if (mark->screenLeft() == x && mark->screenTop() == y) under.push_back(mark.get());
    for (pf::Object* mark : under) g->remove(mark);
  }
}

void BoardView::showMarks(const CheckResult& r) {
  clearMarks();
  const float size = static_cast<float>(geo_.letterSize);
  // Each mark is a group at its square, so that it leaves whole.
  auto mark = [&](pf::Group& group, const Cell& c, const pf::Color& colour, float alpha) {
    auto at = groupAt(group, c.col * size, c.row * size);
    auto sq = atTopLeft(pf::newRect(at.get(), 0, 0, size, size), 0, 0);
    sq->fill = colour;
    sq->alpha = alpha;
    return at;
  };
  // The cells count from the played group's corner, so both mark groups take its present position;
  // otherwise marks on a dragged layout would miss their tiles.
  for (pf::Group* g : {errorGroup_.get(), errorGroup2_.get()}) {
    g->x = played_->x;
    g->y = played_->y;
  }
  for (const Cell& c : r.invalidMarks) {
    auto at = mark(*errorGroup_, c, kMagenta, 0.35f);
    auto cross = pf::newText(at.get(), "\u00d7", size / 2, size * 0.47f, size * 0.9f, true);
    cross->color = kDarkMagenta;
  }
  for (const Cell& c : r.disconnectedMarks) {
    auto at = mark(*errorGroup2_, c, kBlue, 0.3f);
    const float ring = size * 0.7f;
    // A corner radius of half the side turns the rectangle into a circle: squares of 40 give a
    // ring 28 across with radius 14.
    auto circle = pf::newRoundedRect(at.get(), size / 2, size / 2, ring, ring, ring / 2);
    circle->fill = {0, 0, 0, 0};
    circle->stroke = kDarkBlue;
    circle->strokeWidth = std::max(2.f, size / 16);
  }
}

}  // namespace qm
