/*
 * Runs the layout search in the background and shows its result beside the player's. The
 * constructor starts the search, draws the button and sets a repeating timer. Either the timer or
 * a press of the button collects the result, whichever comes first, and collecting it draws the
 * comparison once. All drawing stays on the thread that owns the screen; the worker only computes.
 */
#include "screens/game/bestlayout.h"

#include "base/background.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

namespace {

constexpr int kPollMs = 50;
// The search takes less than this; past it the screen waits for the search,
// so that the comparison shows by then however the clock runs.
constexpr int kDueMs = 250;
constexpr size_t kMissedShown = 6;

// With eight missed words and shown at 6, six are named, followed by "and 2 more"; with shown at 0
// the line is "Missed: 8 more".
std::string missedLine(const std::vector<std::string>& missed, size_t shown) {
  if (missed.empty()) return "You found every word it used";
  std::string line = "Missed:";
  for (size_t i = 0; i < missed.size() && i < shown; ++i) line += (i ? ", " : " ") + missed[i];
  if (missed.size() > shown) line += (shown ? " and " : " ") + std::to_string(missed.size() - shown) + " more";
  return line;
}

}  // namespace

BestLayoutOffer::BestLayoutOffer(pf::Group& into, Played played, float buttonY,
                                 std::function<void(const HouseGame&)> openReplay, std::optional<float> linesY)
    : into_(into),
      played_(std::move(played)),
      buttonY_(buttonY),
      linesY_(linesY),
      openReplay_(std::move(openReplay)) {
  needDictionary();
  // The inputs are copied into the task, so the worker does not touch this object's members.
  search_ = std::async(kBackground, [letters = played_.letters, mode = played_.mode,
                                            seconds = played_.gameSeconds] {
    return bestGame(dictionary, letters, mode, seconds);
  });
  const float w = static_cast<float>(xRange / 2), h = static_cast<float>(theHeight);
  pf::ButtonStyle style = stdButtonStyle(fittedLabelSize("Best Layout", w, static_cast<float>(theFontSize)));
  style.labelColor = style.labelColorOver = {1, 1, 1, 1};
  // A press before the search has finished waits for it in found, then opens the replay.
  button_ = pf::newButton(&into_, "Best Layout", static_cast<float>(xRange / 2), buttonY_, w, h, style,
                          [this] { openReplay_(found()); });
  button_->name = "bestLayout";
  started_ = pf::uptimeMs();
  poll_ = pf::timerPerform(kPollMs, [this](pf::TimerId id) { poll(id); }, 0);
}

BestLayoutOffer::~BestLayoutOffer() {
  // The timer's callback holds this object's pointer, so it must be cancelled first. Once the
  // result has been collected the future is no longer valid and there is nothing to wait for.
  if (poll_) pf::timerCancel(poll_);
  // A search still under way is waited for: it is short, and holds the word
  // list. One not started (no threads) is never run.
  if (search_.valid() && search_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) search_.wait();
}

// A search that was deferred never reports ready; it is the due time that makes found run it here.
// The timer is cancelled before that, so no further tick follows.
void BestLayoutOffer::poll(pf::TimerId id) {
  const bool due = pf::uptimeMs() - started_ >= kDueMs;
  if (!due && search_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  pf::timerCancel(id);
  poll_ = 0;
  found();
}

// A future gives up its value once only, so the result is kept in best_ and later calls return
// that.
const HouseGame& BestLayoutOffer::found() {
  if (!best_) {
    best_ = search_.get();
    showComparison();
  }
  return *best_;
}

void BestLayoutOffer::showComparison() {
  const float h = static_cast<float>(theHeight);
  const float cx = static_cast<float>(xRange / 2);
  const std::string totals =
      "Best Layout " + std::to_string(best_->total) + "   You " + std::to_string(played_.total);
  const float totalsY = linesY_.value_or(buttonY_ - 1.35f * h);
  totals_ = pf::newText(&into_, totals, cx, totalsY,
                        fittedLabelSize(totals, static_cast<float>(xRange * 0.9), 0.9f * theFontSize), true);
  totals_->align = pf::Align::Center;
  totals_->name = "bestTotals";
  // Long words make fewer of them shown rather than a line too small to read.
  const std::vector<std::string> words = missedWords(best_->wordsUsed, played_.words);
  // Taking the smaller of the two keeps the limit reachable when the readable size is larger than
  // the wanted one.
  const float size = 0.7f * static_cast<float>(theFontSize), least = std::min(size, readableTextSize());
  std::string missed;
  float fitted = 0;
  // Nine missed words start as six named "and 3 more", then five "and 4 more", until the line
  // fits. The test for 0 ends the loop before the unsigned count could wrap.
  for (size_t shown = std::min(words.size(), kMissedShown);; --shown) {
    missed = missedLine(words, shown);
    fitted = fittedLabelSize(missed, static_cast<float>(xRange * 0.94), size);
    if (fitted >= least || shown == 0) break;
  }
  missed_ = pf::newText(&into_, missed, cx, totalsY + 0.55f * h, fitted);
  missed_->align = pf::Align::Center;
  missed_->name = "bestMissed";
}

}  // namespace qm
