// The main path against the real local server, started for the test on free
// loopback ports with its own data directory.
#include <string>

#include "programs.h"
#include "screen_fixture.h"

namespace qm::test {
namespace {

class MainPath : public ScreenTest {
 protected:
  void startHere() {
    start("first", {"gamePort=" + std::to_string(server.gamePort),
                    "wordPort=" + std::to_string(server.wordPort)});
  }

  ServerProcess server;
};

TEST_F(MainPath, NewPlayerSignsUpAndUsesEveryScreen) {
  startHere();
  cmd("alert OK");
  cmd("type User Id newbie_1");
  cmd("type Password s3cret");
  cmd("tap Submit");
  cmd("wait 600");
  ASSERT_EQ(scene(), "helpMenu");
  EXPECT_EQ(globalParams()["loggedIn"], true);
  EXPECT_EQ(alertTitle(), "Welcome to Quipmoor");
  cmd("alert OK");

  // Settings are kept by the server from one visit to the next.
  cmd("tap Game Settings");
  cmd("wait 300");
  ASSERT_EQ(scene(), "gameSettings");
  cmd("type Email Address newbie@example.com");
  cmd("tap Save");
  cmd("wait 400");
  ASSERT_EQ(scene(), "helpMenu");
  cmd("tap Game Settings");
  cmd("wait 300");
  bool kept = false;
  for (auto& o : objects()) kept = kept || (o["kind"] == "field" && o["text"] == "newbie@example.com");
  EXPECT_TRUE(kept);
  cmd("tap Cancel");
  cmd("wait 400");

  cmd("tap Word Search");
  cmd("wait 300");
  cmd("type using these letters only quiet");
  cmd("tap Submit");
  EXPECT_FALSE(named("resultLayer").is_null()) << "no word list from the word server";
  back();
  back();
  ASSERT_EQ(scene(), "helpMenu");

  cmd("tap Main Menu");
  cmd("wait 300");
  cmd("tap Online Menu");
  cmd("wait 600");
  EXPECT_EQ(scene(), "onlineMenu");  // signed in: no login test needed
  cmd("tap Main Menu");
  cmd("wait 300");
  cmd("tap Standard Game");
  cmd("wait 600");
  EXPECT_EQ(scene(), "level1");
  cmd("goto menu");
  cmd("tap Display High Scores");
  cmd("wait 600");
  EXPECT_EQ(scene(), "highScores");
  cmd("tap Main Menu");
  cmd("wait 600");
  back();
  EXPECT_EQ(alertTitle(), "Do you really want to quit the game?");
  cmd("alert Yes");

  // The next start signs in by itself.
  startHere();
  EXPECT_EQ(scene(), "menu");
  EXPECT_EQ(globalParams()["loggedIn"], true);
  EXPECT_EQ(globalParams()["userId"], "newbie_1");
}

}  // namespace
}  // namespace qm::test
