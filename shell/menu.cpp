// The scene `menu`: the home screen with the seven main choices, the server's
// message for the player and the icon row.
#include <memory>

#include "net/account_messages.h"
#include "net/transport.h"
#include "base/settings.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/menus.h"
#include "shell/notices.h"
#include "shell/ui.h"

namespace qm {
namespace {

// The device's registration for push notifications to this player.
void IdsAvailable(const std::string& pushUserId, const std::string& pushToken) {
  // Without a token there is no registration to report.
  if (pushToken.empty()) return;
  TCPManager(pushRegistrationRequest(globalParams.userId, pushUserId));
}

constexpr const char* kOfferNotices = "Tap here to be told when a friend challenges you";
constexpr int kOfferShownMs = 8000;

void restartServerListener(int button) {
  // Buttons count from 1, so 2 is the "Yes" of {"No", "Yes"}.
  if (button == 2) TCPManager(serverRestartRequest());
}

void quitTheGameListener(int button) {
  if (button == 2) pf::exitApp();
}

// The home screen's scene. `entered` builds the view from nothing and `left` takes it all down
// again, so whatever is added to one needs its counterpart in the other. The callbacks handed to
// the watcher, the buttons and the banner hold `this`.
class Menu : public pf::Scene {
 public:
  void created(const pf::Params& params) override {
    takeParams(params);
    if (globalParams.loggedIn) pf::pushIdsAvailable(IdsAvailable);
  }

  void entered(const pf::Params& params) override {
    takeParams(params);
    currentMenu = "menu";
    // Drops the mark that a Resume event sets, as entering builds the screen anew anyway.
    resumingPlay = false;
    StatusMessage message;
    // Asked before `layOut`, which marks the online button from the pending flags, and before
    // `offerNotices`, which needs the push key from the same reply. When both flags are already
    // "Y" nothing is asked and the message stays empty.
    if (!statusKnown()) message = refreshStatus();
    layOut();
    if (!message.text.empty()) {
      overlay_.showMessage(message.text);
      // The next status request sends this date back to the server, so it is saved as soon as the
      // message is on show.
      sysDict["dateLastSystemMessage"] = message.date;
      saveSysDict(sysDict);
    } else {
      offerNotices();
    }
    if (background) background->toBack();
    createIcons(view(), icons());
    WatcherRules rules;
    rules.onBack = [] {
      // Escape closes the question unanswered; Enter answers it.
      pf::showAlert("Do you really want to quit the game?", "", {"No", "Yes"}, quitTheGameListener, 2);
    };
    rules.resumeReload = "menu";
    rules.closeOverlay = [this] { overlay_.close(); };
    watcher_.start(standardTick(std::move(rules)));
  }

  void left() override {
    killTimer = true;
    // Stopped before the overlay and view go, because its rules call into both this scene and the
    // overlay.
    watcher_.stop();
    overlay_.close();
    // The offer is the menu's: it goes with it.
    dropBanner(offer_.lock());
    offer_.reset();
    view().clear();
    status_.reset();
  }

 private:
  void layOut() {
    // One flag is enough for the mark, while `statusKnown` wants both: with "Y" and "N" the button
    // is marked and the next entry still asks the server.
    bool marked = pendingChallenges == "Y" || pendingScores == "Y";
    double y0 = createMenuColumn(
        view(), {{"Online Menu", 0.5, [this] { onlineMenu(); }, marked},
                 {"2 Min Challenges", 0.5, [] { challenges(121); }},
                 {"3 Min Challenges", 0.5, [] { challenges(181); }},
                 {"Standard Game", 0.5, [] { soloGame("2Min", 121); }},
                 {"3 Minute Game", 0.5, [] { soloGame("3Min", 181); }},
                 {"Display High Scores", 0.65, [] { goTo("highScores", 500); }},
                 {"Practice and Help", 0.5, [] { goTo("helpMenu", 200); }}});
    // `y0` is the centre of the first button, so the status line sits one gap above the column. It
    // stays empty until `onlineMenu` has a failure to report.
    status_ = pf::newText(&view(), "", static_cast<float>(xRange / 2),
                          static_cast<float>(y0 - theGap), static_cast<float>(theFontSize));
    status_->name = "status";
  }

  // The browser may tell a signed-in player of challenges while the game
  // is closed: the player is offered it once, in a banner that stays out of
  // the way of play, and a browser allowed subscribes once a run (its id
  // then goes out as "076").
  void offerNotices() {
    // The key is empty until a status reply has brought one, so an offer can wait for a later
    // entry to the menu.
    if (!globalParams.loggedIn || serverPushKey.empty() || subscribed_) return;
    switch (pf::pushPermission()) {
      case pf::PushPermission::Granted:
        subscribed_ = true;
        pf::pushSubscribe(serverPushKey);
        break;
      case pf::PushPermission::Undecided: {
        if (sysDict.value("askedNotifications", false)) break;
        // Saved before the banner shows, so a player who ignores it or closes the game meanwhile
        // is not asked again. If permission is granted by other means later, the branch above
        // still subscribes.
        sysDict["askedNotifications"] = true;
        saveSysDict(sysDict);
        auto offer = showBanner(kOfferNotices, kOfferShownMs, [this] {
          subscribed_ = true;
          pf::pushSubscribe(serverPushKey);
        });
        // Browsers tie permission requests to a user's own touch, so the question is bound to the
        // box that receives the tap.
        pf::pushAskOnTouchOf(offer);
        // Held weakly, so that `left` can put away this banner without keeping it alive; a banner
        // that has since replaced it is left alone.
        offer_ = offer;
        break;
      }
      default:
        break;
    }
  }

  static void challenges(int seconds) {
    globalParams.challengeSeconds = seconds;
    goTo("DailyChallenges", 500);
  }

  static void soloGame(const char* type, int seconds) {
    globalParams.gameType = type;
    globalParams.gameSeconds = seconds;
    globalParams.totalLettersToWin = 15;
    goTo("level1", 500);
  }

  void onlineMenu() {
    // The menu can show without a sign-in, so it is tried here on the first tap. "002" goes on to
    // the online menu, "003" returns to the scene `first`, and any other code leaves the player
    // here with the status line.
    if (!globalParams.loggedIn) {
      std::string code = testlogin(globalParams.userId, globalParams.password.value_or(""),
                                   globalParams.version);
      if (code == "003") {
        goTo("first", 200);
        return;
      }
      if (code != "002") {
        status_->setText("Server is not responding...");
        return;
      }
      globalParams.loggedIn = true;
    }
    goToIfBuilt("onlineMenu", 400, "Online Menu", "Online play is coming soon.");
  }

  IconHandlers icons() {
    // The order must match the pictures in `createIcons`. These are the actions of `standardIcons`
    // except the fourth, which offers a server restart when run in the simulator.
    return {[this] { overlay_.webDisplay(webPage("/twoLetters.htm")); },
            [this] { overlay_.webDisplay(webPage("/credits.htm")); },
            [this] { overlay_.webDisplay(webPage("/howToPlay.htm")); },
            [] {
              if (environment == "simulator") {
                pf::showAlert("Do you really want restart the Server?", "", {"No", "Yes"},
                              restartServerListener);
              } else {
                composeHelpMail();
              }
            },
            [] { pf::openURL(webPage("")); },
            [] { pf::openURL(settings().naspaPage); }};
  }

  MenuOverlay overlay_{view()};
  BackKeyWatcher watcher_;
  bool subscribed_ = false;
  std::weak_ptr<pf::Object> offer_;  // while it shows
  std::shared_ptr<pf::Text> status_;
};

pf::SceneRegistration registration("menu", [] { return std::make_unique<Menu>(); });

}  // namespace
}  // namespace qm
