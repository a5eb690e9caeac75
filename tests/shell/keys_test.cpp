// The back key as a player presses it: one action per wall-clock second, and
// an open alert takes the key for itself.
#include <string>

#include "screen_fixture.h"

namespace qm::test {
namespace {

using BackKey = ScreenTest;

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

}  // namespace
}  // namespace qm::test
