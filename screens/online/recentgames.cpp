// The scene `recentGames`: the player's finished friend and random
// challenges, newest first, nine at a time, with a detail window that
// replays both games and challenges the same opponent again.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/transport.h"
#include "screens/online/common.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// The stored value is used only when it is there and is a string; otherwise the default date
// stands in, so the comparison in fetchPage has a text to work with.
std::string dateLastReviewed() {
  auto it = sysDict.find("dateLastReviewed");
  return it != sysDict.end() && it->is_string() ? it->get<std::string>()
                                                : std::string(defaultDateLastReviewed);
}

// Word points, " + ", bonus, four blanks, total: the bonus shows even when 0.
std::string scoreLine(int total, int wordPoints) {
  // The bonus is what the total holds beyond the word points: a total of 57 with 45 word points
  // gives "45 + 12    57".
  return std::to_string(wordPoints) + " + " + std::to_string(total - wordPoints) + "    " +
         std::to_string(total);
}

// Loads the games page by page into entries_, adds a row button for each new one and opens a
// detail window over the list on release. The handlers keep an index into entries_, so the order
// of games already shown must not change. The date of the newest game seen is held in reviewed_
// during the visit and goes into sysDict in left(), so the marks for new games stay the same while
// the screen is open.
class RecentGames : public pf::Scene {
 public:
  // Gives left() a value to write back even when no page arrives, so a visit without a connection
  // keeps the stored date.
  void created(const pf::Params&) override { reviewed_ = dateLastReviewed(); }

  void entered(const pf::Params& params) override {
    takeParams(params);
    // entries_, shown_ and nextDate_ belong with the rows of the list, which layOut makes afresh,
    // so all three start over together.
    entries_.clear();
    shown_ = 0;
    nextDate_ = std::string(firstPageKey);
    if (background) background->toBack();
    layOut();
    fetchPage();
    watcher_.start([this] { return tick(); });
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    pf::stopAllSounds();
    // The window goes before the view is cleared, so that closeWindow still works on objects that
    // are in place.
    closeWindow();
    view().clear();
    list_.reset();
    title_.reset();
    status_.reset();
    // Written here and not in fetchPage, because later pages of the same visit must still be
    // compared with the date of the previous one.
    sysDict["dateLastReviewed"] = reviewed_;
    // Takes the mark off "Recent Games" in the online menu, which looks for "Y".
    pendingScores = "N";
    saveSysDict(sysDict);
  }

 private:
  // Used in place of standardTick because back has two steps here: the first closes an open
  // window, the next goes to the online menu. It returns true when the scene is being left or
  // reloaded, or when killTimer asks for the end.
  bool tick() {
    if (resumingPlay) {
      reloadInto("recentGames");
      return true;
    }
    // During an animation the request is left standing and is taken up by the first tick after it.
    if (executeBackup && !inAnimation) {
      executeBackup = false;
      if (window_) {
        closeWindow();
      } else {
        goTo("onlineMenu", 200);
        return true;
      }
    }
    if (killTimer) {
      killTimer = false;
      return true;
    }
    return false;
  }

  void layOut() {
    pf::Group& g = view();
    float h = static_cast<float>(theHeight), top = static_cast<float>(topWorkArea);
    title_ = addHeading(g, "Recent Matches", top + 0.5f * h, static_cast<float>(theFontSize * 1.2));
    title_->name = "title";
    addHeading(g, "Click to Animate", top + 1.2f * h, static_cast<float>(theFontSize * 0.8));
    status_ = addLine(g, top + 1.8f * h, static_cast<float>(theFontSize * 0.8));
    status_->name = "status";
    list_ = addPagedList(g, top + 2.3f * h, static_cast<float>(xRange * 0.85), listRowHeight(),
                         [this] {
                           // The title may still show the refusal from challengeAgain, so asking
                           // for more puts the normal heading back.
                           title_->setText("Recent Games");
                           fetchPage();
                         },
                         {{"Challenge a Friend", [] { goTo("challengeFriend", 500); }},
                          {"Online Menu", [] { goTo("onlineMenu", 500); }}});
  }

  void fetchPage() {
    RecentGamesReply reply =
        readRecentGames(TCPManager(recentGamesRequest(globalParams.userId, nextDate_)));
    if (!reply.ok) {
      status_->setText("Not Connected to Server");
      return;
    }
    entries_.insert(entries_.end(), reply.rows.begin(), reply.rows.end());
    // Row k must go on showing entries_[k]. Equal dates keep their order in a stable sort, so
    // shown games hold their places as long as a new page brings nothing newer than the last of
    // them.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const RecentGame& a, const RecentGame& b) { return a.gameDate > b.gameDate; });
    std::string stored = dateLastReviewed();
    // shown_ carries on from the last call, so only new entries get rows: with 9 shown and 9 more
    // loaded it runs from 9 to 17.
    for (; shown_ < entries_.size(); ++shown_) {
      const RecentGame& e = entries_[shown_];
      pf::ButtonStyle style = stdButtonStyle(static_cast<float>(theFontSize * 0.6));
      // Dates are compared as text. A game newer than the stored date gets the unreviewed picture
      // even when it was lost; the loser picture is for older games, and a draw keeps the standard
      // one.
      if (e.gameDate > stored)
        style.defaultFile = style.overFile = "unReviewedButton.png";
      else if (e.myScore < e.opponentScore)
        style.defaultFile = style.overFile = "loserButton.png";
      // The handler needs its own copy of the index, since shown_ moves on with the loop.
      size_t k = shown_;
      addRowButton(*list_, playerLabel(e.theOpponent) + " -- " + e.gameType + " -- " + monthDayMinutes(e.gameDate),
                   style, [this, k] { openWindow(k); });
      // After the loop this is the date of the oldest game loaded, which the next request starts
      // from.
      nextDate_ = e.gameDate;
      // The first row is the newest game, so its date becomes the one to store. With no games
      // reviewed_ keeps its former value.
      if (shown_ == 0) reviewed_ = e.gameDate;
    }
  }

  void openWindow(size_t k) {
    closeWindow();
    // A copy, which the handlers below copy again, so they do not depend on entries_ keeping its
    // storage when another page is added.
    const RecentGame e = entries_[k];
    pf::Group& g = view();
    layer_ = touchLayer(&g, 0.05f, [this] { closeWindow(); });
    layer_->name = "windowLayer";
    window_ = pf::newGroup(&g);
    window_->name = "detailWindow";
    pf::Group& w = *window_;
    float h = static_cast<float>(theHeight), cx = static_cast<float>(xRange / 2);
    float panelW = static_cast<float>(xRange * 0.9), panelH = 7.6f * h;
    // Centres the panel unless that puts it too high. With theHeight 40 the panel is 304 high; a
    // centre of 240 gives a top of 88, but with topWorkArea at 100 the limit of 108 wins.
    float top = std::max(static_cast<float>(contentCenterY) - panelH / 2,
                         static_cast<float>(topWorkArea + 0.2 * theHeight));
    auto panel = pf::newRoundedRect(&w, cx, top + panelH / 2, panelW, panelH, 14);
    panel->fill = {1, 0.97f, 0.9f, 1};
    panel->stroke = {0.45f, 0.3f, 0.15f, 1};
    panel->strokeWidth = 3;
    float size = static_cast<float>(theFontSize);
    addHeading(w, e.gameSeconds == 181 ? "THREE Minute Battle Royal" : "TWO Minute Battle Royal",
               top + 0.7f * h, size);
    addLine(w, top + 1.4f * h, size * 0.8f)->setText(monthDayMinutes(e.gameDate));
    float barW = panelW * 0.9f;
    addPlayerBar(w, top + 2.4f * h, barW, globalParams.userId, scoreLine(e.myScore, e.myWordScore),
                 [this, e] { replay(globalParams.userId, e.gameDate); });
    addPlayerBar(w, top + 3.6f * h, barW, e.theOpponent, scoreLine(e.opponentScore, e.opWordScore),
                 [this, e] { replay(e.theOpponent, e.gameDate); });
    addLine(w, top + 4.5f * h, size * 0.7f)->setText("Click user button above to animate game");
    error_ = addLine(w, top + 5.2f * h, size * 0.8f);
    error_->name = "windowError";
    // A draw counts as no loss and gives "Challenge Again".
    std::string label = e.myScore < e.opponentScore ? "Avenge that Loss" : "Challenge Again";
    float bw = static_cast<float>(xRange * 0.6);
    pf::ButtonStyle style = stdButtonStyle(fittedLabelSize(label, bw, size * 0.9f));
    if (e.gameSeconds == 181) style.defaultFile = style.overFile = "stdButtonPlayed2.png";
    pf::newButton(&w, label, cx, top + 6.5f * h, bw, h, style, [this, e] { challengeAgain(e); });
  }

  void closeWindow() {
    // Either pointer may be empty, so this can be called with no window open, as openWindow and
    // left() do. error_ is a line inside the window and is dropped with it.
    if (window_) window_->removeSelf();
    if (layer_) layer_->removeSelf();
    window_.reset();
    layer_.reset();
    error_.reset();
  }

  void replay(const std::string& player, const std::string& gameDate) {
    // error_ exists only while the window is open, and the bars that call this belong to that
    // window. Clearing it first removes the message of an earlier try.
    error_->setText("");
    RecordedGameReply reply =
        readRecordedGame(TCPManager(recordedGameRequest(challengeGameKind, player, gameDate)));
    if (!reply.ok) return;
    if (!reply.game.hasAnimation()) {
      // A game can be on record without its turns; then the line in the window says so and no
      // overlay opens.
      error_->setText("Animation Not Available");
      return;
    }
    openReplay(reply.game.gameLetters, reply.game.gameAnimation, reply.game.gameScore);
  }

  void challengeAgain(const RecentGame& e) {
    closeWindow();
    title_->setText("Recent Games");
    // Only the limit on challenges gets a text here. When the challenge is created,
    // startFriendChallenge has already asked for the game scene.
    if (startFriendChallenge(e.theOpponent, e.gameSeconds) == FriendChallengeReply::Outcome::tooMany) {
      title_->setText("Would exceed 3 challenges");
      title_->color = {1, 0.85f, 0.1f, 1};
    }
  }

  std::string reviewed_;  // kept from one visit to the next within a run
  std::vector<RecentGame> entries_;
  size_t shown_ = 0;
  std::string nextDate_;
  std::shared_ptr<pf::List> list_;
  std::shared_ptr<pf::Text> title_, status_, error_;
  std::shared_ptr<pf::Rect> layer_;
  std::shared_ptr<pf::Group> window_;
  BackKeyWatcher watcher_;
};

pf::SceneRegistration registration("recentGames", [] { return std::make_unique<RecentGames>(); });

}  // namespace
}  // namespace qm
