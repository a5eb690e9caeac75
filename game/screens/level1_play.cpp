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

bool LevelGame::runCheck() {
  const Board before = board_->board();
  CheckResult r = checkBoard(before, score_);
  board_->showMarks(r);
  if (!r.valid) return false;
  startAnnouncement();
  globalParams.wordScoreTotal = score_.wordScoreTotal;
  aTurn_.push_back(
      submitTurn(board_->offsetColumns(), board_->offsetRows(), score_.wordScoreTotal, before));
  myScore_->setText(std::to_string(score_.wordScoreTotal));
  if (lastLetterPlaced(board_->playedCount(), totalLettersToWin_, remainingSeconds_))
    endByLastLetter();
  else
    updateCounter();
  return true;
}

// Scored words are announced last first, one per half second.
void LevelGame::startAnnouncement() {
  feedbackTimers_.push_back(
      pf::timerPerform(500, [this](pf::TimerId id) { announceTick(id); }, 0));
}

void LevelGame::announceTick(pf::TimerId id) {
  if (score_.displayWords.empty()) {
    pf::timerCancel(id);
    mySubScore_->setText(" ");
    return;
  }
  ScoredWord w{score_.displayWords.back(), score_.displayWordsScore.back()};
  score_.displayWords.pop_back();
  score_.displayWordsScore.pop_back();
  mySubScore_->color = kBlack;
  mySubScore_->setText(scoreLine(w));
  if (playSoundEffects) pf::playSound(quip_);
}

void LevelGame::preview(const Tile& tile) {
  for (const ScoredWord& w : currentWords(board_->board(), board_->cellOf(tile), score_))
    currentWords_.push_back(w);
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
  if (r.onBoard) preview(tile);
  return true;
}

}  // namespace qm
