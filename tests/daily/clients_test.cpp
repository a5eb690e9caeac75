// Several players, each on a device of their own, against the real server:
// custom challenges from creation to the archives, the roll-over of their
// games at the owner's midnight, the daily challenge from play to archive,
// and a daily game cut short by the program's closing.
#include "clients.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/clock.h"

namespace qm::test {
namespace {

// Moves the player from the menu into the challenge list of that length.
void openChallenges(Client& c, int seconds = 121) {
  ASSERT_EQ(c.scene(), "menu") << c.uid;
  c.tap(seconds == 121 ? "2 Min Challenges" : "3 Min Challenges");
  ASSERT_EQ(c.scene(), "DailyChallenges") << c.uid;
}

// Plays the tapped challenge's game to its end and opens its scores.
std::string playToScores(Client& c, TestServer& s, const std::string& row, bool longest) {
  c.tap(row);
  EXPECT_EQ(c.scene(), "level1") << c.uid;
  std::string word = c.layWord(s, longest);
  EXPECT_FALSE(word.empty()) << c.uid;
  c.playOut(c.params()["gameSeconds"]);
  EXPECT_EQ(c.scene(), "scene6") << c.uid;
  c.tap("Daily Scores");
  EXPECT_EQ(c.scene(), "DCresults") << c.uid;
  return word;
}

// The ranked rows shown: running number and user id, each with its right text.
std::vector<std::string> rankedRows(Client& c) { return c.textsStarting("       "); }

// Creates a custom challenge of two minutes on the owner's device and adds members.
void createChallenge(Client& owner, const std::string& name, const std::vector<std::string>& members) {
  openChallenges(owner);
  owner.tap("Create/Edit a Challenge");
  ASSERT_EQ(owner.scene(), "PDCcreateChallenge");
  EXPECT_EQ(owner.alertTitle(), "Welcome to Custom Challenges");
  owner.cmd("alert OK");
  owner.cmd("type Custom Name " + name);
  owner.tap("Challenge Name");
  ASSERT_EQ(owner.scene(), "PDCeditMembers");
  EXPECT_TRUE(owner.shows(name + " Members"));
  if (owner.alertTitle() == "Custom Daily Challenges") owner.cmd("alert OK");
  for (const std::string& m : members) {
    owner.cmd("type Member Name " + m);
    owner.tap("Enter Member");
    EXPECT_TRUE(owner.shows(m)) << m;
    if (owner.alertTitle() == "Custom Daily Challenges") owner.cmd("alert OK");
  }
  owner.tap("Main Menu");
}

TEST(Players, ACustomChallengeFromCreationToTheArchives) {
  TestServer s;
  Client o("owner", s), m("mia", s), n("ned", s);
  o.signUp();
  m.signUp();
  n.signUp();
  createChallenge(o, "fam", {"mia", "ned"});

  // Both members find it in their two-minute list, and play it.
  openChallenges(m);
  ASSERT_TRUE(m.shows("fam"));
  openChallenges(n);
  ASSERT_TRUE(n.shows("fam"));
  playToScores(m, s, "fam", true);
  playToScores(n, s, "fam", false);
  std::string gameId = n.params()["challengeGameId"];
  EXPECT_EQ(m.params()["challengeGameId"], gameId);

  // The ranking: the higher score first, numbered; the same on both devices.
  auto scoreOf = [&](const std::string& uid) {
    json page = s.json(s.game("155 " + gameId + " 5000"), "155");
    return page[uid][0].get<int>();
  };
  int mia = scoreOf("mia"), ned = scoreOf("ned");
  ASSERT_NE(mia, ned) << "the two words scored alike";
  std::vector<std::string> first = {"       1    " + std::string(mia > ned ? "mia" : "ned"),
                                    "       2    " + std::string(mia > ned ? "ned" : "mia")};
  m.tap("More");  // nothing below the last score
  EXPECT_EQ(rankedRows(m), first);
  EXPECT_EQ(rankedRows(n), first);
  EXPECT_TRUE(m.shows(std::to_string(std::max(mia, ned))));

  // Each replays the other's game.
  json mGame = m.params(), nGame = n.params();
  m.tap(first[0].find("ned") != std::string::npos ? first[0] : first[1]);
  EXPECT_EQ(m.overlay(), "animate");
  EXPECT_EQ(m.params()["wordScoreTotal"], ned);
  n.tap(first[0].find("mia") != std::string::npos ? first[0] : first[1]);
  EXPECT_EQ(n.overlay(), "animate");
  EXPECT_EQ(n.params()["wordScoreTotal"], mia);
  EXPECT_EQ(n.params()["theGame"], mGame["theGame"]);
  m.cmd("back");
  m.cmd("wait 1000");
  n.cmd("back");
  n.cmd("wait 1000");

  // The owner plays too and reaches the same scores; mia and the owner chat.
  openChallenges(o);
  playToScores(o, s, "fam", false);
  m.tap("Chat");
  ASSERT_EQ(m.overlay(), "chatOverlay");
  m.cmd("type chat well played all");
  m.cmd("submit");
  o.tap("Chat");
  ASSERT_EQ(o.overlay(), "chatOverlay");
  // One word each: the leader's word is the best word.
  bool miaLeads = mia > ned;
  std::string leader = miaLeads ? "mia" : "ned";
  std::string bestWord = (miaLeads ? mGame : nGame)["bestWord"];
  std::string heading = "Leader " + leader + " : " + std::to_string(std::max(mia, ned)) +
                        "\r\nBest Word: " + bestWord + " - " + leader;
  for (Client* c : {&m, &o})
    EXPECT_EQ(c->textsStarting("Leader "), std::vector<std::string>{heading}) << c->uid;
  auto chatText = [](Client& c) {
    std::vector<std::string> t = c.textsStarting("\r\n");
    return t.empty() ? std::string() : t.back();
  };
  EXPECT_NE(chatText(o).find("mia:"), std::string::npos);
  EXPECT_NE(chatText(o).find("\r\nwell played all\r\n"), std::string::npos);
  o.cmd("type chat thanks mia");
  o.cmd("submit");
  m.cmd("wait 10000");  // the refresh
  EXPECT_NE(chatText(m).find("owner:"), std::string::npos);
  EXPECT_NE(chatText(m).find("\r\nthanks mia\r\n"), std::string::npos);
  m.cmd("back");
  m.cmd("wait 1000");
  o.cmd("back");
  o.cmd("wait 1000");
  EXPECT_EQ(o.overlay(), "");

  // The owner resets; the old game shows in the archives with its members' scores.
  ASSERT_TRUE(o.shows("Reset"));
  EXPECT_FALSE(m.shows("Reset"));
  o.tap("Reset");
  EXPECT_EQ(o.alertTitle(), "Reset Custom Challenge");
  o.cmd("alert OK");
  o.cmd("wait 600");
  EXPECT_EQ(o.scene(), "menu");
  m.tap("fam Archives");
  ASSERT_EQ(m.scene(), "DCAresults");
  std::vector<std::string> archived = m.textsStarting(dateText(wallClockSeconds()) + " - 1    ");
  EXPECT_EQ(archived.size(), 3u);
  EXPECT_TRUE(m.shows(std::to_string(mia)));
  EXPECT_TRUE(m.shows(std::to_string(ned)));
  // And the members play the new game.
  m.tap("Select Game");
  openChallenges(m);
  m.tap("fam");
  EXPECT_EQ(m.scene(), "level1");
  EXPECT_NE(m.params()["challengeGameId"], gameId);
}

// The test's own zone, UTC, for the server; a client started while another
// zone is set keeps that one.
class Zone {
 public:
  explicit Zone(const char* tz) { set(tz); }
  ~Zone() { set("UTC0"); }
  static void set(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
};

int64_t at(const std::string& dateTime) {
  int64_t t = 0;
  EXPECT_TRUE(parseDateTime(dateTime, t)) << dateTime;
  return t;
}

// The archive rows' "date - game number" in the order shown, one per game.
std::vector<std::string> archivedGames(Client& c) {
  std::vector<std::string> games;
  for (const std::string& text : c.textsStarting("20")) {
    std::string game = text.substr(0, text.find("    "));
    if (games.empty() || games.back() != game) games.push_back(game);
  }
  return games;
}

TEST(Players, ACustomChallengeRollsOverAtTheOwnersMidnight) {
  Zone utc("UTC0");
  HeldClock clock(at("2026-12-23 20:40:00"));
  TestServer s;
  Zone::set("XST-3");  // the owner lives three hours ahead: 23:40 there
  Client o("owner", s, "2026-12-23 23:40:00");
  Zone::set("UTC0");
  Client m("mia", s, "2026-12-23 20:40:00");
  o.signUp();
  m.signUp();
  createChallenge(o, "club", {"mia"});

  openChallenges(m);
  playToScores(m, s, "club", true);  // game 1 of the 23rd, the owner's date
  std::string first = m.params()["challengeGameId"];

  clock.hold(at("2026-12-23 21:10:00"));  // 00:10 on the 24th for the owner
  m.cmd("back");
  m.cmd("wait 1000");
  ASSERT_EQ(m.scene(), "DailyChallenges");
  playToScores(m, s, "club", true);  // game 1 of the 24th
  EXPECT_NE(m.params()["challengeGameId"], first);

  // The owner resets on the same date: game 2 of the 24th.
  openChallenges(o);
  playToScores(o, s, "club", false);
  o.tap("Reset");
  o.cmd("alert OK");
  o.cmd("wait 600");
  m.cmd("back");
  m.cmd("wait 1000");
  playToScores(m, s, "club", false);

  clock.hold(at("2026-12-24 21:10:00"));  // the 25th for the owner
  m.cmd("back");
  m.cmd("wait 1000");
  playToScores(m, s, "club", true);
  m.tap("club Archives");
  ASSERT_EQ(m.scene(), "DCAresults");
  EXPECT_EQ(archivedGames(m),
            (std::vector<std::string>{"2026-12-24 - 2", "2026-12-24 - 1", "2026-12-23 - 1"}));
  EXPECT_TRUE(m.shows("2026-12-24 - 1    owner"));
}

TEST(Players, TheDailyChallengeFromPlayToArchive) {
  Zone utc("UTC0");
  HeldClock clock(at("2026-12-23 12:00:00"));
  TestServer s;
  Client a("ana", s, "2026-12-23 12:00:00"), b("ben", s, "2026-12-23 12:00:00");
  a.signUp();
  b.signUp();
  openChallenges(a);
  playToScores(a, s, "Daily Challenge", true);
  openChallenges(b);
  playToScores(b, s, "Daily Challenge", false);
  json winner = a.params();
  EXPECT_EQ(rankedRows(b).front(), "       1    ana");
  EXPECT_EQ(rankedRows(b).size(), 2u);

  // A second start of the day's challenge opens its results.
  b.cmd("back");
  b.cmd("wait 1000");
  ASSERT_EQ(b.scene(), "DailyChallenges");
  json row = nullptr;
  for (auto& obj : b.objects())
    if (obj.value("name", "") == "row1") row = obj;
  EXPECT_EQ(row["file"], "stdButtonPlayed2.png");
  b.tap("Daily Challenge");
  EXPECT_EQ(b.scene(), "DCresults");
  EXPECT_EQ(b.params()["challengeGameId"], winner["challengeGameId"]);

  // The next day the archive names the winner and replays the winning game.
  clock.hold(at("2026-12-24 12:00:00"));
  b.tap("Challenge Archives");
  ASSERT_EQ(b.scene(), "DCAresults");
  ASSERT_TRUE(b.shows("2026-12-23    ana"));
  b.tap("2026-12-23    ana");
  EXPECT_EQ(b.overlay(), "animate");
  json replayed = b.params();
  EXPECT_EQ(replayed["theGame"], winner["theGame"]);
  EXPECT_EQ(replayed["gameAnimate"], winner["gameAnimate"]);
  // The winner, on her device, earns the achievement.
  a.tap("Challenge Archives");
  int unlocks = 0;
  json calls = a.cmd("services")["calls"];
  for (auto& c : calls) unlocks += c["args"].value("call", "") == "unlockAchievement";
  EXPECT_EQ(unlocks, 1);
}

TEST(Players, AChallengeDeletedWhileAMemberTapsItStartsNothing) {
  TestServer s;
  Client o("owner", s), m("mia", s);
  o.signUp();
  m.signUp();
  createChallenge(o, "gone", {"mia"});
  openChallenges(m);
  ASSERT_TRUE(m.shows("gone"));
  openChallenges(o);
  o.tap("Create/Edit a Challenge");
  o.tap("gone");
  EXPECT_EQ(o.alertTitle(), "Challenge  gone");
  o.cmd("alert Delete");
  o.cmd("wait 600");
  ASSERT_EQ(o.scene(), "PDCcreateChallenge");
  EXPECT_FALSE(o.shows("gone"));
  EXPECT_EQ(o.alertTitle(), "Welcome to Custom Challenges");

  m.tap("gone");
  EXPECT_EQ(m.scene(), "DailyChallenges");
  EXPECT_EQ(m.alertTitle(), "");
  m.tap("Daily Challenge");  // the screen goes on working
  EXPECT_EQ(m.scene(), "level1");
}

TEST(Players, ClosingTheProgramDuringADailyGameCountsItAsPlayed) {
  Zone utc("UTC0");
  TestServer s;
  {
    Client c("cara", s);
    c.signUp();
    openChallenges(c);
    c.tap("Daily Challenge");
    ASSERT_EQ(c.scene(), "level1");
    c.keepDocs();
    c.closeProgram();
  }
  json page = s.json(s.game("115 1 20"), "115");
  EXPECT_EQ(page["cara"], json::array({0, 0}));
  Client again("cara", s);
  openChallenges(again);
  json row = nullptr;
  for (auto& obj : again.objects())
    if (obj.value("name", "") == "row1") row = obj;
  EXPECT_EQ(row["file"], "stdButtonPlayed2.png");
}

}  // namespace
}  // namespace qm::test
