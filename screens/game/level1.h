// The game screen: one game from its first tile to the hand-off of the
// recorded game. Everything here is rebuilt on each entry; the scene keeps a
// GameScreen only while it shows.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "screens/game/boardview.h"
#include "platform/platform.h"

namespace qm {

class GameScreen {
 public:
  explicit GameScreen(pf::Group& view);
  ~GameScreen();
  GameScreen(const GameScreen&) = delete;
  GameScreen& operator=(const GameScreen&) = delete;

 private:
  // Setting up.
  void chooseLetters();
  void buildStrip();
  void buildTexts();
  void showTutorialPicture(int number);
  // Tiles for letters the game has dealt.
  void getLetters(const std::vector<int>& dealt);

  // The clock and the buttons.
  void clockTick();
  void computeTime();
  void button(void (GameScreen::*action)());
  void submit();
  void askForLetters();
  void quitTheGame();
  void quitTheGameListener(int button);
  void updateCounter();

  // Checking and its feedback.
  Cell boardOffset() const;
  // Shows a check's marks and, when valid, its score: true when valid.
  bool showCheck(const TurnOutcome& out);
  void startAnnouncement(const std::vector<ScoredWord>& scored);
  void announceTick(pf::TimerId id);
  // A submit's words are being announced, or the last of them is on show.
  bool announcing() const;
  void preview(const Tile& tile);
  void previewTick(pf::TimerId id);

  // The moments that answer a move, drawn over the board; none takes a touch.
  void showRefusal(const CheckResult& check);
  void riseScores(const CheckResult& check);
  void countTotalTo(int total);
  void flourish(const std::string& text);
  void showTimeUp();
  // The clock of the last seconds: red, pulsing, a tick each second.
  void lastSeconds();
  // A timer that goes when the screen does.
  void after(int ms, std::function<void()> fn, int iterations = 1);

  // Tiles.
  bool tileTouch(Tile& tile, const pf::Touch& t);
  bool rackTouch(const pf::Touch& t);
  // Every tile stands where the game holds it: on the board at the game's
  // square, or on the rack, and shows the game's letter.
  bool displayAgrees() const;
  void shuffleRack();
  void showShuffleHint();
  void playEffect(pf::SoundId id);
  void buzz();
  static constexpr int kBuzzMs = 120;

  // The end.
  void endByLastLetter();
  void endByTime();
  // Hands the recorded game on at once and leaves for the results after
  // `momentMs`, the time the end's own moment shows.
  void handOver(int momentMs = 0);
  // Back to the menu the game was started from; the game leaves no result.
  void doBackup();
  void stopClock();

  pf::Group& view_;
  std::unique_ptr<BoardView> board_;
  Geometry geo_;

  std::optional<Game> game_;
  Mode mode_ = Mode::TwoMinutes;  // the game type, read once
  bool tutorial_ = false;
  int tutorialShown_ = 0;
  std::shared_ptr<pf::Image> tutorialPicture_;

  int64_t endTime_ = 0;
  int remainingSeconds_ = 0;
  bool gameOver_ = false;
  bool quitAsked_ = false;  // the quit question is open
  bool musicStarted_ = false;
  pf::TimerId clock_ = 0;
  std::vector<pf::TimerId> feedbackTimers_;

  std::vector<ScoredWord> displayWords_;
  std::vector<ScoredWord> currentWords_;
  int cwlistenerCount_ = 0;  // preview ticks left for the word on show; 0 lets the next one show

  struct Drag {
    Tile* tile = nullptr;
    Point start, groupStart;
  } drag_;

  pf::SoundId buzzSound_ = 0, quip_ = 0, goodSubmit_ = 0, theMusic_ = 0;
  pf::SoundId pickUp_ = 0, drop_ = 0, tick_ = 0, flourish_ = 0, timeUp_ = 0;
  std::shared_ptr<pf::Text> myScore_, mySubScore_, myCurrentSubScore_, theClock_, counter_;
  std::shared_ptr<pf::Group> refusal_;
  int shownTotal_ = 0;  // the total as the counting score shows it
  pf::TimerId counting_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qm
