// The scene `scene6`: the end of every game played with given letters. It
// reports the result in the way of the mode, shows the outcome where it is
// known, tells the other player, and replays each player's game.
#include <algorithm>
#include <memory>
#include <vector>

#include "screens/daily/rules.h"
#include "screens/game/bestlayout.h"
#include "screens/game/personalbest.h"
#include "base/clock.h"
#include "game/turnrecord.h"
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "screens/online/common.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// A total T with word points W: T alone without a bonus, else "W + B   T".
std::string wordsAndBonus(int total, int wordPoints) {
  // A total of 120 with 100 word points gives "100 + 20   120"; a total of 85 with 85 word points
  // gives just "85".
  int bonus = total - wordPoints;
  if (bonus == 0) return std::to_string(total);
  return std::to_string(wordPoints) + " + " + std::to_string(bonus) + "   " + std::to_string(total);
}

// The word points of a turn record: the running total of its last turn.
int lastTurnTotal(const std::string& turns) {
  std::vector<Turn> parsed;
  // An unreadable or empty record counts as 0 word points, so wordsAndBonus then shows a nonzero
  // total as bonus throughout.
  if (!parseTurnRecord(turns, parsed) || parsed.empty()) return 0;
  return parsed.back().total;
}

// Entering copies the finished game out of globalParams, lays out the screen, records the result,
// and then makes the one report that fits the game type. The server's answer fills texts that
// layOut has already made, and the player bars and the score button lead to replays.
class OnlineResults : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    const GlobalParams& gp = globalParams;
    // The game is copied before takeParams runs, so the buttons keep replaying this game whatever
    // later happens to the globals.
    ownLetters_ = gp.theGame;
    ownTurns_ = gp.gameAnimate;
    ownTotal_ = gp.wordScoreTotal;
    takeParams(params);
    // Read after takeParams and before layOut, because it chooses both the label and the target of
    // the bottom button as well as the back key's handler.
    daily_ = globalParams.gameType == "DC" || globalParams.gameType == "PDC";
    if (background) background->toBack();
    // Must come before the report functions below: they write into outcome_, top_, line1_ and
    // line2_, which are null until layOut creates them.
    layOut();
    recordResult(view(), static_cast<float>(topWorkArea - 0.55 * theHeight), globalParams.gameType, ownTotal_,
                 globalParams.wordsUsed);
    WatcherRules rules;
    rules.backTarget = "onlineMenu";
    if (daily_) rules.onBack = [] { goTo("DCresults", 200); };
    rules.replayGuard = true;
    watcher_.start(standardTick(std::move(rules)));
    // One branch runs per entry. A type other than the four named here is reported as a random
    // challenge.
    const std::string& type = globalParams.gameType;
    if (type == "FC")
      friendResult();
    else if (type == "PC")
      proResult();
    else if (type == "DC")
      dailyResult();
    else if (type == "PDC")
      customResult();
    else
      randomResult();
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    // The offer was built on this scene's view, so it is released while the view still has its
    // contents. The text pointers go after the clear, so that no removed text is kept alive by
    // this scene.
    bestLayout_.reset();
    view().clear();
    outcome_.reset();
    top_.reset();
    line1_.reset();
    line2_.reset();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    float h = static_cast<float>(theHeight), top = static_cast<float>(topWorkArea);
    // outcome_ and top_ sit at the same height and must not both be filled: challenge and pro
    // games write outcome_, while the two daily types write only top_, for a server that does not
    // answer.
    outcome_ = addHeading(g, "", top + 0.7f * h, static_cast<float>(theFontSize * 1.6));
    outcome_->name = "outcome";
    top_ = addLine(g, top + 0.7f * h, static_cast<float>(theFontSize));
    top_->name = "topMessage";
    line1_ = addLine(g, top + 2.6f * h, static_cast<float>(theFontSize * 0.8));
    line1_->name = "message1";
    line2_ = addLine(g, top + 3.3f * h, static_cast<float>(theFontSize * 0.8));
    line2_->name = "message2";
    // Bars start here and follow at steps of 1.3 heights, so the three of a pro game lie at 4.4,
    // 5.7 and 7.0 heights below the top of the work area.
    rowsY_ = top + 4.4f * h;
    float cx = static_cast<float>(xRange / 2);
    std::string label = "Your Score: " + std::to_string(ownTotal_);
    float w = static_cast<float>(xRange * 0.7);
    pf::ButtonStyle style = stdButtonStyle(fittedLabelSize(label, w, theFontSize * 1.2f));
    auto own = pf::newButton(&g, label, cx, static_cast<float>(absoluteYbottom - 2.6 * theHeight),
                             w, h * 1.2f, style, [this] { openReplay(ownLetters_, ownTurns_, ownTotal_); });
    own->name = "yourScore";
    std::string backLabel = daily_ ? "Daily Scores" : "Online Menu";
    addBottomRow(g, static_cast<float>(absoluteYbottom - 0.9 * theHeight),
                 {{backLabel, [this] { goTo(daily_ ? "DCresults" : "onlineMenu", 500); }}});
    offerBestLayout();
  }

  // Above "Your Score": the best game on these letters, to replay.
  void offerBestLayout() {
    const GlobalParams& gp = globalParams;
    // A game type that modeOf does not know is treated as a Friend game. The total and letters
    // come from the copies, the seconds and words used from globalParams.
    BestLayoutOffer::Played played{ownLetters_, modeOf(gp.gameType).value_or(Mode::Friend), gp.gameSeconds,
                                   ownTotal_, gp.wordsUsed};
    const float y = static_cast<float>(absoluteYbottom - 3.9 * theHeight);
    // The pro's three rows reach down to the button: its comparison goes above them.
    std::optional<float> linesY;
    if (gp.gameType == "PC") linesY = static_cast<float>(topWorkArea + 2.7 * theHeight);
    bestLayout_ = std::make_unique<BestLayoutOffer>(
        view(), std::move(played), y,
        [this](const HouseGame& best) { openReplay(ownLetters_, best.record, best.total); }, linesY);
    // offerShare moves and resizes the button of bestLayout_, so the offer has to exist first.
    if (gp.gameType == "DC") offerShare(y);
  }

  // The daily result as a text to share, beside the Best Layout.
  void offerShare(float y) {
    const float w = static_cast<float>(xRange * 0.42);
    pf::Button& best = bestLayout_->button();
    // The two buttons share one row: centred at 0.27 and 0.73 of the width and 0.42 wide, they
    // span 0.06 to 0.48 and 0.52 to 0.94, which leaves a gap of 0.04 between them.
    best.x = static_cast<float>(xRange * 0.27);
    best.width = w;
    auto button = pf::newButton(&view(), "Share", static_cast<float>(xRange * 0.73), y, w, best.height, best.style,
                                [this] { share(); });
    button->name = "share";
  }

  void share() {
    const GlobalParams& gp = globalParams;
    std::string text = dailyShareText(dailyNumber(dateText(wallClockSeconds())), ownTotal_, lettersPlaced(ownTurns_),
                                      static_cast<int>(ownLetters_.size()), gp.bestWord.size());
    // When the platform does not take the text, it goes to the clipboard instead, and line2_,
    // which a daily game leaves empty, tells the player so.
    if (pf::shareText(text)) return;
    pf::setClipboardText(text);
    line2_->setText("Copied, ready to paste");
  }

  void friendResult() {
    const GlobalParams& gp = globalParams;
    // A single request both hands in this player's game and brings back the state of the
    // challenge, so the reply alone decides what is shown. The call has to return before any of
    // the lines below can be filled.
    ChallengeResultReply reply = readChallengeResult(
        TCPManager(friendResultRequest(gp.userId, ownTotal_, gp.gameName, ownTurns_)));
    using Outcome = ChallengeResultReply::Outcome;
    if (reply.outcome == Outcome::complete) {
      notifyPlayer(reply.result.p2OSID, gp.userId + " accepted Friend Challenge ", "Accepted");
      showOutcome(reply.result);
    } else if (reply.outcome == Outcome::otherNotIn) {
      // If the second player named in the reply is this user, there is nobody to name as
      // challenged, so the line points to Recent Games instead.
      line1_->setText(reply.secondPlayer == gp.userId ? "See results in Recent Games"
                                                      : "Challenge sent to:" + reply.secondPlayer);
    } else {
      line1_->setText("Server Error");
    }
  }

  void randomResult() {
    const GlobalParams& gp = globalParams;
    ChallengeResultReply reply = readChallengeResult(
        TCPManager(randomResultRequest(gp.userId, ownTotal_, gp.gameName, ownTurns_)));
    using Outcome = ChallengeResultReply::Outcome;
    // The other player is notified only when both results are in. Unlike a friend challenge, a
    // missing reply leaves the lines empty here, and any other incomplete outcome is shown as
    // waiting.
    if (reply.outcome == Outcome::complete) {
      notifyPlayer(reply.result.p2OSID, gp.userId + " accepted Random Challenge ", "Accepted");
      showOutcome(reply.result);
    } else if (reply.outcome != Outcome::noReply) {
      line1_->setText("Waiting for an opponent to play");
      line2_->setText(" look for results in Recent Games later");
    }
  }

  void showOutcome(const ChallengeResult& r) {
    const std::string& me = globalParams.userId;
    // This user may be either player, so both sides are tried: as player2 with 90 against 80, the
    // second half makes it a win. Equal scores satisfy neither half and fall through to the tie
    // test.
    bool won = (r.player1 == me && r.score1 > r.score2) || (r.player2 == me && r.score2 > r.score1);
    outcome_->setText(won ? "GREAT WIN!" : r.score1 == r.score2 ? "IT'S A TIE" : "GOOD EFFORT");
    line1_->setText("");
    line2_->setText("");
    float w = static_cast<float>(xRange * 0.85), gap = static_cast<float>(theHeight * 1.3);
    // The handlers copy the player names because r belongs to a reply that is gone once the
    // calling function returns, long before a bar is tapped.
    addPlayerBar(view(), rowsY_, w, r.player1, wordsAndBonus(r.score1, r.wordScore1),
                 [this, p = r.player1] { replayChallengeGame(p); });
    addPlayerBar(view(), rowsY_ + gap, w, r.player2, wordsAndBonus(r.score2, r.wordScore2),
                 [this, p = r.player2] { replayChallengeGame(p); });
    // With pendingScores at "N", this game's time becomes the last reviewed date and is saved at
    // once.
    if (pendingScores == "N") {
      sysDict["dateLastReviewed"] = r.gameTime;
      saveSysDict(sysDict);
    }
  }

  // Players in privilegedReplayUsers would get `scene3`; the ordinary
  // replay serves them as well, so every player gets it.
  void replayChallengeGame(const std::string& player) {
    // The game is fetched when its bar is tapped, not beforehand. A failed reply does nothing; a
    // game without a recorded animation gets a message. The replay uses the fetched letters, not
    // ownLetters_.
    RecordedGameReply reply =
        readRecordedGame(TCPManager(challengeGameRequest(globalParams.gameName, player)));
    if (!reply.ok) return;
    if (!reply.game.hasAnimation()) {
      line2_->setText("Animation Not Available");
      return;
    }
    openReplay(reply.game.gameLetters, reply.game.gameAnimation, reply.game.gameScore);
  }

  void proResult() {
    const GlobalParams& gp = globalParams;
    int t = ownTotal_, p = gp.proScore, c = gp.ncScore;
    // The champion's score must be beaten, not equalled. With the pro at 100 and the champion at
    // 120, a total of 121 is "NEW CHAMP!!!", 101 to 120 "GREAT WIN!", 100 a tie and 99 "GOOD
    // EFFORT".
    bool champ = t > c;
    outcome_->setText(champ ? "NEW CHAMP!!!" : t > p ? "GREAT WIN!" : t == p ? "IT'S A TIE" : "GOOD EFFORT");
    float h = static_cast<float>(theHeight);
    auto heading = addHeading(view(), "Daily Challenge Pro Win: " + gp.proDate,
                              static_cast<float>(topWorkArea + 1.7 * h),
                              static_cast<float>(theFontSize * 0.8));
    heading->name = "proHeading";
    struct Row {
      std::string label, turns;
      int total;
    };
    // When the pro also holds the best score, the third row would repeat the second, so its label
    // and score are left blank.
    bool unbeaten = gp.newChamp == gp.proPlayer && p == c;
    const Row rows[3] = {{gp.userId, ownTurns_, t},
                         {"Pro: " + gp.proPlayer, gp.proAnimation, p},
                         {"New: " + gp.newChamp, gp.ncAnimation, c}};
    float w = static_cast<float>(xRange * 0.85), gap = static_cast<float>(theHeight * 1.3);
    for (int k = 0; k < 3; ++k) {
      const Row& row = rows[k];
      bool blank = k == 2 && unbeaten;
      // Despite its name, loserButton.png marks the player's own bar when the champion has just
      // been beaten.
      std::string picture = k == 0 && champ ? "loserButton.png" : "battleBtn.png";
      addPlayerBar(view(), rowsY_ + k * gap, w, blank ? "" : row.label,
                   blank ? "" : wordsAndBonus(row.total, lastTurnTotal(row.turns)),
                   [this, row] { openReplay(ownLetters_, row.turns, row.total); }, picture);
    }
    // Only a new best score is sent to the server from here; the reply is not looked at.
    if (champ) {
      TCPManager(newChampionRequest(gp.userId, t, gp.proDate, ownTurns_));
      if (playSoundEffects) pf::playSound(pf::loadSound("Success.wav"));
    }
  }

  void dailyResult() {
    const GlobalParams& gp = globalParams;
    std::string reply =
        TCPManager(dailyResultRequest(gp.userId, ownTotal_, ownTurns_, gp.bestWord, gp.bestWordScore));
    // A good reply supplies the challenge id kept in globalParams, whereas customResult sends the
    // id already there. The raw reply is kept so that silence can be told from an answer that
    // could not be used.
    DailyResultReply r = readDailyResult(reply);
    if (r.ok)
      globalParams.challengeGameId = r.challengeGameId;
    else if (isNoReply(reply))
      top_->setText("Server is not responding");
  }

  void customResult() {
    const GlobalParams& gp = globalParams;
    std::string reply = TCPManager(customResultRequest(gp.userId, gp.challengeGameId, ownTotal_,
                                                       ownTurns_, gp.bestWord, gp.bestWordScore));
    if (isNoReply(reply)) top_->setText("Server is not responding");
  }

  std::string ownLetters_, ownTurns_;
  int ownTotal_ = 0;
  std::unique_ptr<BestLayoutOffer> bestLayout_;
  bool daily_ = false;
  float rowsY_ = 0;
  std::shared_ptr<pf::Text> outcome_, top_, line1_, line2_;
  BackKeyWatcher watcher_;
};

// "scene6": the online results: reports a challenge game and shows its outcome.
pf::SceneRegistration registration("scene6", [] { return std::make_unique<OnlineResults>(); });

}  // namespace
}  // namespace qm
