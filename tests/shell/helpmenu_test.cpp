/*
 * Drives the help menu in the headless program with text commands, then reads back the scene, the
 * alert and the global parameters. The tests sign in, which leaves them on the main menu, and go
 * on by tapping or with a goto. State is read after a wait, because a tap only starts the change
 * of scene.
 */
#include <string>

#include "screen_fixture.h"

namespace qm::test {
namespace {

using HelpMenu = ScreenTest;

TEST_F(HelpMenu, WelcomesANewPlayerOnce) {
  signIn();
  // Set before the tap because the greeting is decided on entering the help menu. Answering it
  // clears the flag, so the second visit below finds no alert.
  cmd("set virginPlayer true");
  cmd("tap Practice and Help");
  cmd("wait 300");
  EXPECT_EQ(alertTitle(), "Welcome to Quipmoor");
  EXPECT_EQ(alert()["message"], "Please select a 'tutorial game' to see an intro to the game");
  cmd("alert OK");
  EXPECT_EQ(globalParams()["virginPlayer"], false);
  EXPECT_EQ(flags()["currentMenu"], "helpMenu");
  cmd("tap Main Menu");
  cmd("wait 300");
  cmd("tap Practice and Help");
  cmd("wait 300");
  EXPECT_EQ(alertTitle(), "");
}

TEST_F(HelpMenu, GameButtonsSetTheGame) {
  struct Case {
    const char* label;
    const char* gameType;
    int seconds;
    bool tutorial;
  } cases[] = {{"Tutorial Game", "2Min", 121, true}, {"Practice Game", "practice", 6000, false}};
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Reset on each pass: the tutorial case leaves virginPlayer true, and the practice case after
    // it expects false.
    cmd("set virginPlayer false");
    cmd("goto helpMenu");
    cmd(std::string("tap ") + c.label);
    cmd("wait 300");
    json g = globalParams();
    EXPECT_EQ(g["gameType"], c.gameType);
    // The tutorial's own length is the game screen's business.
    if (!c.tutorial) {
      EXPECT_EQ(g["gameSeconds"], c.seconds);
    }
    EXPECT_EQ(g["totalLettersToWin"], 15);
    EXPECT_EQ(g["virginPlayer"], c.tutorial);
    EXPECT_EQ(scene(), "level1");
  }
  struct Move {
    const char* label;
    const char* next;
  } moves[] = {{"Sample Games", "sampleGames"},
               {"Word Search", "wordLookup"},
               {"Game Settings", "gameSettings"},
               {"Main Menu", "menu"}};
  for (const auto& m : moves) {
    cmd("goto helpMenu");
    cmd(std::string("tap ") + m.label);
    cmd("wait 300");
    EXPECT_EQ(scene(), m.next) << m.label;
  }
}

TEST_F(HelpMenu, BackClosesAHelpPageFirstThenGoesHome) {
  signIn();
  cmd("tap Practice and Help");
  cmd("wait 300");
  tapNamed("tutorial");
  EXPECT_FALSE(named("webLayer").is_null());
  // The first press is used up by the open page, so the scene stays; the second finds no page and
  // leaves the menu.
  back();
  EXPECT_TRUE(named("webLayer").is_null());
  EXPECT_EQ(scene(), "helpMenu");
  back();
  EXPECT_EQ(scene(), "menu");
}

TEST_F(HelpMenu, MailIconComposesEvenUnderTheSimulator) {
  environment = "simulator";
  signIn();
  cmd("alert not now");  // the developer version number is 0 here
  cmd("tap Practice and Help");
  cmd("wait 300");
  tapNamed("mail");
  EXPECT_EQ(alertTitle(), "");
  // Recorded calls are in order, so the last one belongs to the tap just made.
  EXPECT_EQ(cmd("services")["calls"].back()["service"], "mail");
}

TEST_F(HelpMenu, ResumeLandsOnTheMainMenu) {
  signIn();
  cmd("tap Practice and Help");
  cmd("wait 300");
  cmd("resume");
  cmd("wait 400");
  EXPECT_EQ(scene(), "menu");
}

}  // namespace
}  // namespace qm::test
