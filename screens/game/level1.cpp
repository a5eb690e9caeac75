#include "screens/game/level1.h"

#include <algorithm>

#include "game/dictionary.h"
#include "game/letterbag.h"
#include "base/clock.h"
#include "base/random.h"
#include "shell/globals.h"

namespace qm {

namespace {

// How long the end of a game shows before the results: time running out
// needs a clear moment; every letter placed, only its flourish.
constexpr int kTimeUpMomentMs = 1200;
constexpr int kLastLetterMomentMs = 600;
constexpr int kTutorialCards = 6;
// How long the tutorial's last card stays before the results.
constexpr int kLastCardMs = 5000;

class Level1 : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    // The board covers the shared background whole; drawing it would only cost time.
    if (background) background->isVisible = false;
    game_ = std::make_unique<GameScreen>(view());
  }
  void left() override {
    if (background) background->isVisible = true;
    game_.reset();
    view().clear();
    pf::stopAllSounds();
  }

 private:
  std::unique_ptr<GameScreen> game_;
};

// "level1": the game screen: one game from first tile to hand-off.
pf::SceneRegistration registration("level1", [] { return std::make_unique<Level1>(); });

std::shared_ptr<pf::Text> textAt(pf::Group& into, double x, double y, double size, bool bold,
                                 pf::Align align) {
  auto t = pf::newText(&into, "", static_cast<float>(x), static_cast<float>(y),
                       static_cast<float>(size), bold);
  t->align = align;
  t->anchorX = align == pf::Align::Left ? 0.f : align == pf::Align::Right ? 1.f : 0.5f;
  t->anchorY = 0.5f;
  t->x = static_cast<float>(x);
  t->y = static_cast<float>(y);
  return t;
}

}  // namespace

GameScreen::GameScreen(pf::Group& view) : view_(view) {
  GlobalParams& gp = globalParams;
  gp.wordsUsed.clear();
  gp.wordsUsedScore.clear();
  gp.bestWord.clear();
  gp.bestWordScore = 0;
  programRandom().seed(static_cast<uint64_t>(wallClockSeconds()));

  geo_ = computeGeometry(static_cast<int>(xRange), static_cast<int>(yRange),
                         static_cast<int>(absoluteYtop), aspectRatio);
  board_ = std::make_unique<BoardView>(view_, geo_, false);
  buildTexts();
  buzzSound_ = pf::loadSound("bzzzz.wav");
  quip_ = pf::loadSound("quip.wav");
  goodSubmit_ = pf::loadSound("goodSubmit.wav");
  theMusic_ = pf::loadSound("QPMmusic.wav");
  pickUp_ = pf::loadSound("pickUp.wav");
  drop_ = pf::loadSound("drop.wav");
  tick_ = pf::loadSound("tick.wav");
  flourish_ = pf::loadSound("flourish.wav");
  timeUp_ = pf::loadSound("timeUp.wav");
  remainingSeconds_ = gp.gameSeconds;
  gp.wordScoreTotal = 0;

  mode_ = modeOf(gp.gameType).value_or(Mode::TwoMinutes);
  tutorial_ = tutorialOn(gp.virginPlayer, mode_);
  if (tutorial_) gp.gameSeconds = kTutorialSeconds;

  clock_ = pf::timerPerform(1000, [this](pf::TimerId) { clockTick(); }, 0);
  chooseLetters();
  pendingDailyChallenge = mode_ == Mode::Daily;
  endTime_ = wallClockSeconds() + gp.gameSeconds;
  getLetters(game_->rack());
  buildStrip();
  updateCounter();
  // The clock shows the whole game from the first frame, not from the first tick.
  computeTime();
  board_->rackImage().onTouch = [this](const pf::Touch& t) { return rackTouch(t); };
  showShuffleHint();
  // A phone left to itself dims within the two minutes.
  pf::keepScreenOn(true);
}

// The sign of the shuffle, at the rack's right end: beneath the tiles, so a
// full rack hides it, and taking no touch of its own.
void GameScreen::showShuffleHint() {
  const auto& children = view_.children();
  auto rackAt = std::find_if(children.begin(), children.end(),
                             [&](const pf::Ref& o) { return o.get() == &board_->rackImage(); });
  auto hint = pf::newText(nullptr, "\u21c4", 0, 0, 0.8f * geo_.fontSize, true);
  hint->x = static_cast<float>(geo_.boardX + geo_.boardWidth - geo_.halfLetter);
  hint->y = static_cast<float>(geo_.rackYvalue + geo_.yRack / 2.0);
  hint->align = pf::Align::Center;
  hint->color = {1, 0.9f, 0.75f, 1};
  hint->alpha = 0.6f;
  hint->name = "shuffle";
  view_.insertAt(static_cast<size_t>(rackAt - children.begin()) + 1, hint);
}

GameScreen::~GameScreen() {
  *alive_ = false;
  stopClock();
  if (!gameOver_) pf::keepScreenOn(false);
  for (pf::TimerId id : feedbackTimers_) pf::timerCancel(id);
}

void GameScreen::chooseLetters() {
  GlobalParams& gp = globalParams;
  // The start word is fetched in every mode: it reseeds the generator, so a
  // fresh game's letters follow from the second it started in.
  needDictionary();
  std::string startWord = getStartLetters(1);
  if (tutorial_) showTutorialPicture(1);
  GameSetup setup;
  setup.mode = mode_;
  setup.gameSeconds = gp.gameSeconds;
  setup.tutorial = tutorial_;
  // -2 plays the given letters as an online challenge, -3 as a solo replay.
  if (gp.totalLettersToWin < 0) {
    setup.challenge = gp.totalLettersToWin == -2;
    setup.letters = givenLetters(gp.theGame);
    gp.totalLettersToWin = static_cast<int>(setup.letters.size());
  } else {
    LetterBag bag(programRandom(), startWord, tutorial_);
    setup.letters = bag.getTheGame(gp.totalLettersToWin);
    gp.theGame = setup.letters;
  }
  game_.emplace(std::move(setup), dictionary);
}

void GameScreen::showTutorialPicture(int number) {
  if (tutorialPicture_) tutorialPicture_->removeSelf();
  tutorialPicture_ = atTopLeft(
      pf::newImage(&view_, "ot" + std::to_string(number) + iconSuffix + ".png", 6 * geo_.letterSize,
                   4 * geo_.letterSize),
      geo_.boardX + 2 * geo_.letterSize, geo_.boardY);
  ++tutorialShown_;
}

void GameScreen::buildTexts() {
  const double mid = geo_.boardY + geo_.halfLetter;
  myScore_ = textAt(view_, geo_.boardX + geo_.boardWidth - geo_.letterSize / 8.0, mid,
                    1.5 * geo_.fontSize, true, pf::Align::Right);
  myScore_->alpha = 0.5f;
  mySubScore_ = textAt(view_, geo_.letterSize / 8.0, mid, geo_.fontSize, false, pf::Align::Left);
  myCurrentSubScore_ = textAt(view_, geo_.letterSize / 8.0, mid, geo_.fontSize, false, pf::Align::Left);
}

void GameScreen::buildStrip() {
  const double top = absoluteYtop;
  const double w = uprightWidth / 5;
  struct ButtonDef {
    const char* id;
    const char* picture;
    void (GameScreen::*action)();
  };
  const ButtonDef buttons[] = {{"button1", "2more", &GameScreen::submit},
                          {"button2", "Help", &GameScreen::askForLetters},
                          {"button3", "Quit", &GameScreen::quitTheGame}};
  for (int i = 0; i < 3; ++i) {
    pf::ButtonStyle style;
    style.defaultFile = buttons[i].picture + iconSuffix + ".png";
    style.overFile = buttons[i].picture + iconSuffix + "-over.png";
    auto action = buttons[i].action;
    auto b = pf::newButton(&view_, "", 0, 0, static_cast<float>(w), geo_.yButtons, style,
                           [this, action] { button(action); });
    atTopLeft(b, geo_.boardX + i * w, top);
    b->name = buttons[i].id;
  }
  const double counterX = (13 * static_cast<int>(xRange)) / 20;
  // The clock keeps clear of the counter, also with the tutorial's ten minutes
  // and practice's hundred; its digits never grow beyond those it starts with.
  const double inset = geo_.letterSize / 8.0;
  const double clockRight = geo_.boardX + geo_.boardWidth - inset;
  const double clockRoom = clockRight - (counterX + geo_.yButtons) - inset;
  const std::string widest = clockText(globalParams.gameSeconds);
  double clockSize = geo_.fontSize;
  while (clockSize > 1 && pf::textWidth(widest, static_cast<float>(clockSize), true) > clockRoom)
    clockSize -= 0.5;
  theClock_ = textAt(view_, clockRight, top + geo_.yButtons / 2.0, clockSize, true, pf::Align::Right);
  theClock_->color = {1, 1, 1, 1};  // on the black strip
  atTopLeft(pf::newImage(&view_, "BlnkLtr" + geo_.letterSuffix + ".png", geo_.yButtons, geo_.yButtons),
            counterX, top);
  // Two digits must stay on the blank tile where the strip is low.
  double size = std::min<double>(geo_.fontSize, 0.75 * geo_.yButtons);
  const double room = 0.85 * geo_.yButtons;
  while (size > 1 && pf::textWidth("10", static_cast<float>(size), true) > room) size -= 0.5;
  counter_ = textAt(view_, counterX + geo_.yButtons / 2.0, top + geo_.yButtons / 2.0, size, true,
                    pf::Align::Center);
}

void GameScreen::getLetters(const std::vector<int>& dealt) {
  for (int letterloc : dealt) {
    Tile& tile = board_->deal(game_->letterOf(letterloc), letterloc);
    tile.image->onTouch = [this, &tile](const pf::Touch& t) { return tileTouch(tile, t); };
  }
}

void GameScreen::updateCounter() {
  counter_->setText(std::to_string(game_->undealt()));
}

// ---------------------------------------------------------------- clock

void GameScreen::computeTime() {
  remainingSeconds_ = static_cast<int>(endTime_ - wallClockSeconds());
  theClock_->setText(clockText(remainingSeconds_));
}

void GameScreen::clockTick() {
  computeTime();
  if (executeBackup) {
    executeBackup = false;
    quitTheGame();
    return;
  }
  lastSeconds();
  if (remainingSeconds_ < kMusicSeconds && !musicStarted_) {
    musicStarted_ = true;
    pf::playSound(theMusic_, -1, 1000);
  }
  if (remainingSeconds_ <= 0) endByTime();
}

void GameScreen::stopClock() {
  if (clock_) pf::timerCancel(clock_);
  clock_ = 0;
}

// ---------------------------------------------------------------- buttons

void GameScreen::button(void (GameScreen::*action)()) {
  if (board_->movingBoard()) {
    board_->adjustTiles();
    return;
  }
  if (!gameOver_) (this->*action)();
}

void GameScreen::submit() {
  TurnOutcome out = game_->submit(boardOffset(), remainingSeconds_);
  if (!showCheck(out)) {
    pf::playSound(buzzSound_);
    buzz();
    return;
  }
  if (tutorial_) {
    if (tutorialPicture_) tutorialPicture_->removeSelf();
    tutorialPicture_.reset();
    // Laying the last letter early (HELP deals letters without a card) skips
    // to the last card, which the end then waits for.
    if (tutorialShown_ < kTutorialCards)
      showTutorialPicture(out.ended ? kTutorialCards : tutorialShown_ + 1);
  }
  getLetters(out.dealt);
  endTime_ += Game::kSubmitSeconds;
  if (out.ended)
    endByLastLetter();
  else
    updateCounter();
}

void GameScreen::askForLetters() {
  std::vector<int> dealt = game_->requestLetters();
  if (!dealt.empty()) {
    getLetters(dealt);
    updateCounter();
    pf::playSound(goodSubmit_);
  } else {
    pf::playSound(buzzSound_);
  }
}

void GameScreen::quitTheGame() {
  // The clock goes on while the question is open and may end the game first;
  // the end then closes it.
  std::weak_ptr<bool> alive = alive_;
  quitAsked_ = true;
  pf::showAlert("Do you really want to quit the game?", "", {"No", "Yes"},
                [this, alive](int button) {
                  auto a = alive.lock();
                  if (!a || !*a) return;
                  quitAsked_ = false;
                  if (!gameOver_) quitTheGameListener(button);
                });
}

void GameScreen::quitTheGameListener(int button) {
  if (button != 2) return;
  stopClock();
  if (tutorial_) {
    if (tutorialPicture_) tutorialPicture_->removeSelf();
    tutorialPicture_.reset();
    globalParams.virginPlayer = false;
  }
  game_->quit();
  handOver();
}

// ---------------------------------------------------------------- the end

void GameScreen::doBackup() { pf::gotoScene(currentMenu, 200, sceneParams()); }

void GameScreen::endByLastLetter() {
  stopClock();
  pendingDailyChallenge = false;
  flourish("All " + std::to_string(game_->totalLetters()) + " letters placed!");
  handOver(tutorialPicture_ ? kLastCardMs : kLastLetterMomentMs);
}

void GameScreen::endByTime() {
  gameOver_ = true;
  if (quitAsked_) {
    quitAsked_ = false;
    pf::closeAlert();
  }
  if (!showCheck(game_->timeOut(boardOffset()))) pf::playSound(buzzSound_);
  remainingSeconds_ = 0;
  stopClock();
  pendingDailyChallenge = false;
  showTimeUp();
  handOver(kTimeUpMomentMs);
}

void GameScreen::handOver(int momentMs) {
  GlobalParams& gp = globalParams;
  gameOver_ = true;
  pf::keepScreenOn(false);
  if (!game_->leavesResult()) {
    doBackup();
    return;
  }
  const GameScore& score = game_->score();
  gp.wordScoreTotal = game_->finalTotal();
  gp.gameSecondsRemaining = game_->bonus();
  gp.gameAnimate = game_->turnRecord();
  gp.wordsUsed = score.wordsUsed;
  gp.wordsUsedScore = score.wordsUsedScore;
  gp.bestWord = score.bestWord;
  gp.bestWordScore = score.bestWordScore;
  const char* results = game_->setup().challenge ? "scene6" : "scene2";
  if (momentMs == 0)
    pf::gotoScene(results, 400, sceneParams());
  else
    after(momentMs, [results] { pf::gotoScene(results, 400, sceneParams()); });
}

}  // namespace qm
