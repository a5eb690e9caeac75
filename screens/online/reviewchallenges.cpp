// The scene `reviewChallenges`: the friend challenges other players sent to
// this one and that are still open, newest first, nine at a time.
#include <algorithm>
#include <memory>
#include <vector>

#include "net/challenge_messages.h"
#include "net/transport.h"
#include "screens/online/common.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// Lists the open challenges and lets the player accept, refuse or leave one. A released row puts
// its game into globalParams through choose(), and answer() then works from globalParams.gameName,
// so no index has to reach the alert. Accepting leads to the game; refusing reloads the scene,
// which fetches the list again from the first page. shown_ counts the rows and also tells whether
// the answered challenge was the only one listed.
class ReviewChallenges : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    // The list is made anew by layOut, so the entries, the row count and the page key must begin
    // again with it; old entries would otherwise be sorted in with the new page.
    entries_.clear();
    shown_ = 0;
    nextDate_ = std::string(firstPageKey);
    if (background) background->toBack();
    layOut();
    fetchPage();
    WatcherRules rules;
    rules.backTarget = currentMenu;
    rules.resumeReload = "reviewChallenges";
    rules.replayGuard = true;
    watcher_.start(standardTick(std::move(rules)));
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    pf::stopAllSounds();
    view().clear();
    list_.reset();
    status_.reset();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    float h = static_cast<float>(theHeight), top = static_cast<float>(topWorkArea);
    addHeading(g, "Friend Challenges Pending", top + 0.6f * h,
               static_cast<float>(theFontSize * 1.1));
    status_ = addLine(g, top + 1.4f * h, static_cast<float>(theFontSize * 0.8));
    status_->name = "status";
    list_ = addPagedList(g, top + 2 * h, static_cast<float>(xRange * 0.8), listRowHeight(),
                         [this] { fetchPage(); },
                         {{"Challenge a Friend", [] { goTo("challengeFriend", 500); }},
                          {"Online Menu", [] { goTo("onlineMenu", 200); }}});
  }

  // Fetches the page after nextDate_, sorts it in and adds rows for the entries from shown_ on. A
  // failed reply shows the status text and leaves nextDate_ alone, so "more" repeats the same
  // request.
  void fetchPage() {
    PendingChallengesReply reply = readPendingChallenges(
        TCPManager(pendingChallengesRequest(globalParams.userId, nextDate_)));
    if (!reply.ok) {
      status_->setText("Not Connected to Server");
      return;
    }
    entries_.insert(entries_.end(), reply.rows.begin(), reply.rows.end());
    // The row handlers keep an index into entries_. The stable sort keeps shown challenges in
    // place as long as a new page holds none newer than the last one shown.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const PendingChallenge& a, const PendingChallenge& b) {
                       return a.gameDate > b.gameDate;
                     });
    for (; shown_ < entries_.size(); ++shown_) {
      const PendingChallenge& c = entries_[shown_];
      // This is the largest size a label gets. It is later fitted to 0.96 of the list width, which
      // is the button width addRowButton uses.
      pf::ButtonStyle style = stdButtonStyle(static_cast<float>(theFontSize * 0.7));
      const bool three = c.gameSeconds == 181;
      if (three) style.defaultFile = style.overFile = "stdButtonPlayed2.png";
      // Copied for the handler, because shown_ has moved on by the time a row is released.
      size_t k = shown_;
      const std::string label =
          c.challenger + " --- " + monthDayMinutes(c.gameDate) + (three ? " --- 3 Min" : " --- 2 Min");
      // A long id keeps the length in sight.
      style.fontSize = fittedLabelSize(label, list_->width * 0.96f, style.fontSize);
      addRowButton(*list_, label, style,
                   [this, k] { choose(k); });
      nextDate_ = c.gameDate;
    }
  }

  void choose(size_t k) {
    const PendingChallenge& c = entries_[k];
    GlobalParams& gp = globalParams;
    // Set before the alert is answered, since answer() gets only a button number. After "Cancel"
    // the values stay until another game replaces them.
    gp.theGame = c.letters;
    gp.gameName = c.gameName;
    gp.gameSeconds = c.gameSeconds;
    gp.totalLettersToWin = -2;
    gp.gameType = "FC";
    bool three = c.gameSeconds == 181;
    pf::showAlert(three ? "THREE Minute Friend Challenge" : "TWO Minute Friend Challenge",
                  three ? "Accept THREE minute Challenge?" : "Accept TWO minute Challenge?",
                  {"Refuse Challenge", "Cancel", "Accept Challenge"},
                  [this](int button) { answer(button); });
  }

  // Buttons count from 1: 1 refuses, 3 accepts, and 2 matches neither branch, so "Cancel" does
  // nothing.
  void answer(int button) {
    if (button == 3) {
      // The game starts only when the server confirms; otherwise the list stays and the row can be
      // tried again.
      if (!readAcceptChallenge(TCPManager(acceptChallengeRequest(globalParams.gameName)))) return;
      // With one row shown, the answered challenge was the last, so the mark in the online menu
      // goes. With two or more it stays.
      if (shown_ == 1) pendingChallenges = "N";
      goTo("level1", 200);
    } else if (button == 1) {
      // The reply is not looked at, as the reload that follows fetches the list from the server
      // anyway.
      TCPManager(refuseChallengeRequest(globalParams.gameName));
      if (shown_ == 1) pendingChallenges = "N";
      reloadInto("reviewChallenges");
    }
  }

  std::vector<PendingChallenge> entries_;
  size_t shown_ = 0;
  std::string nextDate_;
  std::shared_ptr<pf::List> list_;
  std::shared_ptr<pf::Text> status_;
  BackKeyWatcher watcher_;
};

pf::SceneRegistration registration("reviewChallenges",
                                   [] { return std::make_unique<ReviewChallenges>(); });

}  // namespace
}  // namespace qm
