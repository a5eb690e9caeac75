// Whole games on the game screen, driven as a player would drive them.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/turnrecord.h"
#include "shell/globals.h"
#include "driver.h"

namespace qm::test {
namespace {

const std::string kTutorial = "GORFODEIROEAMIC";

// The tutorial letters laid out pair by pair; every board is valid and
// every pair adds a new word. Squares are visible columns and rows.
struct Lay {
  char letter;
  int col, row;
};
const std::vector<std::vector<Lay>> kLayout = {
    {{'G', 2, 6}, {'R', 3, 6}, {'O', 4, 6}, {'O', 5, 6}, {'F', 6, 6}},  // GROOF
    {{'D', 2, 4}, {'E', 2, 5}},                                      // DEG
    {{'I', 0, 5}, {'R', 1, 5}},                                      // IRE
    {{'O', 0, 4}, {'E', 3, 4}},                                      // DE, OI
    {{'A', 1, 3}, {'M', 0, 3}},                                      // MA, MOI
    {{'I', 3, 2}, {'C', 3, 3}},                                      // ICE
};

json givenLetters(const std::string& type = "2Min") {
  return {{"gameType", type}, {"gameSeconds", 121}, {"totalLettersToWin", -3}, {"theGame", kTutorial}};
}

class Game : public Driver {
 protected:
  void lay(const std::vector<Lay>& tiles, int dx = 0, int dy = 0) {
    for (const Lay& l : tiles) layTile(l.letter, l.col + dx, l.row + dy);
  }
  bool showing(const std::string& file) {
    for (const json& o : objects())
      if (o.value("file", "") == file) return true;
    return false;
  }
  std::vector<json> marks(double alpha) {
    std::vector<json> out;
    for (const json& o : objects())
      if (o["kind"] == "rect" && std::abs(o["alpha"].get<double>() - alpha) < 0.001) out.push_back(o);
    return out;
  }
};

// The phone and the tablet shape: 9 columns flush, 11 columns with a
// margin; and the tablet on its side: 19 columns of the upright tiles.
class OnShape : public Game, public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  void SetUp() override { start(GetParam().first, GetParam().second); }
};
INSTANTIATE_TEST_SUITE_P(Screens, OnShape,
                         ::testing::Values(std::make_pair(720, 1280), std::make_pair(768, 1024),
                                           std::make_pair(1024, 768)));

TEST_P(OnShape, TutorialIsLaidOutToTheLastTileAndEndsWithItsBonus) {
  startGame({{"virginPlayer", true}, {"gameType", "2Min"}, {"gameSeconds", 121},
             {"totalLettersToWin", 15}});
  EXPECT_EQ(params()["theGame"], kTutorial);
  EXPECT_EQ(params()["gameSeconds"], 601);
  EXPECT_TRUE(showing("ot172.png"));
  for (size_t step = 0; step < kLayout.size(); ++step) {
    lay(kLayout[step]);
    press("button1");
    if (step + 1 < kLayout.size()) {
      EXPECT_EQ(scene(), "level1");
      EXPECT_TRUE(showing("ot" + std::to_string(step + 2) + "72.png")) << step;
    }
  }
  cmd("wait 1000");
  ASSERT_EQ(scene(), "scene2");
  json p = params();
  EXPECT_EQ(p["wordsUsed"],
            json({"GROOF", "DEG", "IRE", "DE", "OI", "MA", "MOI", "ICE"}));
  EXPECT_EQ(p["wordScoreTotal"], 52);
  EXPECT_EQ(p["gameSecondsRemaining"], 10);
  EXPECT_EQ(p["bestWord"], "GROOF");
  std::vector<Turn> turns;
  ASSERT_TRUE(parseTurnRecord(p["gameAnimate"].get<std::string>(), turns));
  ASSERT_EQ(turns.size(), 6u);
  EXPECT_EQ(turns.back().tiles.size(), 15u);
  EXPECT_EQ(turns.back().total, 52);
  // The thank-you page shows once, and the player is no longer new.
  EXPECT_FALSE(p["virginPlayer"].get<bool>());
  bool thanked = false;
  for (const json& o : objects())
    if (o["kind"] == "page") thanked = o["address"].get<std::string>().find("/ThankYou.htm") != std::string::npos;
  EXPECT_TRUE(thanked);
}

TEST_F(Game, TutorialFinishedWithHelpShowsItsLastCardBeforeTheResultsAndKeepsOutOfTheHighScores) {
  startGame({{"virginPlayer", true}, {"gameType", "2Min"}, {"gameSeconds", 121},
             {"totalLettersToWin", 15}});
  for (size_t step = 0; step < 4; ++step) {
    lay(kLayout[step]);
    press("button1");
  }
  ASSERT_TRUE(showing("ot572.png"));
  press("button2");  // as the fifth card says: HELP deals the last two letters
  lay(kLayout[4]);
  lay(kLayout[5]);
  press("button1");  // the last letter is laid
  EXPECT_EQ(scene(), "level1");
  EXPECT_TRUE(showing("ot672.png"));
  const auto board = boardLetters();
  const TileSeen g = tiles().front();
  const double half = geo.letterSize / 2.0;
  cmd("drag " + std::to_string(g.x + half) + " " + std::to_string(g.y + half) + " " +
      std::to_string(g.x + half) + " " + std::to_string(g.y + 4 * geo.letterSize));
  EXPECT_EQ(boardLetters(), board);  // the board stands as it ended
  cmd("wait 3000");
  EXPECT_EQ(scene(), "level1");  // the card is there to be read
  cmd("wait 3000");
  ASSERT_EQ(scene(), "scene2");
  EXPECT_EQ(params()["gameSecondsRemaining"], 10);
  EXPECT_FALSE(std::filesystem::exists(docs / "2Minscores.txt"));
}

TEST_F(Game, TimeOutScoresAValidBoardThatWasNeverSubmitted) {
  startGame(givenLetters());
  lay(kLayout[0]);
  press("button1");
  press("button2");  // two more letters: the rack holds D E I R
  lay(kLayout[1]);
  lay(kLayout[2]);
  cmd("wait 135000");  // 121 seconds and 10 for the submit
  ASSERT_EQ(scene(), "scene2");
  json p = params();
  EXPECT_EQ(p["gameAnimate"],
            "[[0,0,24,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6]]],[0,0,0,0],"
            "[0,0,32,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6],[6,2,4],[7,2,5],[8,0,5],[9,1,5]]]]");
  EXPECT_EQ(p["wordScoreTotal"], 32);
  EXPECT_EQ(p["gameSecondsRemaining"], 0);
  std::ifstream scores(docs / "2Minscores.txt");
  std::stringstream text;
  text << scores.rdbuf();
  EXPECT_NE(text.str().find(kTutorial), std::string::npos) << text.str();
}

TEST_F(Game, TimeOutWithTilesOnTheRackScoresNothingMore) {
  startGame(givenLetters("practice"));
  lay(kLayout[0]);
  press("button1");
  // D and E stay on the rack: the board is valid but not finished.
  cmd("wait 135000");
  ASSERT_EQ(scene(), "scene2");
  std::vector<Turn> turns;
  ASSERT_TRUE(parseTurnRecord(params()["gameAnimate"].get<std::string>(), turns));
  EXPECT_EQ(turns.size(), 1u);
  EXPECT_EQ(params()["wordScoreTotal"], 24);
  EXPECT_FALSE(std::filesystem::exists(docs / "2Minscores.txt"));
}

TEST_F(Game, LetterRequestsAreRecordedEvenWhenRefused) {
  startGame(givenLetters());
  for (int i = 0; i < 3; ++i) press("button2");  // 5 -> 7 -> 9 tiles, then refused
  EXPECT_EQ(tiles().size(), 9u);
  EXPECT_TRUE(hasText("6"));  // letters not yet dealt
  cmd("wait 125000");
  ASSERT_EQ(scene(), "scene2");
  EXPECT_EQ(params()["gameAnimate"], "[[0,0,0,0],[0,0,0,0],[0,0,0,0]]");
  EXPECT_EQ(params()["wordScoreTotal"], 0);
}

TEST_F(Game, ChallengeFinishedEarlyAddsItsBonusOnlyToTwoMinuteGames) {
  for (int seconds : {121, 181}) {
    SCOPED_TRACE(seconds);
    cmd("goto testHome");
    startGame({{"gameType", "FC"}, {"gameSeconds", seconds}, {"totalLettersToWin", -2},
               {"theGame", kTutorial}});
    for (const auto& step : kLayout) {
      lay(step);
      cmd("wait 1000");
      press("button1");
    }
    json p = params();
    std::vector<Turn> turns;
    ASSERT_TRUE(parseTurnRecord(p["gameAnimate"].get<std::string>(), turns));
    EXPECT_EQ(turns.back().total, 52);
    // Six seconds played, six submits of ten seconds earned.
    const int bonus = seconds == 121 ? 121 + 50 - 6 : 0;
    EXPECT_EQ(p["gameSecondsRemaining"], bonus);
    EXPECT_EQ(p["wordScoreTotal"], 52 + bonus);
    cmd("wait 1200");  // past the finished board's moment, on to the online results
  }
}

TEST_F(Game, TheClockRunsOnWhileTheQuitQuestionIsOpen) {
  startGame(givenLetters());
  cmd("back");
  cmd("wait 1000");
  json alert = cmd("tree")["alert"];
  ASSERT_TRUE(alert.is_object());
  EXPECT_EQ(alert["title"], "Do you really want to quit the game?");
  EXPECT_EQ(alert["buttons"], json({"No", "Yes"}));
  cmd("alert No");
  EXPECT_EQ(scene(), "level1");
  press("button3");
  cmd("wait 125000");
  EXPECT_EQ(scene(), "scene2");
  EXPECT_TRUE(cmd("tree")["alert"].is_null());  // the end closed the question
}

TEST_F(Game, QuittingASoloGameLeavesNoResult) {
  startGame({{"virginPlayer", true}, {"gameType", "3Min"}, {"gameSeconds", 181},
             {"totalLettersToWin", 15}, {"gameAnimate", "before"}});
  lay(kLayout[0]);
  press("button1");
  press("button3");
  cmd("alert Yes");
  cmd("wait 500");
  EXPECT_EQ(scene(), "testHome");
  json p = params();
  EXPECT_EQ(p["gameAnimate"], "before");
  EXPECT_FALSE(p["virginPlayer"].get<bool>());
  EXPECT_FALSE(std::filesystem::exists(docs / "3Minscores.txt"));
}

// Through a game the screen is kept on, from the deal to the end, and the
// phone buzzes at a refused submit and at time's up, as the sounds play: only
// with the sound on.
TEST_F(Game, TheScreenStaysOnThroughAGameAndBuzzesWithTheSoundOn) {
  const json on = {{"service", "keepScreenOn"}, {"args", {{"on", true}}}};
  const json off = {{"service", "keepScreenOn"}, {"args", {{"on", false}}}};
  const json buzz = {{"service", "vibrate"}, {"args", {{"ms", 120}}}};
  struct Case {
    bool sound;
    json asked;
  } cases[] = {{true, {on, buzz, buzz, off}}, {false, {on, off}}};
  auto asked = [this] {
    json out = json::array(), calls = cmd("services")["calls"];
    for (const json& call : calls)
      if (call["service"] == "keepScreenOn" || call["service"] == "vibrate") out.push_back(call);
    return out;
  };
  for (const Case& c : cases) {
    playSoundEffects = c.sound;
    const size_t before = asked().size();
    startGame(givenLetters());
    lay({{'G', 2, 6}, {'F', 3, 6}});
    press("button1");  // GF is no word
    EXPECT_EQ(scene(), "level1");
    cmd("wait 125000");
    EXPECT_EQ(scene(), "scene2");
    json now = asked();
    now.erase(now.begin(), now.begin() + static_cast<long>(before));
    EXPECT_EQ(now, c.asked) << "sound " << c.sound;
  }
  playSoundEffects = true;
}

// The screen keeps its game in step with the tiles: a refused drop leaves a
// tile on its square, a tile taken back to the rack is off the board, and the
// record lists the tiles in the order they were last touched.
TEST_F(Game, TheRecordFollowsEveryMoveOfTheTiles) {
  startGame({{"gameType", "FC"}, {"gameSeconds", 121}, {"totalLettersToWin", -2}, {"theGame", kTutorial}});
  lay(kLayout[0]);  // GROOF across row 6 from column 2
  const double half = geo.letterSize / 2.0;
  auto centre = [&](int col, int row) {
    return std::to_string(geo.boardX + col * geo.letterSize + half) + " " +
           std::to_string(geo.boardY + row * geo.letterSize + half);
  };
  cmd("drag " + centre(3, 6) + " " + centre(2, 6));  // the R onto the G: it stays
  cmd("drag " + centre(2, 6) + " " + std::to_string(geo.boardX + half) + " " +
      std::to_string(geo.rackYvalue + half));  // the G back to the rack
  EXPECT_EQ(boardLetters().size(), 4u);
  press("button1");  // a tile on the rack: no turn
  layTile('G', 2, 6);
  press("button1");
  press("button3");
  cmd("alert Yes");
  std::vector<Turn> turns;
  ASSERT_TRUE(parseTurnRecord(params()["gameAnimate"].get<std::string>(), turns));
  ASSERT_EQ(turns.size(), 1u);
  const auto& laid = turns[0].tiles;
  ASSERT_EQ(laid.size(), 5u);
  EXPECT_EQ(laid[2], (TurnTile{4, 6, 6}));  // F, laid last of the first five
  EXPECT_EQ(laid[3], (TurnTile{3, 3, 6}));  // R, touched since
  EXPECT_EQ(laid[4], (TurnTile{1, 2, 6}));  // G, laid again
  EXPECT_EQ(params()["wordScoreTotal"], 24);
  cmd("wait 600");
}

TEST_F(Game, FaultyBoardIsMarkedAndDropsArePreviewed) {
  startGame(givenLetters());
  lay({{'G', 2, 6}, {'R', 3, 6}, {'O', 4, 6}, {'O', 5, 6}});
  cmd("wait 100");
  EXPECT_TRUE(hasText("GROO : 0"));
  layTile('F', 0, 0);
  press("button1");
  auto magenta = marks(0.35), blue = marks(0.3);
  ASSERT_EQ(magenta.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(magenta[i]["x"], geo.boardX + (2 + i) * geo.letterSize);
    EXPECT_EQ(magenta[i]["y"], geo.boardY + 6 * geo.letterSize);
  }
  ASSERT_EQ(blue.size(), 1u);
  EXPECT_EQ(blue[0]["x"], geo.boardX);
  EXPECT_EQ(blue[0]["y"], geo.boardY);
  EXPECT_EQ(params()["wordScoreTotal"], 0);

  // The stray F finishes the word: its preview shows the score, the submit clears the marks.
  cmd("wait 5000");
  cmd("drag " + std::to_string(geo.boardX + geo.halfLetter) + " " +
      std::to_string(geo.boardY + geo.halfLetter) + " " +
      std::to_string(geo.boardX + 6 * geo.letterSize + geo.halfLetter) + " " +
      std::to_string(geo.boardY + 6 * geo.letterSize + geo.halfLetter));
  cmd("wait 100");
  EXPECT_TRUE(hasText("GROOF : 24"));
  press("button1");
  EXPECT_TRUE(marks(0.35).empty());
  EXPECT_TRUE(marks(0.3).empty());
  cmd("wait 500");
  EXPECT_TRUE(hasText("GROOF : 24"));
  EXPECT_TRUE(hasText("24"));
  EXPECT_EQ(params()["wordScoreTotal"], 24);
}

TEST_F(Game, AButtonFirstFinishesABoardDragThatEndedOffTheBoard) {
  startGame(givenLetters());
  lay(kLayout[0]);
  // The drag leaves the squares and ends over the submit button.
  const double half = geo.halfLetter;
  cmd("drag " + std::to_string(geo.boardX + half) + " " +
      std::to_string(geo.boardY + 9 * geo.letterSize + half) + " 72 29");
  const double offGrid = std::fmod(tiles()[0].y - geo.boardY, geo.letterSize);
  ASSERT_NE(offGrid, 0) << "the drag was expected to stop between squares";
  press("button1");  // only snaps the board
  EXPECT_EQ(params()["wordScoreTotal"], 0);
  auto cells = boardLetters();
  ASSERT_EQ(cells.size(), 5u);
  for (const TileSeen& t : tiles()) {
    EXPECT_EQ(std::fmod(t.x - geo.boardX, geo.letterSize), 0) << t.x;
    EXPECT_EQ(std::fmod(t.y - geo.boardY, geo.letterSize), 0) << t.y;
  }
  press("button1");
  EXPECT_EQ(params()["wordScoreTotal"], 24);
}

TEST_F(Game, ReplayEndsOnTheArrangementOfTheGame) {
  startGame(givenLetters());
  lay(kLayout[0]);
  press("button1");
  press("button2");
  // Move the whole board one square right and one down before going on.
  const int half = geo.halfLetter;
  cmd("drag " + std::to_string(geo.boardX + half) + " " + std::to_string(geo.boardY + half) + " " +
      std::to_string(geo.boardX + geo.letterSize + half) + " " +
      std::to_string(geo.boardY + geo.letterSize + half));
  lay(kLayout[1], 1, 1);
  lay(kLayout[2], 1, 1);
  press("button1");
  for (size_t step = 3; step < kLayout.size(); ++step) {
    lay(kLayout[step], 1, 1);
    if (step + 1 == kLayout.size()) break;
    press("button1");
  }
  auto shape = [](std::map<std::pair<int, int>, char> cells) {
    int minC = 1 << 20, minR = 1 << 20;
    for (auto& [cell, l] : cells) minC = std::min(minC, cell.first), minR = std::min(minR, cell.second);
    std::map<std::pair<int, int>, char> out;
    for (auto& [cell, l] : cells) out[{cell.first - minC, cell.second - minR}] = l;
    return out;
  };
  const auto played = shape(boardLetters());
  ASSERT_EQ(played.size(), 15u);
  press("button1");
  cmd("wait 1000");
  ASSERT_EQ(scene(), "scene2");
  std::vector<Turn> turns;
  ASSERT_TRUE(parseTurnRecord(params()["gameAnimate"].get<std::string>(), turns));
  ASSERT_EQ(turns.size(), 6u);
  EXPECT_EQ(turns[2].offsetX, 1);
  EXPECT_EQ(turns[2].offsetY, 1);

  cmd("tap Animate Game");
  cmd("wait 1000");
  ASSERT_EQ(overlay(), "animate");
  EXPECT_TRUE(hasText(std::to_string(params()["wordScoreTotal"].get<int>())));
  for (size_t i = 0; i < turns.size(); ++i) {
    press("next");
    cmd("wait 700");
  }
  EXPECT_EQ(shape(boardLetters()), played);
  EXPECT_TRUE(tiles().size() == 15u);

  // The same letters as a new two-minute game.
  press("replay");
  cmd("wait 1000");
  EXPECT_EQ(scene(), "level1");
  EXPECT_EQ(overlay(), "");
  json p = params();
  EXPECT_EQ(p["gameType"], "replay");
  EXPECT_EQ(p["totalLettersToWin"], 15);
  std::string rack;
  for (const TileSeen& t : tiles()) rack += t.letter;
  EXPECT_EQ(rack, "GORFO");
}

}  // namespace
}  // namespace qm::test
