// The house player as a player meets it on screen, against the real server:
// a friend challenge to theMoor, whose results, recent games and rankings
// name it as the house; the rankings number their rows and say when nobody
// is ranked yet.
#include <gtest/gtest.h>

#include <string>

#include "clients.h"

namespace qm::test {
namespace {

TEST(HouseOnScreen, RowsAndResultsNameItAndTheRankingsNumberTheirPlayers) {
  ServerProcess server;
  Client a("amy_a", server);
  a.signUp();
  a.cmd("tap Online Menu");
  a.wait(700);
  a.cmd("tap Player Rankings");
  a.wait(600);
  ASSERT_EQ(a.scene(), "rank");
  EXPECT_FALSE(a.named("nobodyRanked").is_null());  // nobody has a rated game yet
  a.cmd("tap Online Menu");
  a.wait(700);

  a.cmd("tap Challenge a Friend");
  a.wait(600);
  ASSERT_EQ(a.scene(), "challengeFriend");
  a.cmd("tap theMoor");
  a.cmd("alert Start 2 Min Game");
  a.wait(600);
  ASSERT_EQ(a.scene(), "level1");
  a.playAndQuit(true);
  ASSERT_EQ(a.scene(), "scene6");
  EXPECT_TRUE(a.shows("theMoor (house)"));  // its bar of the outcome
  EXPECT_FALSE(a.named("bar:theMoor").is_null());

  a.cmd("tap Online Menu");
  a.wait(700);
  a.cmd("tap Recent Games");
  a.wait(700);
  EXPECT_FALSE(a.buttonStartingWith("theMoor (house) -- FC -- ").is_null());

  a.back();
  a.wait(300);
  ASSERT_EQ(a.scene(), "onlineMenu");
  a.cmd("tap Player Rankings");
  a.wait(600);
  EXPECT_TRUE(a.named("nobodyRanked").is_null());
  EXPECT_TRUE(a.shows("1."));
  EXPECT_TRUE(a.shows("2."));
  bool houseRow = false;
  for (auto& o : a.objects())
    houseRow |= o.value("text", "").rfind("theMoor (house)    ", 0) == 0;
  EXPECT_TRUE(houseRow);
}

}  // namespace
}  // namespace qm::test
