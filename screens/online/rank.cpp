// The scene `rank`: players by their ranking value on the game server,
// highest first, one page at a time.
#include <cmath>
#include <memory>
#include <string>

#include "net/challenge_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "screens/online/common.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// Shows the rankings as a growing list. The pair rankKey_ and userKey_ marks the last row received
// and is sent with the next request, so "more" carries on where the list ends. fetchPage needs the
// list that layOut makes, and entered() resets the pair first because the list starts empty on
// every visit.
class Rank : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    rankKey_ = firstRankKey;
    userKey_ = std::string(firstRankUserKey);
    if (background) background->toBack();
    layOut();
    fetchPage();
    WatcherRules rules;
    // Back returns to the menu named in currentMenu at this moment, as OnlineMenu sets it on
    // entry.
    rules.backTarget = currentMenu;
    rules.replayGuard = true;
    watcher_.start(standardTick(std::move(rules)));
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    pf::stopAllSounds();
    view().clear();
    // failure_ and nobody_ also serve as "already shown" marks, so they must be empty again for
    // the texts to appear on a later visit.
    list_.reset();
    failure_.reset();
    nobody_.reset();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    float h = static_cast<float>(theHeight), top = static_cast<float>(topWorkArea);
    addHeading(g, "Player Rankings", top + 0.6f * h, static_cast<float>(theFontSize * 1.2));
    // The width and row height given here are worked out again in fetchPage; change both places
    // together, or the list height no longer comes to whole rows.
    list_ = addPagedList(g, top + 1.4f * h, static_cast<float>(xRange * 0.8),
                         static_cast<float>(yRange * 0.04), [this] { fetchPage(); },
                         {{"Online Menu", [] { goTo("onlineMenu", 500); }},
                          {"High Scores", [] { goTo("highScores", 200); }}});
  }

  void fetchPage() {
    RankingsReply reply = readRankings(TCPManager(rankingsRequest(rankKey_, userKey_)));
    // The keys are unchanged after a failure, so the next press of "more" asks for the same page
    // again.
    if (!reply.ok) {
      showFailure();
      return;
    }
    float width = static_cast<float>(xRange * 0.8), rowHeight = static_cast<float>(yRange * 0.04);
    for (const RankingEntry& e : reply.rows) {
      // Adding 0.5 before floor turns 1500.5 into 1501 and 1500.49 into 1500. The rounded value is
      // both shown and sent as the key for the next page.
      double whole = std::floor(e.rank + 0.5);  // halves upward
      rankKey_ = whole;
      userKey_ = e.uid;
      size_t index = list_->insertRow(rowHeight, "", {1, 1, 1, 0});
      pf::Group& row = *list_->rows()[index].content;
      auto bar = pf::newImage(&row, "displayBar.png", width, rowHeight);
      bar->anchorX = bar->anchorY = 0;
      // Id and value form one text whose right end stays 14 points inside the bar, so values line
      // up at their last digit whatever the length of the id.
      auto text = pf::newText(&row, playerLabel(e.uid) + std::string(12, ' ') + numberText(whole), width - 14,
                              rowHeight / 2, static_cast<float>(theFontSize * 0.8), true);
      text->anchorX = 1;
      text->align = pf::Align::Right;
      text->color = {1, 0.96f, 0.88f, 1};
      // The place in the rankings, on the left of the bar.
      auto place = pf::newText(&row, std::to_string(index + 1) + ".", 14, rowHeight / 2,
                               static_cast<float>(theFontSize * 0.8), true);
      place->anchorX = 0;
      place->color = text->color;
    }
    // Reached after a good reply only, so a lost connection is not reported as an empty ranking.
    // The test of nobody_ keeps repeated presses of "more" from stacking the text.
    if (list_->rows().empty() && !nobody_) {
      nobody_ = pf::newText(&view(), "Nobody is ranked yet: a friend or random challenge ranks its players",
                            static_cast<float>(xRange / 2), static_cast<float>(topWorkArea + 2.4 * theHeight),
                            static_cast<float>(theFontSize * 0.8), false, static_cast<float>(xRange * 0.8));
      nobody_->align = pf::Align::Center;
      nobody_->color = {0.3f, 0.15f, 0.05f, 1};
      nobody_->name = "nobodyRanked";
    }
  }

  void showFailure() {
    // One text is enough however often a fetch fails during the visit.
    if (failure_) return;
    failure_ = pf::newText(&view(), "Connection Error", static_cast<float>(xRange / 2),
                           static_cast<float>(contentCenterY), 24);
    failure_->color = {0.6f, 0.05f, 0.05f, 1};
    failure_->name = "failure";
  }

  double rankKey_ = firstRankKey;
  std::string userKey_;
  std::shared_ptr<pf::List> list_;
  std::shared_ptr<pf::Text> failure_, nobody_;
  BackKeyWatcher watcher_;
};

// "rank": the players' ranking on the game server.
pf::SceneRegistration registration("rank", [] { return std::make_unique<Rank>(); });

}  // namespace
}  // namespace qm
