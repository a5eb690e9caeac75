// The scene `helpMenu`: the tutorial, sample games, practice, word search and
// settings, with the icon row of the main menu.
#include <algorithm>
#include <memory>

#include "platform/base/settings.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/menus.h"
#include "shell/ui.h"

namespace qm {
namespace {

class HelpMenu : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    currentMenu = "helpMenu";
    if (globalParams.virginPlayer) {
      pf::showAlert("Welcome to Quipmoor",
                    "Please select a 'tutorial game' to see an intro to the game", {"OK"});
      globalParams.virginPlayer = false;
    }
    if (!statusKnown()) {
      resumingPlay = false;
      refreshStatus();  // this screen shows no server message
    }
    layOut();
    if (background) background->toBack();
    createIcons(view(), {[this] { overlay_.webDisplay(webPage("/twoLetters.htm")); },
                         [this] { overlay_.webDisplay(webPage("/credits.htm")); },
                         [this] { overlay_.webDisplay(webPage("/howToPlay.htm")); },
                         [] { composeHelpMail(); },
                         [] { pf::openURL(webPage("")); },
                         [] { pf::openURL(settings().naspaPage); }});
    killTimer3_ = false;
    watcher_.start([this] { return tick(); });
  }

  void left() override {
    killTimer3_ = true;
    watcher_.stop();
    overlay_.close();
    view().clear();
  }

 private:
  void layOut() {
    struct Choice {
      const char* label;
      double width;  // share of the screen width
      std::function<void()> action;
    };
    const Choice choices[6] = {
        {"Tutorial Game", 0.6, [] { game("2Min", 121, true); }},
        {"Sample Games", 0.6, [] { goTo("sampleGames", 200); }},
        {"Practice Game", 0.5, [] { game("practice", 6000, false); }},
        {"Word Search", 0.6, [] { goTo("wordLookup", 200); }},
        {"Game Settings", 0.5, [] { goTo("gameSettings", 200); }},
        {"Main Menu", 0.5, [] { goTo("menu", 200); }},
    };
    double y0 = menuStartY(6);
    // One text size down the column: the one at which every label fits.
    float size = static_cast<float>(theFontSize);
    for (const Choice& c : choices)
      size = std::min(size, fittedLabelSize(c.label, static_cast<float>(xRange * c.width), size));
    for (int k = 0; k < 6; ++k) {
      float w = static_cast<float>(xRange * choices[k].width);
      pf::ButtonStyle style = menuButtonStyle(false);
      style.fontSize = size;
      pf::newButton(&view(), choices[k].label, static_cast<float>(xRange / 2),
                    static_cast<float>(y0 + k * theGap), w, static_cast<float>(theHeight), style,
                    choices[k].action);
    }
  }

  static void game(const char* type, int seconds, bool tutorial) {
    globalParams.gameType = type;
    globalParams.gameSeconds = seconds;
    globalParams.totalLettersToWin = 15;
    if (tutorial) globalParams.virginPlayer = true;
    goTo("level1", 200);
  }

  // After a return from the background the player lands on the main menu.
  bool tick() {
    if (resumingPlay) {
      reloadInto("menu");
      return true;
    }
    if (clearMessage && executeBackup) {
      overlay_.close();
      clearMessage = activeMessage = executeBackup = false;
      return false;
    }
    if (killTimer3_) {
      killTimer3_ = false;
      return true;
    }
    if (executeBackup) {
      executeBackup = false;
      goTo("menu", 200);
      return true;
    }
    return false;
  }

  MenuOverlay overlay_{view()};
  BackKeyWatcher watcher_;
  bool killTimer3_ = false;
};

pf::SceneRegistration registration("helpMenu", [] { return std::make_unique<HelpMenu>(); });

}  // namespace
}  // namespace qm
