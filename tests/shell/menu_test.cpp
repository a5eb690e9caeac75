/*
 * Checks the main menu against a scripted game server: the status request on entry, push
 * registration, the login test before the online menu, and where the buttons and icons lead.
 * Answers are set before the action that triggers the request, and the server's log of requests is
 * read afterwards. Where a request must not be repeated, its count is taken first and compared
 * after another visit.
 */
#include <string>

#include "platform/platform.h"
#include "screen_fixture.h"

namespace qm::test {
namespace {

using MainMenu = ScreenTest;

TEST_F(MainMenu, ShowsTheServerMessageOnceAndBackClosesItBeforeAskingToQuit) {
  // The reply is the code 027, two Y or N flags, then JSON with the message and its date.
  gameServer.answer(
      "027", R"(027YN{"message":"Hello players","messageDate":"2026-12-01 10:00:00"})");
  signIn();
  // The request carries the user id and two dates. The second is the date of the last system
  // message, which is still 2001-01-01 13:00:00 until a message has been shown.
  EXPECT_EQ(gameServer.requests("027").back(),
            "027 anna 2001-01-01 12:00:00 2001-01-01 13:00:00");
  EXPECT_TRUE(shows("Hello players"));
  // The date is stored with the message, so a later request can tell the server what the player
  // has seen.
  EXPECT_EQ(flags()["sysDict"]["dateLastSystemMessage"], "2026-12-01 10:00:00");
  EXPECT_EQ(labelled("Online Menu")["file"], "loserButton2.png");
  EXPECT_EQ(labelled("Standard Game")["file"], "stdButton.png");

  back();
  EXPECT_FALSE(shows("Hello players"));
  EXPECT_EQ(alertTitle(), "");
  EXPECT_EQ(flags()["clearMessage"], false);
  back();
  EXPECT_EQ(alertTitle(), "Do you really want to quit the game?");
  cmd("alert No");
  EXPECT_EQ(scene(), "menu");
  back();
  cmd("alert Yes");
  // Calls the driver directly because cmd() expects an ok answer and would fail the test here. A
  // missing "ok" counts as true, so just an explicit false passes.
  EXPECT_FALSE(pf::driverCommand("scene").value("ok", true));  // the program has ended
}

TEST_F(MainMenu, StatusIsSkippedOnceBothFlagsAreSetAndNoneIsNoMessage) {
  gameServer.answer("027", R"(027YY{"message":"none","messageDate":"2026-12-01 10:00:00"})");
  signIn();
  EXPECT_FALSE(shows("none"));
  EXPECT_EQ(flags()["sysDict"]["dateLastSystemMessage"], "2001-01-01 13:00:00");
  // With both flags Y the next visit has nothing left to ask, so this count must stay the same.
  // The button picture below still comes from the first answer.
  size_t asked = gameServer.requests("027").size();
  cmd("tap Practice and Help");
  cmd("wait 300");
  cmd("tap Main Menu");
  cmd("wait 300");
  EXPECT_EQ(scene(), "menu");
  EXPECT_EQ(gameServer.requests("027").size(), asked);
  EXPECT_EQ(labelled("Online Menu")["file"], "loserButton2.png");
}

TEST_F(MainMenu, ResumeEntersTheMenuAfreshThroughReload) {
  signIn();
  size_t asked = gameServer.requests("027").size();
  cmd("resume");
  cmd("wait 400");
  EXPECT_EQ(scene(), "menu");
  // Exactly one more: resuming enters the menu once, not twice.
  EXPECT_EQ(gameServer.requests("027").size(), asked + 1);
  EXPECT_EQ(flags()["resumingPlay"], false);
}

TEST_F(MainMenu, RegistersForPushOnceWhenSignedIn) {
  // The empty reply leaves the sign-in request unanswered. The menu still opens, but with the
  // player signed out.
  signIn("anna", "");  // signed out: no registration
  EXPECT_TRUE(gameServer.requests("076").empty());
  signIn();
  cmd("goto helpMenu");
  cmd("goto menu");
  auto sent = gameServer.requests("076");
  // The signed-in run enters the menu twice, yet one registration is sent.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "076 anna 4f1c2d3e-5a6b-4c7d-8e9f-0a1b2c3d4e5f");
}

TEST_F(MainMenu, ButtonsSetTheGameAndMove) {
  // An empty gameType or a zero in a row means that the button must leave that parameter alone;
  // challengeSeconds stays at 121 unless the button is for the 3 minute challenges.
  struct Case {
    const char* label;
    const char* gameType;
    int seconds, letters, challengeSeconds;
    const char* next;
  } cases[] = {{"Standard Game", "2Min", 121, 15, 121, "level1"},
               {"3 Minute Game", "3Min", 181, 15, 121, "level1"},
               {"2 Min Challenges", "", 0, 0, 121, "DailyChallenges"},
               {"3 Min Challenges", "", 0, 0, 181, "DailyChallenges"},
               {"Display High Scores", "", 0, 0, 121, "highScores"},
               {"Practice and Help", "", 0, 0, 121, "helpMenu"}};
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Planted on every pass, so a value left by the previous button can't pass for one set by this
    // button.
    cmd("set gameType \"\"");
    cmd("set gameSeconds 0");
    cmd("set totalLettersToWin 0");
    cmd("set challengeSeconds 121");
    cmd("goto menu");
    cmd(std::string("tap ") + c.label);
    cmd("wait 600");
    json g = globalParams();
    if (std::string(c.label) != "Display High Scores") {  // that list sets its own
      EXPECT_EQ(g["gameType"], c.gameType);
    }
    EXPECT_EQ(g["gameSeconds"], c.seconds);
    EXPECT_EQ(g["totalLettersToWin"], c.letters);
    EXPECT_EQ(g["challengeSeconds"], c.challengeSeconds);
    EXPECT_EQ(scene(), c.next);
  }
}

TEST_F(MainMenu, OnlineMenuTestsTheLoginFirst) {
  signIn("anna", "");  // the server did not answer: signed out
  ASSERT_EQ(globalParams()["loggedIn"], false);
  gameServer.silence("002");
  cmd("tap Online Menu");
  EXPECT_TRUE(shows("Server is not responding..."));
  EXPECT_EQ(gameServer.requests("002").back(), "002 anna pw 1.682");

  gameServer.answer("002", "002");
  cmd("tap Online Menu");
  cmd("wait 600");
  EXPECT_EQ(globalParams()["loggedIn"], true);
  EXPECT_EQ(scene(), "onlineMenu");
  // Taken after the successful test, so the second tap is seen to go straight through on the
  // strength of loggedIn.
  size_t tested = gameServer.requests("002").size();
  cmd("tap Main Menu");
  cmd("wait 300");
  cmd("tap Online Menu");
  cmd("wait 600");
  EXPECT_EQ(scene(), "onlineMenu");
  EXPECT_EQ(gameServer.requests("002").size(), tested);  // signed in: no test

  cmd("tap Main Menu");
  cmd("wait 300");
  // Signing out by hand forces another login test. The reply 003 in place of 002 refuses it and
  // leads back to the sign-in screen.
  cmd("set loggedIn false");
  gameServer.answer("002", "003");
  cmd("tap Online Menu");
  cmd("wait 300");
  EXPECT_EQ(scene(), "first");
}

TEST_F(MainMenu, IconRowOpensPagesMailAndBrowser) {
  signIn();
  tapNamed("twoLetter");
  json page = nullptr;
  for (auto& o : objects())
    if (o["kind"] == "page") page = o;
  ASSERT_FALSE(page.is_null());
  EXPECT_NE(page["address"].get<std::string>().find("/twoLetters.htm"), std::string::npos);
  // 80 percent of the 720 wide screen: 720 * 0.8 = 576.
  EXPECT_EQ(page["width"], 576);
  EXPECT_EQ(flags()["clearMessage"], true);
  cmd("tap 20 20");  // on the layer, outside the page
  EXPECT_TRUE(named("webLayer").is_null());
  EXPECT_EQ(flags()["activeMessage"], false);

  tapNamed("mail");
  tapNamed("NASPA");
  auto calls = cmd("services")["calls"];
  // Must hold before the next line counts back two from the end; with fewer calls the unsigned
  // index would wrap round.
  ASSERT_GE(calls.size(), 2u);
  json mail = calls[calls.size() - 2], browser = calls.back();
  EXPECT_EQ(mail["service"], "mail");
  EXPECT_NE(mail["args"].dump().find("Help withQuipmoor Desktop"), std::string::npos);
  EXPECT_NE(mail["args"].dump().find("<html><body>Greetings</body></html>"), std::string::npos);
  EXPECT_EQ(browser["service"], "openURL");
}

TEST_F(MainMenu, MailIconRestartsTheServerUnderTheSimulator) {
  environment = "simulator";
  signIn();
  cmd("alert not now");  // the developer version number is 0 here
  tapNamed("mail");
  EXPECT_EQ(alertTitle(), "Do you really want restart the Server?");
  cmd("alert Yes");
  // The space after the code is part of the expected request, which carries no arguments.
  EXPECT_EQ(gameServer.requests("017").back(), "017 ");
}

}  // namespace
}  // namespace qm::test
