// The scene `helpMenu`: the tutorial, sample games, practice, word search and
// settings, with the icon row of the main menu.
#include <memory>

#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/menus.h"
#include "shell/ui.h"

namespace qm {
namespace {

// entered builds the view and starts the watcher, and left takes both down again. tick returns
// true where the screen is being left and false where it stays.
class HelpMenu : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    currentMenu = "helpMenu";
    if (globalParams.virginPlayer) {
      pf::showAlert("Welcome to Quipmoor",
                    "Please select a 'tutorial game' to see an intro to the game", {"OK"});
      // Cleared at once so that the greeting does not come up on the next visit; game sets it
      // again for a tutorial.
      globalParams.virginPlayer = false;
    }
    if (!statusKnown()) {
      resumingPlay = false;
      refreshStatus();  // this screen shows no server message
    }
    layOut();
    if (background) background->toBack();
    createIcons(view(), standardIcons(overlay_));
    // left sets this flag, and a leftover true would make tick return true on an early run.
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
    createMenuColumn(view(), {{"Tutorial Game", 0.6, [] { game("2Min", 121, true); }},
                              {"Sample Games", 0.6, [] { goTo("sampleGames", 200); }},
                              {"Practice Game", 0.5, [] { game("practice", 6000, false); }},
                              {"Word Search", 0.6, [] { goTo("wordLookup", 200); }},
                              {"Game Settings", 0.5, [] { goTo("gameSettings", 200); }},
                              {"Main Menu", 0.5, [] { goTo("menu", 200); }}});
  }

  // The choice has to be in globalParams before goTo, because the next scene learns of it from
  // that record. A false tutorial leaves virginPlayer untouched rather than clearing it.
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
    // Has to come before the plain executeBackup test below. With both flags set the overlay
    // closes and the screen stays; clearing executeBackup here keeps the next tick from going to
    // the menu as well.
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

  // Declared before watcher_ and so destroyed after it, since the watcher's callback uses the
  // overlay.
  MenuOverlay overlay_{view()};
  BackKeyWatcher watcher_;
  bool killTimer3_ = false;
};

pf::SceneRegistration registration("helpMenu", [] { return std::make_unique<HelpMenu>(); });

}  // namespace
}  // namespace qm
