// The server as an attacker meets it: a second client on another loopback
// address (127.0.0.2), or a WebSocket from the victim's own, who knows the
// victim's user id and the ids of games, speaking the client's own messages.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>

#include "harness.h"
#include "net/transport.h"
#include "base/clock.h"
#include "web_client.h"

namespace qm::test {
namespace {

const char* const kIntruder = "127.0.0.2";
// Begins with a space because it is appended straight to a user id, as in "027 victim" + kNoDates.
const std::string kNoDates = " 2001-01-01 12:00:00 2001-01-01 13:00:00";

// One request and the port it belongs to; `what` only labels a failed check, so that a failure in
// the loop names its act.
struct Act {
  bool wordPort;
  std::string request;
  const char* what;
};

// Joins the fields of a word-port request with the byte 0x1d: {"203", "CG1", "top"} becomes 203,
// 0x1d, CG1, 0x1d, top. The separator is left out while the request is still empty, so the first
// field must not be an empty string.
std::string word(std::initializer_list<std::string> fields) {
  std::string request;
  for (const auto& f : fields) request += (request.empty() ? "" : "\x1d") + f;
  return request;
}

class Attacks : public ::testing::Test {
 protected:
  // The destination is the same loopback host each time; `address` is the source the client binds
  // to. Since the server ties sign-ins to the source address, changing it is how one test process
  // plays several devices.
  std::string from(const char* address, bool wordPort, const std::string& request) {
    int port = wordPort ? s.server().wordPort() : s.server().gamePort();
    return exchange("127.0.0.1", port, request, address);
  }
  std::string intruder(const std::string& request) { return from(kIntruder, false, request); }

  // The victim, signed in from 127.0.0.1, with settings, challenges, a
  // private group and its chat; every act an intruder may try in the
  // victim's name, in an order in which each, once allowed, still finds
  // what it acts on.
  std::vector<Act> victimsActs();
  // What the victim sees of their own, to show that the acts changed nothing.
  std::string victimsView() {
    return s.game("081 victim") + s.game("020 victim top top 9") + s.game("051 victim Family 121") +
           s.game("155 " + cg_ + " 5000") + s.word("203", {cg_, "top", "PDC"}) + s.game("074 victim") +
           s.game("026 victim top top 9");
  }

  HeldClock clock{qm::wallClockSeconds()};
  Warnings warnings;
  TestServer s{freshDataDir(), [this](server::Config& c) {
                 warnings.sink()(c);
                 c.webPort = 0;
                 c.webRoot = freshDataDir().string();  // none: only WebSockets are asked for
               }};
  std::string cg_;
};

std::vector<Act> Attacks::victimsActs() {
  s.signIn("victim", "victimpw");
  s.signIn("friend");
  s.game("076 victim victim-phone");
  s.game("082 victim victim@home.example No NASPA Yes");
  s.game("041 victim Family 24 121");
  s.game("042 victim Family friend 121");
  cg_ = s.json(s.game("046 Family victim victim 121"), "052")["gameId"];
  const std::string& cg = cg_;
  s.word("201", {cg, "victim", "family only", "top", "PDC"});
  std::string fc1 = s.json(s.game("018 friend victim 121"), "024")["gameName"];
  std::string fc2 = s.json(s.game("018 friend victim 121"), "024")["gameName"];
  auto played = s.json(s.game("018 friend victim 121"), "024");
  const std::string fc3 = played["gameName"];
  const LegalGame game = firstWordGame(played["game"]);
  for (const char* player : {"friend", "victim"})
    s.game("022 " + std::string(player) + " " + std::to_string(game.score) + " " + fc3 + " " + game.turns);
  std::string dc = "DC" + qm::dateText(qm::wallClockSeconds());
  return {
      {false, "081 victim", "read the e-mail and settings"},
      {false, "082 victim intruder@evil.example Yes Both No", "change the e-mail"},
      {false, "076 victim intruder-phone", "redirect the notifications"},
      {false, "027 victim" + kNoDates, "read the pending flags"},
      {false, "020 victim top top 9", "read the pending challenges"},
      {false, "026 victim top top 9", "read the recent games"},
      {false, "070 " + fc3 + " victim", "watch the victim's recorded game"},
      {false, "048 victim 121", "list the own custom challenges"},
      {false, "051 victim Family 121", "list the members"},
      {false, "075 victim test 9 121", "list the custom challenges belonged to"},
      {false, "074 victim", "read whether the daily game was played"},
      {false, "155 " + cg + " 5000", "read a private group's results"},
      {false, "057 Family victim 2050-01-01 500 1", "read a private group's archive"},
      {true, word({"203", cg, "top", "PDC"}), "read a private group's chat"},
      {true, word({"201", cg, "victim", "hello", "top", "PDC"}), "chat in a private group"},
      {true, word({"201", dc, "victim", "as the victim", "top", "DC"}), "chat as the victim"},
      {false, "019 " + fc1, "accept the victim's challenge"},
      {false, "080 " + fc2, "refuse the victim's challenge"},
      {false, "022 victim 0 " + fc1 + " []", "spoil the victim's challenge result"},
      {false, "006 victim 121", "wait for a random game as the victim"},
      {false, "005 victim ", "cancel the victim's wait"},
      {false, "061 victim 0 [] ABC", "file a solo game"},
      {false, "046 Family victim victim 121", "play the victim's custom game"},
      {false, "054 victim " + cg + " 0 [] A 1", "file the victim's custom result"},
      {false, "001 victim", "fetch the daily letters as the victim"},
      {false, "014 victim 0", "burn the victim's daily game"},
      {false, "058 " + cg, "reset the custom challenge"},
      {false, "042 victim Family intruder 121", "join the private group"},
      {false, "043 victim Family friend", "remove a member"},
      {false, "041 victim Other 24 121", "create a challenge in the victim's name"},
      {false, "044 victim Family 121", "delete the custom challenge with its results and chat"},
  };
}

TEST_F(Attacks, EveryActForAnotherPlayerIsRefusedUntilTheAddressSignsInAsThem) {
  const std::vector<Act> acts = victimsActs();
  // The intruder has an account of their own: it gives no right over anybody else.
  EXPECT_EQ(intruder("102 intruder guess 1.682").substr(0, 3), "102");
  const std::string before = victimsView();
  for (const Act& act : acts) {
    const size_t warned = warnings.count();
    EXPECT_EQ(from(kIntruder, act.wordPort, act.request), "000") << act.what;
    ASSERT_EQ(warnings.count(), warned + 1) << act.what;
    EXPECT_NE(warnings.last().find("has not signed in as"), std::string::npos) << warnings.last();
  }
  EXPECT_EQ(victimsView(), before);

  EXPECT_EQ(intruder("102 victim victimpw 1.682").substr(0, 3), "102");
  for (const Act& act : acts) EXPECT_NE(from(kIntruder, act.wordPort, act.request), "000") << act.what;
}

// Behind a carrier's gateway thousands of phones share the victim's address:
// a WebSocket from it, the page's /game and /word, acts for nobody until it
// has signed in itself, however lately the address did.
TEST_F(Attacks, OnAWebSocketEveryActForAPlayerIsRefusedUntilItSignsInAsThem) {
  const std::vector<Act> acts = victimsActs();
  WebClient game(s.server().webPort()), chat(s.server().webPort());
  ASSERT_TRUE(game.upgrade("/game"));
  ASSERT_TRUE(chat.upgrade("/word"));
  auto ask = [&](const Act& act) { return (act.wordPort ? chat : game).ask(act.request); };
  // Signed in as someone else, the page gets no right over the victim.
  ASSERT_EQ(game.ask("102 intruder guess 1.682").substr(0, 3), "102");
  ASSERT_EQ(chat.ask("002 intruder guess 1.682"), "002");
  const std::string before = victimsView();
  for (const Act& act : acts) {
    const size_t warned = warnings.count();
    EXPECT_EQ(ask(act), "000") << act.what;
    ASSERT_EQ(warnings.count(), warned + 1) << act.what;
    EXPECT_NE(warnings.last().find("has not signed in as"), std::string::npos) << warnings.last();
  }
  EXPECT_EQ(victimsView(), before);

  ASSERT_EQ(game.ask("002 victim victimpw 1.682"), "002");
  ASSERT_EQ(chat.ask("002 victim victimpw 1.682"), "002");
  for (const Act& act : acts) EXPECT_NE(ask(act), "000") << act.what;
}

// Carl has an account and today's letters, yet Anna's game stays closed to him until he has sent a
// result of his own. Dora, who never fetched the letters, has to wait until the day is over.
TEST_F(Attacks, ADailyGameOfADayStillPlayedGoesOnlyToThoseWhoHaveFinishedIt) {
  s.signIn("anna");
  const std::string today = qm::dateText(qm::wallClockSeconds());
  const std::string letters = s.game("001 anna");
  const LegalGame annas = firstWordGame(letters);
  ASSERT_EQ(s.game("014 anna " + std::to_string(annas.score) + " " + annas.turns + " CAT 6"), "014DC" + today);
  ASSERT_EQ(intruder("102 carl pw 1.682").substr(0, 3), "102");
  // Carl is dealt exactly the letters Anna had, so a game of hers would fit his letters too.
  ASSERT_EQ(intruder("001 carl"), letters);
  // Both request forms, DC and DCA, reach a daily game, so each is tried before and after Carl
  // finishes.
  const std::vector<std::string> fetches = {"030 DC anna " + today, "030 DCA anna " + today};
  // Had carl the leader's game now, he could send it as his own.
  for (const std::string& fetch : fetches) EXPECT_EQ(intruder(fetch), "000") << fetch;
  EXPECT_NE(warnings.last().find("has not signed in as a player of the daily challenge"), std::string::npos)
      << warnings.last();
  // A score of 0 with no turns is enough to finish the day: what opens the games is having sent a
  // result, not having played well.
  ASSERT_EQ(intruder("014 carl 0"), "014DC" + today);
  for (const std::string& fetch : fetches)
    EXPECT_EQ(s.json(intruder(fetch), "031")["gameAnimation"], annas.turns) << fetch;
  // Once the day is over, its games are everybody's.
  const char* stranger = "127.0.0.3";
  ASSERT_EQ(from(stranger, false, "102 dora pw 1.682").substr(0, 3), "102");
  EXPECT_EQ(from(stranger, false, fetches[1]), "000");
  // 86400 seconds move the held clock to the next date, and the fetch just refused to Dora now
  // succeeds although she has done nothing more.
  clock.hold(qm::wallClockSeconds() + 86400);
  EXPECT_EQ(s.json(from(stranger, false, fetches[1]), "031")["gameLetters"], letters);
}

// Membership alone does not open another member's game while it is being played, and neither does
// being dealt the letters; the member's own result must be in first.
TEST_F(Attacks, ACustomGameBeingPlayedGoesOnlyToMembersWhoHavePlayedIt) {
  s.signIn("anna");
  ASSERT_EQ(intruder("102 carl pw 1.682").substr(0, 3), "102");
  s.game("041 anna fam 24 121");
  s.game("042 anna fam carl 121");
  auto play = s.json(s.game("046 fam anna anna 121"), "052");
  const std::string id = play["gameId"];
  const LegalGame annas = firstWordGame(play["gameLetters"]);
  ASSERT_EQ(s.game("054 anna " + id + " " + std::to_string(annas.score) + " " + annas.turns + " CAT 6"), "054");
  // Carl must get the same id as Anna. A new game here would make the refusal below say nothing
  // about members who share one.
  ASSERT_EQ(s.json(intruder("046 fam anna carl 121"), "052")["gameId"], id);
  EXPECT_EQ(intruder("056 anna " + id), "000");
  // An empty game with score 0 counts as played, so the same 056 request that was refused a line
  // earlier now returns Anna's turns.
  ASSERT_EQ(intruder("054 carl " + id + " 0 [] A 1"), "054");
  EXPECT_EQ(s.json(intruder("056 anna " + id), "056")["gameAnimation"], annas.turns);
}

// After a reset the game before takes results only for as long as a player
// who began it may still be playing; after that its records are every
// member's, and a result for it could be a copy.
TEST_F(Attacks, AnEarlierCustomGameTakesResultsOnlyWhileItMayStillBePlayed) {
  int64_t noon = 0;
  // Noon of the current day keeps the later steps of up to 600 seconds within one date, whatever
  // the time at which the test runs.
  ASSERT_TRUE(qm::parseDateTime(qm::dateText(qm::wallClockSeconds()) + " 12:00:00", noon));
  clock.hold(noon);
  for (const char* uid : {"anna", "carl", "dora"}) s.signIn(uid);
  ASSERT_EQ(intruder("102 eve pw 1.682").substr(0, 3), "102");
  s.game("041 anna fam 24 121");
  for (const char* uid : {"carl", "dora", "eve"}) s.game(std::string("042 anna fam ") + uid + " 121");
  auto play = s.json(s.game("046 fam anna anna 121"), "052");
  const std::string first = play["gameId"];
  const LegalGame game = firstWordGame(play["gameLetters"]);
  const std::string result = " " + first + " " + std::to_string(game.score) + " " + game.turns + " CAT 6";
  ASSERT_EQ(s.game("054 anna" + result), "054");
  // Carl is dealt the first game before the reset, so he is a player who may still be busy with it
  // when the next request ends it.
  ASSERT_EQ(s.json(s.game("046 fam anna carl 121"), "052")["gameId"], first);
  ASSERT_EQ(s.game("058 " + first), "058");
  // The key of the archive's first entry is the record id that 059 takes below. Anna's is the only
  // result sent so far, so the first entry is hers.
  const std::string annasRecord = s.json(s.game("057 fam anna 2050-01-01 500 1"), "057").begin().key();

  // One minute after the reset Carl's result is still taken. Eve, although a member, may not see
  // Anna's record yet, because results for the same letters can still come in.
  clock.hold(noon + 60);
  EXPECT_EQ(s.game("054 carl" + result), "054");
  EXPECT_EQ(intruder("059 anna " + annasRecord), "000");
  // Ten minutes after the reset the answers are the other way round: a result for the old game is
  // refused and Anna's record is open to Eve. The two periods must not overlap, or a record could
  // be sent back as a result.
  clock.hold(noon + 600);
  EXPECT_EQ(s.game("054 dora" + result), "000");
  EXPECT_EQ(s.json(intruder("059 anna " + annasRecord), "031")["gameAnimation"], game.turns);
}

// Each case is a new player who fetches the same letters at the given seconds and reports the same
// one-word game. Only the times differ, so they alone decide whether the result is taken.
TEST_F(Attacks, ADailyResultComesOnlyFromAPlayerWhoFetchedTheLettersInTheGamesTime) {
  struct Case {
    const char* what;
    std::vector<int> fetchedAt;  // seconds from the start
    // Counted from noon like fetchedAt, not from the latest fetch. The case with fetches at 0 and
    // 100 reports at 230: that is 130 after the second fetch, which would pass, but 230 after the
    // first, which must not.
    int reportedAt;
    bool accepted;
  };
  // The game lays one word: its clock runs 121 seconds and 10 for the submit.
  const std::vector<Case> cases = {
      {"never fetched", {}, 0, false},
      {"at the end of the game's clock", {0}, 130, true},
      {"solved at leisure", {0}, 600, false},
      {"fetched again to restart the time", {0, 100}, 230, false},
  };
  int64_t noon = 0;
  ASSERT_TRUE(qm::parseDateTime(qm::dateText(qm::wallClockSeconds()) + " 12:00:00", noon));
  clock.hold(noon);
  const std::string today = qm::dateText(noon);
  s.signIn("helper");
  const std::string letters = s.game("001 helper");
  const LegalGame game = firstWordGame(letters);
  int n = 0;
  for (const Case& c : cases) {
    const std::string uid = "player" + std::to_string(n++);
    // Sets the clock back to noon, since the case before left it at its own reporting time.
    clock.hold(noon);
    s.signIn(uid);
    for (int at : c.fetchedAt) {
      clock.hold(noon + at);
      ASSERT_EQ(s.game("001 " + uid), letters) << c.what;
    }
    clock.hold(noon + c.reportedAt);
    std::string reply = s.game("014 " + uid + " " + std::to_string(game.score) + " " + game.turns + " CAT 6");
    EXPECT_EQ(reply, c.accepted ? "014DC" + today : "000") << c.what;
    // The reply code alone could mislead, so the 115 list is read as well: it must hold the player
    // exactly when the result was accepted.
    EXPECT_EQ(s.json(s.game("115 1 20"), "115").contains(uid), c.accepted) << c.what;
    // A game not reported in its time is over, and lost.
    if (!c.fetchedAt.empty() && !c.accepted) {
      // Asking for the letters again gives 053 and the game's name instead of letters, so a late
      // player cannot start over. The player who never fetched is left out, having no game to
      // lose.
      EXPECT_EQ(s.game("001 " + uid), "053DC" + today) << c.what;
    }
  }
}

// Follows one challenge from creation to decision. A signed-in third party gets 000 whether asking
// by time or by id, while both players can fetch the game by either once it is decided.
TEST_F(Attacks, ARecordedChallengeGameGoesOnlyToItsPlayers) {
  s.signIn("anna");
  const char* bobsPhone = "127.0.0.3";
  ASSERT_EQ(from(bobsPhone, false, "102 bob pw 1.682").substr(0, 3), "102");
  ASSERT_EQ(intruder("102 mallory pw 1.682").substr(0, 3), "102");
  auto offer = s.json(s.game("018 anna bob 121"), "024");
  const std::string id = offer["gameName"];
  const LegalGame annas = firstWordGame(offer["game"]);
  // 025 followed by Bob's name is the answer while his result is outstanding; the challenge is not
  // decided yet.
  ASSERT_EQ(s.game("022 anna " + std::to_string(annas.score) + " " + id + " " + annas.turns), "025bob");
  // Bob has not accepted yet: a stranger scanning the seconds around the
  // challenge, or knowing its id, learns nothing of it.
  for (int second = -2; second <= 2; ++second)
    EXPECT_EQ(intruder("030 CH anna " + dateTimeIn(second)), "000") << second;
  EXPECT_EQ(intruder("070 " + id + " anna"), "000");
  auto pending = s.json(from(bobsPhone, false, "020 bob top top 9"), "020");
  ASSERT_EQ(pending.size(), 1u);
  // The pending list is keyed by the challenge's date and time, the same text that 030 expects
  // after the player's name, so the exact value is taken from here rather than computed.
  const std::string when = pending.begin().key();
  const LegalGame bobs = firstWordGame(offer["game"]);
  // With Anna's result already stored, Bob's is the second one and decides the challenge, hence
  // 011 where Anna got 025.
  ASSERT_EQ(from(bobsPhone, false, "022 bob " + std::to_string(bobs.score) + " " + id + " " + bobs.turns).substr(0, 3),
            "011");
  for (const char* address : {"127.0.0.1", bobsPhone}) {
    EXPECT_EQ(s.json(from(address, false, "030 CH anna " + when), "031")["gameScore"], annas.score) << address;
    EXPECT_EQ(s.json(from(address, false, "070 " + id + " anna"), "031")["gameLetters"], offer["game"]) << address;
  }
}

// Neither player of a friend challenge sees the other's letters and score
// before playing: a game goes to its own player once they were dealt its
// letters, and to the other once they have played too or it is over.
TEST_F(Attacks, AChallengeGameGoesToTheOtherPlayerOnlyOnceTheyHavePlayed) {
  // Walks one challenge through its stages and at each asks, from three addresses, for both
  // players' games. Bob plays first here, so that Anna, who made the challenge, is the one kept
  // waiting.
  s.signIn("anna");
  const char* bobsPhone = "127.0.0.3";
  ASSERT_EQ(from(bobsPhone, false, "102 bob pw 1.682").substr(0, 3), "102");
  auto offer = s.json(s.game("018 anna bob 121"), "024");
  const std::string id = offer["gameName"];
  const LegalGame game = firstWordGame(offer["game"]);
  // Both players send the same legal game, since they were dealt the same letters; only the
  // sender's name and address differ.
  auto result = [&](const char* address, const std::string& player) {
    return from(address, false, "022 " + player + " " + std::to_string(game.score) + " " + id + " " + game.turns);
  };
  struct Stage {
    const char* name;
    // Carries the challenge on from the stage before, so the stages build on each other and must
    // run in the order of the table.
    std::function<void()> reach;
    // Whether anna's phone and bob's may watch anna's game, then bob's.
    bool annaSeesAnnas, annaSeesBobs, bobSeesAnnas, bobSeesBobs;
  };
  // In the first stage Anna may watch her own game because creating the challenge dealt her the
  // letters, while Bob may not watch even his. Once Bob has played he may watch both, but Anna
  // gets his only after sending her own result.
  const Stage stages[] = {
      {"created", [] {}, true, false, false, false},
      {"friend played", [&] { ASSERT_EQ(result(bobsPhone, "bob").substr(0, 3), "025"); }, true, false, true, true},
      {"decided", [&] { ASSERT_EQ(result("127.0.0.1", "anna").substr(0, 3), "011"); }, true, true, true, true},
  };
  for (const Stage& stage : stages) {
    stage.reach();
    // Each pair says whether that address may watch Anna's game and Bob's, in this order. The
    // third address belongs to neither player and is refused at each stage.
    const std::pair<const char*, std::pair<bool, bool>> watchers[] = {
        {"127.0.0.1", {stage.annaSeesAnnas, stage.annaSeesBobs}},
        {bobsPhone, {stage.bobSeesAnnas, stage.bobSeesBobs}},
        {kIntruder, {false, false}}};
    for (const auto& [address, sees] : watchers) {
      for (auto [player, allowed] : {std::pair{"anna", sees.first}, std::pair{"bob", sees.second}}) {
        std::string reply = from(address, false, "070 " + id + " " + player);
        if (!allowed) {
          EXPECT_EQ(reply, "000") << stage.name << " " << address << " " << player;
          continue;
        }
        // The letters are compared rather than the score or turns, because Anna's game can be
        // watched in the first stage, before she has sent any result.
        EXPECT_EQ(s.json(reply, "031")["gameLetters"], offer["game"]) << stage.name << " " << address << " " << player;
      }
    }
  }
}

TEST_F(Attacks, GameIdsCannotBeGuessed) {
  s.signIn("anna");
  s.signIn("bob");
  s.game("041 anna fam 24 121");
  std::vector<std::string> ids = {
      s.json(s.game("018 anna bob 121"), "024")["gameName"], s.json(s.game("018 anna bob 121"), "024")["gameName"],
      s.json(s.game("046 fam anna anna 121"), "052")["gameId"]};
  // Anna waits for a random opponent, and Bob's request with the same settings is paired with her;
  // his reply then carries the RC id.
  s.game("006 anna 121");
  ids.push_back(s.json(s.game("006 bob 121"), "010")["gameName"]);
  // A two-letter prefix and exactly twenty digits, matched against the whole id, so a short
  // counted number such as FC1 fails.
  const std::regex form("(FC|CG|RC)[0-9]{20}");
  for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, form)) << id;
  // The same two players and the same settings gave both ids, so the difference does not come from
  // the request.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(s.game("019 FC1"), "000");
  EXPECT_EQ(s.game("155 CG1 5000"), "000");
}

// Runs statements on the database file directly, past the server, so the test calls it only after
// the first server has gone out of scope. `error` stays null on success, and sqlite3_free accepts
// null.
void sql(const std::filesystem::path& dir, const char* statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "quipmoor.db").c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(StoredGames, NumberedIdsOfAnOlderDatabaseKeepWorking) {
  auto dir = freshDataDir();
  std::string letters;
  {
    TestServer s(dir);
    // The second server needs this directory, so it must survive the end of the first.
    s.keepData();
    s.signIn("anna");
    s.signIn("bob");
    letters = s.json(s.game("018 anna bob 121"), "024")["game"];
  }
  // Back to the schema before random ids, as a server of then left it.
  sql(dir,
      "DROP INDEX challenges_public; ALTER TABLE challenges DROP COLUMN public_id;"
      "DROP INDEX custom_games_public; ALTER TABLE custom_games DROP COLUMN public_id;"
      "DROP TABLE signins; DROP TABLE daily_secret_since; ALTER TABLE rc_waiting DROP COLUMN since;"
      "ALTER TABLE custom_games DROP COLUMN created;"
      "PRAGMA user_version = 2;");
  TestServer s(dir);
  // The signins table was dropped above, so the address has to sign in again before it may act as
  // Bob.
  s.signIn("bob");
  // The third value of a pending entry is the game id. For a challenge stored without a public id
  // it must be FC and the row number, here FC1.
  EXPECT_EQ(s.json(s.game("020 bob top top 9"), "020").begin().value()[2], "FC1");
  EXPECT_EQ(s.game("019 FC1"), "019");
  const LegalGame bobs = firstWordGame(letters);
  ASSERT_EQ(s.game("022 bob " + std::to_string(bobs.score) + " FC1 " + bobs.turns).substr(0, 3), "025");
  // Bob has just played, so he may watch Anna's side of the game; its letters must be those dealt
  // before the schema was set back.
  EXPECT_EQ(s.json(s.game("070 FC1 anna"), "031")["gameLetters"], letters);
}

// Five failures are free; from the sixth on, each starts a pause twice as long as the last. The
// pause holds for the failing address and, for addresses that never signed in as the player, also
// for the player.
TEST_F(Attacks, PasswordGuessingIsSlowedPerAddressAndPerPlayer) {
  s.signIn("victim", "victimpw");
  const char* guesser = "127.0.0.3";
  const char* newDevice = "127.0.0.4";
  auto signIn = [&](const char* address, const char* password) {
    return from(address, false, std::string("102 victim ") + password + " 1.682").substr(0, 3);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(signIn(kIntruder, "guess"), "003");
  // This sign-in also makes the address a known one, which is why it is spared when tried again
  // below.
  EXPECT_EQ(signIn(newDevice, "victimpw"), "102");  // a few failures pause nobody
  EXPECT_EQ(signIn(kIntruder, "guess"), "003");
  // Paused now: even the right password is answered as wrong, from this
  // address and from any other that never signed in as the victim.
  EXPECT_EQ(signIn(kIntruder, "victimpw"), "003");
  // This address has not failed yet, so the refusal can only come from the player's pause.
  EXPECT_EQ(signIn(guesser, "victimpw"), "003");
  // Addresses that signed in as the victim before are spared the player's pause.
  EXPECT_EQ(s.game("102 victim victimpw 1.682").substr(0, 3), "102");
  EXPECT_EQ(signIn(newDevice, "victimpw"), "102");

  // The sixth failure paused for one second, so at start + 1 a guess is checked again and fails as
  // the seventh. That pause lasts two seconds, to start + 3: the right password is refused at
  // start + 2 and accepted at start + 3. The successful sign-ins in between did not reset the
  // count.
  const int64_t start = qm::wallClockSeconds();
  clock.hold(start + 1);
  EXPECT_EQ(signIn(guesser, "guess"), "003");  // the player's seventh failure
  clock.hold(start + 2);
  EXPECT_EQ(signIn(guesser, "victimpw"), "003");  // the pause has doubled
  clock.hold(start + 3);
  EXPECT_EQ(signIn(guesser, "victimpw"), "102");
}

// A phone that signed in on the web port before is spared the player's
// pause as any other device is: a guesser cannot lock the owner out of the page.
TEST_F(Attacks, APageThatSignedInBeforeIsSparedThePlayersPause) {
  s.signIn("victim", "victimpw");
  const char* phone = "127.0.0.6";
  auto pageSignIn = [&] {
    WebClient page(s.server().webPort(), phone);
    EXPECT_TRUE(page.upgrade("/game"));
    return page.ask("002 victim victimpw 1.682");
  };
  ASSERT_EQ(pageSignIn(), "002");
  for (int i = 0; i < 6; ++i) EXPECT_EQ(intruder("102 victim guess 1.682").substr(0, 3), "003");
  EXPECT_EQ(from("127.0.0.3", false, "102 victim victimpw 1.682").substr(0, 3), "003");  // paused
  EXPECT_EQ(pageSignIn(), "002");
}

// Processor time of this process: the server's threads, and the test's own
// few (which spend next to nothing).
double processorSeconds() {
  rusage used{};
  getrusage(RUSAGE_SELF, &used);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(used.ru_utime) + seconds(used.ru_stime);
}

TEST_F(Attacks, ASignInInAPauseTakesAsLongAsACheckedOneButCostsNoHash) {
  s.signIn("victim", "victimpw");
  struct Tries {
    std::vector<double> seconds;
    double processor = 0;
    double median() const {
      std::vector<double> v = seconds;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    }
    double slowest() const { return *std::max_element(seconds.begin(), seconds.end()); }
    double processorEach() const { return processor / static_cast<double>(seconds.size()); }
  };
  Tries checked, paused;
  auto timedTry = [&](Tries& into) {
    const double before = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(intruder("102 victim guess 1.682").substr(0, 3), "003");
    into.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    into.processor += processorSeconds() - before;
  };
  for (int i = 0; i < 5; ++i) timedTry(checked);  // free failures
  // Each further failure starts a pause, and the tries in it are timed;
  // then the clock moves past the longest pause. Taken in turns, the two
  // kinds share whatever load the machine has.
  int64_t at = qm::wallClockSeconds();
  for (int round = 0; round < 10; ++round) {
    timedTry(checked);
    for (int i = 0; i < 4; ++i) timedTry(paused);
    at += 15 * 60 + 1;
    clock.hold(at);
  }
  // A paused try waits as long as one of the checks before it took: no
  // less than a check takes at the least, no more than the slowest, however
  // the machine's load moved them meanwhile. Answered at once, it took a few
  // hundredths of a check; one that hashed as a checked one does cost the
  // server as much.
  EXPECT_GT(paused.median(), passwordCheckSeconds() / 2);
  EXPECT_LT(paused.median(), checked.slowest() * 2);
  EXPECT_LT(paused.processorEach(), checked.processorEach() / 4)
      << paused.processorEach() * 1e3 << " ms of processor a paused try, " << checked.processorEach() * 1e3
      << " ms a checked one";
}

// Each of the six failures names another player, so no player reaches the limit but the address
// does. "q" has not failed at all, so its refusal must come from the shared network 2001:db8:0:7;
// with 8 as the fourth group the network is another one.
TEST(SignInBrakes, CountAnIPv6HostByItsWholeNetwork) {
  server::SignInBrake brake;
  for (int i = 0; i < 6; ++i) brake.failed("2001:db8:0:7::1", "p" + std::to_string(i), 1000);
  EXPECT_FALSE(brake.mayTry("2001:db8:0:7:ffff::2", "q", false, 1000));  // the same /64
  EXPECT_TRUE(brake.mayTry("2001:db8:0:8::1", "q", false, 1000));
  EXPECT_TRUE(brake.mayTry("127.0.0.1", "q", false, 1000));
}

TEST(NewAccounts, AreMadeAtABoundedRatePerAddress) {
  // Rounds down to the full hour and adds a minute: 7265 becomes 7200 + 60 = 7260. The sign-ups
  // below then fall within one hour, and adding 3600 lands in the next.
  HeldClock clock(qm::wallClockSeconds() / 3600 * 3600 + 60);
  TestServer s(freshDataDir(), [](server::Config& c) { c.accountsPerHour = 3; });
  auto signUp = [&](const std::string& uid) {
    return exchange("127.0.0.1", s.server().gamePort(), "102 " + uid + " pw 1.682", "127.0.0.4").substr(0, 3);
  };
  for (auto uid : {"a1", "a2", "a3"}) EXPECT_EQ(signUp(uid), "102");
  EXPECT_EQ(signUp("a4"), "000");
  EXPECT_EQ(signUp("a1"), "102");  // signing in to an account made before still works
  EXPECT_EQ(s.game("102 b1 pw 1.682").substr(0, 3), "102");  // other addresses have their own allowance
  clock.hold(qm::wallClockSeconds() + 3600);
  EXPECT_EQ(signUp("a4"), "102");
}

// Gives the permission bits only, without the file type. If stat fails, the check is recorded and
// the zeroed struct yields 0, which matches neither mode expected below.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(DataFiles, ArePrivateWhateverTheUmask) {
  // With no umask, files get the very mode they are created with, so the modes checked below must
  // come from the server and not from the environment.
  mode_t saved = umask(0);
  auto fresh = freshDataDir();
  auto older = freshDataDir();
  // The second directory stands for one left with wider modes, 0755 and 0644 on an empty database
  // file; starting the server on it must narrow both.
  std::filesystem::create_directories(older);
  std::filesystem::permissions(older, std::filesystem::perms(0755));
  { std::ofstream(older / "quipmoor.db"); }
  std::filesystem::permissions(older / "quipmoor.db", std::filesystem::perms(0644));
  for (const auto& dir : {fresh, older}) {
    TestServer s(dir);
    s.signIn("anna");
    EXPECT_EQ(modeOf(dir), 0700u) << dir;
    // Checked while the server is still running and after a sign-in has written, because the -wal
    // file normally exists only while the database is open.
    for (const char* file : {"quipmoor.db", "quipmoor.db-wal", "server-secret"})
      EXPECT_EQ(modeOf(dir / file), 0600u) << file;
  }
  // The umask belongs to the whole process, so later tests would otherwise run without one.
  umask(saved);
  // A shared directory, as /tmp, is refused and left as it was.
  auto shared = freshDataDir();
  std::filesystem::create_directories(shared);
  std::filesystem::permissions(shared, std::filesystem::perms(01777));
  EXPECT_THROW(TestServer{shared}, std::runtime_error);
  struct stat st {};
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  // The mask 07777 includes the sticky bit, so losing that bit alone would fail the check as well.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace qm::test
