// The board and rack as the game screen and the replay overlay draw them:
// squares, the group of placed tiles, the marks, the rack and its tiles, and
// the board drag with its snap. The rules of a drop live in game/board.h;
// this class only keeps the display objects in step with them.
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "game/board.h"
#include "game/scoring.h"
#include "platform/platform.h"

namespace qm {

struct Tile {
  std::shared_ptr<pf::Image> image;
  char store = 0;     // its letter, A-Z
  int letterloc = 0;  // its place in the game's letters, from 1
};

class BoardView {
 public:
  // Builds the board into `into`. In the replay the placed tiles are drawn in
  // front of the rack so that they glide over it, and rack tiles sit at the
  // rack's top edge.
  BoardView(pf::Group& into, const Geometry& g, bool replay);

  const Geometry& geo() const { return geo_; }
  pf::Group& played() { return *played_; }
  pf::Group& rack() { return *rack_; }
  pf::Rect& header() { return *header_; }
  pf::Image& rackImage() { return *rackImage_; }

  // Creates the tile of the next of the game's letters on the leftmost free
  // rack slot.
  Tile& deal(char letter, int letterloc);
  // Every dealt tile by its place; references stay valid while the board lives.
  std::deque<Tile>& letters() { return letters_; }
  Tile* tileAt(int letterloc);

  bool onBoard(const Tile& t) const { return t.image->parent() == played_.get(); }
  int rackCount() const { return static_cast<int>(rack_->numChildren()); }
  int playedCount() const { return static_cast<int>(played_->numChildren()); }
  // Where the tiles stand, leaving out `except`: a tile being dragged holds
  // no square and no slot.
  std::vector<double> rackXs(const pf::Object* except = nullptr) const;
  std::vector<Point> playedPositions(const pf::Object* except = nullptr) const;
  Point playedOrigin() const { return {played_->x, played_->y}; }
  // Offset of the placed tiles from the board's origin, in squares.
  int offsetColumns() const;
  int offsetRows() const;
  // Moves a tile into a group at a position in that group, on top of it.
  void place(Tile& t, TileGroup group, Point position);
  // A tile's square in the coordinates of `played`, as the game holds it.
  Cell cellOf(const Tile& t) const;

  // Marks of a check, laid over the placed tiles where they stand now. The
  // two kinds differ in shape as well as colour: a cross over a tile of a
  // word not in the list, a ring inside a tile cut off from the others.
  void showMarks(const CheckResult& r);
  void clearMarks();
  // Takes away the marks on the square where this tile stands, as it is moved.
  void clearMarksUnder(const Tile& t);

  bool movingBoard() const { return movingBoard_; }
  // Completes an unfinished board drag.
  void adjustTiles();

 private:
  void buildSquares(pf::Group& into);
  bool squareTouch(const pf::Touch& t);

  Geometry geo_;
  bool replay_;
  std::shared_ptr<pf::Rect> header_;
  std::shared_ptr<pf::Group> played_, errorGroup_, errorGroup2_, rack_;
  std::shared_ptr<pf::Image> rackImage_;
  std::deque<Tile> letters_;
  bool movingBoard_ = false;
  Point dragOrigin_;
};

// Puts an object's top-left corner at (x, y).
template <typename T>
std::shared_ptr<T> atTopLeft(std::shared_ptr<T> o, double x, double y) {
  o->anchorX = o->anchorY = 0;
  o->x = static_cast<float>(x);
  o->y = static_cast<float>(y);
  return o;
}

}  // namespace qm
