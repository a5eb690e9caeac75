// The game screen while the player lays tiles: drags, the check of a submit
// and the feedback of both.
#include "game/screens/level1.h"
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
  if (!out.check.valid) return false;
  startAnnouncement(out.check.scored);
  globalParams.wordScoreTotal = game_->wordScoreTotal();
  myScore_->setText(std::to_string(game_->wordScoreTotal()));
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
  if (t.phase == pf::Phase::Began) {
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
  // A touch the system takes away, or a tap, leaves the tile where it was.
  if (t.phase == pf::Phase::Cancelled || (t.x == t.xStart && t.y == t.yStart)) {
    image.x = static_cast<float>(start.x);
    image.y = static_cast<float>(start.y);
    return true;
  }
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
  if (r.onBoard) preview(tile);
  return true;
}

}  // namespace qm
