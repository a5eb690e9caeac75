// The scene `Scene5`: waits for the game server to pair the player with a
// random opponent, polling every 40 ticks, then counts down from three into
// the game.
#include <array>
#include <memory>

#include "net/challenge_messages.h"
#include "net/transport.h"
#include "screens/online/common.h"
#include "base/clock.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// Ticks are 100 ms apart, so a request goes out about every 4 seconds.
constexpr int kPollTicks = 40;
// Ten ticks for each of the three digits, or one second each.
constexpr int kCountdownTicks = 30;
// How long the opponent's name shows before the countdown.
constexpr int kMatchedMs = 1500;

// Runs in two phases, each on its own timer. While polling, sendRequest asks for a match and
// requestCode_ says whether the next request opens a new search or follows up a queued one. A
// match, found by a poll or in the reply to a cancel, goes to startMatch, which stops the polling,
// stores the game in globalParams and starts the countdown. countdownTick then shows the digits
// and enters the game.
class RandomMatch : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    pendingGameName_.clear();
    // "006" makes the first request open a new search; "012" takes its place once the server has
    // queued the player.
    requestCode_ = "006";
    resumingPlay = false;
    pollCounter_ = 1;
    countdown_ = kCountdownTicks;
    // The count of 0 makes the timer repeat until stopTimer cancels it.
    pollTimer_ = pf::timerPerform(100, [this](pf::TimerId) { pollTick(); }, 0);
    layOut();
    // Must follow layOut, because the reply is written into waiting_. Without this call the first
    // request would wait for a full polling round.
    sendRequest();
  }

  void left() override {
    // Both timers call into this object and use its texts and pictures, so they stop before those
    // are released.
    stopTimer(pollTimer_);
    stopTimer(countdownTimer_);
    view().clear();
    waiting_.reset();
    cancel_.reset();
    for (auto& d : digits_) d.reset();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    if (background) background->toBack();
    float cx = static_cast<float>(xRange / 2);
    // Large, but the longest line with all six dots still fits across.
    float size = fittedLabelSize("Server is not responding......", static_cast<float>(xRange),
                                 static_cast<float>(theFontSize * 1.3));
    waiting_ = pf::newText(&g, "", cx, static_cast<float>(topWorkArea + theHeight), size, true);
    waiting_->color = {0.3f, 0.15f, 0.05f, 1};
    waiting_->name = "waiting";
    float w = static_cast<float>(xRange * 0.42);
    cancel_ = pf::newButton(&g, "Cancel", cx, static_cast<float>(absoluteYbottom - 1.5 * theHeight),
                            w, static_cast<float>(theHeight), stdButtonStyle(theFontSize * 0.9f),
                            [this] { cancel(); });
    float side = static_cast<float>(xRange / 2);
    for (int d = 0; d < 3; ++d) {
      // Index 0 holds the picture for 3 and index 2 the picture for 1, in the order the countdown
      // shows them.
      digits_[d] = pf::newImage(&g, "countDown" + std::to_string(3 - d) + ".png", side, side);
      digits_[d]->x = cx;
      digits_[d]->y = static_cast<float>(contentCenterY);
      digits_[d]->isVisible = false;
    }
  }

  // One to six dots, from the clock: second 17 gives 17 % 6 + 1 = 6. The changing number shows
  // that polling goes on.
  static std::string dots() { return std::string(static_cast<size_t>(wallClockSeconds() % 6 + 1), '.'); }

  void pollTick() {
    // The counter starts at 1, so the 40th tick sends. That tick returns before the back key is
    // looked at; a waiting request is taken up on the next one.
    if (pollCounter_ == kPollTicks) {
      sendRequest();
      pollCounter_ = 1;
      return;
    }
    ++pollCounter_;
    if (executeBackup) {
      executeBackup = false;
      cancel();
    }
  }

  void sendRequest() {
    // After a resume the search starts again from the beginning, without the name of the game that
    // was pending before.
    if (resumingPlay) {
      requestCode_ = "006";
      pendingGameName_.clear();
      resumingPlay = false;
    }
    const GlobalParams& gp = globalParams;
    std::string request = requestCode_ == "006" ? randomChallengeRequest(gp.userId, gp.gameSeconds)
                                                : randomPollRequest(gp.userId, gp.gameSeconds);
    RandomMatchReply reply = readRandomMatch(TCPManager(request));
    using Outcome = RandomMatchReply::Outcome;
    switch (reply.outcome) {
      // requestCode_ stays as it is, so the next poll repeats the request that got no answer.
      case Outcome::noReply: waiting_->setText("Server is not responding" + dots()); break;
      case Outcome::queued:
        waiting_->setText("Waiting for opponent" + dots());
        // cancel() needs this name to tell the server which waiting game to drop. It is empty if
        // the player was not queued yet.
        pendingGameName_ = reply.pendingGameName;
        requestCode_ = "012";
        break;
      case Outcome::waiting: waiting_->setText("Waiting for opponent" + dots()); break;
      case Outcome::matched: startMatch(reply); break;
      case Outcome::other: break;
    }
  }

  // Polling stops first, so no further request follows the cancel. The server may have paired the
  // player in the meantime; then the reply brings the match and the game starts after all.
  void cancel() {
    stopTimer(pollTimer_);
    RandomMatchReply reply = readRandomMatch(
        TCPManager(cancelRandomRequest(globalParams.userId, pendingGameName_)));
    if (reply.outcome == RandomMatchReply::Outcome::matched)
      startMatch(reply);
    else
      goTo("onlineMenu", 200);
  }

  void startMatch(const RandomMatchReply& reply) {
    stopTimer(pollTimer_);
    if (cancel_) cancel_->removeSelf();
    cancel_.reset();
    if (playSoundEffects) pf::playSound(pf::loadSound("tada.wav"));
    globalParams.theGame = reply.game;
    globalParams.gameName = reply.gameName;
    globalParams.totalLettersToWin = -2;
    // The lambda captures only the scene, so the one-shot timer below can keep a copy after this
    // method has returned.
    auto countdown = [this] {
      countdownTimer_ = pf::timerPerform(100, [this](pf::TimerId) { countdownTick(); }, 0);
    };
    if (reply.opponent.empty()) {
      countdown();
      return;
    }
    // The countdown's first tick clears the line.
    std::string line = "Matched with " + playerLabel(reply.opponent);
    if (reply.opponentRating) line += ", rated " + std::to_string(*reply.opponentRating);
    // Starts from the present size, so a short line keeps it and a long id or rating makes it
    // smaller.
    waiting_->fontSize = fittedLabelSize(line, static_cast<float>(xRange), waiting_->fontSize);
    waiting_->setText(line);
    // countdownTimer_ first holds this pause and then the countdown itself, so left() can cancel
    // whichever is running.
    countdownTimer_ = pf::timerPerform(kMatchedMs, [countdown](pf::TimerId) { countdown(); });
  }

  // Each digit shows at full size on its first tick and shrinks quickly
  // during its second; the game starts on the 31st tick.
  void countdownTick() {
    executeBackup = false;  // the countdown takes no back action
    // n is the value before the decrement, so the first tick sees 30 and the last one 0.
    int n = countdown_--;
    auto show = [this](int d) {
      for (auto& img : digits_) img->isVisible = false;
      if (d < 0) return;
      digits_[d]->isVisible = true;
      digits_[d]->xScale = digits_[d]->yScale = 1;
    };
    if (n == 30) {
      show(0);
      waiting_->setText("");
    } else if (n == 20) {
      show(1);
    } else if (n == 10) {
      show(2);
    } else if (n == 0) {
      show(-1);
      // Stopping here keeps another tick from running with a negative count while the scene
      // changes.
      stopTimer(countdownTimer_);
      pf::gotoScene("level1", 100, sceneParams());
    } else {
      // The factors multiply up: n = 29, 28, 27 give 0.9, 0.8, 0.7 and so scales of 0.9, 0.72 and
      // 0.504. At multiples of ten the branches above take over, so the factor is not 0.
      float f = static_cast<float>(n % 10) / 10;
      for (auto& img : digits_)
        if (img->isVisible) img->xScale *= f, img->yScale *= f;
    }
  }

  // 0 stands for no timer. Setting the id back through the reference lets cancel() and
  // startMatch() both stop the same timer without cancelling it twice.
  static void stopTimer(pf::TimerId& id) {
    if (id != 0) pf::timerCancel(id);
    id = 0;
  }

  std::string requestCode_, pendingGameName_;
  int pollCounter_ = 1, countdown_ = kCountdownTicks;
  pf::TimerId pollTimer_ = 0, countdownTimer_ = 0;
  std::shared_ptr<pf::Text> waiting_;
  std::shared_ptr<pf::Button> cancel_;
  std::array<std::shared_ptr<pf::Image>, 3> digits_;
};

// "Scene5": the random match: waits for an opponent, then counts down to the game.
pf::SceneRegistration registration("Scene5", [] { return std::make_unique<RandomMatch>(); });

}  // namespace
}  // namespace qm
