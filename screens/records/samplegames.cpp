// The scene `sampleGames`: recorded example games that ship with the program,
// each replayable, so that a new player can watch whole games being played.
#include <memory>

#include "platform/platform.h"
#include "records/game_records.h"
#include "screens/records/gamelist.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// The screen is laid out from the bottom up: the button first, then the box of instructions, and
// the list in whatever height remains below the title.
class SampleGames : public GameListScreen {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    // replayGame does not set the game type, so it is set here, after takeParams, for the replays
    // started from this list.
    globalParams.gameType = "3Min";
    if (background) background->toBack();
    pf::Group& g = view();
    float cx = static_cast<float>(xRange / 2), h = static_cast<float>(theHeight);
    addTitle("Sample Games");
    float buttonY = static_cast<float>(absoluteYbottom - 0.9 * theHeight);
    float boxH = static_cast<float>(workRange * 0.26);
    // The button is one height tall around buttonY, so its top edge is 0.5 heights up; ending the
    // box at 0.8 leaves 0.3 between them, the same gap the list keeps above the box.
    float boxTop = buttonY - 0.8f * h - boxH;
    float listTop = static_cast<float>(topWorkArea + 1.3 * theHeight);
    newGameList(g, listTop, boxTop - 0.3f * h, readSampleGames());
    auto frame = pf::newRoundedRect(&g, cx, boxTop + boxH / 2, static_cast<float>(xRange * 0.9),
                                    boxH, 10);
    frame->fill = {1, 0.97f, 0.9f, 0.92f};
    frame->stroke = {0.45f, 0.3f, 0.15f, 1};
    frame->strokeWidth = 2;
    // Text and frame share one centre, and wrapping at 0.84 of the width inside a frame of 0.9
    // leaves a margin of 0.03 on each side.
    auto text = pf::newText(&g,
                            "Tap on a game in the scroll bar above to show how the same game can be "
                            "played and scored differently.  Click 'Next' to see each turn and'Quit' "
                            "to end.",
                            cx, boxTop + boxH / 2, static_cast<float>(theFontSize * 0.8), false,
                            static_cast<float>(xRange * 0.84));
    text->align = pf::Align::Center;
    text->color = {0, 0, 0, 1};
    pf::newButton(&g, "Help Menu", cx, buttonY, static_cast<float>(xRange * 0.4), h,
                  stdButtonStyle(static_cast<float>(theFontSize)), [] { goTo("helpMenu", 500); });
    startWatcher();
  }

};

pf::SceneRegistration registration("sampleGames", [] { return std::make_unique<SampleGames>(); });

}  // namespace
}  // namespace qm
