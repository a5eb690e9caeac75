#include <string>

#include "screen_fixture.h"

namespace qm::test {
namespace {

using Notices = ScreenTest;

const std::string kChallenged = "bob has challenged you to a game ";

std::string noticeLine(const std::string& text, const std::string& screen) {
  return "notice " + json{{"kind", "challenge"}, {"text", text}, {"data", json::object()}, {"screen", screen}}.dump();
}

// The index in the drawing order (back to front) of the first object
// that reads `text`; -1 when none does.
int drawnAt(const json& objects, const std::string& text) {
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].value("text", "") == text || objects[i].value("label", "") == text) return static_cast<int>(i);
  return -1;
}

TEST_F(Notices, ABannerShowsOverEveryScreenForAFewSecondsAndATapOpensTheNamedScreen) {
  gameServer.answer("020", "020{}");
  signIn();
  cmd(noticeLine(kChallenged, "reviewChallenges"));
  wait(300);
  ASSERT_TRUE(shows(kChallenged));
  // Over the scene, and still over the next one.
  cmd("goto helpMenu");
  wait(300);
  json objects = this->objects();
  int banner = drawnAt(objects, kChallenged);
  ASSERT_GE(banner, 0);
  for (size_t i = banner + 1; i < objects.size(); ++i)
    EXPECT_EQ(objects[i].value("kind", ""), "rect") << objects[i].dump();  // only its own box may follow
  EXPECT_EQ(scene(), "helpMenu");
  tapAt(objects[banner]);
  wait(400);
  EXPECT_EQ(scene(), "reviewChallenges");
  EXPECT_FALSE(shows(kChallenged));
  EXPECT_FALSE(gameServer.requests("020").empty());

  // Untouched, it goes by itself.
  cmd(noticeLine("cleo refused your Friend Challenge ", "challengeFriend"));
  wait(1000);
  EXPECT_TRUE(shows("cleo refused your Friend Challenge "));
  wait(4000);
  EXPECT_FALSE(shows("cleo refused your Friend Challenge "));
  EXPECT_EQ(scene(), "reviewChallenges");
}

// In a game the banner keeps clear of the game's buttons and clock, and a
// touch on it goes on to the board: the game stays.
TEST_F(Notices, InAGameTheBannerLeavesTheButtonsFreeAndOpensNothing) {
  signIn();
  cmd("set gameType \"2Min\"");
  cmd("set gameSeconds 121");
  cmd("set totalLettersToWin 15");
  cmd("goto level1");
  wait(1500);
  ASSERT_EQ(scene(), "level1");
  cmd(noticeLine(kChallenged, "reviewChallenges"));
  wait(300);
  json objects = this->objects();
  int banner = drawnAt(objects, kChallenged);
  ASSERT_GE(banner, 0);
  const json submit = named("button1");
  ASSERT_FALSE(submit.is_null());
  EXPECT_GE(objects[banner].value("y", 0.0), submit.value("y", 0.0) + submit.value("height", 0.0));
  tapAt(objects[banner]);
  wait(400);
  EXPECT_EQ(scene(), "level1");
}

// A notice tapped as the system's notification opens its screen once the
// game, started by the tap, has signed in.
TEST_F(Notices, ANoticeOpenedOutsideOpensItsScreenOnceSignedIn) {
  gameServer.answer("020", "020{}");
  signIn("anna", "");  // the server not reached yet
  cmd(R"(notice {"screen":"reviewChallenges","opened":true})");
  wait(1000);
  EXPECT_EQ(scene(), "menu");
  cmd("set loggedIn true");
  wait(600);
  EXPECT_EQ(scene(), "reviewChallenges");
}

TEST_F(Notices, NoBannerForAPlayerSignedOut) {
  signIn("anna", "");
  cmd(noticeLine(kChallenged, "reviewChallenges"));
  wait(300);
  EXPECT_FALSE(shows(kChallenged));
}

}  // namespace
}  // namespace qm::test
