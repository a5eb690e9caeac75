// The daily and custom challenge screens against scripted servers: what
// they send, what they show, and how they take failures and odd replies.
#include <fstream>
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace qm::test {
namespace {

// The tests drive the app with text commands through cmd and read back the objects it draws. A
// scripted reply stays in force until answer or silence replaces it, so a test must change the
// script before the step that sends the next request.
class Daily : public ScreenTest {
 protected:
  // Signed in as anna and entered at the scene with these fields set.
  void enter(const std::string& sceneName, const json& fields = json::object()) {
    // Signing in is skipped once the app has started, so a test can enter several scenes in one
    // session. Fields set by an earlier call stay in force.
    if (!started) signIn();
    for (auto& [k, v] : fields.items()) cmd("set " + k + " " + v.dump());
    cmd("goto " + sceneName);
    cmd("wait 600");
    // A failed ASSERT leaves this helper but not the test that called it, so the lines after enter
    // still run.
    ASSERT_EQ(scene(), sceneName);
  }
  // Visible texts in screen order that start with `start`.
  std::vector<std::string> texts(const std::string& start = "") {
    // Searching backwards from position 0 makes rfind a prefix test; the empty default matches
    // every text.
    std::vector<std::string> out;
    for (auto& o : objects())
      if (o["kind"] == "text" && o["text"].get<std::string>().rfind(start, 0) == 0) out.push_back(o["text"]);
    return out;
  }
  // Null when the scene has no list. Its "rows" then compares unequal to 0, so a missing list
  // cannot pass for an empty one.
  json list() {
    for (auto& o : objects())
      if (o["kind"] == "list") return o;
    return nullptr;
  }
  // Taps the list row holding this text and lets fades run.
  void tapRow(const std::string& text) {
    cmd("tap " + text);
    cmd("wait 600");
  }
  std::string status() {
    json s = named("status");
    return s.is_null() ? "" : s["text"].get<std::string>();
  }
};

// ---------------------------------------------------------------- the menu

TEST_F(Daily, TheListOfEachLength) {
  gameServer.answer("074", "074Y");
  // An entry gives the owner and a played flag. fam stands before club here, and the expected row
  // images keep that order: played daily, unplayed fam, played club.
  gameServer.answer("075", R"(075{"fam":["olga","N"],"club":["anna","Y"]})");
  enter("DailyChallenges", {{"challengeSeconds", 121}});
  EXPECT_TRUE(shows("2 Min Challenges"));
  EXPECT_EQ(gameServer.requests("074"), std::vector<std::string>{"074 anna"});
  EXPECT_EQ(gameServer.requests("075"), std::vector<std::string>{"075 anna test 9 121"});
  std::vector<std::string> rows;
  for (auto& o : objects())
    if (o["kind"] == "image" && o.value("name", "").rfind("row", 0) == 0) rows.push_back(o["file"]);
  EXPECT_EQ(rows,
            (std::vector<std::string>{"stdButtonPlayed2.png", "stdButton.png", "stdButtonPlayed2.png"}));
  EXPECT_EQ(texts("Daily Challenge"), std::vector<std::string>{"Daily Challenge"});

  // The three-minute list has no daily row; an empty reply no row at all.
  gameServer.answer("075", "075{}");
  enter("menu");
  enter("DailyChallenges", {{"challengeSeconds", 181}});
  EXPECT_TRUE(shows("3 Min Challenges"));
  EXPECT_EQ(list()["rows"], 0);
  enter("menu");
  enter("DailyChallenges", {{"challengeSeconds", 121}});
  EXPECT_EQ(list()["rows"], 1);

  // The daily flag fails: drawn as not played.
  gameServer.silence("074");
  enter("menu");
  // No fields are passed, so the 121 set before still applies and the daily row is there to check.
  enter("DailyChallenges");
  EXPECT_EQ(named("row1")["file"], "stdButton.png");
}

TEST_F(Daily, MoreAddsOnlyNewRowsAndAFailureKeepsTheRows) {
  gameServer.answer("074", "074N");
  gameServer.answer("075", R"(075{"fam":["olga","N"]})");
  enter("DailyChallenges", {{"challengeSeconds", 121}});
  EXPECT_EQ(list()["rows"], 2);
  tapNamed("more");
  EXPECT_EQ(list()["rows"], 2);
  // fam changes to played here, but club is the one new name: the count goes from 2 to 3 and row2
  // keeps its unplayed image.
  gameServer.answer("075", R"(075{"fam":["olga","Y"],"club":["bob","N"]})");
  tapNamed("more");
  EXPECT_EQ(list()["rows"], 3);
  EXPECT_EQ(named("row2")["file"], "stdButton.png");  // rows shown are not redrawn
  EXPECT_TRUE(shows("club"));
  EXPECT_EQ(status(), "");

  gameServer.silence("075");
  tapNamed("more");
  EXPECT_EQ(status(), "Not Connected to Server");
  EXPECT_EQ(list()["rows"], 3);
  gameServer.answer("046", R"(052{"gameId":"g-7","gameLetters":"ABCDEFGHIJKLMNO"})");
  // The failed fetch left the rows usable: club still starts a game, with the owner bob that came
  // in its 075 entry.
  tapRow("club");
  EXPECT_EQ(scene(), "level1");
  EXPECT_EQ(gameServer.requests("046").back(), "046 club bob anna 121");
}

TEST_F(Daily, StartingAChallenge) {
  gameServer.answer("074", "074N");
  gameServer.answer("075", R"(075{"fam":["olga","N"]})");
  // Letters alone or a 052 object start a game; 053 with an id opens that game's results.
  // gameSeconds 0 marks a case in which no game starts, and its time and letters are then not
  // checked. Plain letters carry no id, so challengeGameId keeps the value set before the tap.
  struct Case {
    const char* row;
    int seconds;
    const char* reply;
    const char* next;
    int gameSeconds;
    const char* gameId;
    const char* letters = "";
  } cases[] = {
      {"Daily Challenge", 121, "ABCDEFGHIJKLMNO", "level1", 121, "before", "ABCDEFGHIJKLMNO"},
      {"Daily Challenge", 121, "053DC2026-12-23", "DCresults", 0, "DC2026-12-23"},
      {"fam", 181, R"(052{"gameId":"g-1","gameLetters":"QWERTYUIOPASDFG"})", "level1", 181, "g-1",
       "QWERTYUIOPASDFG"},
      {"fam", 181, "053g-1", "DCresults", 0, "g-1"},
      {"Daily Challenge", 121, "000", "DailyChallenges", 0, "before"},  // a failure code is no game
      {"fam", 121, "999", "DailyChallenges", 0, "before"},
      {"fam", 121, "052{broken", "DailyChallenges", 0, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.reply);
    gameServer.answer(c.row == std::string("fam") ? "046" : "001", c.reply);
    // With the other request silent, a row that sent the wrong code could not start its game.
    gameServer.silence(c.row == std::string("fam") ? "001" : "046");
    // Known values overwrite what the last case left behind; otherwise an old id or game type
    // could satisfy the checks below.
    enter("menu", {{"gameSeconds", 0},
                   {"challengeGameId", "before"},
                   {"gameType", ""},
                   {"challengeSeconds", c.seconds}});
    enter("DailyChallenges");
    tapRow(c.row);
    EXPECT_EQ(scene(), c.next);
    json g = globalParams();
    bool daily = c.row == std::string("Daily Challenge");
    // These checks run for the failing replies too: the type and name of the tapped row are set
    // even when no game comes of it.
    EXPECT_EQ(g["gameType"], daily ? "DC" : "PDC");
    EXPECT_EQ(g["gameName"], c.row);
    EXPECT_EQ(g["challengeGameId"], c.gameId);
    if (!daily) EXPECT_EQ(g["challengeGameOwner"], "olga");
    if (c.gameSeconds) {
      EXPECT_EQ(g["gameSeconds"], c.gameSeconds);
      EXPECT_EQ(g["theGame"], c.letters);
    }
  }
  EXPECT_EQ(gameServer.requests("001").back(), "001 anna");
  EXPECT_EQ(gameServer.requests("046").back(), "046 fam olga anna 121");
}

TEST_F(Daily, ADragScrollsTheListAndATouchThatStaysStarts) {
  gameServer.answer("074", "074N");
  gameServer.answer("075", "075{}");
  // The failure code keeps the scene in place, so a drag taken for a tap would show up in the
  // request count without leaving the list.
  gameServer.answer("001", "000");
  enter("DailyChallenges", {{"challengeSeconds", 121}});
  json row = named("row1");
  double x = row["x"].get<double>() + 20, y = row["y"].get<double>() + 10;
  auto drag = [&](double dy) {
    cmd("drag " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x) + " " +
        std::to_string(y + dy));
    cmd("wait 100");
  };
  // The limit is 10 units of vertical travel: 11 either way scrolls and sends nothing, while
  // exactly 10 still counts as a tap.
  drag(11);
  drag(-11);
  EXPECT_TRUE(gameServer.requests("001").empty());
  drag(10);
  EXPECT_EQ(gameServer.requests("001").size(), 1u);
}

TEST_F(Daily, MenuButtonsAndBackKey) {
  gameServer.answer("074", "074N");
  gameServer.answer("075", "075{}");
  // A name in this list keeps away the welcome alert that an empty list brings up.
  gameServer.answer("048", "049[\"fam\"]");
  enter("DailyChallenges");
  cmd("tap Create/Edit a Challenge");
  cmd("wait 600");
  EXPECT_EQ(scene(), "PDCcreateChallenge");
  back();
  EXPECT_EQ(scene(), "DailyChallenges");
  back();
  EXPECT_EQ(scene(), "menu");
}

// ---------------------------------------------------------------- results

TEST_F(Daily, DailyResultsPagesRowsAndReplays) {
  json first = json::object();
  for (int i = 0; i < 20; ++i) first["p" + std::to_string(i)] = {300 - i, 300 - i};
  // p18 and p19 drop from 282 and 281 to 249, still below p17's 283, so the top two rows checked
  // further down are unaffected.
  first["p19"] = {249, 212};
  first["p18"] = {249, 230};  // equal totals: the higher word score first
  gameServer.answer("115", "115" + first.dump());
  wordServer.answer("202", "202N");
  enter("DCresults", {{"gameName", "Daily Challenge"}, {"challengeGameId", "DC2026-12-23"}});
  EXPECT_TRUE(shows("Daily Challenge Results"));
  EXPECT_TRUE(shows("Click Game to Animate"));
  EXPECT_TRUE(shows("Challenge Archives"));
  EXPECT_FALSE(shows("Reset"));
  EXPECT_EQ(gameServer.requests("115"), std::vector<std::string>{"115 1 20"});
  // The literal is split because a hex escape takes in all hex digits that follow it: joined, the
  // D and C of the id would be read as part of the separator.
  EXPECT_EQ(wordServer.requests("202"), std::vector<std::string>{"202\x1d"
                                                                 "DC2026-12-23"});
  EXPECT_EQ(labelled("Chat")["file"], "stdButton.png");
  std::vector<std::string> left = texts("  ");
  ASSERT_GE(left.size(), 2u);
  EXPECT_EQ(left[0], "       1    p0");
  EXPECT_EQ(left[1], "       2    p1");

  // The scores of late come as strings and are read as numbers. later ranks 21st with 30 although
  // it stands second in the reply, and late follows as 22nd with 12.
  gameServer.answer("115", R"(115{"late":["12","12"],"later":[30,20]})");
  cmd("tap More");
  EXPECT_EQ(gameServer.requests("115").back(), "115 21 20");
  EXPECT_EQ(list()["rows"], 22);
  // Row 21 and row 22 in their order, the bonus form for the one with a bonus.
  gameServer.answer("030", R"(031{"gameLetters":"ABCDEFGHIJKLMNO","gameAnimation":"[[1]]","gameScore":30})");
  // One blank ends the command word; the other five are the padding of a two-digit rank.
  cmd("tap      21    later");
  EXPECT_TRUE(shows("20 + 10     30"));
  EXPECT_TRUE(shows("     22    late"));
  json clock = cmd("wait 600");
  // The replay request carries the current day, so the expected date is cut from the clock in the
  // reply to wait, whose first ten characters are the date.
  std::string today = clock["clock"].get<std::string>().substr(0, 10);
  EXPECT_EQ(gameServer.requests("030").back(), "030 DC later " + today);
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  EXPECT_EQ(globalParams()["theGame"], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(globalParams()["wordScoreTotal"], 30);
  back();
  EXPECT_EQ(scene(), "DCresults");  // the back key ended the replay only

  gameServer.silence("115");
  cmd("tap More");
  EXPECT_EQ(status(), "Not Connected to Server");
  gameServer.answer("115", "115{}");
  cmd("tap More");
  // The start of a page comes from the rows shown, 20 + 2 = 22, so it is 23 and not 41. A failure
  // must leave that number as it is.
  EXPECT_EQ(gameServer.requests("115").back(), "115 23 20");  // the failed page is asked again
}

TEST_F(Daily, EqualTotalsRankByWordScore) {
  gameServer.answer("115", R"(115{"a":[249,212],"b":[249,230],"c":[300,300]})");
  enter("DCresults", {{"gameName", "Daily Challenge"}, {"challengeGameId", "DC1"}});
  EXPECT_EQ(texts("    "), (std::vector<std::string>{"       1    c", "       2    b", "       3    a"}));
  EXPECT_TRUE(shows("300"));
  EXPECT_TRUE(shows("212 + 37     249"));
}

TEST_F(Daily, CustomResultsPageKeyResetChatAndArchives) {
  gameServer.answer("155", R"(155{"olga":[200,180],"bob":[180,180]})");
  gameServer.answer("056", R"(056{"gameLetters":"QWERTYUIOPASDFG","gameAnimation":"[[2]]","gameScore":180})");
  wordServer.answer("202", "202Y");
  enter("DCresults", {{"gameName", "fam"}, {"challengeGameId", "g-9"}, {"challengeGameOwner", "anna"}});
  EXPECT_TRUE(shows("fam Results"));
  EXPECT_TRUE(shows("fam Archives"));
  EXPECT_EQ(labelled("Chat")["file"], "loserButton2.png");
  // Custom results page by score instead of rank. The first key, 5000, lies above the scores here;
  // the next request carries bob's 180, the lowest total shown.
  EXPECT_EQ(gameServer.requests("155"), std::vector<std::string>{"155 g-9 5000"});
  gameServer.answer("155", "155{}");
  cmd("tap More");
  EXPECT_EQ(gameServer.requests("155").back(), "155 g-9 180");
  tapRow("       2    bob");
  EXPECT_EQ(gameServer.requests("056").back(), "056 bob g-9");
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  back();

  // The owner resets: OK sends "058"; a refusal keeps the screen.
  cmd("tap Reset");
  EXPECT_EQ(alertTitle(), "Reset Custom Challenge");
  cmd("alert Cancel");
  EXPECT_TRUE(gameServer.requests("058").empty());
  // 000 is a refusal, while success is the request's own code sent back, as with 058 below. The
  // success has to come last, because it leaves for the menu.
  gameServer.answer("058", "000");
  cmd("tap Reset");
  cmd("alert OK");
  cmd("wait 600");
  EXPECT_EQ(scene(), "DCresults");
  gameServer.answer("058", "058");
  cmd("tap Reset");
  cmd("alert OK");
  cmd("wait 600");
  EXPECT_EQ(gameServer.requests("058").back(), "058 g-9");
  EXPECT_EQ(scene(), "menu");

  // Not the owner: no Reset.
  enter("DCresults", {{"challengeGameOwner", "olga"}});
  // gameName is still fam from the first entry and the owner is the one field changed, so the
  // button is missing because olga is not the signed-in player.
  EXPECT_FALSE(shows("Reset"));
  cmd("tap fam Archives");
  cmd("wait 600");
  EXPECT_EQ(scene(), "DCAresults");
}

// ---------------------------------------------------------------- archives

TEST_F(Daily, DailyArchivesAndTheAchievement) {
  system = "android";  // the game services are Android's
  // The reply is not in date order, so the order checked below is the screen's own. Two of the
  // three days belong to anna, the signed-in player, which makes two unlock calls.
  gameServer.answer("016",
                    R"(016{"2026-12-20":["anna",210],"2026-12-22":["bob",190],"2026-12-21":["anna",250]})");
  gameServer.answer("030", R"(031{"gameLetters":"ABCDEFGHIJKLMNO","gameAnimation":"[[3]]","gameScore":190})");
  enter("DCAresults", {{"gameName", "Daily Challenge"}});
  EXPECT_TRUE(shows("Daily Challenge Archives"));
  EXPECT_EQ(texts("2026"),
            (std::vector<std::string>{"2026-12-22    bob", "2026-12-21    anna", "2026-12-20    anna"}));
  EXPECT_EQ(gameServer.requests("016"), std::vector<std::string>{"016 1 9"});
  int unlocks = 0;
  json calls = cmd("services")["calls"];
  for (auto& c : calls) unlocks += c["args"].value("call", "") == "unlockAchievement";
  EXPECT_EQ(unlocks, 2);  // one for each row of the player's
  tapRow("2026-12-22    bob");
  EXPECT_EQ(gameServer.requests("030").back(), "030 DCA bob 2026-12-22");
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  back();
  gameServer.silence("016");
  tapNamed("more");
  EXPECT_EQ(status(), "Not Connected to Server");
  gameServer.answer("016", "016{}");
  tapNamed("more");
  // Three rows are shown, so the next page starts at 4; the failure in between did not move it.
  EXPECT_EQ(gameServer.requests("016").back(), "016 4 9");
  cmd("tap Daily Challenge Results");
  cmd("wait 600");
  EXPECT_EQ(scene(), "DCresults");
}

TEST_F(Daily, AnAchievementAlreadyHeldIsNotUnlockedAgain) {
  system = "android";
  // The file has to exist before enter signs in. The temporary stream closes at the end of this
  // statement, so the text is written out by then.
  std::ofstream(docs + "/QPMAccomplishments.txt") << R"({"dailyChallenge":true})";
  gameServer.answer("016", R"(016{"2026-12-20":["anna",210]})");
  enter("DCAresults", {{"gameName", "Daily Challenge"}});
  EXPECT_TRUE(shows("2026-12-20    anna"));
  json calls = cmd("services")["calls"];
  for (auto& c : calls) EXPECT_NE(c["args"].value("call", ""), "unlockAchievement");
}

// Replies that are not what was asked for: each screen shows its failure line
// or nothing, and goes on working.
TEST_F(Daily, MalformedRepliesAreFailures) {
  // The replies break in different ways: cut-off JSON, an array for an object or the reverse, a
  // value of the wrong type, a list that is too short, and a foreign code. The two setup scenes
  // take this as an empty list and show no status text.
  struct Case {
    const char* scene;
    const char* code;
    const char* reply;
    const char* status;  // what the status line then reads
  } cases[] = {
      {"DailyChallenges", "075", "075{broken", "Not Connected to Server"},
      {"DailyChallenges", "075", "075[\"abc\",1]", "Not Connected to Server"},
      {"DCresults", "115", "115[\"a\"]", "Not Connected to Server"},
      {"DCresults", "115", "115{\"a\":\"x\"}", "Not Connected to Server"},
      {"DCAresults", "016", "016{\"2026-12-20\":[1]}", "Not Connected to Server"},
      {"DCAresults", "016", "017{}", "Not Connected to Server"},
      {"PDCcreateChallenge", "048", "049{\"a\":1}", ""},
      {"PDCeditMembers", "051", "051[[\"a\"],[\"b\"]]", ""},
  };
  gameServer.answer("074", "074N");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + c.reply);
    gameServer.answer(c.code, c.reply);
    // gameName must be the daily one, since DCresults then sends 115 and DCAresults 016; for a
    // custom name they send 155 and 057.
    enter("menu", {{"gameName", "Daily Challenge"}, {"challengeSeconds", 121}});
    enter(c.scene);
    // The create scene raises its welcome alert for an empty list. Other scenes may show none, so
    // the tap on OK depends on a title being there.
    if (!alertTitle().empty()) cmd("alert OK");
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(list()["rows"], 0);
  }
  // The chat takes a broken reply as a failed fetch.
  gameServer.answer("115", "115{}");
  // chatData is a number where the lines should be an object. The chat opens with empty text, and
  // the failure appears on the status line of the results screen.
  wordServer.answer("203", "203{\"chatData\":7}");
  enter("DCresults");
  cmd("tap Chat");
  cmd("wait 600");
  EXPECT_EQ(status(), "Not Connected to Server");
  EXPECT_EQ(named("chatText")["text"], "");
  // Replays whose reply is broken show nothing.
  gameServer.answer("115", R"(115{"bob":[10,10]})");
  gameServer.answer("030", "031{\"gameLetters\":");
  enter("menu");
  enter("DCresults");
  tapRow("       1    bob");
  EXPECT_EQ(cmd("scene")["overlay"], "");
}

TEST_F(Daily, CustomArchivesGroupGamesInColoursAcrossPages) {
  // The values are player, score, date and game number. k2 and k3 belong to game 2 of the day, 95
  // before 70; k1 is game 1 of the same day and so comes last, although its 80 beats k3.
  gameServer.answer("057", R"(057{"k1":["bob",80,"2026-12-21",1],"k2":["anna",95,"2026-12-21",2],)"
                           R"("k3":["bob",70,"2026-12-21",2]})");
  gameServer.answer("059", R"(031{"gameLetters":"ABCDEFGHIJKLMNO","gameAnimation":"[[4]]","gameScore":80})");
  enter("DCAresults", {{"gameName", "fam"}, {"challengeGameOwner", "olga"}});
  EXPECT_TRUE(shows("fam Archives"));
  // The page key is date, game number, score. The first one, 2050-01-01 500 1, sorts ahead of the
  // rows here; the next is taken from the last row shown, k1, as 2026-12-21 1 80.
  EXPECT_EQ(gameServer.requests("057"), std::vector<std::string>{"057 fam olga 2050-01-01 500 1"});
  EXPECT_EQ(texts("2026"), (std::vector<std::string>{"2026-12-21 - 2    anna", "2026-12-21 - 2    bob",
                                                     "2026-12-21 - 1    bob"}));
  gameServer.answer("057", R"(057{"k4":["anna",60,"2026-12-21",1],"k5":["bob",50,"2026-12-20",1]})");
  tapNamed("more");
  EXPECT_EQ(gameServer.requests("057").back(), "057 fam olga 2026-12-21 1 80");
  EXPECT_EQ(list()["rows"], 5);
  tapRow("2026-12-21 - 1    bob");
  EXPECT_EQ(gameServer.requests("059").back(), "059 bob k1");
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  back();
  back();
  EXPECT_EQ(scene(), "menu");
}

// ---------------------------------------------------------------- setup

TEST_F(Daily, CreatingAChallenge) {
  ::setenv("TZ", "XST-3", 1);
  ::tzset();
  gameServer.answer("048", "049[]");
  enter("PDCcreateChallenge", {{"challengeSeconds", 181}});
  EXPECT_EQ(alertTitle(), "Welcome to Custom Challenges");
  cmd("alert OK");
  EXPECT_TRUE(shows("Custom Challenges"));
  for (const char* bad : {"ABCDEFGHIJ0123456789x", "two words", "hey!"}) {
    cmd(std::string("type Custom Name ") + bad);
    cmd("tap Challenge Name");
    EXPECT_EQ(alertTitle(), "Invalid Challenge Name") << bad;
    EXPECT_EQ(alert()["message"], "Numbers or letters only. Use 20 characters or less");
    cmd("alert OK");
  }
  cmd("tap Challenge Name");  // empty
  EXPECT_EQ(alertTitle(), "Invalid Challenge Name");
  cmd("alert OK");
  // The three names in the loop and the empty one were refused on the screen itself, before a
  // request went out.
  EXPECT_TRUE(gameServer.requests("041").empty());

  gameServer.silence("041");
  cmd("type Custom Name abc_1.x-y");
  cmd("tap Challenge Name");
  EXPECT_EQ(alertTitle(), "Error:");
  EXPECT_EQ(alert()["message"], " Server Not Available");
  cmd("alert OK");
  // No reply at all brings an alert; a refusal such as 000 brings none and just keeps the scene.
  gameServer.answer("041", "000");
  cmd("tap Challenge Name");
  EXPECT_EQ(alertTitle(), "");
  EXPECT_EQ(scene(), "PDCcreateChallenge");
  gameServer.answer("041", "041");
  gameServer.answer("051", R"(051["anna"])");
  cmd("type Custom Name ABCDEFGHIJ0123456789");
  cmd("tap Challenge Name");
  cmd("wait 600");
  // 27 comes from the zone set at the start of the test: XST-3 is three hours ahead of UTC, and 24
  // + 3 = 27. The last field is the chosen length in seconds.
  EXPECT_EQ(gameServer.requests("041").back(), "041 anna ABCDEFGHIJ0123456789 27 181");
  EXPECT_EQ(scene(), "PDCeditMembers");
  EXPECT_EQ(globalParams()["gameName"], "ABCDEFGHIJ0123456789");
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(Daily, DeletingOrEditingAChallenge) {
  gameServer.answer("048", R"(049["one","two","three"])");
  enter("PDCcreateChallenge", {{"challengeSeconds", 121}});
  EXPECT_EQ(alertTitle(), "");
  cmd("type Custom Name two");
  cmd("tap Challenge Name");
  EXPECT_EQ(alertTitle(), "two");
  EXPECT_EQ(alert()["message"], " This Name already exists");
  cmd("alert OK");
  tapRow("two");
  EXPECT_EQ(alertTitle(), "Challenge  two");
  EXPECT_EQ(alert()["buttons"], (std::vector<std::string>{"Delete", "Edit", "Cancel"}));
  cmd("alert Cancel");
  gameServer.answer("044", "000");
  tapRow("two");
  cmd("alert Delete");
  cmd("wait 600");
  EXPECT_EQ(scene(), "PDCcreateChallenge");
  gameServer.answer("044", "044");
  // Scripted before the delete, so that a fetch following the success finds the list without two.
  gameServer.answer("048", R"(049["one","three"])");
  tapRow("two");
  cmd("alert Delete");
  cmd("wait 600");
  EXPECT_EQ(gameServer.requests("044").back(), "044 anna two 121");
  EXPECT_FALSE(shows("two"));
  EXPECT_EQ(list()["rows"], 2);
  gameServer.answer("051", "051[]");
  tapRow("three");
  cmd("alert Edit");
  cmd("wait 600");
  EXPECT_EQ(scene(), "PDCeditMembers");
  EXPECT_TRUE(shows("three Members"));
  EXPECT_EQ(alertTitle(), "");  // no members: no hint
  back();
  EXPECT_EQ(scene(), "PDCcreateChallenge");
}

TEST_F(Daily, EditingMembers) {
  gameServer.answer("051", R"(051["anna"])");
  enter("PDCeditMembers", {{"gameName", "fam"}, {"challengeSeconds", 121}});
  EXPECT_EQ(gameServer.requests("051").back(), "051 anna fam 121");
  // This hint belongs to a list of exactly one member: the empty list in the test before and the
  // two members further down bring none.
  EXPECT_EQ(alertTitle(), "Custom Daily Challenges");
  cmd("alert OK");
  cmd("type Member Name anna");
  cmd("tap Enter Member");
  EXPECT_EQ(alertTitle(), "anna");
  EXPECT_EQ(alert()["message"], " This Member already exists");
  cmd("alert OK");
  // These names get the same message as the server's 003, but without a request.
  for (const char* bad : {"two words", "ABCDEFGHIJ0123456789x"}) {
    cmd(std::string("type Member Name ") + bad);
    cmd("tap Enter Member");
    EXPECT_EQ(alertTitle(), "Error:");
    EXPECT_EQ(alert()["message"], " Player not found");
    cmd("alert OK");
  }
  EXPECT_TRUE(gameServer.requests("042").empty());
  struct Case {
    const char* reply;
    const char* message;
  } cases[] = {{"003", " Player not found"}, {"999", " Server Not Available"}};
  cmd("type Member Name bob");
  for (const Case& c : cases) {
    gameServer.answer("042", c.reply);
    cmd("tap Enter Member");
    EXPECT_EQ(alertTitle(), "Error:");
    EXPECT_EQ(alert()["message"], c.message);
    cmd("alert OK");
  }
  gameServer.answer("042", "042");
  gameServer.answer("051", R"(051["anna","bob"])");
  cmd("tap Enter Member");
  cmd("wait 600");
  EXPECT_EQ(gameServer.requests("042").back(), "042 anna fam bob 121");
  EXPECT_TRUE(shows("bob"));
  EXPECT_EQ(alertTitle(), "");  // two members: no hint

  tapRow("bob");
  EXPECT_EQ(alertTitle(), "Edit Challenge Members  fam");
  EXPECT_EQ(alert()["message"], " Cancel, or Delete Member");
  gameServer.answer("043", "000");
  cmd("alert Delete Member");
  cmd("wait 600");
  EXPECT_TRUE(shows("bob"));
  gameServer.answer("043", "043");
  gameServer.answer("051", R"(051["anna"])");
  tapRow("bob");
  cmd("alert Delete Member");
  cmd("wait 600");
  // Unlike the 042 that added bob, the delete request carries no length.
  EXPECT_EQ(gameServer.requests("043").back(), "043 anna fam bob");
  EXPECT_FALSE(shows("bob"));
  EXPECT_EQ(alertTitle(), "Custom Daily Challenges");
}

// ---------------------------------------------------------------- chat

std::string chatReply(const std::string& code, const std::string& next, const json& lines) {
  // The keys of lines are ages in seconds, the values player and text. leadScore is a number here
  // and a string in a reply written out below; the heading shows both alike.
  return code + json{{"nextDate", next},   {"currentLeader", "olga"}, {"leadScore", 210},
                     {"bestWord", "QUIZ"}, {"bestWordPlayer", "bob"}, {"chatData", lines}}
                    .dump();
}

TEST_F(Daily, ChatFetchesPostsAndCloses) {
  gameServer.answer("155", "155{}");
  wordServer.answer("202", "202Y");
  wordServer.answer("203", chatReply("203", "4", {{"65", {"bob", "hello"}}, {"3", {"a", "hi"}}}));
  enter("DCresults", {{"gameName", "fam"}, {"challengeGameId", "g-9"}, {"gameType", "PDC"}});
  cmd("tap Chat");
  cmd("wait 600");
  EXPECT_EQ(cmd("scene")["overlay"], "chatOverlay");
  EXPECT_EQ(flags()["inChatOverlay"], true);
  EXPECT_EQ(wordServer.requests("203"), std::vector<std::string>{"203\x1dg-9\x1dtop\x1dPDC"});
  EXPECT_EQ(named("chatHeading")["text"], "Leader olga : 210\r\nBest Word: QUIZ - bob");
  // The gap depends on the length of the name: bob gives 30 - 4.5 = 25.5, rounded up to 26, and a
  // gives 28.5, so 29. The older line, 65 seconds, comes first.
  std::string first = "\r\nbob:" + std::string(26, ' ') +
                      "1m 5s ago\r\nhello\r\n\r\na:" + std::string(29, ' ') + "0m 3s ago\r\nhi\r\n";
  EXPECT_EQ(named("chatText")["text"], first);

  // Every 10 seconds, from the last cursor; a reply without lines still rewrites the heading.
  wordServer.answer("203", R"(203{"nextDate":"4","currentLeader":"bob","leadScore":"220","bestWord":"QUIZ",)"
                           R"("bestWordPlayer":"bob","chatData":{}})");
  cmd("wait 10000");
  // The cursor 4 is the nextDate of the first reply. It stands in a literal of its own because 4
  // is a hex digit and would join the escape before it.
  EXPECT_EQ(wordServer.requests("203").back(),
            "203\x1dg-9\x1d"
            "4\x1dPDC");
  EXPECT_EQ(named("chatHeading")["text"], "Leader bob : 220\r\nBest Word: QUIZ - bob");
  EXPECT_EQ(named("chatText")["text"], first);

  // A failed post keeps the text; a good one appends the player's line and empties the field.
  cmd("type chat good \x1dgame");
  // The typed text holds the character that separates the fields of a request. It is left out of
  // what is sent, as it would otherwise split the message in two; the field on screen keeps it.
  cmd("submit");
  EXPECT_EQ(wordServer.requests("201").back(),
            "201\x1dg-9\x1d"
            "anna\x1dgood game\x1d"
            "4\x1dPDC");
  bool kept = false;
  for (auto& o : objects()) kept = kept || (o["kind"] == "field" && o["text"] == "good \x1dgame");
  EXPECT_TRUE(kept);
  // The reply to a post has the form of a fetch and brings the new line with it, so the text grows
  // without waiting for the next refresh.
  wordServer.answer("201", chatReply("201", "5", {{"0", {"anna", "good game"}}}));
  cmd("submit");
  EXPECT_EQ(named("chatText")["text"],
            first + "\r\nanna:" + std::string(24, ' ') + "0m 0s ago\r\ngood game\r\n");
  for (auto& o : objects())
    if (o["kind"] == "field") EXPECT_EQ(o["text"], "");

  // A failed refresh: the status line of the screen below.
  wordServer.silence("203");
  cmd("wait 10000");
  EXPECT_EQ(status(), "Not Connected to Server");

  // The back key closes the chat, not the results below; reopening starts from the top.
  back();
  EXPECT_EQ(cmd("scene")["overlay"], "");
  EXPECT_EQ(scene(), "DCresults");
  EXPECT_EQ(flags()["inChatOverlay"], false);
  wordServer.answer("203", chatReply("203", "5", json::object()));
  cmd("tap Chat");
  cmd("wait 600");
  // The post had moved the cursor to 5, yet the reopened chat asks from top again and starts with
  // empty text.
  EXPECT_EQ(wordServer.requests("203").back(), "203\x1dg-9\x1dtop\x1dPDC");
  EXPECT_EQ(named("chatText")["text"], "");
  // A touch outside the chat area closes it from touch-down.
  cmd("tap 700 1200");
  cmd("wait 600");
  EXPECT_EQ(cmd("scene")["overlay"], "");
  // Counted after the chat has closed; the wait then spans two refresh periods of 10 seconds, so a
  // timer still running would raise the number.
  size_t polls = wordServer.requests("203").size();
  cmd("wait 20000");
  EXPECT_EQ(wordServer.requests("203").size(), polls);  // the refresh stopped
}

TEST_F(Daily, ChatFollowsTheBottomOnlyWhenScrolledToTheEnd) {
  gameServer.answer("155", "155{}");
  json many = json::object();
  for (int i = 0; i < 40; ++i) many[std::to_string(100 + i)] = {"bob", "line " + std::to_string(i)};
  wordServer.answer("203", chatReply("203", "40", many));
  enter("DCresults", {{"gameName", "fam"}, {"challengeGameId", "g-9"}, {"gameType", "PDC"}});
  cmd("tap Chat");
  cmd("wait 600");
  json area = named("chatArea"), text = named("chatText");
  double bottom = area["y"].get<double>() + area["height"].get<double>();
  double end = text["y"].get<double>() + text["height"].get<double>();
  EXPECT_NEAR(end, bottom, 12);  // the end of the text at the bottom edge
  // Scrolled up: a refresh appends without moving the view.
  double x = area["x"].get<double>() + 50, y = area["y"].get<double>() + 100;
  // Pulling the text down by 300 brings back earlier lines, so the view is no longer at its end.
  cmd("drag " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x) + " " +
      std::to_string(y + 300));
  double top = named("chatText")["y"];
  wordServer.answer("203", chatReply("203", "41", {{"1", {"bob", "newest"}}}));
  cmd("wait 10000");
  // New lines go in below, so the top edge stays exactly where it was; following the bottom would
  // have moved it up.
  EXPECT_EQ(named("chatText")["y"], top);
  // Back at the end: the next refresh follows the bottom.
  cmd("drag " + std::to_string(x) + " " + std::to_string(y + 300) + " " + std::to_string(x) + " " +
      std::to_string(y - 5000));
  // The drag before this pulls far beyond the end of the text, so the view rests at the bottom
  // when the refresh comes.
  wordServer.answer("203", chatReply("203", "42", {{"0", {"bob", "after"}}}));
  cmd("wait 10000");
  cmd("wait 500");  // the scroll to the end
  text = named("chatText");
  EXPECT_NEAR(text["y"].get<double>() + text["height"].get<double>(), bottom, 12);
}

}  // namespace
}  // namespace qm::test
