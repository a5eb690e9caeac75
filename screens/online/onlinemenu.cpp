// The scene `onlineMenu`: the hub of online play. It asks whether challenges
// or results wait, marks the buttons that lead to them, and starts random
// and pro challenges itself.
#include <memory>

#include "net/challenge_messages.h"
#include "net/transport.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/menus.h"
#include "shell/ui.h"

namespace qm {
namespace {

// Lays out the menu column, whose entries either change scene or start a challenge from here. Both
// challenge paths end in an alert whose callback fills globalParams and then leaves for the next
// scene, so cancelling changes no game settings. The marks on the buttons come from
// pendingChallenges and pendingScores, and the watcher started last handles the back key until
// left() stops it.
class OnlineMenu : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    currentMenu = "onlineMenu";
    // This has to come before layOut, which reads pendingChallenges and pendingScores once while
    // it builds the buttons; a later change would not show until the menu is laid out again.
    if (!statusKnown()) {
      resumingPlay = false;
      refreshStatus();  // the server's message is the main menu's to show
    }
    layOut();
    if (background) background->toBack();
    createIcons(view(), standardIcons(overlay_));
    WatcherRules rules;
    rules.backTarget = "menu";
    rules.resumeReload = "onlineMenu";
    // The rule reaches into this scene's overlay_, so left() stops the watcher before it closes
    // the overlay and clears the view.
    rules.closeOverlay = [this] { overlay_.close(); };
    watcher_.start(standardTick(std::move(rules)));
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    overlay_.close();
    view().clear();
    message_.reset();
  }

 private:
  void layOut() {
    // The position returned for the column also places the message line, so the message follows
    // the menu when entries are added.
    double y0 = createMenuColumn(
        view(), {{"Challenge a Friend", 0.6, [] { goTo("challengeFriend", 300); }},
                 {"Pending Challenges", 0.6, [] { goTo("reviewChallenges", 300); },
                  pendingChallenges == "Y"},
                 {"Random Challenge", 0.6, [this] { randomChallenge(); }},
                 {"Recent Games", 0.6, [] { goTo("recentGames", 500); }, pendingScores == "Y"},
                 {"Player Rankings", 0.6, [] { goTo("rank", 200); }},
                 {"Challenge the Pros", 0.6, [] { proChallenge(); }},
                 {"Main Menu", 0.6, [] { goTo("menu", 200); }}});
    message_ = pf::newText(&view(), "", static_cast<float>(xRange / 2),
                           static_cast<float>(y0 - theGap), static_cast<float>(theFontSize));
    message_->name = "message";
  }

  // Logs in first when that has not been done in this run. Code "003" leads to the scene "first",
  // "002" goes on to the alert, and any other code, including an empty one, shows the message and
  // leaves loggedIn false so that the next press tries again.
  void randomChallenge() {
    if (!globalParams.loggedIn) {
      std::string code = testlogin(globalParams.userId, globalParams.password.value_or(""),
                                   globalParams.version);
      if (code == "003") {
        goTo("first", 200);
        return;
      }
      if (code != "002") {
        message_->setText("Server is not responding...");
        return;
      }
      globalParams.loggedIn = true;
    }
    pf::showAlert("RANDOM CHALLENGE", "Select 2 or 3 minute game",
                  {"Cancel", "THREE Minute Game", "TWO Minute Game"}, [](int button) {
                    if (button == 1) return;
                    globalParams.gameType = "RC";
                    // Alert buttons count from 1, so 2 is the three-minute game. Other scenes test
                    // gameSeconds for exactly 181 to tell the two lengths apart, so these values
                    // must stay in step with them.
                    globalParams.gameSeconds = button == 2 ? 181 : 121;
                    goTo("Scene5", 400);
                  });
  }

  static void proChallenge() {
    ProOfferReply reply = readProOffer(TCPManager(proOfferRequest()));
    // Without an offer the menu simply stays as it is and no alert opens.
    if (!reply.ok) return;
    const ProOffer& o = reply.offer;
    std::string title = "Pro: " + o.proPlayer;
    // The current champion is named when the two scores differ: 50 and 50 give the pro's name
    // alone, 50 and 62 add newChamp.
    if (o.proScore != o.ncScore) title += "    current: " + o.newChamp;
    pf::showAlert(title, " original win on " + o.proDate, {"Cancel", "Start Game"},
                  [o](int button) {
                    if (button != 2) return;
                    GlobalParams& gp = globalParams;
                    gp.proDate = o.proDate;
                    gp.theGame = o.proGame;
                    gp.proPlayer = o.proPlayer;
                    gp.proAnimation = o.proAnimation;
                    gp.proScore = o.proScore;
                    gp.newChamp = o.newChamp;
                    gp.ncAnimation = o.ncAnimation;
                    gp.ncScore = o.ncScore;
                    gp.proChallengeId = o.proChallengeId;
                    gp.totalLettersToWin = -2;
                    gp.gameType = "PC";
                    gp.gameSeconds = 121;  // a pro challenge is always a two-minute game
                    goTo("level1", 200);
                  });
  }

  MenuOverlay overlay_{view(), 0.5f};
  BackKeyWatcher watcher_;
  std::shared_ptr<pf::Text> message_;
};

pf::SceneRegistration registration("onlineMenu", [] { return std::make_unique<OnlineMenu>(); });

}  // namespace
}  // namespace qm
