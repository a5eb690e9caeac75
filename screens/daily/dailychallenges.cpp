// The scene `DailyChallenges`: the daily challenge (two-minute list only) and
// the custom challenges the player belongs to, for one game length; a row
// starts its game, or opens its results when it is not to be played now.
#include <memory>
#include <vector>

#include "screens/daily/dailyscreen.h"
#include "screens/daily/rules.h"
#include "net/daily_messages.h"
#include "net/transport.h"
#include "shell/globals.h"

namespace qm {
namespace {

// prevPlay is "Y" for a challenge already played, which picks the row's picture; label decides in
// handleLevelSelectD whether the daily or a custom request is sent.
struct ChallengeRow {
  std::string name, own, label, prevPlay;
};

// Entering builds the widgets and calls loadList(), which fetches the challenges and adds rows;
// the More button calls it again. A row and its entry in challengeArray_ share one index, so the
// touch handler can look up the challenge. The server's reply for the touched row decides between
// the game and its results.
class DailyChallenges : public DailyScreen {
 public:
  void entered(const pf::Params& params) override {
    enterWith(params);
    challengeArray_.clear();
    // The list widget is new on each entry, so the row count must restart; with the old count
    // loadList() would skip that many rows.
    totalRows_ = 0;
    addTitle(globalParams.challengeSeconds == 121 ? "2 Min Challenges" : "3 Min Challenges");
    addStatus(rowY(1.3));
    float bottom = static_cast<float>(absoluteYbottom - 0.75 * theHeight);
    float moreY = bottom - 1.85f * static_cast<float>(theGap);
    addList(rowY(1.8), moreY - 0.6f * static_cast<float>(theHeight),
            [this](size_t index) { handleLevelSelectD(index); });
    addMore(static_cast<float>(xRange / 2), moreY, [this] { loadList(); });
    addButtons(bottom - static_cast<float>(theGap),
               {{"Create/Edit a Challenge", [] { goTo("PDCcreateChallenge", 500); }}});
    addButtons(bottom, {{"Main Menu", [] { goTo("menu", 200); }}});
    // Has to follow the set-up above, as it writes to status_ and list_.
    loadList();
    WatcherRules rules;
    rules.backTarget = currentMenu;
    rules.replayGuard = true;
    startWatcher(std::move(rules));
  }

 private:
  void loadList() {
    const GlobalParams& gp = globalParams;
    std::string played = readDailyPlayed(TCPManager(dailyPlayedRequest(gp.userId))) ? "Y" : "N";
    CustomListReply reply = readCustomList(TCPManager(customListRequest(gp.userId, gp.challengeSeconds)));
    if (!reply.ok) {
      // The rows already shown keep their challenges, so they can still be played.
      status_->setText("Not Connected to Server");
      return;
    }
    std::vector<ChallengeRow> rows;
    std::string daily(dailyChallengeName);
    if (gp.challengeSeconds == 121) rows.push_back({daily, daily, daily, played});
    for (const CustomChallengeRow& r : reply.rows) rows.push_back({r.name, r.owner, r.name, r.prevPlay});
    // Replaced after a good reply. With 5 rows shown and 7 challenges returned, the loop adds the
    // sixth and seventh, and totalRows_ ends at 7.
    challengeArray_ = std::move(rows);
    // Rows already shown stay as they are: only entries beyond them are added.
    for (size_t k = totalRows_; k < challengeArray_.size(); ++k, ++totalRows_) {
      const ChallengeRow& row = challengeArray_[k];
      addButtonRow(*list_, row.label, row.prevPlay == "Y" ? "stdButtonPlayed2.png" : stdButton);
    }
  }

  void handleLevelSelectD(size_t index) {
    if (index >= challengeArray_.size()) return;
    ChallengeRow row = challengeArray_[index];
    GlobalParams& gp = globalParams;
    std::string request;
    if (row.label == dailyChallengeName) {
      gp.gameType = "DC";
      gp.gameName = row.label;
      request = dailyChallengeRequest(gp.userId);
    } else {
      gp.gameType = "PDC";
      gp.gameName = row.name;
      gp.challengeGameOwner = row.own;
      request = customChallengeRequest(row.name, row.own, gp.userId, gp.challengeSeconds);
    }
    using O = ChallengeStartReply::Outcome;
    ChallengeStartReply reply = readChallengeStart(TCPManager(request));
    // failed and alreadyPlayed return from here; play and bareLetters break out and go on to start
    // the game with the letters.
    switch (reply.outcome) {
      case O::failed:
        return;
      case O::alreadyPlayed:
        gp.challengeGameId = reply.challengeGameId;
        goTo("DCresults", 200);
        return;
      case O::play:
        gp.challengeGameId = reply.challengeGameId;
        gp.gameSeconds = gp.challengeSeconds;
        break;
      case O::bareLetters:
        // This form of reply sets a fixed 121 seconds and stores no challenge id.
        gp.gameSeconds = 121;
        break;
    }
    gp.theGame = reply.letters;
    gp.totalLettersToWin = -2;
    goTo("level1", 200);
  }

  std::vector<ChallengeRow> challengeArray_;
  // How many entries of challengeArray_ have a row in the list; the next load continues from
  // there.
  size_t totalRows_ = 0;
};

pf::SceneRegistration registration("DailyChallenges", [] { return std::make_unique<DailyChallenges>(); });

}  // namespace
}  // namespace qm
