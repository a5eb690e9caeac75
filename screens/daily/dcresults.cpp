// The scene `DCresults`: the ranking of today's daily challenge or of a custom
// challenge's current game, a page at a time; a row replays that player's
// game; the chat, the owner's reset and the archives.
#include <memory>
#include <string>
#include <vector>

#include "screens/daily/dailyscreen.h"
#include "screens/daily/rules.h"
#include "net/daily_messages.h"
#include "net/transport.h"
#include "net/word_messages.h"
#include "base/clock.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// Shows one challenge game's ranking and fetches it page by page. Each entry resets the paging
// state, builds the title, list and buttons, loads the first page and starts the back-key watcher
// last. The same loader then serves the More button. Every row added to the list also adds a user
// id to a parallel vector, which is how a touched row finds the game to replay. Whether the
// challenge is the daily one decides the requests, the titles and the offer of a reset.
class DCresults : public DailyScreen {
 public:
  void created(const pf::Params& params) override {
    takeParams(params);
    hint_ = addLine("Click Game to Animate", rowY(1.2));
  }

  void entered(const pf::Params& params) override {
    enterWith(params);
    const GlobalParams& gp = globalParams;
    daily_ = gp.gameName == dailyChallengeName;
    totalRows_ = 0;
    // The screen object outlives a visit, so both page positions go back to the start here, or the
    // first request would continue the previous visit's list.
    pageKey_ = firstCustomScoreKey;
    uids_.clear();
    addTitle(daily_ ? "Daily Challenge Results" : gp.gameName + " Results");
    addStatus(rowY(1.7));
    float bottom = static_cast<float>(absoluteYbottom - 0.75 * theHeight);
    float upper = bottom - static_cast<float>(theGap);
    addList(rowY(2.1), upper - 0.8f * theHeight, [this](size_t index) { replay(index); });

    bool chatFlag = readChatFlag(TCPManager2(chatFlagRequest(gp.challengeGameId)));
    std::vector<ButtonSpec> top = {{"More", [this] { buildDCView(); }}};
    if (!daily_ && gp.challengeGameOwner == gp.userId) top.push_back({"Reset", [this] { askReset(); }});
    top.push_back({"Chat", [] { pf::showOverlay("chatOverlay", 500, sceneParams()); }});
    // The label size is shared by the whole row of buttons, so it is carried over when the
    // highlighted style replaces the old one.
    for (auto& b : addButtons(upper, top))
      if (b->label == "Chat" && chatFlag) {
        float size = b->style.fontSize;
        b->style = menuButtonStyle(true);  // the highlighted picture
        b->style.fontSize = size;
      }
    addButtons(bottom,
               {{daily_ ? "Challenge Archives" : gp.gameName + " Archives", [] { goTo("DCAresults", 200); }},
                {"Main Menu", [] { goTo("menu", 500); }}});
    buildDCView();
    WatcherRules rules;
    rules.backTarget = "DailyChallenges";
    rules.replayGuard = true;
    // While the chat is open the back key is the chat's.
    startWatcher([tick = standardTick(std::move(rules))] { return !inChatOverlay && tick(); });
  }

  // The base class takes the screen down first; the hint goes back in afterwards because entered
  // does not make a new one.
  void left() override {
    DailyScreen::left();
    view().insert(hint_);  // made once, with the screen
  }

 private:
  // The daily request continues by count: with 25 rows listed it asks from 26. The custom request
  // continues from the rank of the last row added. A failed page changes neither, so More asks for
  // the same page again.
  void buildDCView() {
    const GlobalParams& gp = globalParams;
    ResultsPageReply page =
        daily_ ? readDailyResults(TCPManager(dailyResultsRequest(totalRows_ + 1)))
               : readCustomResults(TCPManager(customResultsRequest(gp.challengeGameId, pageKey_)));
    if (!page.ok) {
      status_->setText("Not Connected to Server");
      return;
    }
    // Sorting comes before the loop because the running numbers follow this order and the last
    // row's rank becomes the next page key.
    sortResults(page.rows);
    for (const ResultRow& row : page.rows) {
      pageKey_ = row.rank;
      ++totalRows_;
      uids_.push_back(row.uid);
      addBar(*list_, resultLeftText(totalRows_, row.uid), resultRightText(row));
    }
  }

  void replay(size_t index) {
    if (index >= uids_.size()) return;
    const GlobalParams& gp = globalParams;
    if (daily_) {
      std::string today = dateText(wallClockSeconds());
      replayReply(readRecordedGame(TCPManager(recordedGameRequest(dailyGameKind, uids_[index], today))));
    } else {
      replayReply(readRecordedGame(TCPManager(customGameRequest(uids_[index], gp.challengeGameId)), "056"));
    }
  }

  void askReset() {
    pf::showAlert("Reset Custom Challenge", "Are you sure you want to reset this custom challenge?",
                  {"OK", "Cancel"}, [](int button) {
                    if (button != 1) return;
                    if (readResetCustom(TCPManager(resetCustomRequest(globalParams.challengeGameId))))
                      goTo("menu", 200);
                  });
  }

  bool daily_ = true;
  int totalRows_ = 0;
  int pageKey_ = firstCustomScoreKey;
  // In step with the rows of list_: entry 0 belongs to the first bar.
  std::vector<std::string> uids_;
  std::shared_ptr<pf::Text> hint_;
};

// "DCresults": the ranking of one challenge game.
pf::SceneRegistration registration("DCresults", [] { return std::make_unique<DCresults>(); });

}  // namespace
}  // namespace qm
