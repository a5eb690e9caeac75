// The replay overlay: a recorded game shown turn by turn over the screen that
// opened it, the words its letters allowed, and the same letters played again.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "game/game.h"
#include "game/letterbag.h"
#include "screens/game/boardview.h"
#include "net/transport.h"
#include "net/word_messages.h"
#include "base/settings.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "game/centring.h"
#include "shell/globals.h"

namespace qm {

namespace {

constexpr int kGlideMs = 600;
constexpr int kDefaultSearchLimit = 12;

// Replays by playing the record again: each press of next feeds one Turn to a Game built from the
// same letters, and the outcome says which letters to deal. BoardView holds the tiles, targets_
// says where they belong, and glide moves them there before new letters appear. A timer watches
// for the back key meanwhile.
class Animate : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    currentTurn_ = 0;
    animating_ = false;
    inAnimation = true;
    takeParams(params);
    const GlobalParams& gp = globalParams;
    searchLimit_ = kDefaultSearchLimit;
    const auto& privileged = settings().privilegedSearchUsers;
    if (std::find(privileged.begin(), privileged.end(), gp.userId) != privileged.end()) {
      // Buttons 1, 2 and 3 give 8, 10 and 12 letters, and clamp pulls any other number to the
      // nearest of these. Until an answer comes, the default of 12 applies.
      pf::showAlert("Max Letters for Search", "Select 8, 10, 12", {"8", "10", "12"},
                    [this](int button) { searchLimit_ = 6 + 2 * std::clamp(button, 1, 3); });
    }
    geo_ = computeGeometry(static_cast<int>(xRange), static_cast<int>(yRange),
                           static_cast<int>(absoluteYtop), aspectRatio);
    board_ = std::make_unique<BoardView>(view(), geo_, true);
    // A board drag that ends on the rack is completed there too.
    board_->rackImage().onTouch = [this](const pf::Touch& t) {
      if (t.phase == pf::Phase::Ended) board_->adjustTiles();
      return true;
    };
    turns_.clear();
    parseTurnRecord(gp.gameAnimate, turns_);
    // The Game is built on the dictionary, so it has to be loaded first.
    needDictionary();
    game_.emplace(GameSetup{givenLetters(gp.theGame)}, dictionary);
    lettersOnShow_ = 0;
    targets_.clear();
    deal(game_->rack());
    buildTexts();
    buildButtons();
    // Polls for the back key every 100 ms until stopTimers cancels it.
    watcher_ = pf::timerPerform(100, [this](pf::TimerId) { watch(); }, 0);
  }

  void left() override {
    // The timers go first because their callbacks use the board, and the tiles' transitions are
    // cancelled while the board that lists the tiles still exists.
    stopTimers();
    closeWordList();
    for (Tile& t : board_->letters()) pf::transitionCancelAll(t.image.get());
    board_.reset();
    view().clear();
    inAnimation = false;
  }

 private:
  void buildTexts() {
    const float size = 1.5f * geo_.fontSize;
    const float y = static_cast<float>(geo_.boardY + geo_.halfLetter);
    const float inset = geo_.letterSize / 8.0f;
    myScore_ = pf::newText(&view(), "", 0, y, size, true);
    myScore_->align = pf::Align::Right;
    myScore_->anchorX = 1;
    myScore_->x = geo_.boardX + geo_.boardWidth - inset;
    myScore_->alpha = 0.5f;
    myTotalScore_ = pf::newText(&view(), std::to_string(globalParams.wordScoreTotal), 0, y, size, true);
    myTotalScore_->anchorX = 0;
    myTotalScore_->x = geo_.boardX + inset;
    myTotalScore_->alpha = 0.5f;
  }

  void buildButtons() {
    const double w = uprightWidth / 5;
    struct ButtonDef {
      std::string picture;
      double left;
      void (Animate::*action)();
    };
    const ButtonDef buttons[] = {
        {"replay", double(geo_.boardX), &Animate::replay},
        {"Quit", (xRange - w) / 2, &Animate::quit},
        {"Help", geo_.boardWidth - 2 * w, &Animate::getWords},
        {"next", geo_.boardWidth - w, &Animate::nextTurn},
    };
    for (const ButtonDef& s : buttons) {
      pf::ButtonStyle style;
      style.defaultFile = s.picture + iconSuffix + ".png";
      // The replay picture has no pressed form.
      style.overFile = s.picture == "replay" ? style.defaultFile : s.picture + iconSuffix + "-over.png";
      auto action = s.action;
      auto b = pf::newButton(&view(), "", 0, 0, static_cast<float>(w), geo_.yButtons, style,
                             [this, action] { press(action); });
      atTopLeft(b, s.left, absoluteYtop);
      b->name = s.picture;
    }
  }

  void press(void (Animate::*action)()) {
    // While the board is being moved, a press on a button only settles the tiles; its own action
    // needs another press.
    if (board_->movingBoard()) {
      board_->adjustTiles();
      return;
    }
    (this->*action)();
  }

  void deal(const std::vector<int>& dealt) {
    for (int letterloc : dealt) board_->deal(game_->letterOf(letterloc), letterloc);
  }

  // ------------------------------------------------------------ turns

  void nextTurn() {
    // Nothing happens once the rack is empty or the record has run out.
    if (board_->rackCount() < 1 || currentTurn_ >= static_cast<int>(turns_.size())) return;
    const Turn& turn = turns_[currentTurn_];
    // Taken before play, which deals more letters. If 20 letters were out and the turn brings 3
    // more, the word search must use the 20 the player had, not 23.
    const int dealtBefore = game_->dealtCount();
    TurnOutcome out;
    // The game is played again turn by turn, so a turn deals exactly what it
    // dealt in the game: nothing for a refused request. A record that stops
    // being a legal game is shown up to that turn.
    if (!game_->play(turn, &out, currentTurn_ + 1 < static_cast<int>(turns_.size()))) {
      // Moving to the end makes the check at the top turn away further presses.
      currentTurn_ = static_cast<int>(turns_.size());
      return;
    }
    ++currentTurn_;
    lettersOnShow_ = dealtBefore;
    // A request lays no tiles, so its letters are dealt at once, without a glide or a new total.
    if (turn.letterRequest) {
      deal(out.dealt);
      return;
    }
    myScore_->setText(std::to_string(turn.total));
    const Point rackOrigin{double(geo_.boardX), double(geo_.boardY)};
    for (const TurnTile& tt : turn.tiles) {
      Tile* tile = board_->tileAt(tt.letterloc);
      if (!tile || board_->onBoard(*tile)) continue;
      const Point origin = board_->playedOrigin();
      // Changing groups changes the origin the position counts from, so the difference is added to
      // keep the tile where it is seen. At x 50 with the rack's origin at 10 and the played
      // group's at 30, the new x is 30, and both come to 60 on screen.
      board_->place(*tile, TileGroup::Played,
                    {tile->image->x + rackOrigin.x - origin.x, tile->image->y + rackOrigin.y - origin.y});
    }
    // Targets of earlier turns stay unless this turn names the same tile, so tiles laid before
    // still have a place to glide to.
    for (const TileTarget& t : centredTargets(geo_, turn.tiles)) targets_[t.letterloc] = t.target;
    glide(out.dealt);
  }

  void glide(std::vector<int> dealtAfter) {
    animating_ = true;
    struct Move {
      double distance;
      Tile* tile;
      Point target;
    };
    std::vector<Move> moves;
    // Moves are collected before any tile is touched: toFront reorders the children being walked
    // here, and the distances are measured from the present positions. A tile without a target is
    // left where it is.
    for (const auto& child : board_->played().children()) {
      for (Tile& t : board_->letters()) {
        if (t.image != child) continue;
        auto it = targets_.find(t.letterloc);
        if (it == targets_.end()) break;
        moves.push_back({std::hypot(it->second.x - t.image->x, it->second.y - t.image->y), &t,
                         it->second});
        break;
      }
    }
    // The tiles start together, but each is brought to the front in this order, so the one with
    // the longest way passes over the others. The stable sort keeps the existing order for equal
    // distances.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const Move& a, const Move& b) { return a.distance < b.distance; });
    board_->played().x = static_cast<float>(geo_.boardX);
    board_->played().y = static_cast<float>(geo_.boardY);
    for (const Move& m : moves) {
      m.tile->image->toFront();
      pf::Tween tween;
      tween.timeMs = kGlideMs;
      tween.x = static_cast<float>(m.target.x);
      tween.y = static_cast<float>(m.target.y);
      pf::transitionTo(m.tile->image, tween);
    }
    // Fires 10 ms after the glide time, so new letters appear only once the tiles have arrived.
    // Until then animating_ holds back quit and replay. The id is cleared so that stopTimers does
    // not cancel a timer that has already run.
    glideDone_ = pf::timerPerform(kGlideMs + 10, [this, dealtAfter](pf::TimerId) {
      glideDone_ = 0;
      deal(dealtAfter);
      animating_ = false;
    });
  }

  // ------------------------------------------------------------ leaving

  void closeOverlay() {
    // Cleared so that a back key press still waiting is not acted on after the overlay has closed.
    executeBackup = false;
    inAnimation = false;
    pf::hideOverlay();
  }

  void quit() {
    if (!animating_) closeOverlay();
  }

  void replay() {
    if (animating_) return;
    closeOverlay();
    GlobalParams& gp = globalParams;
    // theGame is left untouched, so the letters just replayed are still in globalParams when
    // level1 opens; only the settings around them change.
    gp.gameSeconds = 121;
    gp.totalLettersToWin = -3;
    gp.gameType = "replay";
    pf::gotoScene("level1", 500, sceneParams());
  }

  void watch() {
    if (!executeBackup) return;
    // The request is used up before it is acted on, so one press does one thing: it closes the
    // word list if that is open, and the overlay otherwise. Unlike quit, this works during a
    // glide, since stopTimers cancels the pending deal.
    executeBackup = false;
    if (wordLayer_) {
      closeWordList();
      return;
    }
    stopTimers();
    closeOverlay();
  }

  void stopTimers() {
    if (watcher_) pf::timerCancel(watcher_);
    if (glideDone_) pf::timerCancel(glideDone_);
    watcher_ = glideDone_ = 0;
  }

  // ------------------------------------------------------------ word list

  void getWords() {
    // Before the first turn there are no letters on show to search with.
    if (currentTurn_ == 0) return;
    // The letters the turn on show was played with.
    const std::string letters = game_->letters().substr(0, static_cast<size_t>(lettersOnShow_));
    WordListReply reply = readWordList(TCPManager2(wordListRequest(letters, std::to_string(searchLimit_))));
    // A failed reply leaves the array empty, and the page still opens with no words to list.
    nlohmann::json words = nlohmann::json::array();
    if (reply.ok)
      for (const WordScore& w : reply.words) words.push_back({{"word", w.word}, {"score", w.score}});
    saveWordList(words);
    showWordList();
  }

  void showWordList() {
    // Any open list is closed first, so there is at most one layer and one page.
    closeWordList();
    wordLayer_ = atTopLeft(pf::newRect(&view(), 0, 0, static_cast<float>(xRange),
                                       static_cast<float>(absoluteYbottom)),
                           0, 0);
    wordLayer_->alpha = 0.05f;
    // The faint layer spans the screen behind the page, so a touch that ends on it closes the
    // list.
    wordLayer_->onTouch = [this](const pf::Touch& t) {
      if (t.phase == pf::Phase::Ended) closeWordList();
      return true;
    };
    const float w = static_cast<float>(xRange / 2), h = static_cast<float>(0.8 * yRange);
    wordPage_ = atTopLeft(pf::newPage(&view(), "wordList.htm", 0, 0, w, h), 0, contentCenterY - h / 2);
    clearMessage = activeMessage = true;
  }

  void closeWordList() {
    if (!wordLayer_) return;
    // Moving the pointer out empties wordLayer_ at once, so a repeated call returns early. The
    // local copy also keeps the layer alive when its own touch handler is what called this.
    auto layer = std::move(wordLayer_);
    layer->removeSelf();
    if (wordPage_) wordPage_->removeSelf();
    wordPage_.reset();
    clearMessage = activeMessage = false;
  }

  Geometry geo_;
  std::unique_ptr<BoardView> board_;
  std::vector<Turn> turns_;
  std::optional<Game> game_;
  int lettersOnShow_ = 0;  // letters dealt when the turn on show was played
  int currentTurn_ = 0;
  std::map<int, Point> targets_;  // ddx, ddy: each tile's place on the board, by letterloc
  bool animating_ = false;
  int searchLimit_ = kDefaultSearchLimit;
  // Zero means that no timer is running, which is what stopTimers checks before cancelling.
  pf::TimerId watcher_ = 0, glideDone_ = 0;
  std::shared_ptr<pf::Text> myScore_, myTotalScore_;
  std::shared_ptr<pf::Rect> wordLayer_;
  std::shared_ptr<pf::Page> wordPage_;
};

// "animate": the replay overlay of a recorded game.
pf::SceneRegistration registration("animate", [] { return std::make_unique<Animate>(); });

}  // namespace
}  // namespace qm
