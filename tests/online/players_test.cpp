// Two players, each with their own game program and documents directory,
// against one real server: friend, random and pro challenges from the first
// tap to the outcome, as the players see them.
#include <gtest/gtest.h>

#include <string>

#include "clients.h"

namespace qm::test {
namespace {

// Runs two client programs against a server process that each test gets afresh with its fixture,
// so what one player learns of the other has gone through that server. A test signs both up,
// drives their screens by text commands and waits, then compares the scene, alerts, global game
// values and push posts. The order of steps matters: a challenge has to be sent before the other
// side can find it, and the waits must outlast the screen changes and polls they cover.
class Players : public ::testing::Test {
 protected:
  ServerProcess server;
};

// A failed ASSERT returns from this helper only; the calling test carries on, so its later
// failures may merely follow from this one. The uid in the message tells which client was stuck.
void toOnlineMenu(Client& c) {
  c.cmd("tap Online Menu");
  c.wait(700);
  ASSERT_EQ(c.scene(), "onlineMenu") << c.uid;
}

// The first score belongs to the player whose screen is read: outcomeFor(0, 7) is what the loser
// sees, and equal scores tie even at 0.
std::string outcomeFor(int mine, int theirs) {
  return mine > theirs ? "GREAT WIN!" : mine == theirs ? "IT'S A TIE" : "GOOD EFFORT";
}

// The value belongs to the game last played or replayed on this client, so a player's own score
// must be read before a replay is opened.
int total(Client& c) { return c.globalParams()["wordScoreTotal"].get<int>(); }

TEST_F(Players, FriendChallengeIsPlayedByBothAndFoundInRecentGames) {
  Client a("amy_a", server), b("ben_b", server);
  a.signUp();
  b.signUp();

  toOnlineMenu(a);
  a.cmd("tap Challenge a Friend");
  a.wait(600);
  a.cmd("type Friend User Id ben_b");
  a.cmd("tap Add New Friend");
  a.wait(600);
  ASSERT_EQ(a.scene(), "challengeFriend");
  a.cmd("tap ben_b");
  ASSERT_EQ(a.alertTitle(), "Challenge  ben_b");
  EXPECT_EQ(a.alert()["buttons"].size(), 4u);  // the friend's app plays three minutes
  a.cmd("alert Start 3 Min Game");
  a.wait(600);
  // The lengths carry one second more than the minutes offered: 3 * 60 + 1 = 181, and 121 for two
  // minutes.
  EXPECT_EQ(a.globalParams()["gameSeconds"], 181);
  // Kept to show that ben accepts this very game, and later that the rematch is a different one.
  std::string gameName = a.globalParams()["gameName"];
  a.playAndQuit(true);
  int scoreA = total(a);
  EXPECT_GT(scoreA, 0);
  EXPECT_TRUE(a.shows("Challenge sent to:ben_b"));
  json posts = a.pushPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["text"], "amy_a has challenged you to a game ");
  EXPECT_EQ(posts[0]["data"]["testType"], "challenge");

  toOnlineMenu(b);
  // The highlighted picture is how the menu tells ben that something waits for him.
  EXPECT_EQ(b.labelled("Pending Challenges")["file"], "loserButton2.png");
  b.cmd("tap Pending Challenges");
  b.wait(600);
  b.tapAt(b.buttonStartingWith("amy_a --- "));
  ASSERT_EQ(b.alertTitle(), "THREE Minute Friend Challenge");
  b.cmd("alert Accept Challenge");
  b.wait(600);
  EXPECT_EQ(b.globalParams()["gameName"], gameName);
  // This was the only challenge waiting, so accepting it clears the mark.
  EXPECT_EQ(b.flags()["pendingChallenges"], "N");
  b.playAndQuit(false);
  int scoreB = total(b);
  EXPECT_EQ(b.named("outcome")["text"], outcomeFor(scoreB, scoreA));
  posts = b.pushPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["text"], "ben_b accepted Friend Challenge ");
  EXPECT_EQ(posts[0]["data"]["testType"], "Accepted");

  a.cmd("tap Online Menu");
  a.wait(700);
  // Ben's finished game completes the challenge, which now marks Recent Games on amy's menu.
  EXPECT_EQ(a.labelled("Recent Games")["file"], "loserButton2.png");
  a.cmd("tap Recent Games");
  a.wait(700);
  json row = a.buttonStartingWith("ben_b -- FC -- ");
  EXPECT_EQ(row["file"], "unReviewedButton.png");
  a.tapAt(row);
  EXPECT_TRUE(a.shows("THREE Minute Battle Royal"));
  a.tapAt(a.named("bar:ben_b"));
  a.wait(400);
  // The replay lies over Recent Games as an overlay, so the back key below returns to the open
  // window and not to the menu.
  EXPECT_EQ(a.cmd("scene")["overlay"], "animate");
  // The replay builds up ben's score in amy's own globals, which is why scoreA was saved earlier.
  EXPECT_EQ(total(a), scoreB);
  a.back();
  a.wait(400);
  EXPECT_EQ(a.cmd("scene")["overlay"], "");
  ASSERT_TRUE(a.shows("Challenge Again"));
  a.cmd("tap Challenge Again");
  a.wait(600);
  EXPECT_EQ(a.scene(), "level1");
  json g = a.globalParams();
  EXPECT_EQ(g["gameSeconds"], 181);
  EXPECT_EQ(g["gameType"], "FC");
  EXPECT_NE(g["gameName"], gameName);
  // The record of posts is cumulative: the first challenge and this rematch make two.
  EXPECT_EQ(a.pushPosts().size(), 2u);
}

TEST_F(Players, RandomChallengePairsTwoPlayersOnTheSameLetters) {
  Client a("amy_a", server), b("ben_b", server);
  a.signUp();
  b.signUp();
  // Amy asks first and has to wait; ben's request then finds her, which is why only her screen
  // needs a poll.
  for (Client* c : {&a, &b}) {
    toOnlineMenu(*c);
    c->cmd("tap Random Challenge");
    ASSERT_EQ(c->alertTitle(), "RANDOM CHALLENGE");
    c->cmd("alert TWO Minute Game");
    c->wait(600);
    ASSERT_EQ(c->scene(), "Scene5");
  }
  EXPECT_FALSE(b.shows("Cancel"));  // paired at once
  EXPECT_TRUE(b.shows("Matched with amy_a, rated 1500"));
  a.wait(4000);                     // the next poll finds the pairing
  EXPECT_FALSE(a.shows("Cancel"));
  EXPECT_TRUE(a.shows("Matched with ben_b, rated 1500"));
  // The name shows before the countdown, which clears it.
  a.wait(1600);
  EXPECT_FALSE(a.shows("Matched with ben_b, rated 1500"));
  a.wait(3500);
  // 5100 is the 1600 + 3500 amy has waited since her match appeared, enough for the name and the
  // countdown.
  b.wait(5100);
  ASSERT_EQ(a.scene(), "level1");
  ASSERT_EQ(b.scene(), "level1");
  json ga = a.globalParams(), gb = b.globalParams();
  EXPECT_EQ(ga["gameName"], gb["gameName"]);
  EXPECT_EQ(ga["theGame"], gb["theGame"]);
  EXPECT_EQ(ga["gameSeconds"], 121);

  a.playAndQuit(false);
  EXPECT_TRUE(a.shows("Waiting for an opponent to play"));
  b.playAndQuit(true);
  // Amy quit without playing a word, so her score is 0; the window checked below shows it as 0 +
  // 0.
  int scoreA = 0, scoreB = total(b);
  EXPECT_EQ(b.named("outcome")["text"], outcomeFor(scoreB, scoreA));
  EXPECT_EQ(b.pushPosts().back()["text"], "ben_b accepted Random Challenge ");

  a.cmd("tap Online Menu");
  a.wait(700);
  a.cmd("tap Recent Games");
  a.wait(700);
  a.tapAt(a.buttonStartingWith("ben_b -- RC -- "));
  EXPECT_TRUE(a.shows("TWO Minute Battle Royal"));
  // Ben's word may score nothing, and then 0 against 0 is a tie with no loss to avenge.
  EXPECT_TRUE(a.shows(scoreB > 0 ? "Avenge that Loss" : "Challenge Again"));
  EXPECT_TRUE(a.shows("0 + 0    0"));

  // Both decided players are ranked, once each.
  a.back();  // closes the window
  a.back();  // to the online menu
  ASSERT_EQ(a.scene(), "onlineMenu");
  a.cmd("tap Player Rankings");
  a.wait(600);
  ASSERT_EQ(a.scene(), "rank");
  for (const char* id : {"amy_a", "ben_b"}) {
    int rows = 0;
    // Finding the prefix at position 0 means the text starts with it; the four spaces keep a
    // longer id that begins the same from being counted.
    for (auto& o : a.objects())
      rows += o["kind"] == "text" && o.value("text", "").rfind(std::string(id) + "    ", 0) == 0;
    EXPECT_EQ(rows, 1) << id;
  }
}

TEST_F(Players, TheBackKeyDuringTheCountdownIsDroppedWithIt) {
  Client a("amy_a", server), b("ben_b", server);
  a.signUp();
  b.signUp();
  for (Client* c : {&a, &b}) {
    toOnlineMenu(*c);
    c->cmd("tap Random Challenge");
    c->cmd("alert TWO Minute Game");
    c->wait(600);
  }
  ASSERT_FALSE(b.shows("Cancel"));  // paired: counting down
  b.cmd("back");
  b.wait(1500 + 3300);  // the "Matched with" line, then the countdown
  ASSERT_EQ(b.scene(), "level1");
  // Longer than the 1100 that suffices below for the question to appear, so a leftover key press
  // would have shown itself by now.
  b.wait(1500);
  EXPECT_EQ(b.alertTitle(), "");  // no quit question from the press before the game
  EXPECT_FALSE(b.flags()["executeBackup"].get<bool>());
  // The game goes on, and the back key asks as in any game.
  b.cmd("back");
  b.wait(1100);
  EXPECT_EQ(b.alertTitle(), "Do you really want to quit the game?");
}

TEST_F(Players, BeatingTheChampionNamesTheNewChampionInTheNextOffer) {
  // A pro game as a past daily challenge leaves it, with a low winning score.
  server.sql(
      "INSERT INTO pro_games(day, letters, pro_player, pro_anim, pro_score, champ, champ_anim, "
      "champ_score) VALUES ('2026-01-05', 'RATESLNODIEUMPC', 'carla', '[]', 1, 'carla', '[]', 1)");
  Client a("amy_a", server), b("ben_b", server);
  a.signUp();
  b.signUp();

  toOnlineMenu(a);
  a.cmd("tap Challenge the Pros");
  ASSERT_EQ(a.alertTitle(), "Pro: carla");
  a.cmd("alert Start Game");
  a.wait(600);
  a.playAndQuit(true);
  // The stored champion has 1 point and a tie does not take the title, so the outcome below needs
  // at least 2.
  ASSERT_GT(total(a), 1);
  EXPECT_EQ(a.named("outcome")["text"], "NEW CHAMP!!!");

  toOnlineMenu(b);
  b.cmd("tap Challenge the Pros");
  // Ben's offer comes from the server, so amy's name in it shows that her win was reported and
  // stored; carla stays the pro.
  EXPECT_EQ(b.alertTitle(), "Pro: carla    current: amy_a");
  EXPECT_EQ(b.alert()["message"], " original win on 2026-01-05");
}

}  // namespace
}  // namespace qm::test
