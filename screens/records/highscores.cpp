// The scenes `highScores` and `highScoresThreeMin`: the best two- and
// three-minute solo games kept on this device, each replayable.
#include <algorithm>
#include <memory>

#include "platform/platform.h"
#include "records/game_records.h"
#include "screens/records/gamelist.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// The pointers are kept, not the text, so the strings must outlive the scene; the literals passed
// at registration do.
struct Twin {
  const char* gameType;
  const char* title;
  const char* switchLabel;
  const char* switchTo;
};

// One class serves both scenes. The Twin given at registration decides which games are read, the
// title, and which scene the first button switches to.
class HighScores : public GameListScreen {
 public:
  explicit HighScores(Twin twin) : twin_(twin) {}

  void entered(const pf::Params& params) override {
    takeParams(params);
    // Set after takeParams, so the type of this screen stands whatever the incoming parameters
    // held.
    globalParams.gameType = twin_.gameType;
    if (background) background->toBack();
    pf::Group& g = view();
    float cx = static_cast<float>(xRange / 2), h = static_cast<float>(theHeight);
    addTitle(twin_.title);
    float buttonsY = static_cast<float>(absoluteYbottom - 0.9 * theHeight);
    // The statistics sit above the row of buttons, the list above them.
    const float statsY = static_cast<float>(buttonsY - 1.15 * theHeight);
    // The list gets the space left between the title and the Statistics button, ending 0.65
    // heights above that button's centre.
    newGameList(g, static_cast<float>(topWorkArea + 1.3 * theHeight),
                static_cast<float>(statsY - 0.65 * theHeight), readHighScores(twin_.gameType));
    // Centred at 0.17, 0.5 and 0.83 of the width, three buttons of 0.31 leave gaps of 0.02 between
    // them.
    float w = static_cast<float>(xRange * 0.31);
    // One size for the row, the one at which its longest label fits.
    float size = static_cast<float>(theFontSize * 0.75);
    for (const char* label : {twin_.switchLabel, "Ranking", "Main Menu"})
      size = std::min(size, fittedLabelSize(label, w, size));
    pf::ButtonStyle style = stdButtonStyle(size);
    std::string to = twin_.switchTo;
    pf::newButton(&g, twin_.switchLabel, static_cast<float>(xRange * 0.17), buttonsY, w, h, style,
                  [to] { goTo(to, 100); });
    pf::newButton(&g, "Ranking", cx, buttonsY, w, h, style, [] {
      goToIfBuilt("rank", 200, "Ranking", "Player rankings are coming soon.");
    });
    pf::newButton(&g, "Main Menu", static_cast<float>(xRange * 0.83), buttonsY, w, h, style,
                  [] { goTo("menu", 500); });
    pf::newButton(&g, "Statistics", cx, statsY, static_cast<float>(xRange * 0.45), h * 0.85f, style,
                  [] { goTo("statistics", 200); });
    startWatcher();
  }

 private:
  Twin twin_;
};

// Each registration names the other scene as its switch target, so the two screens lead to each
// other.
pf::SceneRegistration twoMinutes("highScores", [] {
  return std::make_unique<HighScores>(
      Twin{"2Min", "2 Minute High Scores", "3 Min Scores", "highScoresThreeMin"});
});
pf::SceneRegistration threeMinutes("highScoresThreeMin", [] {
  return std::make_unique<HighScores>(
      Twin{"3Min", "3 Minute High Scores", "2 Min Scores", "highScores"});
});

}  // namespace
}  // namespace qm
