// Keys as a player presses them: the back key acts once per wall-clock second
// and an open alert takes it for itself; Tab walks a form's fields.
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace qm::test {
namespace {

using BackKey = ScreenTest;
using Keyboard = ScreenTest;

TEST_F(BackKey, ASecondPressWithinTheSameSecondDoesNothing) {
  startTime = "2030-01-01 10:00:00";
  start("helpMenu");  // the clock stands at 10:00:00.6 once the menu is up
  tapNamed("credits");
  ASSERT_FALSE(named("webLayer").is_null());
  cmd("back");
  cmd("wait 150");
  EXPECT_TRUE(named("webLayer").is_null());
  cmd("back");  // still 10:00:00: dropped
  cmd("wait 300");
  EXPECT_EQ(scene(), "helpMenu");
  cmd("back");  // 10:00:01: a new action
  cmd("wait 300");
  EXPECT_EQ(scene(), "menu");
}

TEST_F(BackKey, ClosesAnOpenAlertUnansweredAndGoesNoFurther) {
  signIn();
  back();
  ASSERT_EQ(alertTitle(), "Do you really want to quit the game?");
  back();  // closes the question; no second one stacks on it
  EXPECT_EQ(alert(), nullptr);
  EXPECT_EQ(scene(), "menu");
  back();
  EXPECT_EQ(alertTitle(), "Do you really want to quit the game?");
  cmd("alert No");
  EXPECT_EQ(alert(), nullptr);
}

TEST_F(Keyboard, TabWalksTheSignInFormAndEnterSubmitsTheField) {
  start();
  cmd("alert OK");  // the welcome
  auto focused = [&] {
    for (auto& o : objects())
      if (o.value("focused", false)) return o["placeholder"].get<std::string>();
    return std::string();
  };
  std::vector<std::string> walk;
  for (const char* key : {"tab", "tab", "tab", "shift+tab"}) {
    cmd(std::string("key ") + key);
    walk.push_back(focused());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"User Id", "Password", "User Id", "Password"}));
  cmd("submit");  // the password's submit with no user id yet
  EXPECT_EQ(alert()["message"], "Please Enter a Password");
}

}  // namespace
}  // namespace qm::test
