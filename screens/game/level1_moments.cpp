// The game screen's answers to a move: the scores that rise from a word's
// tiles, the total that counts up, the line that says why a submit was
// refused, the flourish of a long word or a finished board, the last seconds
// of the clock and the moment the time is up. They are drawn over the board
// and take no touch, so play goes on beneath them.
#include <algorithm>

#include "screens/game/level1.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

namespace {

const pf::Color kWhite{1, 1, 1, 1};
const pf::Color kRed{1, 0.2f, 0.2f, 1};
const pf::Color kRise{0, 0.45f, 0.1f, 1};
const pf::Color kFlourish{1, 0.55f, 0, 1};

constexpr int kRefusalMs = 2000;
constexpr int kCountSteps = 10;
constexpr int kCountStepMs = 40;
constexpr int kLastSeconds = 10;

// The largest size up to `size` at which the text fits the width.
float fitted(const std::string& text, float size, float width, bool bold) {
  const float need = pf::textWidth(text, size, bold);
  return need > width ? size * width / need : size;
}

// Removes an object once its last move is done, unless the screen went first.
std::function<void()> removeWhenDone(const std::shared_ptr<pf::Object>& o) {
  return [w = std::weak_ptr<pf::Object>(o)] {
    if (auto obj = w.lock()) obj->removeSelf();
  };
}

}  // namespace

void GameScreen::after(int ms, std::function<void()> fn, int iterations) {
  feedbackTimers_.push_back(pf::timerPerform(ms, [fn = std::move(fn)](pf::TimerId) { fn(); }, iterations));
}

// A short line on a dark band over the board's upper rows; a new refusal
// replaces the one on show.
void GameScreen::showRefusal(const CheckResult& check) {
  if (refusal_) refusal_->removeSelf();
  refusal_.reset();
  // At the end of time the moment says what matters.
  if (gameOver_) return;
  const std::string line = refusalLine(check);
  const float width = static_cast<float>(geo_.boardWidth);
  // A long word's line wraps rather than shrinking past reading.
  const float nominal = 0.6f * geo_.fontSize;
  const float size = std::max(fitted(line, nominal, 0.88f * width, true), std::min(nominal, readableTextSize()));
  refusal_ = pf::newGroup(&view_);
  const float cx = static_cast<float>(geo_.boardX + geo_.boardWidth / 2.0);
  const float cy = static_cast<float>(geo_.boardY + 1.5 * geo_.letterSize);
  auto text = pf::newText(nullptr, line, cx, cy, size, true, 0.88f * width);
  auto band = pf::newRoundedRect(refusal_.get(), cx, cy, 0.94f * width, text->height + size, size / 2);
  band->fill = {0.1f, 0.1f, 0.1f, 0.88f};
  refusal_->insert(text);
  text->align = pf::Align::Center;
  text->color = kWhite;
  refusal_->name = "refusal";
  auto shown = refusal_;
  after(kRefusalMs, [this, shown] {
    if (refusal_ != shown) return;
    refusal_->removeSelf();
    refusal_.reset();
  });
}

// Each new word's score rises from the top edge of its tiles, one after
// another, beneath the tiles: it shows over empty squares and never hides a letter.
void GameScreen::riseScores(const CheckResult& check) {
  pf::Group& played = board_->played();
  pf::Group& layer = *played.parent();
  const auto& kids = layer.children();
  const size_t beneath = static_cast<size_t>(
      std::find_if(kids.begin(), kids.end(), [&](const pf::Ref& k) { return k.get() == &played; }) - kids.begin());
  const double ls = geo_.letterSize;
  int delay = 0;
  for (const ScoredWord& w : check.scored) {
    auto where = std::find_if(check.words.begin(), check.words.end(),
                              [&](const BoardWord& b) { return b.text == w.text; });
    if (where == check.words.end()) continue;
    const double len = static_cast<double>(where->text.size());
    const double x = played.x + (where->start.col + (where->across ? len / 2 : 0.5)) * ls;
    // From the top edge of the word, so that the tiles stay readable.
    const double y = played.y + where->start.row * ls;
    auto rise = pf::newText(nullptr, "+" + std::to_string(w.score), static_cast<float>(x),
                            static_cast<float>(y), geo_.fontSize, true);
    layer.insertAt(beneath, rise);
    rise->align = pf::Align::Center;
    rise->color = kRise;
    rise->embossed = true;
    pf::Tween t;
    t.timeMs = 900;
    t.delayMs = delay;
    t.y = static_cast<float>(y - 1.5 * ls);
    t.alpha = 0;
    t.onComplete = removeWhenDone(rise);
    pf::transitionTo(rise, t);
    delay += 150;
  }
}

// The running total counts up to its new value in a few steps.
void GameScreen::countTotalTo(int total) {
  if (counting_) pf::timerCancel(counting_);
  const int from = shownTotal_;
  auto step = std::make_shared<int>(0);
  counting_ = pf::timerPerform(
      kCountStepMs,
      [this, from, total, step](pf::TimerId) {
        ++*step;
        shownTotal_ = from + (total - from) * *step / kCountSteps;
        myScore_->setText(std::to_string(shownTotal_));
        if (*step == kCountSteps) counting_ = 0;
      },
      kCountSteps);
  feedbackTimers_.push_back(counting_);
}

// Grows in on a dark band, then fades: under a second, whatever comes next.
void GameScreen::flourish(const std::string& text) {
  const float width = static_cast<float>(geo_.boardWidth);
  const float size = fitted(text, 1.3f * geo_.fontSize, 0.85f * width, true);
  auto moment = atTopLeft(pf::newGroup(&view_), geo_.boardX + geo_.boardWidth / 2.0,
                          geo_.boardY + geo_.boardHeight * 0.4);
  auto band = pf::newRoundedRect(moment.get(), 0, 0, pf::textWidth(text, size, true) + size, 1.8f * size, size / 2);
  band->fill = {0.1f, 0.1f, 0.1f, 0.8f};
  auto f = pf::newText(moment.get(), text, 0, 0, size, true);
  f->align = pf::Align::Center;
  f->color = kFlourish;
  f->name = "flourish";
  moment->xScale = moment->yScale = 0.6f;
  pf::Tween grow;
  grow.timeMs = 300;
  grow.xScale = grow.yScale = 1.05f;
  pf::transitionTo(moment, grow);
  pf::Tween fade;
  fade.delayMs = 350;
  fade.timeMs = 450;
  fade.alpha = 0;
  fade.onComplete = removeWhenDone(moment);
  pf::transitionTo(moment, fade);
  playEffect(flourish_);
}

void GameScreen::showTimeUp() {
  const float cx = static_cast<float>(geo_.boardX + geo_.boardWidth / 2.0);
  const float cy = static_cast<float>(geo_.boardY + geo_.boardHeight * 0.4);
  const float size = 1.4f * geo_.fontSize;
  auto band = pf::newRoundedRect(&view_, cx, cy, 0.8f * static_cast<float>(geo_.boardWidth), 2.2f * size,
                                 size / 2);
  band->fill = {0.1f, 0.1f, 0.1f, 0.9f};
  auto text = pf::newText(&view_, "Time's up", cx, cy, size, true);
  text->align = pf::Align::Center;
  text->color = kRed;
  playEffect(timeUp_);
  buzz();
}

void GameScreen::lastSeconds() {
  theClock_->color = remainingSeconds_ > kLastSeconds ? kWhite : kRed;
  if (remainingSeconds_ <= 0 || remainingSeconds_ > kLastSeconds) return;
  pf::transitionCancelAll(theClock_.get());
  theClock_->xScale = theClock_->yScale = 1.35f;
  pf::Tween settle;
  settle.timeMs = 450;
  settle.xScale = settle.yScale = 1;
  pf::transitionTo(theClock_, settle);
  playEffect(tick_);
}

}  // namespace qm
