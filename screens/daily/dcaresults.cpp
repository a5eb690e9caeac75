// The scene `DCAresults`: the past games of a challenge, a page at a time.
// The daily challenge shows each past date's winner, a custom challenge every
// member's score of every past game, game by game in alternating colours; a
// row replays its game. A daily winner on this device earns the achievement.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/daily/dailyscreen.h"
#include "screens/daily/rules.h"
#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "base/settings.h"
#include "records/fileio.h"
#include "shell/globals.h"

namespace qm {
namespace {

class DCAresults : public DailyScreen {
 public:
  void entered(const pf::Params& params) override {
    enterWith(params);
    const GlobalParams& gp = globalParams;
    daily_ = gp.gameName == dailyChallengeName;
    totalRows_ = 0;
    dailyRows_.clear();
    customRows_.clear();
    colouring_ = ArchiveColouring();
    addTitle(gp.gameName + " Archives");
    addLine("Click Game to Animate", rowY(1.2));
    addStatus(rowY(1.7));
    float bottom = static_cast<float>(absoluteYbottom - 0.75 * theHeight);
    float upper = bottom - static_cast<float>(theGap);
    float moreY = upper - 0.85f * static_cast<float>(theGap);
    addList(rowY(2.1), moreY - 0.6f * static_cast<float>(theHeight), [this](size_t index) { replay(index); });
    addMore(static_cast<float>(xRange / 2), moreY, [this] { buildscores(); });
    addButtons(upper, {{"Daily Challenge Results", [] { goTo("DCresults", 200); }}});
    addButtons(bottom, {{"Select Game", [] { goTo("menu", 500); }}});
    buildscores();
    WatcherRules rules;
    rules.backTarget = "menu";
    rules.replayGuard = true;
    startWatcher(std::move(rules));
  }

 private:
  void buildscores() {
    if (daily_) {
      DailyArchiveReply page = readDailyArchive(TCPManager(dailyArchiveRequest(totalRows_ + 1)));
      if (!page.ok) return failed();
      dailyRows_.insert(dailyRows_.end(), page.rows.begin(), page.rows.end());
      sortDailyArchive(dailyRows_);
      // Read once a run, the first time the archives are loaded.
      if (!achievementHeld_) achievementHeld_ = checkChallenge("dailyChallenge");
      bool held = *achievementHeld_;
      for (size_t k = totalRows_; k < dailyRows_.size(); ++k) {
        const DailyArchiveRow& row = dailyRows_[k];
        if (row.theUser == globalParams.userId && !held) unlockAchievement(settings().dailyChallengeid);
        ++totalRows_;
        addBar(*list_, row.theDate + "    " + row.theUser, numberText(row.theScore));
      }
      return;
    }
    const GlobalParams& gp = globalParams;
    CustomArchiveReply page = readCustomArchive(
        TCPManager(customArchiveRequest(gp.gameName, gp.challengeGameOwner, colouring_.key())));
    if (!page.ok) return failed();
    customRows_.insert(customRows_.end(), page.rows.begin(), page.rows.end());
    sortCustomArchive(customRows_);
    for (size_t k = totalRows_; k < customRows_.size(); ++k) {
      const CustomArchiveRow& row = customRows_[k];
      bool orange = colouring_.next(row);
      ++totalRows_;
      addBar(*list_, customArchiveLeftText(row), numberText(row.theScore), orange ? rowOrange : rowWhite);
    }
  }

  void failed() { status_->setText("Not Connected to Server"); }

  void replay(size_t index) {
    if (daily_ && index < dailyRows_.size()) {
      const DailyArchiveRow& row = dailyRows_[index];
      replayReply(
          readRecordedGame(TCPManager(recordedGameRequest(dailyArchiveGameKind, row.theUser, row.theDate))));
    } else if (!daily_ && index < customRows_.size()) {
      const CustomArchiveRow& row = customRows_[index];
      replayReply(readRecordedGame(TCPManager(archivedGameRequest(row.theUser, row.gameId))));
    }
  }

  bool daily_ = true;
  std::optional<bool> achievementHeld_;
  size_t totalRows_ = 0;
  std::vector<DailyArchiveRow> dailyRows_;
  std::vector<CustomArchiveRow> customRows_;
  ArchiveColouring colouring_;
};

// "DCAresults": a challenge's archives: its past games and their winners.
pf::SceneRegistration registration("DCAresults", [] { return std::make_unique<DCAresults>(); });

}  // namespace
}  // namespace qm
