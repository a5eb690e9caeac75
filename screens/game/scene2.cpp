// The solo results: the score split into letters and seconds, a word of
// praise, the words scored; two-minute results go to the game server and
// both timed lengths into the local high-score lists.
#include <algorithm>
#include <memory>
#include <vector>

#include "screens/game/bestlayout.h"
#include "screens/game/boardview.h"
#include "screens/game/personalbest.h"
#include "screens/game/results.h"
#include "net/account_messages.h"
#include "net/transport.h"
#include "base/clock.h"
#include "base/random.h"
#include "platform/platform.h"
#include "records/game_records.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

namespace {

const pf::Color kWhite{1, 1, 1, 1};
const pf::Color kOrange{1, 0.55f, 0, 1};

// The buttons and the praise line are built in created() and outlast a visit; everything that
// depends on the game goes into content_, which entered() builds and left() removes. The game
// itself is read from globalParams, which a replay of the best layout changes for a time.
class SoloResults : public pf::Scene {
 public:
  void created(const pf::Params&) override {
    pf::Group& v = view();
    const float w = static_cast<float>(xRange / 2);
    const float h = static_cast<float>(theHeight);
    pf::ButtonStyle style = stdButtonStyle(static_cast<float>(theFontSize));
    style.labelColor = style.labelColorOver = kWhite;
    const double bottom = absoluteYbottom - theHeight * 0.75;
    // y grows downward, so Main Menu stands one theGap above Animate Game.
    auto menu = pf::newButton(&v, "Main Menu", 0, 0, w, h, style, [] { goTo("menu", 500); });
    centre(menu, bottom - theGap);
    auto animate = pf::newButton(&v, "Animate Game", 0, 0, w, h, style, [this] { animateGame(); });
    centre(animate, bottom);
    rating_ = pf::newText(&v, "", static_cast<float>(xRange / 2),
                          static_cast<float>(topWorkArea + theFontSize), 1.2f * theFontSize, true);
    rating_->embossed = true;
    rating_->color = kOrange;
    rating_->align = pf::Align::Center;
  }

  void entered(const pf::Params& params) override {
    WatcherRules rules;
    rules.backTarget = "menu";
    rules.replayGuard = true;
    watcher_.start(standardTick(rules));
    takeParams(params);
    const GlobalParams& gp = globalParams;
    bestShown_ = false;
    if (background) background->toBack();
    if (playSoundEffects) pf::playSound(pf::loadSound("Success.wav"));

    // Each second left counts as one point: 120 for letters and 35 seconds make 155, which draws
    // its praise from the middle band.
    const int total = gp.wordScoreTotal + gp.gameSecondsRemaining;
    content_ = pf::newGroup(&view());
    const double lineY = topWorkArea + 2.4 * theFontSize;
    const double lineGap = 1.5 * theFontSize;
    // One size serves all three lines, so it is measured once, with the larger of the total and
    // the seconds beside the longest label.
    const float size = valueSize(std::to_string(std::max(total, gp.gameSecondsRemaining)));
    showValue("Seconds Remaining: ", gp.gameSecondsRemaining, lineY, size);
    showValue("Letter Score:", gp.wordScoreTotal, lineY + lineGap, size);
    showValue("Total Score:", total, lineY + 2 * lineGap, size);

    // Seeded from the clock so that the same total can draw different praise on different visits.
    programRandom().seed(static_cast<uint64_t>(wallClockSeconds()));
    rating_->setText(drawRating(total, programRandom()));
    showWords(lineY + 2 * lineGap + theFontSize);
    offerBestLayout(total);

    if (gp.virginPlayer) {
      showThankYou();
      // gp refers to this same object, so the flag is cleared only after it was read; later
      // results then skip the page.
      globalParams.virginPlayer = false;
    }
    if (entersHighScores(gp.gameType, gp.gameSeconds)) {
      // Only the two-minute game is sent to the server; the personal best and the local lists
      // below serve each type that entersHighScores accepts.
      if (gp.gameType == "2Min")
        TCPManager(soloResultRequest(gp.userId, total, gp.gameAnimate, gp.theGame));
      // Over the foot of the header picture, before this game joins the lists.
      recordResult(*content_, static_cast<float>(topWorkArea - 0.55 * theHeight), gp.gameType, total,
                   gp.wordsUsed);
      saveScore(total, gp.gameType, gp.theGame, gp.gameAnimate);
    }
  }

  // The offer was given content_ to draw in, so it is dropped before that group. The player's own
  // game is put back here too, in case the last replay was of the best layout.
  void left() override {
    killTimer = true;
    watcher_.stop();
    bestLayout_.reset();
    restoreOwnGame();
    closeThankYou();
    if (content_) content_->removeSelf();
    content_.reset();
  }

  void destroyed() override { view().clear(); }

 private:
  // The buttons are created at 0, 0; moving the anchor to the middle lets x and y name their
  // centre.
  static void centre(const std::shared_ptr<pf::Button>& b, double y) {
    b->anchorX = b->anchorY = 0.5f;
    b->x = static_cast<float>(xRange / 2);
    b->y = static_cast<float>(y);
  }

  void animateGame() {
    // After a replay of the best layout globalParams still holds that game, so the player's own
    // must return before the overlay reads it.
    restoreOwnGame();
    // Any type other than the two timed ones is set to "2Min" in globalParams itself, so the
    // change outlasts the replay.
    if (globalParams.gameType != "2Min" && globalParams.gameType != "3Min")
      globalParams.gameType = "2Min";
    pf::showOverlay("animate", 500, sceneParams());
  }

  // Above the two buttons: the best game on these letters, to replay.
  static double bestLayoutY() { return absoluteYbottom - theHeight * 0.75 - 2 * theGap; }

  // Played takes the game's type, total and words as they stand on entry; a type without a mode of
  // its own is compared as a two-minute game.
  void offerBestLayout(int total) {
    const GlobalParams& gp = globalParams;
    BestLayoutOffer::Played played{gp.theGame, modeOf(gp.gameType).value_or(Mode::TwoMinutes),
                                   gp.gameSeconds, total, gp.wordsUsed};
    bestLayout_ = std::make_unique<BestLayoutOffer>(
        *content_, std::move(played), static_cast<float>(bestLayoutY()), [this](const HouseGame& best) {
          // The replay player reads the game from globalParams; the player's
          // own comes back before anything else reads it.
          if (!bestShown_) {
            // Saved on the first replay only: on a second one globalParams already holds the best
            // game, and saving again would overwrite the player's turns with it.
            ownTurns_ = globalParams.gameAnimate;
            ownWordScore_ = globalParams.wordScoreTotal;
          }
          bestShown_ = true;
          globalParams.gameAnimate = best.record;
          globalParams.wordScoreTotal = best.total;
          pf::showOverlay("animate", 500, sceneParams());
        });
  }

  // Does nothing unless a best layout was shown, so left() and animateGame() can both call it
  // without checking. Only the turns and the word score are swapped, so only these two come back.
  void restoreOwnGame() {
    if (!bestShown_) return;
    bestShown_ = false;
    globalParams.gameAnimate = ownTurns_;
    globalParams.wordScoreTotal = ownWordScore_;
  }

  static float margin() { return static_cast<float>(xRange / 24); }

  // The labelled values are 1.2 times the text size unless the longest line
  // would not fit across a narrow screen.
  static float valueSize(const std::string& widestValue) {
    const float size = 1.2f * theFontSize;
    // The room is the screen less both margins and half a text size, which keeps label and value
    // apart.
    const float room = static_cast<float>(xRange) - 2 * margin() - theFontSize / 2.0f;
    const float need = pf::textWidth("Seconds Remaining: ", size, true) + pf::textWidth(widestValue, size, true);
    // Shrinks in proportion, taking text width to grow evenly with size: with room 212 and need
    // 265, a size of 19.2 becomes 15.36.
    return need > room ? size * room / need : size;
  }

  // The label is anchored by its left edge and the value by its right, so values of different
  // lengths end at the same margin.
  void showValue(const std::string& label, int value, double y, float size) {
    const float margin = SoloResults::margin();
    auto l = pf::newText(content_.get(), label, margin, static_cast<float>(y), size, true);
    l->anchorX = 0;
    l->x = margin;
    auto v = pf::newText(content_.get(), std::to_string(value), 0, static_cast<float>(y), size, true);
    v->align = pf::Align::Right;
    v->anchorX = 1;
    v->x = static_cast<float>(xRange) - margin;
  }

  // The list takes what height is left between the score lines and the best layout's offer. On a
  // short screen that difference can be negative, and it is then held at 0.
  void showWords(double top) {
    const GlobalParams& gp = globalParams;
    const float width = static_cast<float>(xRange * 0.75);
    // Down to a little above the comparison with the best layout.
    const double bottom = bestLayoutY() - theHeight * 2.0;
    auto list = pf::newList(content_.get(), static_cast<float>((xRange - width) / 2),
                            static_cast<float>(top), width,
                            static_cast<float>(std::max(0.0, bottom - top)));
    list->background = {0, 0, 0, 0};
    const float rowHeight = static_cast<float>(0.035 * yRange);
    std::vector<std::string> rows;
    // The words and their scores are separate lists; a word without a matching score is shown with
    // 0 instead of reading past the end.
    for (size_t i = 0; i < gp.wordsUsed.size(); ++i)
      rows.push_back(wordRowText(gp.wordsUsed[i], i < gp.wordsUsedScore.size() ? gp.wordsUsedScore[i] : 0));
    // rows is captured by value because the list keeps this function after showWords() has
    // returned. It is set before the rows are inserted, so it is in place whenever one is drawn.
    list->onRowRender = [rows, width, rowHeight](size_t i, pf::List::Row& row) {
      atTopLeft(pf::newImage(row.content.get(), "displayBar.png", width, rowHeight), 0, 0);
      auto t = pf::newText(row.content.get(), rows[i], 0, rowHeight / 2, 0.8f * theFontSize, true);
      t->align = pf::Align::Right;
      t->anchorX = 1;
      t->x = width - rowHeight / 2;
      t->color = kWhite;
    };
    for (size_t i = 0; i < rows.size(); ++i) list->insertRow(rowHeight, "", {0, 0, 0, 0});
  }

  // The page that thanks a new player after the first game; any touch closes it.
  void showThankYou() {
    thankLayer_ = atTopLeft(pf::newRect(&view(), 0, 0, static_cast<float>(xRange),
                                        static_cast<float>(absoluteYbottom)),
                            0, 0);
    // Almost invisible, yet it covers the width of the screen down to absoluteYbottom to catch the
    // closing touch.
    thankLayer_->alpha = 0.05f;
    thankLayer_->onTouch = [this](const pf::Touch&) {
      closeThankYou();
      return true;
    };
    const float w = static_cast<float>(0.8 * xRange), h = static_cast<float>(0.8 * yRange);
    thankPage_ = atTopLeft(pf::newPage(&view(), webPage("/ThankYou.htm"), 0, 0, w, h),
                           (xRange - w) / 2, contentCenterY - h / 2);
  }

  // Reached by a touch on the layer and again from left(). The members are emptied first, so a
  // second call, or one when the page was never shown, finds nothing to remove.
  void closeThankYou() {
    auto layer = std::move(thankLayer_);
    auto page = std::move(thankPage_);
    if (page) page->removeSelf();
    if (!layer) return;
    layer->removeSelf();
  }

  BackKeyWatcher watcher_;
  // The player's game while the best layout's stands in globalParams.
  bool bestShown_ = false;
  // Both hold the player's values only while bestShown_ is true; otherwise they are stale or
  // empty.
  std::string ownTurns_;
  int ownWordScore_ = 0;
  std::unique_ptr<BestLayoutOffer> bestLayout_;
  std::shared_ptr<pf::Text> rating_;
  std::shared_ptr<pf::Group> content_;
  std::shared_ptr<pf::Rect> thankLayer_;
  std::shared_ptr<pf::Page> thankPage_;
};

// "scene2": the solo results of every game that is not an online challenge.
pf::SceneRegistration registration("scene2", [] { return std::make_unique<SoloResults>(); });

}  // namespace
}  // namespace qm
