// The scene `menu`: the home screen with the seven main choices, the server's
// message for the player and the icon row.
#include <algorithm>
#include <memory>

#include "net/account_messages.h"
#include "net/transport.h"
#include "platform/base/settings.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/menus.h"
#include "shell/ui.h"

namespace qm {
namespace {

// The device's registration for push notifications to this player.
void IdsAvailable(const std::string& pushUserId, const std::string& pushToken) {
  if (pushToken.empty()) return;
  TCPManager(pushRegistrationRequest(globalParams.userId, pushUserId));
}

void restartServerListener(int button) {
  if (button == 2) TCPManager(serverRestartRequest());
}

void quitTheGameListener(int button) {
  if (button == 2) pf::exitApp();
}

class Menu : public pf::Scene {
 public:
  void created(const pf::Params& params) override {
    takeParams(params);
    if (globalParams.loggedIn) pf::pushIdsAvailable(IdsAvailable);
  }

  void entered(const pf::Params& params) override {
    takeParams(params);
    currentMenu = "menu";
    resumingPlay = false;
    StatusMessage message;
    if (!statusKnown()) message = refreshStatus();
    layOut();
    if (!message.text.empty()) {
      overlay_.showMessage(message.text);
      sysDict["dateLastSystemMessage"] = message.date;
      saveSysDict(sysDict);
    }
    if (background) background->toBack();
    createIcons(view(), icons());
    WatcherRules rules;
    rules.onBack = [] {
      pf::showAlert("Do you really want to quit the game?", "", {"No", "Yes"}, quitTheGameListener);
    };
    rules.resumeReload = "menu";
    rules.closeOverlay = [this] { overlay_.close(); };
    watcher_.start(standardTick(std::move(rules)));
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    overlay_.close();
    view().clear();
    status_.reset();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    struct Choice {
      const char* label;
      std::function<void()> action;
    };
    const Choice choices[7] = {
        {"Online Menu", [this] { onlineMenu(); }},
        {"2 Min Challenges", [] { challenges(121); }},
        {"3 Min Challenges", [] { challenges(181); }},
        {"Standard Game", [] { soloGame("2Min", 121); }},
        {"3 Minute Game", [] { soloGame("3Min", 181); }},
        {"Display High Scores", [] { goTo("highScores", 500); }},
        {"Practice and Help", [] { goTo("helpMenu", 200); }},
    };
    bool marked = pendingChallenges == "Y" || pendingScores == "Y";
    double y0 = menuStartY(7);
    float cx = static_cast<float>(xRange / 2);
    auto width = [](int k) { return static_cast<float>(xRange / 2 * (k == 5 ? 1.3 : 1.0)); };
    // One text size down the column: the one at which every label fits.
    float size = static_cast<float>(theFontSize);
    for (int k = 0; k < 7; ++k) size = std::min(size, fittedLabelSize(choices[k].label, width(k), size));
    for (int k = 0; k < 7; ++k) {
      float w = width(k);
      pf::ButtonStyle style = menuButtonStyle(k == 0 && marked);
      style.fontSize = size;
      pf::newButton(&g, choices[k].label, cx, static_cast<float>(y0 + k * theGap), w,
                    static_cast<float>(theHeight), style, choices[k].action);
    }
    status_ = pf::newText(&g, "", cx, static_cast<float>(y0 - theGap),
                          static_cast<float>(theFontSize));
    status_->name = "status";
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
  std::shared_ptr<pf::Text> status_;
};

pf::SceneRegistration registration("menu", [] { return std::make_unique<Menu>(); });

}  // namespace
}  // namespace qm
