// The game screen while the player lays tiles: drags, the check of a submit
// and the feedback of both.
#include <algorithm>
#include <cassert>

#include "screens/game/level1.h"
#include "base/random.h"
#include "shell/globals.h"

namespace qm {

namespace {

const pf::Color kBlack{0, 0, 0, 1};
const pf::Color kRed{0.85f, 0, 0, 1};
const pf::Color kBlue{0, 0, 0.9f, 1};

std::string scoreLine(const ScoredWord& w) { return w.text + " : " + std::to_string(w.score); }

}  // namespace

Cell GameScreen::boardOffset() const { return {board_->offsetColumns(), board_->offsetRows()}; }

bool GameScreen::showCheck(const TurnOutcome& out) {
  board_->showMarks(out.check);
  if (!out.check.valid) {
    showRefusal(out.check);
    return false;
  }
  startAnnouncement(out.check.scored);
  riseScores(out.check);
  globalParams.wordScoreTotal = game_->wordScoreTotal();
  countTotalTo(game_->wordScoreTotal());
  if (!out.ended)
    for (const ScoredWord& w : out.check.scored)
      if (w.text.size() >= kLongWord) {
        flourish(w.text + "!");
        break;
      }
  return true;
}

// Scored words are announced last first, one per half second.
void GameScreen::startAnnouncement(const std::vector<ScoredWord>& scored) {
  displayWords_.insert(displayWords_.end(), scored.begin(), scored.end());
  feedbackTimers_.push_back(
      pf::timerPerform(500, [this](pf::TimerId id) { announceTick(id); }, 0));
}

void GameScreen::announceTick(pf::TimerId id) {
  if (displayWords_.empty()) {
    pf::timerCancel(id);
    mySubScore_->setText(" ");
    return;
  }
  ScoredWord w = displayWords_.back();
  displayWords_.pop_back();
  // Both lines share one place: a preview on show gives way, and the next
  // waits for the announcement to end.
  myCurrentSubScore_->setText("");
  cwlistenerCount_ = 0;
  mySubScore_->color = kBlack;
  mySubScore_->setText(scoreLine(w));
  if (playSoundEffects) pf::playSound(quip_);
}

void GameScreen::preview(const Tile& tile) {
  for (const ScoredWord& w : game_->preview(tile.letterloc)) currentWords_.push_back(w);
  feedbackTimers_.push_back(pf::timerPerform(100, [this](pf::TimerId id) { previewTick(id); }, 0));
}

// Every drop starts its own ticker; they share the queue and the countdown,
// so each previewed word stays on show for nine ticks.
bool GameScreen::announcing() const {
  const std::string& on = mySubScore_->text();
  return !displayWords_.empty() || on.find_first_not_of(' ') != std::string::npos;
}

void GameScreen::previewTick(pf::TimerId id) {
  if (announcing()) return;
  if (cwlistenerCount_ == 0 && !gameOver_) {
    if (currentWords_.empty()) {
      pf::timerCancel(id);
      myCurrentSubScore_->setText("");
      cwlistenerCount_ = 0;
      return;
    }
    ScoredWord w = currentWords_.back();
    currentWords_.pop_back();
    cwlistenerCount_ = 8;
    myCurrentSubScore_->color = w.score == 0 ? kRed : kBlue;
    myCurrentSubScore_->setText(scoreLine({w.text, std::max(w.score, 0)}));
  } else if (cwlistenerCount_ > 0) {
    --cwlistenerCount_;
  }
}

bool GameScreen::tileTouch(Tile& tile, const pf::Touch& t) {
  pf::Image& image = *tile.image;
  pf::Group* group = image.parent();
  if (gameOver_) return true;
  if (t.phase == pf::Phase::Began) {
    playEffect(pickUp_);
    pf::setFocus(&image);
    image.toFront();
    game_->touch(tile.letterloc);
    drag_ = {&tile, {image.x, image.y}, {group->x, group->y}};
    image.alpha = 0.5f;
    return true;
  }
  if (drag_.tile != &tile) return false;
  const Point at{drag_.start.x + (t.x - t.xStart) - (group->x - drag_.groupStart.x),
                 drag_.start.y + (t.y - t.yStart) - (group->y - drag_.groupStart.y)};
  if (t.phase == pf::Phase::Moved) {
    // The marks of its square go with the tile once it leaves it, not on a tap.
    if (board_->onBoard(tile) && image.x == drag_.start.x && image.y == drag_.start.y)
      board_->clearMarksUnder(tile);
    image.x = static_cast<float>(at.x);
    image.y = static_cast<float>(at.y);
    return true;
  }
  image.alpha = 1;
  pf::setFocus(nullptr);
  const Point start = drag_.start;
  drag_ = {};
  // A touch the system takes away, or a tap, leaves the tile where it was.
  if (t.phase == pf::Phase::Cancelled || (t.x == t.xStart && t.y == t.yStart)) {
    image.x = static_cast<float>(start.x);
    image.y = static_cast<float>(start.y);
    return true;
  }
  playEffect(drop_);
  image.x = static_cast<float>(at.x);
  image.y = static_cast<float>(at.y);
  Drop drop;
  drop.position = at;
  drop.dragStart = start;
  drop.group = board_->onBoard(tile) ? TileGroup::Played : TileGroup::Rack;
  drop.playedOrigin = board_->playedOrigin();
  drop.rackXs = board_->rackXs(&image);
  drop.playedPositions = board_->playedPositions(&image);
  DropResult r = moveLetter(geo_, drop);
  board_->place(tile, r.group, r.position);
  if (r.group == TileGroup::Played) {
    // The drop only ever chooses a free square, so the game has no reason to refuse it.
    [[maybe_unused]] const bool placed = game_->place(tile.letterloc, board_->cellOf(tile));
    assert(placed);
  } else {
    game_->toRack(tile.letterloc);
  }
  assert(displayAgrees());
  if (r.onBoard) preview(tile);
  return true;
}

bool GameScreen::displayAgrees() const {
  if (board_->rackCount() != static_cast<int>(game_->rack().size()) ||
      board_->playedCount() != static_cast<int>(game_->placed().size()))
    return false;
  for (const Tile& t : board_->letters()) {
    if (t.store != game_->letterOf(t.letterloc)) return false;
    const std::optional<Cell> cell = game_->cellOf(t.letterloc);
    if (board_->onBoard(t) != cell.has_value() || (cell && *cell != board_->cellOf(t))) return false;
  }
  return true;
}

// A tap on the rack, beside its tiles, shuffles them; a board drag that
// ends over the rack is completed as anywhere off the squares.
bool GameScreen::rackTouch(const pf::Touch& t) {
  if (t.phase != pf::Phase::Ended) return true;
  if (board_->movingBoard())
    board_->adjustTiles();
  else if (t.x == t.xStart && t.y == t.yStart && !gameOver_)
    shuffleRack();
  return true;
}

// The letters trade places among the slots they fill; a gap the player left
// on the rack stays where it is.
void GameScreen::shuffleRack() {
  std::vector<pf::Object*> tiles;
  std::vector<float> before;
  for (const auto& child : board_->rack().children()) {
    tiles.push_back(child.get());
    before.push_back(child->x);
  }
  if (tiles.size() < 2) return;
  std::vector<float> slots = before;
  // A shuffle that leaves every tile where it was would look like nothing happened.
  do {
    for (size_t i = slots.size() - 1; i > 0; --i)
      std::swap(slots[i], slots[static_cast<size_t>(programRandom().uniform(0, static_cast<int>(i)))]);
  } while (slots == before);
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i]->x = slots[i];
  playEffect(drop_);
}

void GameScreen::playEffect(pf::SoundId id) {
  if (playSoundEffects) pf::playSound(id);
}

// The phone's short buzz, which goes with the sound setting.
void GameScreen::buzz() {
  if (playSoundEffects) pf::vibrate(kBuzzMs);
}

}  // namespace qm
