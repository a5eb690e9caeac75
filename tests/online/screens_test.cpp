// The online screens against scripted servers: what each sends, and what it
// shows for each kind of answer, failures included.
#include <cmath>
#include <string>

#include "platform/platform.h"
#include "records/fileio.h"
#include "screen_fixture.h"
#include "shell/globals.h"

namespace qm::test {
namespace {

// Drives the online screens inside the test process while gameServer plays the server: a test
// scripts a reply, or silence, for a request code, acts on the screen, then checks the request
// sent, the texts and alerts, and the global state. A scripted reply stays in force until the test
// replaces it. Some tests write shared globals such as pendingScores directly, and these must be
// set before the screen that reads them is entered. Recorded requests and push posts pile up
// within a test, so checks take the last one or compare with an earlier count.
class Online : public ScreenTest {
 protected:
  // Signs in before the scene change because a screen may send its first request, with the user's
  // id, as it opens. A failed ASSERT here leaves only this helper, not the test.
  void enter(const std::string& sceneName) {
    signIn();
    cmd("goto " + sceneName);
    cmd("wait 600");
    ASSERT_EQ(scene(), sceneName);
  }
  // dump() writes the value as JSON, so a string reaches the command in quotes and a number
  // without them.
  void set(const std::string& field, const json& value) { cmd("set " + field + " " + value.dump()); }
  std::string text(const std::string& name) {
    json o = named(name);
    return o.is_null() ? "<none>" : o.value("text", "");
  }
  // Picks the posts out of the calls made to platform services, oldest first, and returns an empty
  // array when there are none.
  json pushPosts() {
    json posts = json::array(), calls = cmd("services")["calls"];
    for (auto& c : calls)
      if (c["service"] == "push" && c["args"]["call"] == "post") posts.push_back(c["args"]);
    return posts;
  }
  // Plays a game of given letters to its end by quitting it.
  void quitGame() {
    ASSERT_EQ(scene(), "level1");
    tapNamed("button3");
    cmd("alert Yes");
    cmd("wait 800");
  }
};

TEST_F(Online, MenuMarksWhatWaitsAndAsksOnlyWhileSomethingMayBeNew) {
  // The first letter after the code speaks for pending challenges and the second for recent games,
  // so YN highlights only the first button.
  gameServer.answer("027", "027YN{}");
  enter("onlineMenu");
  EXPECT_EQ(labelled("Pending Challenges")["file"], "loserButton2.png");
  EXPECT_EQ(labelled("Recent Games")["file"], "stdButton.png");
  EXPECT_EQ(flags()["currentMenu"], "onlineMenu");

  // With both marks already set the server has nothing to add, so entering the menu again must not
  // send another 027.
  pendingChallenges = pendingScores = "Y";
  size_t asked = gameServer.requests("027").size();
  // Passing through the empty scene makes the menu start afresh, as it reads the marks on entry.
  cmd("goto testHome");
  cmd("wait 300");
  cmd("goto onlineMenu");
  cmd("wait 600");
  EXPECT_EQ(gameServer.requests("027").size(), asked);
  EXPECT_EQ(labelled("Recent Games")["file"], "loserButton2.png");

  tapNamed("twoLetter");
  EXPECT_EQ(named("webLayer")["alpha"], 0.5);
  back();  // closes the page first
  EXPECT_TRUE(named("webLayer").is_null());
  EXPECT_EQ(scene(), "onlineMenu");
  back();
  EXPECT_EQ(scene(), "menu");
}

TEST_F(Online, RandomChallengeTestsTheSignInThenAsksTheLength) {
  signIn("anna", "");  // signed out
  cmd("goto onlineMenu");
  cmd("wait 600");
  // The sign-in is tested before the length is asked, so silence must end in the message with no
  // alert open.
  gameServer.silence("002");
  cmd("tap Random Challenge");
  EXPECT_TRUE(shows("Server is not responding..."));
  EXPECT_EQ(alertTitle(), "");

  gameServer.answer("002", "002");
  gameServer.answer("006", "006RQ1");
  cmd("tap Random Challenge");
  EXPECT_EQ(alertTitle(), "RANDOM CHALLENGE");
  EXPECT_EQ(alert()["buttons"], json({"Cancel", "THREE Minute Game", "TWO Minute Game"}));
  cmd("alert THREE Minute Game");
  cmd("wait 600");
  EXPECT_EQ(scene(), "Scene5");
  EXPECT_EQ(globalParams()["gameType"], "RC");
  // The three minutes chosen in the alert go out as 181 seconds.
  EXPECT_EQ(gameServer.requests("006").back(), "006 anna 181");

  cmd("goto onlineMenu");
  cmd("wait 600");
  // Marks the user as signed out again so that the sign-in is tested anew; this time the server
  // refuses it and the first screen opens.
  cmd("set loggedIn false");
  gameServer.answer("002", "003");
  cmd("tap Random Challenge");
  cmd("wait 400");
  EXPECT_EQ(scene(), "first");
}

TEST_F(Online, ProOfferNamesTheChampionAndStartsATwoMinuteGame) {
  struct Case {
    int proScore, ncScore;
    // The title names a current champion only when the champion's score is above the pro's: 90
    // against 90 shows carla alone, 120 against 90 adds dora.
    const char* title;
  } cases[] = {{90, 90, "Pro: carla"}, {90, 120, "Pro: carla    current: dora"}};
  enter("onlineMenu");
  // Without an offer from the server there is nothing to accept, so no alert may open.
  gameServer.silence("077");
  cmd("tap Challenge the Pros");
  EXPECT_EQ(alertTitle(), "");
  for (const Case& c : cases) {
    json offer = {{"proDate", "2026-12-01"}, {"proGame", "ABCDEFGHIJKLMNO"}, {"proPlayer", "carla"},
                  {"proAnimation", "[]"},    {"proScore", c.proScore},      {"newChamp", "dora"},
                  {"ncAnimation", "[]"},     {"ncScore", c.ncScore},        {"proChallengeId", "PC1"}};
    gameServer.answer("077", "077" + offer.dump());
    set("gameSeconds", 181);
    cmd("tap Challenge the Pros");
    EXPECT_EQ(alertTitle(), c.title);
    EXPECT_EQ(alert()["message"], " original win on 2026-12-01");
    cmd("alert Cancel");
  }
  // Uses the last offer scripted in the loop, hence the champion's score of 120 below.
  cmd("tap Challenge the Pros");
  cmd("alert Start Game");
  cmd("wait 400");
  EXPECT_EQ(scene(), "level1");
  json g = globalParams();
  EXPECT_EQ(g["gameType"], "PC");
  // The loop left gameSeconds at 181, so 121 proves that starting a pro game sets its own length.
  EXPECT_EQ(g["gameSeconds"], 121);
  EXPECT_EQ(g["theGame"], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(g["ncScore"], 120);
}

TEST_F(Online, FriendsAreAddedByTheServersIdAndRefusedIdsAreExplained) {
  enter("challengeFriend");
  struct Case {
    const char* typed;
    const char* reply;  // nullptr: not sent
    const char* title;
    const char* message;
  } refusals[] = {{"bad id!", nullptr, "Invalid UserId", "Numbers or letters only. Use 20 characters or less"},
                  {"anna", nullptr, "Error", "You cannot challenge yourself"},
                  {"nobody", "003", "Error", "nobody  not found"}};
  for (const Case& c : refusals) {
    // The reply is scripted only where a request is expected; the two other cases must be turned
    // away on the device.
    if (c.reply) gameServer.answer("013", c.reply);
    cmd(std::string("type Friend User Id ") + c.typed);
    cmd("tap Add New Friend");
    EXPECT_EQ(alertTitle(), c.title) << c.typed;
    EXPECT_EQ(alert()["message"], c.message) << c.typed;
    cmd("alert OK");
  }
  // Three refusals but one request: only "nobody" was worth asking the server about.
  EXPECT_EQ(gameServer.requests("013").size(), 1u);

  // The typed id is "bert" each time, but what gets stored is the spelling in the reply.
  for (const char* reply : {"002Bert", "002theMoor", "002Bert"}) {
    gameServer.answer("013", reply);
    cmd("type Friend User Id bert");
    cmd("tap Add New Friend");
    cmd("wait 1100");  // each added in a second of its own
  }
  std::vector<Friend> list = getFriends();
  // Three additions leave two entries, because the second Bert replaces the first and moves ahead
  // of theMoor.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].friendId, "Bert");  // added again: one entry, first
  EXPECT_EQ(list[1].friendId, "theMoor");
  EXPECT_TRUE(shows("Bert"));
}

TEST_F(Online, OpeningAFriendOffersThreeMinutesOnlyAboveVersion1646) {
  enter("challengeFriend");
  struct Case {
    // The version may arrive as a number or a string. 1.646 itself still gets three buttons, and
    // 1.647 is the first here to get the fourth.
    const char* reply;
    const char* title;
    size_t buttons;
  } cases[] = {{R"(079{"userid":"theMoor","version":1.646})", "Challenge  theMoor", 3},
               {R"(079{"userid":"theMoor","version":"1.647"})", "Challenge  theMoor", 4},
               {R"(079{"userid":"?","version":0})", "Error", 1},
               {"079{not json", "Error", 1},
               {nullptr, "Error", 1}};
  for (const Case& c : cases) {
    if (c.reply)
      gameServer.answer("079", c.reply);
    else
      gameServer.silence("079");
    cmd("tap theMoor");
    EXPECT_EQ(alertTitle(), c.title);
    EXPECT_EQ(alert()["buttons"].size(), c.buttons);
    // An offer is closed by Cancel and an error by OK; an alert left open would spoil the next
    // case.
    cmd(std::string("alert ") + (c.buttons > 1 ? "Cancel" : "OK"));
  }
  EXPECT_EQ(gameServer.requests("079").back(), "079 theMoor");
}

TEST_F(Online, ListsScrollWhenTheFingerMovesMoreThanTenPoints) {
  enter("challengeFriend");
  std::vector<Friend> many;
  // The second value is the time of use, and the latest comes first, so friend19 with 1019 heads
  // the list.
  for (int k = 0; k < 20; ++k) many.push_back({"friend" + std::to_string(k), 1000 + k});
  saveFriends(many);
  // Leaves and returns so that the screen is built from the friends just saved.
  cmd("goto testHome");
  cmd("wait 300");
  cmd("goto challengeFriend");
  cmd("wait 600");
  json list = named("rowList");
  json first = labelled("friend19");
  ASSERT_TRUE(first.is_object());
  // A button fills 0.9 of its row, so dividing its height by 0.9 gives the row height.
  double h = list["height"].get<double>(), rowH = first["height"].get<double>() / 0.9;
  EXPECT_NEAR(std::fmod(h - 5, rowH), 0, 0.01);  // whole rows only
  double x = first["x"].get<double>() + 20, y = first["y"].get<double>() + 10;
  // Moves 9 points, just within the limit of ten, so the release counts as a tap on friend19.
  cmd("drag " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x) + " " +
      std::to_string(y - 9));
  EXPECT_EQ(alertTitle(), "Error");  // a small movement is still a press: the lookup went out
  cmd("alert OK");
  EXPECT_EQ(labelled("friend19")["y"], first["y"]);
  // Moves 200 points upward, well past the limit: the list scrolls and the release must not open a
  // friend.
  cmd("drag " + std::to_string(x) + " " + std::to_string(y + 200) + " " + std::to_string(x) + " " +
      std::to_string(y));
  EXPECT_EQ(alertTitle(), "");
  // Once scrolled, the top row is either no longer there to be found or stands higher than before.
  EXPECT_TRUE(labelled("friend19").is_null() ||
              labelled("friend19")["y"].get<double>() < first["y"].get<double>());
}

TEST_F(Online, StartingAFriendChallengeNotifiesTheFriendAndPlays) {
  enter("challengeFriend");
  gameServer.answer("079", R"(079{"userid":"theMoor","version":1.7})");
  struct Case {
    // Two refusals have messages of their own; a reply that cannot be parsed and no reply at all
    // share the general one.
    const char* reply;
    const char* message;
  } refusals[] = {{"021", ": challenges would exceed 3"},
                  {"023", "Friend not found on server"},
                  {"024{broken", "Unknown Server Error"},
                  {nullptr, "Unknown Server Error"}};
  for (const Case& c : refusals) {
    if (c.reply)
      gameServer.answer("018", c.reply);
    else
      gameServer.silence("018");
    cmd("tap theMoor");
    cmd("alert Start 2 Min Game");
    EXPECT_EQ(alertTitle(), "Error");
    EXPECT_EQ(alert()["message"], c.message);
    cmd("alert OK");
    EXPECT_EQ(scene(), "challengeFriend");
  }
  // The friend is notified only once the server has made the game, so the four failed attempts
  // must have posted nothing.
  EXPECT_TRUE(pushPosts().empty());

  gameServer.answer("018", R"(024{"game":"ABCDEFGHIJKLMNO","gameName":"FC7","OSID":"push-9"})");
  cmd("tap theMoor");
  cmd("alert Start 3 Min Game");
  cmd("wait 400");
  EXPECT_EQ(scene(), "level1");
  EXPECT_EQ(gameServer.requests("018").back(), "018 anna theMoor 181");
  json g = globalParams();
  EXPECT_EQ(g["gameType"], "FC");
  EXPECT_EQ(g["gameName"], "FC7");
  EXPECT_EQ(g["gameSeconds"], 181);
  json posts = pushPosts();
  ASSERT_EQ(posts.size(), 1u);
  // The push address is the OSID from the server's reply, not the friend's user id.
  EXPECT_EQ(posts[0]["to"], "push-9");
  EXPECT_EQ(posts[0]["text"], "anna has challenged you to a game ");
  EXPECT_EQ(posts[0]["data"], json({{"testType", "challenge"}, {"testTest", "test"}}));
}

TEST_F(Online, PendingChallengesPageAcceptAndRefuse) {
  gameServer.answer("020", R"(020{"2026-12-20 10:05:00":["bert","ABCDEFGHIJKLMNO","FC1","121"],)"
                           R"("2026-12-21 08:30:00":["carla","ONMLKJIHGFEDCBA","FC2","181"]})");
  enter("reviewChallenges");
  pendingChallenges = "Y";
  // "top top" asks for the newest page and 9 is the number of rows wanted.
  EXPECT_EQ(gameServer.requests("020").back(), "020 anna top top 9");
  // The length in the row decides both label and picture: 181 gives "3 Min" and the Played2
  // button, 121 gives "2 Min" and the plain one.
  EXPECT_EQ(labelled("carla --- 12-21 08:30 --- 3 Min")["file"], "stdButtonPlayed2.png");
  EXPECT_EQ(labelled("bert --- 12-20 10:05 --- 2 Min")["file"], "stdButton.png");

  gameServer.answer("020", "020{}");
  tapNamed("more");
  // The next page is asked for from the time of the oldest row shown, here bert's.
  EXPECT_EQ(gameServer.requests("020").back(), "020 anna 2026-12-20 10:05:00 9");
  // An empty page is a valid answer meaning there is no more; only silence counts as a lost
  // connection.
  EXPECT_FALSE(shows("Not Connected to Server"));
  gameServer.silence("020");
  tapNamed("more");
  EXPECT_TRUE(shows("Not Connected to Server"));
  // A failed page must leave the rows already shown in place.
  EXPECT_TRUE(shows("bert --- 12-20 10:05 --- 2 Min"));

  cmd("tap carla --- 12-21 08:30 --- 3 Min");
  EXPECT_EQ(alertTitle(), "THREE Minute Friend Challenge");
  cmd("alert Cancel");
  // Tapping a row fills in the game's values before the alert is answered, so they stay set even
  // after Cancel.
  EXPECT_EQ(globalParams()["gameName"], "FC2");
  EXPECT_EQ(globalParams()["gameSeconds"], 181);
  gameServer.silence("019");
  cmd("tap carla --- 12-21 08:30 --- 3 Min");
  cmd("alert Accept Challenge");
  EXPECT_EQ(scene(), "reviewChallenges");  // not accepted: stays
  gameServer.answer("019", "019");
  cmd("tap carla --- 12-21 08:30 --- 3 Min");
  cmd("alert Accept Challenge");
  cmd("wait 400");
  EXPECT_EQ(scene(), "level1");
  EXPECT_EQ(flags()["pendingChallenges"], "Y");  // two rows were shown

  gameServer.answer("020", R"(020{"2026-12-20 10:05:00":["bert","ABCDEFGHIJKLMNO","FC1","121"]})");
  cmd("goto reviewChallenges");
  cmd("wait 600");
  cmd("tap bert --- 12-20 10:05 --- 2 Min");
  EXPECT_EQ(alertTitle(), "TWO Minute Friend Challenge");
  cmd("alert Refuse Challenge");
  cmd("wait 400");
  EXPECT_EQ(gameServer.requests("080").back(), "080 FC1");
  // The refused row was the only one shown, so nothing is left waiting; with two rows above the
  // mark had to stay.
  EXPECT_EQ(flags()["pendingChallenges"], "N");
  EXPECT_EQ(scene(), "reviewChallenges");
}

TEST_F(Online, RandomMatchPollsEveryFortyTicksAndCountsDown) {
  gameServer.answer("006", "006RQ5");
  gameServer.answer("012", "012");
  signIn();
  set("gameSeconds", 121);
  set("gameType", "RC");
  cmd("goto Scene5");
  cmd("wait 600");
  EXPECT_EQ(gameServer.requests("006").size(), 1u);
  // Only the start of the text is compared, since what follows it is not fixed here.
  EXPECT_EQ(text("waiting").rfind("Waiting for opponent.", 0), 0u);
  // Long enough for the forty ticks between polls, so at least one 012 has gone out.
  cmd("wait 4000");
  EXPECT_EQ(gameServer.requests("012").back(), "012 anna 121");
  resumingPlay = true;  // back from the background: the request starts over
  cmd("wait 4000");
  // After resuming, the screen sends 006 anew instead of going on with 012, and clears the flag so
  // that this happens once.
  EXPECT_EQ(gameServer.requests("006").size(), 2u);
  EXPECT_EQ(flags()["resumingPlay"], false);
  // The answer to a poll is told by its own code: 012 means still waiting, 010 brings the letters
  // and the name of the game.
  gameServer.answer("012", R"(010{"game":"ABCDEFGHIJKLMNO","gameName":"RC3"})");
  cmd("wait 4000");
  EXPECT_FALSE(shows("Cancel"));
  EXPECT_EQ(globalParams()["gameName"], "RC3");
  back();  // the back key is not watched during the count-down
  EXPECT_EQ(scene(), "Scene5");
  cmd("wait 2500");
  EXPECT_EQ(scene(), "level1");
  EXPECT_EQ(globalParams()["totalLettersToWin"], 15);  // the game screen took the given letters
}

TEST_F(Online, CancellingARandomMatch) {
  gameServer.silence("006");
  signIn();
  set("gameSeconds", 181);
  cmd("goto Scene5");
  cmd("wait 600");
  EXPECT_EQ(text("waiting").rfind("Server is not responding.", 0), 0u);
  // The cancel can cross with a pairing on the server, which then answers with the game instead of
  // confirming.
  gameServer.answer("005", R"(010{"game":"ABCDEFGHIJKLMNO","gameName":"RC4"})");
  cmd("tap Cancel");
  // The request ends in a space because the name after it is empty: 006 was never answered.
  EXPECT_EQ(gameServer.requests("005").back(), "005 anna ");  // no game name yet
  cmd("wait 3300");
  EXPECT_EQ(scene(), "level1");  // paired meanwhile: the game goes ahead

  gameServer.answer("006", "006RQ8");
  gameServer.answer("005", "005");
  cmd("goto Scene5");
  cmd("wait 600");
  // The back key cancels just as the button does, this time with the name RQ8 that the server
  // gave.
  back();
  EXPECT_EQ(gameServer.requests("005").back(), "005 anna RQ8");
  EXPECT_EQ(scene(), "onlineMenu");
}

// Where the tests wait between visits to a screen: a screen with nothing on it.
class Home : public pf::Scene {};
// Registers the scene under the name that goto uses; as a namespace-scope object it does so before
// the tests run.
pf::SceneRegistration home("testHome", [] { return std::make_unique<Home>(); });

// Ends a challenge game with this record and lands on the results.
void finishWith(Online& t, const std::string& type, int total, const std::string& turns) {
  t.cmd("set gameType \"" + type + "\"");
  t.cmd("set gameName \"FC9\"");
  t.cmd("set theGame \"ABCDEFGHIJKLMNO\"");
  // The turns are themselves JSON text, so they are wrapped as a JSON string; dump() escapes any
  // quotes inside, which plain quoting would not.
  t.cmd("set gameAnimate " + json(turns).dump());
  t.cmd("set wordScoreTotal " + std::to_string(total));
  t.cmd("goto testHome");  // the results are entered afresh each time
  t.cmd("wait 300");
  t.cmd("goto scene6");
  t.cmd("wait 600");
}

TEST_F(Online, FriendResultTellsWhoIsStillToPlay) {
  signIn();
  struct Case {
    // After 025 comes the player whose turn is still open. Another's name means the challenge is
    // on its way; the player's own name points to Recent Games.
    const char* reply;
    const char* line;
  } cases[] = {{"025bert", "Challenge sent to:bert"},
               {"025anna", "See results in Recent Games"},
               {"0", "Server Error"}};
  for (const Case& c : cases) {
    gameServer.answer("022", c.reply);
    finishWith(*this, "FC", 30, "[]");
    EXPECT_EQ(text("message1"), c.line);
    // The outcome object exists but stays empty, since there is no winner until both have played.
    EXPECT_EQ(text("outcome"), "");
    cmd("goto onlineMenu");
    cmd("wait 600");
  }
  EXPECT_EQ(gameServer.requests("022").back(), "022 anna 30 FC9 []");
}

TEST_F(Online, CompletedChallengeShowsTheOutcomeBothScoresAndReplays) {
  signIn();
  struct Case {
    const char* type;
    // The result is sent under a code that depends on the game type, 022 for friends and 008 for
    // random games; both are answered by 011 once complete.
    const char* code;
    int score1, score2;
    const char* outcome;
    const char* text;
  } cases[] = {{"FC", "022", 50, 40, "GREAT WIN!", "anna accepted Friend Challenge "},
               {"RC", "008", 40, 40, "IT'S A TIE", "anna accepted Random Challenge "},
               {"RC", "008", 39, 40, "GOOD EFFORT", "anna accepted Random Challenge "}};
  for (const Case& c : cases) {
    json result = {{"player1", "anna"},     {"player2", "bert"},      {"score1", c.score1},
                   {"score2", c.score2},    {"wordScore1", c.score1}, {"wordScore2", 28},
                   {"gameTime", "2026-12-22 09:00:00"}, {"p2OSID", "push-b"}};
    gameServer.answer(c.code, "011" + result.dump());
    // With no other result waiting, seeing this one may move the review date up to its game time,
    // as checked after the loop.
    pendingScores = "N";
    size_t posted = pushPosts().size();
    finishWith(*this, c.type, c.score1, "[]");
    EXPECT_EQ(text("outcome"), c.outcome);
    EXPECT_TRUE(shows(std::to_string(c.score1)));
    // Bert's line splits his score into word points and the rest: 40 - 28 = 12.
    EXPECT_TRUE(shows("28 + 12   40"));
    json posts = pushPosts();
    ASSERT_EQ(posts.size(), posted + 1);
    EXPECT_EQ(posts.back()["text"], c.text);
    EXPECT_EQ(posts.back()["data"]["testType"], "Accepted");
  }
  EXPECT_EQ(flags()["sysDict"]["dateLastReviewed"], "2026-12-22 09:00:00");

  // An empty animation is reported in the message line and no replay opens.
  gameServer.answer("070", R"(031{"gameLetters":"ABCDEFGHIJKLMNO","gameAnimation":"","gameScore":40})");
  tapNamed("bar:bert");
  EXPECT_EQ(text("message2"), "Animation Not Available");
  gameServer.answer("070", R"(031{"gameLetters":"ONMLKJIHGFEDCBA","gameAnimation":"[[0,0,0,0]]","gameScore":40})");
  tapNamed("bar:bert");
  cmd("wait 400");
  EXPECT_EQ(gameServer.requests("070").back(), "070 FC9 bert");
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  // The replay puts the letters sent with bert's game into the shared globals, so they are no
  // longer the ones anna played.
  EXPECT_EQ(globalParams()["theGame"], "ONMLKJIHGFEDCBA");
  back();
  cmd("wait 400");
  // The player's own replay must bring back the original letters, although bert's were loaded just
  // before.
  tapNamed("yourScore");  // still the player's own game
  EXPECT_EQ(globalParams()["theGame"], "ABCDEFGHIJKLMNO");
}

TEST_F(Online, UnfinishedRandomResultAndOlderUnreviewedResults) {
  signIn();
  gameServer.answer("008", "008");
  finishWith(*this, "RC", 20, "[]");
  EXPECT_EQ(text("message1"), "Waiting for an opponent to play");
  EXPECT_EQ(text("message2"), " look for results in Recent Games later");

  gameServer.silence("008");
  finishWith(*this, "RC", 20, "[]");
  // Silence must not be taken for an unfinished game, so the waiting line stays empty.
  EXPECT_EQ(text("message1"), "");

  // Here anna is player2, so the outcome has to be worked out from her side: 20 against 10 is a
  // win.
  json result = {{"player1", "bert"}, {"player2", "anna"}, {"score1", 10}, {"score2", 20},
                 {"wordScore1", 10},  {"wordScore2", 20},  {"gameTime", "2026-12-22 09:00:00"},
                 {"p2OSID", "None"}};
  gameServer.answer("008", "011" + result.dump());
  // Other results are still unseen, so the review date must stay put; moving it to this game's
  // time would make older ones look reviewed.
  pendingScores = "Y";
  finishWith(*this, "RC", 20, "[]");
  EXPECT_EQ(text("outcome"), "GREAT WIN!");
  EXPECT_EQ(flags()["sysDict"]["dateLastReviewed"], "2001-01-01 12:00:00");
  // "None" stands for a player without a push address, so no post is made.
  EXPECT_TRUE(pushPosts().empty());
}

TEST_F(Online, ProChallengeIsJudgedOnTheDevice) {
  signIn();
  struct Case {
    // The outcome is judged against the pro unless the champion is beaten too: 60 beats the pro's
    // 50 but not the champion's 70, so it is a plain win and is not reported, while 80 beats both.
    int total, pro, champ;
    const char* champion;
    const char* outcome;
    bool reported;
  } cases[] = {{60, 50, 70, "dora", "GREAT WIN!", false},
               {50, 50, 50, "carla", "IT'S A TIE", false},
               {40, 50, 50, "carla", "GOOD EFFORT", false},
               {80, 50, 50, "carla", "NEW CHAMP!!!", true}};
  for (const Case& c : cases) {
    set("proDate", "2026-12-01");
    set("proPlayer", "carla");
    set("proScore", c.pro);
    set("ncScore", c.champ);
    set("newChamp", c.champion);
    set("proAnimation", "[[0,0,45,[]]]");
    set("ncAnimation", "[]");
    // Counted before each case because requests accumulate; only a new champion adds one.
    size_t sent = gameServer.requests("078").size();
    finishWith(*this, "PC", c.total, "[[0,0,70,[]]]");
    EXPECT_EQ(text("outcome"), c.outcome) << c.total;
    EXPECT_EQ(text("proHeading"), "Daily Challenge Pro Win: 2026-12-01");
    EXPECT_EQ(gameServer.requests("078").size(), sent + (c.reported ? 1 : 0));
    // When the pro is still the champion the two are one person, who is shown once as "Pro:" with
    // no "New:" entry.
    bool unbeaten = std::string(c.champion) == "carla";
    EXPECT_EQ(shows("New: carla"), false);
    EXPECT_EQ(shows("New: dora"), !unbeaten);
    EXPECT_TRUE(shows("Pro: carla"));
    // The word points come from the third value of the turn, 45, and the rest makes up the pro's
    // score: 50 - 45 = 5.
    EXPECT_TRUE(shows("45 + 5   50"));
  }
  // From here on the screen of the last case is checked, where anna has 80 points, 70 of them from
  // words.
  EXPECT_EQ(named("bar:anna")["file"], "loserButton.png");
  EXPECT_TRUE(shows("70 + 10   80"));
  EXPECT_EQ(gameServer.requests("078").back(), "078 anna 80 2026-12-01 [[0,0,70,[]]]");
}

TEST_F(Online, DailyResultsAreFiledAndSilenceIsShown) {
  signIn();
  gameServer.answer("014", "014DC2026-12-23");
  finishWith(*this, "DC", 30, "[]");
  // What follows the 014 code is the id of the daily game, kept for the screens that come after.
  EXPECT_EQ(globalParams()["challengeGameId"], "DC2026-12-23");
  EXPECT_TRUE(shows("Daily Scores"));
  gameServer.silence("054");
  // A PDC result is sent under 054 instead of 014, so the reply scripted above does not serve it.
  finishWith(*this, "PDC", 30, "[]");
  EXPECT_EQ(text("topMessage"), "Server is not responding");
}

TEST_F(Online, RecentGamesMarkNewWonAndLostAndRememberWhatWasSeen) {
  gameServer.answer("026", R"(026{"2026-12-22 09:00:00":["bert",40,50,"FC",40,50,181],)"
                           R"("2026-12-21 09:00:00":["carla",30,30,"RC",20,30,121],)"
                           R"("2026-12-20 09:00:00":["dora",10,30,"RC",10,30,121]})");
  signIn();
  // Falls between the rows: bert's game is later and counts as new, while carla's, three hours
  // earlier, shows its result instead.
  sysDict["dateLastReviewed"] = "2026-12-21 12:00:00";
  cmd("goto recentGames");
  cmd("wait 600");
  EXPECT_EQ(gameServer.requests("026").back(), "026 anna top top 9");
  EXPECT_EQ(labelled("bert -- FC -- 12-22 09:00")["file"], "unReviewedButton.png");
  // A tie at 30 gets the plain button; dora's 10 against 30 is a loss and gets the loser's.
  EXPECT_EQ(labelled("carla -- RC -- 12-21 09:00")["file"], "stdButton.png");
  EXPECT_EQ(labelled("dora -- RC -- 12-20 09:00")["file"], "loserButton.png");

  cmd("tap bert -- FC -- 12-22 09:00");
  EXPECT_TRUE(shows("THREE Minute Battle Royal"));
  EXPECT_TRUE(shows("40 + 0    40"));
  EXPECT_EQ(labelled("Avenge that Loss")["file"], "stdButtonPlayed2.png");
  // The reply has no animation field at all, which must be handled like an empty one.
  gameServer.answer("030", R"(031{"gameLetters":"ABCDEFGHIJKLMNO","gameScore":50})");
  tapNamed("bar:bert");
  // From Recent Games a replay is asked for by opponent and game time, not by the game's name.
  EXPECT_EQ(gameServer.requests("030").back(), "030 CH bert 2026-12-22 09:00:00");
  EXPECT_TRUE(shows("Animation Not Available"));
  back();  // closes the window and stays
  EXPECT_EQ(scene(), "recentGames");
  EXPECT_FALSE(shows("THREE Minute Battle Royal"));

  cmd("tap carla -- RC -- 12-21 09:00");
  EXPECT_TRUE(labelled("Challenge Again").is_object());
  gameServer.answer("018", "021");
  cmd("tap Challenge Again");
  // The rematch keeps the length of the game in the row, 121 for carla's.
  EXPECT_EQ(gameServer.requests("018").back(), "018 anna carla 121");
  EXPECT_TRUE(shows("Would exceed 3 challenges"));

  back();
  EXPECT_EQ(scene(), "onlineMenu");
  EXPECT_EQ(flags()["pendingScores"], "N");
  // Leaving the screen saves the time of the newest row, read back here from storage rather than
  // from the global.
  EXPECT_EQ(getSysDict()["dateLastReviewed"], "2026-12-22 09:00:00");
  cmd("goto recentGames");
  cmd("wait 600");
  // Bert's game is no longer new, so the button now shows the loss of 40 against 50.
  EXPECT_EQ(labelled("bert -- FC -- 12-22 09:00")["file"], "loserButton.png");

  gameServer.silence("026");
  tapNamed("more");
  EXPECT_TRUE(shows("Not Connected to Server"));
  EXPECT_TRUE(shows("Recent Games"));
}

TEST_F(Online, RankingsPageOnTheRoundedValueOfTheLastRow) {
  gameServer.answer("069", R"(069{"bert":1234.5,"anna":1500,"carla":1234.5})");
  enter("rank");
  // The first page starts from a value above the ratings here and a key for the ids, so the list
  // begins at the top.
  EXPECT_EQ(gameServer.requests("069").front(), "069 99999999 ZZZZ");
  EXPECT_TRUE(shows("anna            1500"));
  // 1234.5 is shown rounded up to 1235, and the same rounded value is sent for the next page.
  EXPECT_TRUE(shows("carla            1235"));
  EXPECT_EQ(named("rowList")["rows"], 3);
  gameServer.answer("069", "069{}");
  tapNamed("more");
  // Rows are ordered by falling value and, when equal, by id: anna, bert, carla. The last one
  // gives the key, whatever the order in the reply.
  EXPECT_EQ(gameServer.requests("069").back(), "069 1235 carla");
  tapNamed("more");
  // An empty page has no last row, so the key must stay as it was.
  EXPECT_EQ(gameServer.requests("069").back(), "069 1235 carla");
  // A reply cut off in the middle is a connection error; the three rows stay.
  gameServer.answer("069", "069{\"x\":");
  tapNamed("more");
  EXPECT_TRUE(shows("Connection Error"));
  EXPECT_EQ(named("rowList")["rows"], 3);
  back();
  EXPECT_EQ(scene(), "menu");  // reached straight from the main menu here
}

}  // namespace
}  // namespace qm::test
