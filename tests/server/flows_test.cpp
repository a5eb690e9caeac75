// Whole exchanges between players, as the game's screens make them, against
// the real server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game/dictionary.h"
#include "harness.h"
#include "base/clock.h"

namespace qm::test {
namespace {

// A turn record worth 24 points, as the solo result in AccountsAndSettings reports it. The friend
// challenge sends it only with a repeated report, whose content must be ignored.
const std::string kTurns = "[[0,0,24,[[1,0,0],[2,1,0],[3,2,0],[4,3,0],[5,4,0]]],[0,0,0,0]]";
// The two dates a 027 request carries: the newest game the player knows of, then the last operator
// message seen. Both are old enough that whatever exists counts as new. The leading space lets it
// follow the user id directly.
const std::string kNoDates = " 2001-01-01 12:00:00 2001-01-01 13:00:00";

// GoogleTest builds a new fixture for each test, so each starts with a server of its own and no
// players.
class Flows : public ::testing::Test {
 protected:
  TestServer s;
};

TEST_F(Flows, FriendChallengeBetweenTwoNewPlayers) {
  s.signIn("anna");
  s.signIn("bob");
  // The push ids come back later as OSID and p2OSID, each time the id of the other player.
  s.game("076 anna push-anna");
  s.game("076 bob push-bob");

  auto offer = s.json(s.game("018 anna bob 121"), "024");
  std::string letters = offer["game"], id = offer["gameName"];
  EXPECT_EQ(letters.size(), 15u);
  EXPECT_EQ(offer["OSID"], "push-bob");
  // Anna quits at once; bob lays the first five letters as a word.
  const LegalGame bobs = firstWordGame(letters);
  const int w = bobs.score;
  // The first report of a pair is answered with 025 and the opponent's name; only the second one,
  // below, brings the 011 result with both scores.
  EXPECT_EQ(s.game("022 anna 0 " + id + " []"), "025bob");

  // The first letter after the code tells whether a challenge waits for the player. It is Y here
  // and falls to N once bob has accepted with 019.
  EXPECT_EQ(s.game("027 bob" + kNoDates).substr(0, 5), "027YN");
  auto pending = s.json(s.game("020 bob top top 9"), "020");
  ASSERT_EQ(pending.size(), 1u);
  // The key of a pending challenge is its time. The same text must name the game in the result, in
  // both players' recent games and in the 030 lookup.
  std::string gameTime = pending.begin().key();
  EXPECT_EQ(pending.begin().value(), nlohmann::json({"anna", letters, id, "121"}));
  // Accepting takes the challenge off the pending list, but the game stays open for bob's report.
  EXPECT_EQ(s.game("019 " + id), "019");
  EXPECT_EQ(s.game("020 bob top top 9"), "020{}");
  EXPECT_EQ(s.game("027 bob" + kNoDates).substr(0, 5), "027NN");

  auto result = s.json(s.game("022 bob " + std::to_string(w) + " " + id + " " + bobs.turns), "011");
  EXPECT_EQ(result["player1"], "anna");
  EXPECT_EQ(result["player2"], "bob");
  EXPECT_EQ(result["score1"], 0);
  EXPECT_EQ(result["score2"], w);
  EXPECT_EQ(result["wordScore2"], w);
  EXPECT_EQ(result["wins1"], 0);
  EXPECT_EQ(result["wins2"], 1);
  EXPECT_EQ(result["gameTime"], gameTime);
  EXPECT_EQ(result["p2OSID"], "push-anna");
  // A result reported again changes nothing; the challenger's side now sees
  // both results and the friend's push id.
  auto again = s.json(s.game("022 anna 99 " + id + " " + kTurns), "011");
  EXPECT_EQ(again["score1"], 0);
  EXPECT_EQ(again["p2OSID"], "push-bob");

  // Each row is written from its own player's side: the opponent's name, then the player's score
  // before the opponent's. The same game therefore appears with its numbers swapped.
  for (auto [uid, row] : {std::pair<std::string, nlohmann::json>{"anna", {"bob", 0, w, "FC", 0, w, 121}},
                          {"bob", {"anna", w, 0, "FC", w, 0, 121}}}) {
    auto recent = s.json(s.game("026 " + uid + " top top 9"), "026");
    ASSERT_EQ(recent.size(), 1u) << uid;
    EXPECT_EQ(recent.begin().key(), gameTime);
    EXPECT_EQ(recent.begin().value(), row);
  }
  auto bobsGame = s.json(s.game("030 CH bob " + gameTime), "031");
  EXPECT_EQ(bobsGame["gameLetters"], letters);
  EXPECT_EQ(bobsGame["gameAnimation"], bobs.turns);
  EXPECT_EQ(bobsGame["gameScore"], w);
  // 070 finds a game by its id and player, where 030 above takes the player and the time. Anna's
  // score is still the 0 of her first report, not the 99 she sent later.
  EXPECT_EQ(s.json(s.game("070 " + id + " anna"), "031")["gameScore"], 0);
  // The date sent is that of the newest game, so nothing is new any more.
  EXPECT_EQ(s.game("027 anna " + gameTime + " 2001-01-01 13:00:00").substr(0, 5), "027NN");

  auto ranks = s.json(s.game("069 99999999 ZZZZ"), "069");
  EXPECT_GT(ranks["bob"].get<int>(), ranks["anna"].get<int>());
  // Both start at 1500, and what the winner gains the loser gives up, so the sum stays 3000.
  EXPECT_EQ(ranks["bob"].get<int>() + ranks["anna"].get<int>(), 3000);
  // A rating and a name mark where the next page begins. Anna is the lowest of the two, so nothing
  // follows her.
  EXPECT_EQ(s.game("069 " + std::to_string(ranks["anna"].get<int>()) + " anna"), "069{}");
}

TEST_F(Flows, FriendChallengeLimitsAndRefusal) {
  for (auto uid : {"anna", "bob", "carl", "dora"}) s.signIn(uid);
  EXPECT_EQ(s.game("018 anna nobody 121"), "023");
  // Names are compared without regard to case, so this is anna challenging herself.
  EXPECT_EQ(s.game("018 anna ANNA 121"), "023");
  std::vector<std::string> ids;
  // Three open challenges are the most anna may have: the next is refused with 021 until one of
  // them is gone.
  for (auto friendId : {"bob", "carl", "dora"})
    ids.push_back(s.json(s.game(std::string("018 anna ") + friendId + " 181"), "024")["gameName"]);
  EXPECT_EQ(s.game("018 anna bob 121"), "021");
  // Calling off bob's challenge clears it from his list, makes a later 019 on it fail, and frees
  // one of anna's three places.
  EXPECT_EQ(s.game("080 " + ids[0]), "080");
  EXPECT_EQ(s.game("020 bob top top 9"), "020{}");
  EXPECT_EQ(s.game("019 " + ids[0]), "000");
  EXPECT_EQ(s.game("018 anna bob 121").substr(0, 3), "024");

  // Pages by date, newest first, never repeating a row: a challenge a second.
  HeldClock clock(wallClockSeconds() + 1);
  s.json(s.game("018 bob dora 121"), "024");
  // The clock stands still, so it has to be moved by hand. Bob's challenge and carl's are then one
  // second apart, and both are later than anna's.
  clock.hold(wallClockSeconds() + 1);
  s.json(s.game("018 carl dora 121"), "024");
  auto first = s.json(s.game("020 dora top top 2"), "020");
  ASSERT_EQ(first.size(), 2u);
  // The JSON object sorts its keys, and date texts sort by time: begin() is the oldest row of the
  // page and rbegin() the newest.
  std::string oldestShown = first.begin().key();
  EXPECT_EQ(first.rbegin().value()[0], "carl");
  // The next page starts strictly before the time given, so bob's row isn't repeated and only
  // anna's is left.
  auto second = s.json(s.game("020 dora " + oldestShown + " 2"), "020");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.begin().value()[0], "anna");
  EXPECT_EQ(second.begin().value()[3], "181");
}

// A player's recent games mix those they sent and those they were sent:
// pages walk both in one order, newest first, and of two games in one second
// show the later one.
TEST_F(Flows, RecentGamesPageThroughSentAndReceivedGamesInOneOrder) {
  for (auto uid : {"pat", "q1", "q2", "q3", "q4", "q5"}) s.signIn(uid);
  const int64_t start = wallClockSeconds() + 1;
  HeldClock clock(start);
  struct Game {
    int second;
    std::string sender, friendId;
  };
  // In seconds 0 to 3 pat plays five games, sent and received mixed. Second 1 holds two of them,
  // q2's and then the one to q3.
  for (const Game& g : {Game{0, "pat", "q1"}, {1, "q2", "pat"}, {1, "pat", "q3"}, {2, "q4", "pat"}, {3, "pat", "q5"}}) {
    clock.hold(start + g.second);
    std::string id = s.json(s.game("018 " + g.sender + " " + g.friendId + " 121"), "024")["gameName"];
    EXPECT_EQ(s.game("022 " + g.sender + " 0 " + id + " []"), "025" + g.friendId);
    // Each game is played to its end, with both reports in, because only finished games are
    // listed.
    EXPECT_EQ(s.game("019 " + id), "019");
    s.json(s.game("022 " + g.friendId + " 0 " + id + " []"), "011");
  }
  s.json(s.game("018 q5 pat 121"), "024");  // open: never among the recent games
  // Two rows a page. The second page reaches both games of second 1, but rows are keyed by time,
  // so they share one entry and the later, q3's, is shown. q1 then comes on the third page, and q2
  // on none.
  const std::vector<std::vector<std::string>> pages = {{"q5", "q4"}, {"q3"}, {"q1"}, {}};
  // Date and time are two words of the request, and so is this starting value; a row's key can
  // take its place unchanged.
  std::string key = "top top";
  for (const auto& opponents : pages) {
    SCOPED_TRACE(key);
    auto page = s.json(s.game("026 pat " + key + " 2"), "026");
    std::vector<std::string> shown;
    // Walked backwards, because the object's keys run from oldest to newest.
    for (auto it = page.rbegin(); it != page.rend(); ++it) shown.push_back(it.value()[0]);
    EXPECT_EQ(shown, opponents);
    if (!page.empty()) key = page.begin().key();
  }
}

TEST_F(Flows, OfTwoChallengesOfOneSecondTheRecordedGameIsTheOneTheRecentGamesShow) {
  // Held, so that both challenges of a round get the same time.
  HeldClock clock(qm::wallClockSeconds());
  // The finished game is once the earlier and once the later of the two, so a lookup that simply
  // takes the first or the last row fails in one round.
  for (bool finishedFirst : {true, false}) {
    SCOPED_TRACE(finishedFirst);
    // Both rounds use one server, so each needs players of its own.
    const std::string tag = finishedFirst ? "1" : "2";
    const std::string anna = "anna" + tag, bob = "bob" + tag, carl = "carl" + tag;
    for (const std::string& uid : {anna, bob, carl}) s.signIn(uid);
    auto toBob = s.json(s.game("018 " + anna + " " + bob + " 121"), "024");
    auto toCarl = s.json(s.game("018 " + anna + " " + carl + " 121"), "024");
    const auto& finished = finishedFirst ? toBob : toCarl;
    const std::string opponent = finishedFirst ? bob : carl;
    // Anna reports on both games, so her own report can't tell them apart; only the opponent's
    // answer finishes one.
    for (const auto& offer : {toBob, toCarl}) {
      const LegalGame played = firstWordGame(offer["game"]);
      s.game("022 " + anna + " " + std::to_string(played.score) + " " + offer["gameName"].get<std::string>() + " " +
             played.turns);
    }
    s.game("019 " + finished["gameName"].get<std::string>());
    s.json(s.game("022 " + opponent + " 0 " + finished["gameName"].get<std::string>() + " []"), "011");

    auto recent = s.json(s.game("026 " + anna + " top top 9"), "026");
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent.begin().value()[0], opponent);
    // The request names a player and a time, which fit both games. The letters show which one was
    // chosen.
    auto game = s.json(s.game("030 CH " + anna + " " + recent.begin().key()), "031");
    EXPECT_EQ(game["gameLetters"], finished["game"]);
    // Keeps the second round's games out of the first round's second.
    clock.hold(qm::wallClockSeconds() + 1);
  }
}

TEST_F(Flows, RandomChallengePairsPlayersOfTheSameLength) {
  for (auto uid : {"anna", "bob", "carl", "dora"}) s.signIn(uid);
  std::string queued = s.game("006 anna 121");
  EXPECT_EQ(queued.substr(0, 3), "006");
  EXPECT_GT(queued.size(), 3u);
  // Anna's poll: still the bare code, as nobody has come for her yet.
  EXPECT_EQ(s.game("012 anna 121"), "012");
  // Bob asks for 181 and anna for 121, so he waits too and isn't paired with her.
  EXPECT_EQ(s.game("006 bob 181").substr(0, 3), "006");
  // The player who completes a pair gets the game in the reply to the ask itself; the one who was
  // waiting gets it from the next poll.
  auto carl = s.json(s.game("006 carl 121"), "010");
  auto anna = s.json(s.game("012 anna 121"), "010");
  EXPECT_EQ(anna["game"], carl["game"]);
  EXPECT_EQ(anna["gameName"], carl["gameName"]);
  // Each is told whom they meet.
  EXPECT_EQ(anna["opponent"], nlohmann::json({{"userId", "carl"}, {"rating", 1500}}));
  EXPECT_EQ(carl["opponent"], nlohmann::json({{"userId", "anna"}, {"rating", 1500}}));
  std::string id = anna["gameName"];
  const LegalGame played = firstWordGame(anna["game"]);
  const std::string report = std::to_string(played.score) + " " + id + " " + played.turns;
  EXPECT_EQ(s.game("008 anna " + report), "008");
  // Anna is player1, having waited first, and carl's report is the second, so it brings the
  // result.
  auto result = s.json(s.game("008 carl " + report), "011");
  EXPECT_EQ(result["player1"], "anna");
  EXPECT_EQ(result["score2"], played.score);
  EXPECT_EQ(s.json(s.game("026 carl top top 9"), "026").begin().value()[3], "RC");

  // A withdrawn player is not paired; one paired meanwhile still plays.
  EXPECT_EQ(s.game("005 bob "), "005");
  // Bob was waiting for 181 until he withdrew, so dora would have been paired with him here. His
  // new ask then meets her, and her cancel is answered with the game because the pairing came
  // first.
  EXPECT_EQ(s.game("006 dora 181").substr(0, 3), "006");
  auto bob = s.json(s.game("006 bob 181"), "010");
  auto dora = s.json(s.game("005 dora RQ1"), "010");
  EXPECT_EQ(dora["gameName"], bob["gameName"]);
  EXPECT_EQ(dora["opponent"]["userId"], "bob");
}

// A request that its client gave up on can run on and commit after the
// client's next ask has paired the player. Each case is such an order, one
// request after the other: the late ask answers with the game already made,
// so that both players meet in it and nobody is left in a second game.
TEST(RandomPairing, ALateAskFromAPlayerJustPairedGetsThatGame) {
  struct Case {
    const char* order;
    // The first ask makes the pair; each one after it must return the same game.
    std::vector<std::string> asks;  // after anna waits: carl's pairing, then the late asks
  };
  const Case cases[] = {
      {"carl's poll pairs him, then his first ask comes", {"012 carl 121", "006 carl 121"}},
      {"carl's poll after a lost answer", {"006 carl 121", "012 carl 121"}},
      {"carl cancels after a lost answer", {"006 carl 121", "005 carl "}},
      {"anna's ask again after her poll took the game", {"006 carl 121", "012 anna 121", "006 anna 121"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    TestServer s;
    for (auto uid : {"anna", "carl", "dora"}) s.signIn(uid);
    ASSERT_EQ(s.game("006 anna 121").substr(0, 3), "006");
    auto paired = s.json(s.game(c.asks[0]), "010");
    for (size_t i = 1; i < c.asks.size(); ++i) {
      SCOPED_TRACE(c.asks[i]);
      auto again = s.json(s.game(c.asks[i]), "010");
      EXPECT_EQ(again["gameName"], paired["gameName"]);
      EXPECT_EQ(again["game"], paired["game"]);
    }
    // Nobody else waits: dora is not paired with a second entry of carl's.
    EXPECT_EQ(s.game("006 dora 121").substr(0, 3), "006");
    // Once both have played, carl asks afresh and meets dora.
    std::string id = paired["gameName"];
    const LegalGame played = firstWordGame(paired["game"]);
    const std::string report = std::to_string(played.score) + " " + id + " " + played.turns;
    // A player with an unplayed pairing is given that game again, so both must report before carl
    // can ask for a new one.
    EXPECT_EQ(s.game("008 anna " + report), "008");
    EXPECT_EQ(s.game("008 carl " + report).substr(0, 3), "011");
    auto next = s.json(s.game("006 carl 121"), "010");
    EXPECT_NE(next["gameName"], paired["gameName"]);
    EXPECT_EQ(next["opponent"]["userId"], "dora");
  }
}

// A request that its client gave up on can commit after the cancel the
// client sent next. Each case is such a request, read before the cancel and
// run after it: the player has left and must not wait to be paired, while
// an ask of theirs after the cancel is served as ever.
TEST(RandomPairing, ARequestAnsweredAfterTheCancelThatFollowedItLeavesThePlayerGone) {
  struct Case {
    const char* order;
    const char* before;  // answered in time, if any
    const char* late;
  };
  const Case cases[] = {
      {"her ask, no reply before the cancel", nullptr, "006 anna 121"},
      {"her poll, no reply before the cancel", "006 anna 121", "012 anna 121"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    TestServer s;
    for (auto uid : {"anna", "dora"}) s.signIn(uid);
    std::string pending;
    // The text after the 006 code identifies the waiting entry, and the cancel below sends it
    // back. Without an earlier reply there is none to send.
    if (c.before) pending = s.game(c.before).substr(3);
    server::Service& service = s.server().service();
    server::Call late;
    // prepare reads the request now and answer runs it later, which lets the cancel come in
    // between. False means that no reply was made yet.
    ASSERT_FALSE(service.prepare(late, Channel::game, c.late, true, "127.0.0.1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the cancel is read later
    EXPECT_EQ(s.game("005 anna " + pending), "005");
    // The late request gets the cancel's own reply, so it neither queues anna nor reports her as
    // waiting.
    EXPECT_EQ(service.answer(late).reply, "005");
    // Dora finds nobody waiting; anna, asking again, finds dora.
    EXPECT_EQ(s.game("006 dora 121").substr(0, 3), "006");
    // Her cancel holds only for what was read before it: this ask came afterwards and pairs at
    // once.
    auto paired = s.json(s.game("006 anna 121"), "010");
    EXPECT_EQ(paired["opponent"]["userId"], "dora");
  }
}

TEST(RandomPairing, AnUnplayedPairingIsLeftBehindOnceNoAskCanBeThatLate) {
  TestServer s;
  for (auto uid : {"anna", "carl"}) s.signIn(uid);
  int64_t start = qm::wallClockSeconds();
  HeldClock clock(start);
  ASSERT_EQ(s.game("006 anna 121").substr(0, 3), "006");
  ASSERT_EQ(s.game("006 carl 121").substr(0, 3), "010");
  // Until then carl's ask would return the unplayed game. After sixty seconds it counts as a new
  // one, and he waits, since anna isn't in the queue either.
  clock.hold(start + 60);
  EXPECT_EQ(s.game("006 carl 121").substr(0, 3), "006");
}

TEST_F(Flows, DailyChallenge) {
  for (auto uid : {"anna", "bob", "carl"}) s.signIn(uid);
  std::string today = qm::dateText(qm::wallClockSeconds());
  EXPECT_EQ(s.game("074 anna"), "074N");
  std::string letters = s.game("001 anna");
  EXPECT_EQ(letters.size(), 15u);
  // All players get the same letters on one day.
  EXPECT_EQ(s.game("001 bob"), letters);
  const LegalGame annas = firstWordGame(letters);
  const int w = annas.score;
  EXPECT_EQ(s.game("014 anna " + std::to_string(w) + " " + annas.turns + " QUIZ 42"), "014DC" + today);
  // Bob sends an empty best word and carl leaves the fields after the score out; both are accepted
  // as scores of 0.
  EXPECT_EQ(s.game("014 bob 0 []  0"), "014DC" + today);
  EXPECT_EQ(s.game("014 carl 0"), "014DC" + today);
  EXPECT_EQ(s.game("074 anna"), "074Y");
  // Once a player has reported, the letters aren't handed out again; 053 names the game already
  // played.
  EXPECT_EQ(s.game("001 anna"), "053DC" + today);
  // A second report gets the same reply but changes nothing: the page below still shows w for
  // anna.
  EXPECT_EQ(s.game("014 anna 0 []  0"), "014DC" + today);

  auto page = s.json(s.game("115 1 20"), "115");
  EXPECT_EQ(page, nlohmann::json({{"anna", {w, w}}, {"bob", {0, 0}}, {"carl", {0, 0}}}));
  // The first number is the place to start from, so from 3 on only carl is left.
  EXPECT_EQ(s.json(s.game("115 3 20"), "115"), nlohmann::json({{"carl", {0, 0}}}));
  auto game = s.json(s.game("030 DC anna " + today), "031");
  EXPECT_EQ(game["gameLetters"], letters);
  EXPECT_EQ(game["gameScore"], w);
  // The archive holds finished days only, so today's game isn't in it yet.
  EXPECT_EQ(s.game("016 1 9"), "016{}");
  // Before any daily winner, the house player's game on yesterday's letters is the pro game.
  auto house = s.json(s.game("077"), "077");
  EXPECT_EQ(house["proDate"], qm::dateText(qm::wallClockSeconds() - 86400));
  EXPECT_EQ(house["proPlayer"], "theMoor");
  EXPECT_EQ(house["newChamp"], "theMoor");
  EXPECT_EQ(house["proGame"].get<std::string>().size(), 15u);
  EXPECT_EQ(house["ncScore"], house["proScore"]);

  // The next day: today's winner heads the archive and becomes the pro.
  int64_t tomorrow = qm::wallClockSeconds() + 86400;
  // From here the clock stands exactly one day on, so today's game belongs to the archive.
  HeldClock clock(tomorrow);
  EXPECT_NE(s.game("001 anna"), letters);
  auto archive = s.json(s.game("016 1 9"), "016");
  EXPECT_EQ(archive, nlohmann::json({{today, {"anna", w}}}));
  auto archived = s.json(s.game("030 DCA anna " + today), "031");
  EXPECT_EQ(archived["gameLetters"], letters);
  auto pro = s.json(s.game("077"), "077");
  EXPECT_EQ(pro["proDate"], today);
  EXPECT_EQ(pro["proGame"], letters);
  EXPECT_EQ(pro["proPlayer"], "anna");
  EXPECT_EQ(pro["newChamp"], "anna");
  EXPECT_EQ(pro["proScore"], w);
  // The pro game can be played again by others, but a lower score doesn't take the new champion's
  // place from anna.
  EXPECT_EQ(s.game("078 bob 0 " + today + " []"), "078");
  EXPECT_EQ(s.json(s.game("077"), "077")["newChamp"], "anna");
  // This test needs secondTurnGame to score more than firstWordGame on the same letters; otherwise
  // bob wouldn't pass anna.
  const LegalGame better = secondTurnGame(letters);
  EXPECT_EQ(s.game("078 bob " + std::to_string(better.score) + " " + today + " " + better.turns), "078");
  pro = s.json(s.game("077"), "077");
  EXPECT_EQ(pro["newChamp"], "bob");
  EXPECT_EQ(pro["ncScore"], better.score);
  EXPECT_EQ(pro["ncAnimation"], better.turns);
  // Bob's better game changes the champion fields only; the pro remains the winner of the day
  // itself.
  EXPECT_EQ(pro["proPlayer"], "anna");
  // A game fetched before midnight and reported after it counts for its day.
  int64_t lastMinute = 0;
  ASSERT_TRUE(qm::parseDateTime(qm::dateText(tomorrow) + " 23:59:30", lastMinute));
  clock.hold(lastMinute);
  s.signIn("dora");
  std::string tomorrowsLetters = s.game("001 dora");
  // Sixty seconds after 23:59:30 is 00:00:30 of the next day.
  clock.hold(lastMinute + 60);
  std::string dayPlayed = qm::dateText(tomorrow);
  const LegalGame doras = firstWordGame(tomorrowsLetters);
  EXPECT_EQ(s.game("014 dora " + std::to_string(doras.score) + " " + doras.turns + " CAT 6"), "014DC" + dayPlayed);
  EXPECT_EQ(s.json(s.game("030 DCA dora " + dayPlayed), "031")["gameLetters"], tomorrowsLetters);
  // Dora's result for the day before is already in, so this report can only belong to the new day.
  EXPECT_EQ(s.game("014 dora 0 [] CAT 6"), "014DC" + qm::dateText(tomorrow + 86400));
}

TEST_F(Flows, DailyLettersComeFromTheServersOwnSecret) {
  auto dir = freshDataDir();
  std::string first;
  {
    TestServer one(dir);
    // The directory must outlive this server, as the next one starts from the secret in it.
    one.keepData();
    for (auto uid : {"anna", "bob"}) one.signIn(uid);
    first = one.game("001 anna");
    EXPECT_EQ(first.size(), 15u);
    EXPECT_EQ(one.game("001 bob"), first);
  }
  TestServer restarted(dir);
  restarted.signIn("carl");
  // Carl never asked the first server, so the letters are worked out again and not read from a
  // game of his.
  EXPECT_EQ(restarted.game("001 carl"), first);
  // Another server, with a secret of its own, draws other letters the same day.
  s.signIn("anna");
  EXPECT_NE(s.game("001 anna"), first);
}

TEST_F(Flows, CustomChallenge) {
  for (auto uid : {"anna", "bob"}) s.signIn(uid);
  EXPECT_EQ(s.game("048 anna 121"), "049[]");
  EXPECT_EQ(s.game("041 anna fam 19 121"), "041");
  EXPECT_EQ(s.game("041 bob FAM 24 181"), "000");  // names are taken across owners
  EXPECT_EQ(s.game("048 anna 121"), "049[\"fam\"]");
  // Lists are kept by game length: fam was made for 121 and doesn't show under 181.
  EXPECT_EQ(s.game("048 anna 181"), "049[]");
  EXPECT_EQ(s.game("051 anna fam 121"), "051[\"anna\"]");
  // An unknown player gives 003, while a request from someone who isn't the owner gives 000.
  EXPECT_EQ(s.game("042 anna fam nobody 121"), "003");
  EXPECT_EQ(s.game("042 bob fam bob 121"), "000");  // only the owner adds
  EXPECT_EQ(s.game("042 anna fam BOB 121"), "042");
  EXPECT_EQ(s.game("051 anna fam 121"), "051[\"anna\",\"bob\"]");
  EXPECT_EQ(s.json(s.game("075 bob test 9 121"), "075"), nlohmann::json({{"fam", {"anna", "N"}}}));
  EXPECT_EQ(s.game("075 bob test 9 181"), "075{}");

  auto play = s.json(s.game("046 fam anna bob 121"), "052");
  std::string gameId = play["gameId"], letters = play["gameLetters"];
  EXPECT_EQ(letters.size(), 15u);
  // The first request starts the game and every later one, from whichever member, gets the same id
  // and letters.
  EXPECT_EQ(s.json(s.game("046 fam anna anna 121"), "052"), play);
  const LegalGame bobs = secondTurnGame(letters), annas = firstWordGame(letters);
  const int b = bobs.score, a = annas.score;
  EXPECT_EQ(s.game("054 bob " + gameId + " " + std::to_string(b) + " " + bobs.turns + " WORDS 24"), "054");
  EXPECT_EQ(s.game("054 anna " + gameId + " " + std::to_string(a) + " " + annas.turns + " CAT 6"), "054");
  // The letter after the owner's name tells whether bob has played the current game. It was N
  // before his report.
  EXPECT_EQ(s.json(s.game("075 bob test 9 121"), "075"), nlohmann::json({{"fam", {"anna", "Y"}}}));
  EXPECT_EQ(s.game("046 fam anna bob 121"), "053" + gameId);
  EXPECT_EQ(s.json(s.game("155 " + gameId + " 5000"), "155"),
            nlohmann::json({{"bob", {b, b}}, {"anna", {a, a}}}));
  // Only scores below the one given are listed, so bob's own b drops out.
  EXPECT_EQ(s.json(s.game("155 " + gameId + " " + std::to_string(b)), "155"), nlohmann::json({{"anna", {a, a}}}));
  EXPECT_EQ(s.json(s.game("056 bob " + gameId), "056")["gameLetters"], letters);

  auto chat = s.json(s.word("201", {gameId, "bob", "good game", "top", "PDC"}), "201");
  EXPECT_EQ(chat["currentLeader"], "bob");
  // The best word is chosen by its points across both reports: WORDS at 24 beats CAT at 6.
  EXPECT_EQ(chat["bestWord"], "WORDS");

  // Ends the current game, so the next 046 starts one with a new id and the old one moves to the
  // archive.
  EXPECT_EQ(s.game("058 " + gameId), "058");
  auto next = s.json(s.game("046 fam anna bob 121"), "052");
  EXPECT_NE(next["gameId"], gameId);
  // A date far ahead and a high score put the starting point before the first row.
  auto archive = s.json(s.game("057 fam anna 2050-01-01 500 1"), "057");
  ASSERT_EQ(archive.size(), 2u);
  std::string day = archive.begin().value()[2];
  auto rows = std::vector<nlohmann::json>(archive.begin(), archive.end());
  EXPECT_EQ(archive.begin().value(), nlohmann::json({"bob", b, day, 1}));
  // Continues after bob's row, on the same day with a score below b, which leaves anna's.
  auto later = s.json(s.game("057 fam anna " + day + " 1 " + std::to_string(b)), "057");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later.begin().value()[0], "anna");
  EXPECT_EQ(s.json(s.game("059 bob " + archive.begin().key()), "031")["gameScore"], b);
  // An archive key belongs to one player's game, and this one is bob's.
  EXPECT_EQ(s.game("059 anna " + archive.begin().key()), "000");

  EXPECT_EQ(s.game("043 anna fam bob"), "043");
  EXPECT_EQ(s.game("075 bob test 9 121"), "075{}");
  EXPECT_EQ(s.game("044 bob fam 121"), "000");
  EXPECT_EQ(s.game("044 anna fam 121"), "044");
  EXPECT_EQ(s.game("048 anna 121"), "049[]");
  // Deleting the challenge frees its name, even for another owner and another length.
  EXPECT_EQ(s.game("041 bob fam 24 181"), "041");
}

TEST_F(Flows, ChatOfTheDailyChallenge) {
  HeldClock clock(qm::wallClockSeconds());  // every line is 0 seconds old
  for (auto uid : {"anna", "bob", "carl"}) s.signIn(uid);
  std::string gameId = "DC" + qm::dateText(qm::wallClockSeconds());
  const LegalGame annas = firstWordGame(s.game("001 anna"));
  s.game("014 anna " + std::to_string(annas.score) + " " + annas.turns + " QUIZ 42");
  EXPECT_EQ(s.word("202", {gameId}), "202N");
  auto first = s.json(s.word("201", {gameId, "anna", "hello there, all", "top", "DC"}), "201");
  // The key of a line is its age in seconds, which the held clock keeps at 0.
  EXPECT_EQ(first["chatData"], nlohmann::json({{"0", {"anna", "hello there, all"}}}));
  EXPECT_EQ(first["currentLeader"], "anna");
  EXPECT_EQ(first["leadScore"], annas.score);
  EXPECT_EQ(first["bestWord"], "QUIZ");
  EXPECT_EQ(first["bestWordPlayer"], "anna");
  EXPECT_EQ(s.word("202", {gameId}), "202Y");

  auto all = s.json(s.word("203", {gameId, "top", "DC"}), "203");
  EXPECT_EQ(all["chatData"].size(), 1u);
  // nextDate marks the last line already received. With nothing newer the list is empty and the
  // mark stays where it was.
  auto none = s.json(s.word("203", {gameId, all["nextDate"], "DC"}), "203");
  EXPECT_EQ(none["chatData"], nlohmann::json::object());
  EXPECT_EQ(none["nextDate"], all["nextDate"]);
  // Starting from the mark, bob gets only the line he has just posted and not anna's.
  auto mine = s.json(s.word("201", {gameId, "bob", "hi anna", all["nextDate"], "DC"}), "201");
  EXPECT_EQ(mine["chatData"], nlohmann::json({{"0", {"bob", "hi anna"}}}));
  // Lines of the same age: the poster's own keeps its age, each older one
  // is reported a second older than the next, so none is left out.
  auto third = s.json(s.word("201", {gameId, "carl", "me too", "top", "DC"}), "201");
  EXPECT_EQ(third["chatData"], nlohmann::json({{"2", {"anna", "hello there, all"}},
                                               {"1", {"bob", "hi anna"}},
                                               {"0", {"carl", "me too"}}}));
  auto rest = s.json(s.word("203", {gameId, third["nextDate"], "DC"}), "203");
  EXPECT_EQ(rest["chatData"], nlohmann::json::object());
}

TEST_F(Flows, AccountsAndSettings) {
  // The reply repeats the version and ends in Y for an account just made; the same request further
  // down finds the account and ends in N.
  EXPECT_EQ(s.game("102 Anna secret 1.682"), "1021.682Y");
  EXPECT_EQ(s.game("102 anna wrong 1.682"), "003");
  EXPECT_EQ(s.game("002 anna secret 1.7"), "002");
  EXPECT_EQ(s.game("002 anna wrong 1.7"), "003");
  EXPECT_EQ(s.game("002 nobody secret 1.7"), "003");
  // Names are found in any case but keep the spelling of their first sign-in.
  EXPECT_EQ(s.game("013 ANNA"), "002Anna");
  EXPECT_EQ(s.game("013 nobody"), "003");
  // The version is that of the last successful sign-in, 1.7, and no longer the 1.682 the account
  // was made with.
  EXPECT_EQ(s.json(s.game("079 anna"), "079"), nlohmann::json({{"userid", "Anna"}, {"version", 1.7}}));
  EXPECT_EQ(s.json(s.game("079 nobody"), "079")["userid"], "?");
  // The settings of a player who has never changed them.
  EXPECT_EQ(s.json(s.game("081 anna"), "081"),
            nlohmann::json({{"emailAddress", "None"}, {"sendChallengeResults", "Y"}, {"stdDictionary", "B"},
                            {"soundEffects", "Y"}}));
  EXPECT_EQ(s.game("082 anna a@b.example No NASPA No"), "082");
  EXPECT_EQ(s.json(s.game("081 anna"), "081"),
            nlohmann::json({{"emailAddress", "a@b.example"}, {"sendChallengeResults", "N"}, {"stdDictionary", "N"},
                            {"soundEffects", "N"}}));
  EXPECT_EQ(s.game("102 anna secret 1.682"), "1021.682N");
  EXPECT_EQ(s.game("061 anna 24 " + kTurns + " WORDSFGHIJKLMNO"), "061");
  EXPECT_EQ(s.game("013 theMoor"), "002theMoor");
  // A restart request is refused unless the configuration allows it, as RestartOnlyWhenAllowed
  // does.
  EXPECT_EQ(s.game("017 "), "000");
}

TEST(ServerOperator, MessageIsShownUntilSeenAndDataOutlivesARestart) {
  auto dir = freshDataDir();
  {
    TestServer first(dir);
    first.signIn("anna");
    first.keepData();
  }
  TestServer again(dir, [](server::Config& c) { c.message = "Maintenance at noon"; });
  EXPECT_EQ(again.game("102 anna pw 1.682").substr(0, 3), "102");
  // 102 doesn't replace an existing account: a different password is refused and the stored one
  // stays.
  EXPECT_EQ(again.game("102 anna other 1.682"), "003");
  auto status = again.game("027 anna" + kNoDates);
  // Code and two flags take five characters and the JSON follows. The code is put back in front
  // because json() expects it there.
  auto message = again.json("027" + status.substr(5), "027");
  EXPECT_EQ(message["message"], "Maintenance at noon");
  std::string shown = message["messageDate"];
  // Sending the message's own date back as the second date marks it as seen.
  auto seen = again.game("027 anna 2001-01-01 12:00:00 " + shown);
  EXPECT_EQ(again.json("027" + seen.substr(5), "027")["message"], "none");
}

TEST(ServerOperator, RestartOnlyWhenAllowed) {
  TestServer s(freshDataDir(), [](server::Config& c) { c.allowRestart = true; });
  EXPECT_EQ(s.game("017 "), "017");
  // The request only sets this flag on the service, so the test's own process goes on.
  EXPECT_TRUE(s.server().service().restartRequested);
}

TEST_F(Flows, HousePlayerAnswersChallengesAtOnce) {
  // The house player never signs in: its own list is read from a server
  // that trusts any address.
  TestServer s(freshDataDir(), [](server::Config& c) { c.trustAnyAddress = true; });
  s.signIn("anna");
  auto offer = s.json(s.game("018 anna theMoor 121"), "024");
  std::string id = offer["gameName"], letters = offer["game"];
  // The house player has nothing pending, because it played its game as soon as the challenge was
  // made.
  EXPECT_EQ(s.game("020 theMoor top top 9"), "020{}");
  const LegalGame annas = firstWordGame(letters);
  // For the same reason anna's first report already brings the 011 result, where a human opponent
  // would leave her with 025.
  auto result = s.json(s.game("022 anna " + std::to_string(annas.score) + " " + id + " " + annas.turns), "011");
  auto house = s.json(s.game("070 " + id + " theMoor"), "031");
  // Its game itself is replayed in the house player's own tests.
  EXPECT_EQ(house["gameLetters"], letters);
  EXPECT_EQ(result["score2"], house["gameScore"]);
}

}  // namespace
}  // namespace qm::test
