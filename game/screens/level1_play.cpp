// The game screen while the player lays tiles: drags, the check of a submit
// and the feedback of both.
#include <algorithm>

#include "game/screens/level1.h"
#include "platform/base/random.h"
#include "shell/globals.h"

namespace qm {

namespace {

const pf::Color kBlack{0, 0, 0, 1};
const pf::Color kRed{0.85f, 0, 0, 1};
const pf::Color kBlue{0, 0, 0.9f, 1};

std::string scoreLine(const ScoredWord& w) { return w.text + " : " + std::to_string(w.score); }

}  // namespace

Cell LevelGame::boardOffset() const { return {board_->offsetColumns(), board_->offsetRows()}; }

bool LevelGame::showCheck(const TurnOutcome& out) {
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
void LevelGame::startAnnouncement(const std::vector<ScoredWord>& scored) {
  displayWords_.insert(displayWords_.end(), scored.begin(), scored.end());
  feedbackTimers_.push_back(
      pf::timerPerform(500, [this](pf::TimerId id) { announceTick(id); }, 0));
}

void LevelGame::announceTick(pf::TimerId id) {
  if (displayWords_.empty()) {
    pf::timerCancel(id);
    mySubScore_->setText(" ");
    return;
  }
  ScoredWord w = displayWords_.back();
  displayWords_.pop_back();
  mySubScore_->color = kBlack;
  mySubScore_->setText(scoreLine(w));
  if (playSoundEffects) pf::playSound(quip_);
}

void LevelGame::preview(const Tile& tile) {
  for (const ScoredWord& w : game_->preview(tile.letterloc)) currentWords_.push_back(w);
  feedbackTimers_.push_back(pf::timerPerform(100, [this](pf::TimerId id) { previewTick(id); }, 0));
}

// Every drop starts its own ticker; they share the queue and the countdown,
// so each previewed word stays on show for nine ticks.
void LevelGame::previewTick(pf::TimerId id) {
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

bool LevelGame::tileTouch(Tile& tile, const pf::Touch& t) {
  pf::Image& image = *tile.image;
  pf::Group* group = image.parent();
  if (gameOver_) return true;
  if (t.phase == pf::Phase::Began) {
    if (board_->onBoard(tile)) board_->clearMarksUnder(tile);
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
    image.x = static_cast<float>(at.x);
    image.y = static_cast<float>(at.y);
    return true;
  }
  image.alpha = 1;
  pf::setFocus(nullptr);
  const Point start = drag_.start;
  drag_ = {};
  // A touch the system takes away leaves the tile where it was; so does a
  // tap on the rack, while a tap on the board takes the tile back to it.
  if (t.phase == pf::Phase::Cancelled || (t.x == t.xStart && t.y == t.yStart)) {
    image.x = static_cast<float>(start.x);
    image.y = static_cast<float>(start.y);
    if (t.phase == pf::Phase::Ended && board_->onBoard(tile)) backToRack(tile);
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
  if (r.group == TileGroup::Played)
    game_->place(tile.letterloc, board_->cellOf(tile));
  else
    game_->toRack(tile.letterloc);
  board_->closeRackGaps();
  if (r.onBoard) preview(tile);
  return true;
}

void LevelGame::backToRack(Tile& tile) {
  if (board_->rackCount() >= geo_.numColumns) return;
  board_->place(tile, TileGroup::Rack, {getRackLoc(geo_, board_->rackXs()), geo_.rackTileY});
  game_->toRack(tile.letterloc);
  board_->closeRackGaps();
  playEffect(drop_);
}

// A tap on the rack, beside its tiles, shuffles them; a board drag that
// ends over the rack is completed as anywhere off the squares.
bool LevelGame::rackTouch(const pf::Touch& t) {
  if (t.phase != pf::Phase::Ended) return true;
  if (board_->movingBoard())
    board_->adjustTiles();
  else if (t.x == t.xStart && t.y == t.yStart && !gameOver_)
    shuffleRack();
  return true;
}

void LevelGame::shuffleRack() {
  std::vector<pf::Object*> tiles;
  for (const auto& child : board_->rack().children()) tiles.push_back(child.get());
  if (tiles.size() < 2) return;
  std::vector<float> slots;
  for (auto* t : tiles) slots.push_back(t->x);
  std::sort(slots.begin(), slots.end());
  const std::vector<float> before = [&] {
    std::vector<float> xs;
    for (auto* t : tiles) xs.push_back(t->x);
    return xs;
  }();
  // A shuffle that leaves every tile where it was would look like nothing happened.
  do {
    for (size_t i = slots.size() - 1; i > 0; --i)
      std::swap(slots[i], slots[static_cast<size_t>(programRandom().uniform(0, static_cast<int>(i)))]);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i]->x = slots[i];
  } while ([&] {
    for (size_t i = 0; i < tiles.size(); ++i)
      if (tiles[i]->x != before[i]) return false;
    return true;
  }());
  playEffect(drop_);
}

void LevelGame::playEffect(pf::SoundId id) {
  if (playSoundEffects) pf::playSound(id);
}

}  // namespace qm
