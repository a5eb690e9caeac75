// Reading replies: the code first, the payload after, malformed as failure.
#include <gtest/gtest.h>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "net/word_messages.h"

namespace qm {
namespace {

// A sign-in reply is read by position: the code in characters 0 to 2, the version from character
// 3, the sound flag at character 8. In "102ab   Y" the version is unreadable, yet the flag is
// still found behind its five characters.
TEST(Replies, SignIn) {
  struct Case {
    const char* reply;
    bool signedIn, mismatch;
    // Empty when no number can be read, as for "102" and "102ab   Y"; the sign-in itself still
    // counts.
    std::optional<double> version;
    bool sound;
  };
  const Case cases[] = {
      {"1021.690Y", true, false, 1, true},
      {"1022.000N", true, false, 2, false},
      {"102", true, false, {}, false},
      {"102ab   Y", true, false, {}, true},
      {"003", false, true, {}, false},
      {"999", false, false, {}, false},
      {"0042.000Y", false, false, 2, true},  // sound and version are read from any reply
  };
  // "999" must set neither signedIn nor mismatch, so that a failed exchange is not taken for a
  // wrong password, which is what "003" reports.
  for (const Case& c : cases) {
    SignInReply r = readSignIn(c.reply);
    EXPECT_EQ(r.signedIn, c.signedIn) << c.reply;
    EXPECT_EQ(r.mismatch, c.mismatch) << c.reply;
    EXPECT_EQ(r.latestVersion, c.version) << c.reply;
    EXPECT_EQ(r.soundEffects, c.sound) << c.reply;
  }
}

// After the code come two flag characters and then a JSON object. In "027YN" the first flag is for
// challenges and the second for scores.
TEST(Replies, Status) {
  StatusReply r = readStatus(R"(027YN{"message":"Welcome","messageDate":"2024-05-01 09:00:00"})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.pendingChallenges, "Y");
  EXPECT_EQ(r.pendingScores, "N");
  EXPECT_TRUE(r.hasMessage());
  EXPECT_EQ(r.messageDate, "2024-05-01 09:00:00");
  // The push key is optional: a reply without it reads as an empty key and still counts as ok.
  EXPECT_EQ(r.pushKey, "");
  EXPECT_EQ(readStatus(R"(027NN{"message":"none","messageDate":"","pushKey":"BKey-_0"})").pushKey, "BKey-_0");

  // The text "none" stands for no message, so it must not count as one.
  EXPECT_FALSE(readStatus(R"(027NY{"message":"none","messageDate":""})").hasMessage());
  StatusReply broken = readStatus("027NY{\"message\":");
  EXPECT_TRUE(broken.ok);  // the flags stand without the message
  EXPECT_EQ(broken.pendingScores, "Y");
  EXPECT_FALSE(broken.hasMessage());
  // One flag short. Both flags are needed for an ok reply, though the JSON behind them is not.
  EXPECT_FALSE(readStatus("027Y").ok);
  EXPECT_FALSE(readStatus("999").ok);
  // Well formed apart from its code, which alone makes it fail.
  EXPECT_FALSE(readStatus("028YY{}").ok);
}

// The reader turns the wire's short values into whole words: "C", "N" and "B" become Collins,
// NASPA and Both, and "Y" becomes Yes. The address "None" becomes an empty one. A yes-or-no value
// that is not "Y" reads as No, as the third row shows with an empty value and with "x".
TEST(Replies, Settings) {
  struct Case {
    const char* reply;
    bool ok;
    const char *email, *results, *dictionary, *sound;
  };
  const Case cases[] = {
      {R"(081{"emailAddress":"None","sendChallengeResults":"Y","stdDictionary":"C","soundEffects":"Y"})",
       true, "", "Yes", "Collins", "Yes"},
      {R"(081{"emailAddress":"a@b.example","sendChallengeResults":"N","stdDictionary":"N","soundEffects":"N"})",
       true, "a@b.example", "No", "NASPA", "No"},
      {R"(081{"emailAddress":"None","sendChallengeResults":"","stdDictionary":"B","soundEffects":"x"})",
       true, "", "No", "Both", "No"},
      {"081{bad", false, "", "No", "Both", "No"},
      {"999", false, "", "No", "Both", "No"},
  };
  // The fields are checked for failed replies too: "081{bad" and "999" must leave the defaults, an
  // empty address, No, Both and No, rather than half-read values.
  for (const Case& c : cases) {
    SettingsReply r = readSettings(c.reply);
    EXPECT_EQ(r.ok, c.ok) << c.reply;
    EXPECT_EQ(r.emailAddress, c.email) << c.reply;
    EXPECT_EQ(r.sendChallengeResults, c.results) << c.reply;
    EXPECT_EQ(r.dictionary, c.dictionary) << c.reply;
    EXPECT_EQ(r.soundEffects, c.sound) << c.reply;
  }
}

// Covers the three replies about friends: adding one, looking one up, and challenging one. Each
// must keep a refusal by the server apart from a reply that could not be used.
TEST(Replies, Friends) {
  AddFriendReply added = readAddFriend("002Bob_7");
  EXPECT_TRUE(added.found);
  EXPECT_EQ(added.friendId, "Bob_7");
  EXPECT_TRUE(readAddFriend("003").notFound);
  // Both flags stay false without a usable reply, so a caller has to test notFound itself and not
  // merely the absence of found.
  EXPECT_FALSE(readAddFriend("999").found || readAddFriend("999").notFound);

  // The version may come as a number or as quoted text. Three-minute play is refused at 1.646 and
  // granted at 1.682, so the limit lies above the first and no higher than the second.
  FriendLookupReply exact = readFriendLookup(R"(079{"userid":"bob","version":1.646})");
  EXPECT_TRUE(exact.ok && exact.known());
  EXPECT_FALSE(exact.playsThreeMinutes());
  EXPECT_TRUE(readFriendLookup(R"(079{"userid":"bob","version":"1.682"})").playsThreeMinutes());
  // A "?" as the user id is a sound answer that names no player. It differs from the next case,
  // where the id is absent and the reply as a whole fails.
  EXPECT_FALSE(readFriendLookup(R"(079{"userid":"?","version":0})").known());
  EXPECT_FALSE(readFriendLookup(R"(079{"version":2})").ok);
  EXPECT_FALSE(readFriendLookup("079[1,2").ok);

  using O = FriendChallengeReply::Outcome;
  FriendChallengeReply made =
      readFriendChallenge(R"(024{"game":"ABCDEFGHIJKLMNO","gameName":"g17","OSID":"None"})");
  EXPECT_EQ(made.outcome, O::created);
  EXPECT_EQ(made.game, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(made.gameName, "g17");
  EXPECT_EQ(made.osid, "None");
  EXPECT_EQ(readFriendChallenge("021").outcome, O::tooMany);
  EXPECT_EQ(readFriendChallenge("023").outcome, O::friendNotFound);
  // The success code is not enough: with only the letters and no game name, the outcome is failed
  // and not created.
  EXPECT_EQ(readFriendChallenge("024{\"game\":\"AB\"}").outcome, O::failed);
  EXPECT_EQ(readFriendChallenge("999").outcome, O::failed);
}

TEST(Replies, PagesThatMayBeEmpty) {
  // Up to 5 characters of payload is an empty page, not an error.
  for (const char* reply : {"020", "020{}", "020[]", "020 {} ", "020null"})
    EXPECT_TRUE(readPendingChallenges(reply).ok && readPendingChallenges(reply).rows.empty()) << reply;
  // "false" has exactly 5 characters, so it sits on the limit and still counts as an empty page.
  for (const char* reply : {"026", "026{}", "026false"})
    EXPECT_TRUE(readRecentGames(reply).ok && readRecentGames(reply).rows.empty()) << reply;
  // Fails in four ways: no usable reply, another page's code, JSON cut short, and a row with one
  // value where four are expected. "021{}" shows that the code is checked even when the payload is
  // short enough to pass as empty.
  for (const char* reply : {"999", "021{}", "020{\"2024-05-01 10:00:00\":", "020{\"d\":[\"bob\"]}"})
    EXPECT_FALSE(readPendingChallenges(reply).ok) << reply;
}

TEST(Replies, PendingAndRecentRows) {
  // Each row is keyed by its date and holds challenger, letters, game name and seconds. The
  // seconds come quoted in the first row and bare in the second, and both must read as numbers.
  PendingChallengesReply p = readPendingChallenges(
      R"(020{"2024-05-02 10:00:00":["bob","ABC","g18","181"],"2024-05-01 09:00:00":["cy","DEF","g11",121]})");
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.rows.size(), 2u);
  // The later date comes first in the reply, so a reader that let its JSON keys be sorted would
  // put "cy" here.
  EXPECT_EQ(p.rows[0].gameDate, "2024-05-02 10:00:00");  // reply order
  EXPECT_EQ(p.rows[0].challenger, "bob");
  EXPECT_EQ(p.rows[0].letters, "ABC");
  EXPECT_EQ(p.rows[0].gameName, "g18");
  EXPECT_EQ(p.rows[0].gameSeconds, 181);
  EXPECT_EQ(p.rows[1].gameSeconds, 121);

  // The row's values are told apart by position alone: opponent, my score, the opponent's score,
  // game type, my word score, the opponent's word score, seconds. The scores all differ except for
  // the two 150s, which both belong to the opponent, so mixing up the two sides shows.
  RecentGamesReply g = readRecentGames(
      R"(026{"2024-05-01 09:00:00":["bob","192",150,"FC",180,"150",181]})");
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.rows.size(), 1u);
  const RecentGame& r = g.rows[0];
  EXPECT_EQ(r.theOpponent, "bob");
  EXPECT_EQ(r.myScore, 192);
  EXPECT_EQ(r.opponentScore, 150);
  EXPECT_EQ(r.gameType, "FC");
  EXPECT_EQ(r.myWordScore, 180);
  EXPECT_EQ(r.opWordScore, 150);
  EXPECT_EQ(r.gameSeconds, 181);
  // One score that is no number fails the whole page; the row is neither dropped nor read as 0.
  EXPECT_FALSE(readRecentGames(R"(026{"2024-05-01 09:00:00":["bob","many",150,"FC",180,150,181]})").ok);
}

// The code picks the outcome: "006" with a name is queued, "012" is waiting and "010" with a game
// is matched. Only the queued reply carries its name as bare text; the matched one carries it in
// JSON.
TEST(Replies, RandomMatching) {
  using O = RandomMatchReply::Outcome;
  RandomMatchReply queued = readRandomMatch("006r42");
  EXPECT_EQ(queued.outcome, O::queued);
  EXPECT_EQ(queued.pendingGameName, "r42");
  EXPECT_EQ(readRandomMatch("012").outcome, O::waiting);
  RandomMatchReply matched = readRandomMatch(R"(010{"game":"ABCDEFGHIJKLMNO","gameName":"r42"})");
  EXPECT_EQ(matched.outcome, O::matched);
  EXPECT_EQ(matched.game, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(matched.gameName, "r42");
  // An answer did arrive here, though its JSON is cut short, so the outcome is other. The value
  // noReply is kept for "999".
  EXPECT_EQ(readRandomMatch("010{\"game\":").outcome, O::other);
  EXPECT_EQ(readRandomMatch("999").outcome, O::noReply);
  EXPECT_EQ(readRandomMatch("005").outcome, O::other);
}

TEST(Replies, ChallengeResults) {
  using O = ChallengeResultReply::Outcome;
  // The two raw strings are joined into one literal by the compiler. Scores and wins are quoted in
  // some places and bare in others, and must read the same either way.
  ChallengeResultReply both = readChallengeResult(
      R"(011{"player1":"anna","player2":"bob","score1":"192","score2":150,"wordScore1":180,)"
      R"("wordScore2":"150","wins1":3,"wins2":"1","gameTime":"2024-05-01 09:00:00","p2OSID":"push-b"})");
  // The result is only worth reading when the outcome is complete, so the test stops here
  // otherwise.
  ASSERT_EQ(both.outcome, O::complete);
  const ChallengeResult& c = both.result;
  EXPECT_EQ(c.player1, "anna");
  EXPECT_EQ(c.player2, "bob");
  EXPECT_EQ(c.score1, 192);
  EXPECT_EQ(c.score2, 150);
  EXPECT_EQ(c.wordScore1, 180);
  EXPECT_EQ(c.wordScore2, 150);
  EXPECT_EQ(c.wins1, 3);
  EXPECT_EQ(c.wins2, 1);
  EXPECT_EQ(c.gameTime, "2024-05-01 09:00:00");
  EXPECT_EQ(c.p2OSID, "push-b");

  // "025" means that one side has not played yet; the rest of the reply is that player's name, as
  // plain text and not JSON.
  ChallengeResultReply waiting = readChallengeResult("025bob");
  EXPECT_EQ(waiting.outcome, O::otherNotIn);
  EXPECT_EQ(waiting.secondPlayer, "bob");
  EXPECT_EQ(readChallengeResult("999").outcome, O::noReply);
  EXPECT_EQ(readChallengeResult("008").outcome, O::other);
  // The code promises a full result, but one name alone does not make one, so this must not come
  // out as complete.
  EXPECT_EQ(readChallengeResult(R"(011{"player1":"anna"})").outcome, O::other);
}

// The offer holds two recorded games, the pro's and the new champion's, and the numbers and texts
// in it may arrive in either form.
TEST(Replies, ProOffer) {
  ProOfferReply r = readProOffer(
      R"(077{"proDate":"2024-01-02","proGame":"ABC","proPlayer":"theMoor","proAnimation":"[]",)"
      R"("proScore":"210","newChamp":"bob","ncAnimation":"[[1]]","ncScore":230,"proChallengeId":7})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.offer.proDate, "2024-01-02");
  EXPECT_EQ(r.offer.proGame, "ABC");
  EXPECT_EQ(r.offer.proPlayer, "theMoor");
  // The turn record stays text at this level; the reader hands it on without taking it apart.
  EXPECT_EQ(r.offer.proAnimation, "[]");
  EXPECT_EQ(r.offer.proScore, 210);
  EXPECT_EQ(r.offer.newChamp, "bob");
  EXPECT_EQ(r.offer.ncAnimation, "[[1]]");
  EXPECT_EQ(r.offer.ncScore, 230);
  // Kept as text although the reply holds a bare 7, because an id need not be a number: the round
  // trip at the end of this file uses "PC2024-05-01".
  EXPECT_EQ(r.offer.proChallengeId, "7");
  EXPECT_FALSE(readProOffer(R"(077{"proDate":"2024-01-02"})").ok);
  EXPECT_FALSE(readProOffer("078{}").ok);
}

TEST(Replies, RecordedGames) {
  RecordedGameReply g =
      readRecordedGame(R"(031{"gameLetters":"ABC","gameAnimation":"[[\"A\",1,0]]","gameScore":"44"})");
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.game.gameLetters, "ABC");
  // The backslashes in the reply belong to JSON, since a raw string leaves them alone. Reading
  // removes them and gives the turn record with plain quotes.
  EXPECT_EQ(g.game.gameAnimation, R"([["A",1,0]])");
  EXPECT_EQ(g.game.gameScore, 44);
  // The turn record itself instead of its text.
  EXPECT_EQ(readRecordedGame(R"(031{"gameLetters":"A","gameAnimation":[[1,2]],"gameScore":1})")
                .game.gameAnimation,
            "[[1,2]]");
  // A game without a recording is a sound answer, whether the animation is absent, empty or null.
  // The third reply lacks letters and score as well and is still ok.
  for (const char* none : {R"(031{"gameLetters":"ABC","gameScore":0})",
                           R"(031{"gameLetters":"ABC","gameAnimation":"","gameScore":0})",
                           R"(031{"gameAnimation":null})"}) {
    RecordedGameReply r = readRecordedGame(none);
    EXPECT_TRUE(r.ok && !r.game.hasAnimation()) << none;
  }
  // With an animation present, the letters and the score become required, unlike in the null case
  // above.
  EXPECT_FALSE(readRecordedGame(R"(031{"gameAnimation":"[[1]]"})").ok);
  // The same payload is tried under both codes: "056" is refused by default, when "031" is
  // expected, and taken once the caller names it.
  EXPECT_FALSE(readRecordedGame(R"(056{"gameLetters":"A","gameAnimation":"[]","gameScore":1})").ok);
  EXPECT_TRUE(
      readRecordedGame(R"(056{"gameLetters":"A","gameAnimation":"[]","gameScore":1})", "056").ok);
}

// The reply lists cy, anna, bob, and the rows must come out by rank: 1500, 1234.5, 900. This order
// is neither that of the reply nor alphabetical.
TEST(Replies, RankingsSortedHighestFirst) {
  RankingsReply r = readRankings(R"(069{"cy":"1234.5","anna":1500,"bob":900})");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].uid, "anna");
  EXPECT_EQ(r.rows[1].uid, "cy");
  // Can be compared exactly, since 1234.5 has an exact binary form. A value such as 0.1 needs more
  // care in a check like this.
  EXPECT_EQ(r.rows[1].rank, 1234.5);
  EXPECT_EQ(r.rows[2].uid, "bob");
  EXPECT_TRUE(readRankings("069{}").ok && readRankings("069{}").rows.empty());
  // A rank that is no number fails the whole reply, so no player is shown with a made-up rank.
  EXPECT_FALSE(readRankings(R"(069{"cy":"high"})").ok);
}

TEST(Replies, DailyListAndStart) {
  EXPECT_TRUE(readDailyPlayed("074Y"));
  EXPECT_FALSE(readDailyPlayed("074N"));
  // The result is a plain bool, so a failed exchange looks the same as "N", not played.
  EXPECT_FALSE(readDailyPlayed("999"));

  CustomListReply list = readCustomList(R"(075{"zeta":["bob","Y"],"alpha":["anna","N"]})");
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.rows.size(), 2u);
  // Unlike the rankings, this list is not sorted: "zeta" stays ahead of "alpha".
  EXPECT_EQ(list.rows[0].name, "zeta");  // reply order
  EXPECT_EQ(list.rows[0].owner, "bob");
  EXPECT_EQ(list.rows[0].prevPlay, "Y");
  EXPECT_TRUE(readCustomList("075{}").ok && readCustomList("075{}").rows.empty());
  EXPECT_FALSE(readCustomList("999").ok);

  using O = ChallengeStartReply::Outcome;
  // A start reply comes in three shapes: "053" with the id of a game already played, "052" with id
  // and letters in JSON, or the fifteen letters alone with no code in front.
  struct Case {
    const char* reply;
    O outcome;
    const char *id, *letters;
  };
  const Case cases[] = {
      {"053d-2024-05-01", O::alreadyPlayed, "d-2024-05-01", ""},
      {R"(052{"gameId":"c5-3","gameLetters":"QWERTYUIOPASDFG"})", O::play, "c5-3", "QWERTYUIOPASDFG"},
      {"052{\"gameId\":\"c5-3\"}", O::failed, "", ""},
      {"999", O::failed, "", ""},
      {"QWERTYUIOPASDFG", O::bareLetters, "", "QWERTYUIOPASDFG"},
      // Letters read whole, code position included; anything else is no game to play.
      {"ABCDEFGHIJKLMNO", O::bareLetters, "", "ABCDEFGHIJKLMNO"},
      {"000", O::failed, "", ""},
      {"054ABCDEFGHIJKL", O::failed, "", ""},
      {"QWERTY UIOPASDF", O::failed, "", ""},
  };
  // Length alone does not make a game: "054ABCDEFGHIJKL" and "QWERTY UIOPASDF" have fifteen
  // characters too, but digits or a space among them. Failed replies must leave both id and
  // letters empty, so that nothing is left to play by mistake.
  for (const Case& c : cases) {
    ChallengeStartReply r = readChallengeStart(c.reply);
    EXPECT_EQ(r.outcome, c.outcome) << c.reply;
    EXPECT_EQ(r.challengeGameId, c.id) << c.reply;
    EXPECT_EQ(r.letters, c.letters) << c.reply;
  }

  DailyResultReply filed = readDailyResult("014d-2024-05-01");
  EXPECT_TRUE(filed.ok);
  EXPECT_EQ(filed.challengeGameId, "d-2024-05-01");
  EXPECT_FALSE(readDailyResult("999").ok);
}

// Results are keyed by player, the daily archive by date and the custom archive by game id. What
// the key means therefore depends on the reader, and so does the order of the values behind it.
TEST(Replies, ResultsAndArchives) {
  ResultsPageReply daily = readDailyResults(R"(115{"anna":[192,"180"],"bob":["150",150]})");
  ASSERT_TRUE(daily.ok);
  ASSERT_EQ(daily.rows.size(), 2u);
  EXPECT_EQ(daily.rows[0].uid, "anna");
  // The first number of the pair is the rank and the second the word score, whether quoted or not.
  EXPECT_EQ(daily.rows[0].rank, 192);
  EXPECT_EQ(daily.rows[0].wordScore, 180);
  EXPECT_EQ(daily.rows[1].rank, 150);
  EXPECT_TRUE(readCustomResults("155{}").ok);
  EXPECT_FALSE(readCustomResults(R"(115{"anna":[1,2]})").ok);  // the code sent decides
  // A row with only one of its two numbers fails the page.
  EXPECT_FALSE(readDailyResults(R"(115{"anna":[1]})").ok);

  DailyArchiveReply da = readDailyArchive(R"(016{"2024-05-01":["anna","230"]})");
  // Checks the row count in the same assertion, because the lines below index the first row.
  ASSERT_TRUE(da.ok && da.rows.size() == 1);
  EXPECT_EQ(da.rows[0].theDate, "2024-05-01");
  EXPECT_EQ(da.rows[0].theUser, "anna");
  EXPECT_EQ(da.rows[0].theScore, 230);

  // The four values are player, score, date and game number; the last comes as text here and must
  // read as the number 2.
  CustomArchiveReply ca = readCustomArchive(R"(057{"c5-7":["bob",180,"2024-05-01","2"]})");
  ASSERT_TRUE(ca.ok && ca.rows.size() == 1);
  EXPECT_EQ(ca.rows[0].gameId, "c5-7");
  EXPECT_EQ(ca.rows[0].theUser, "bob");
  EXPECT_EQ(ca.rows[0].theScore, 180);
  EXPECT_EQ(ca.rows[0].theDate, "2024-05-01");
  EXPECT_EQ(ca.rows[0].gameNumber, 2);
  EXPECT_FALSE(readCustomArchive("057{\"c5-7\":").ok);
}

TEST(Replies, CustomChallengeManagement) {
  using V = std::vector<std::string>;
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. The one-element lists below do without them.
  EXPECT_EQ(readOwnChallenges(R"(049["club","team"])"), (V{"club", "team"}));
  EXPECT_EQ(readOwnChallenges("049[ ]"), V{});  // 3 characters or fewer: none
  EXPECT_EQ(readOwnChallenges("049[1"), V{});
  // The list has the right shape but the members' code, so it must not be read as the player's own
  // challenges.
  EXPECT_EQ(readOwnChallenges(R"(051["club"])"), V{});
  EXPECT_EQ(readMembers(R"(051["bob"])"), V{"bob"});
  // The payload with its brackets and quotes has exactly 5 characters, so even a sound list with a
  // one-letter name reads as empty. With "bob" it has 7 and is read.
  EXPECT_EQ(readMembers(R"(051["b"])"), V{});  // 5 characters or fewer: none
  // Long enough to pass the limit, but an object and not a list, so there are no members. The
  // empty list is the only sign of failure in both of these readers.
  EXPECT_EQ(readMembers(R"(051{"a":1})"), V{});

  // These replies are a code and nothing more, and each reader accepts only the code of its own
  // action.
  EXPECT_TRUE(readCreateCustom("041"));
  EXPECT_FALSE(readCreateCustom("999"));
  EXPECT_TRUE(readDeleteCustom("044"));
  EXPECT_TRUE(readRemoveMember("043"));
  // "042" reports a member added, so it does not confirm a removal.
  EXPECT_FALSE(readRemoveMember("042"));
  EXPECT_TRUE(readResetCustom("058"));
  // Adding has more than one way to fail, hence an outcome and not a bool: "003" is an unknown
  // player and "999" no reply. Other codes, even the "043" of a successful removal, come out as
  // other.
  EXPECT_EQ(readAddMember("042"), AddMemberOutcome::added);
  EXPECT_EQ(readAddMember("003"), AddMemberOutcome::noSuchPlayer);
  EXPECT_EQ(readAddMember("999"), AddMemberOutcome::noReply);
  EXPECT_EQ(readAddMember("043"), AddMemberOutcome::other);
  EXPECT_TRUE(readAcceptChallenge("019"));
  EXPECT_FALSE(readAcceptChallenge("999"));
}

// Words are ordered by score, highest first: 44, 19, then the two at 4. AB comes before BA, which
// is both their order in the reply and the alphabetical one, so this case does not tell which of
// the two settles a tie.
TEST(Replies, WordLists) {
  WordListReply w = readWordList(R"(213{"QUIZ":"44","AB":4,"ZAX":19,"BA":4})");
  ASSERT_TRUE(w.ok);
  std::vector<std::string> order;
  for (const WordScore& s : w.words) order.push_back(s.word);
  EXPECT_EQ(order, (std::vector<std::string>{"QUIZ", "ZAX", "AB", "BA"}));
  EXPECT_EQ(w.words[0].score, 44);
  // The word list has a second valid code, "214". An empty list is ok under it, while "203"
  // belongs to the chat.
  EXPECT_TRUE(readWordList("214{}").ok);
  EXPECT_FALSE(readWordList("203{}").ok);
  // A score that is no number fails the list as a whole.
  EXPECT_FALSE(readWordList(R"(213{"AB":"x"})").ok);
  EXPECT_FALSE(readWordList("999").ok);
}

// Each chat line is keyed by its age in seconds, written as text. The keys have to be compared as
// numbers: as text, "5" would rank above "3600" and the newest line would come first.
TEST(Replies, Chat) {
  ChatReply c = readChat(
      R"(203{"nextDate":"n9","currentLeader":"anna","leadScore":192,"bestWord":"QUIZ",)"
      R"("bestWordPlayer":"bob","chatData":{"5":["bob","gg"],"3600":["anna","hi there"],"60":["cy","x"]}})");
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.nextDate, "n9");
  EXPECT_EQ(c.currentLeader, "anna");
  // Held as text, though the reply has a bare number. The quoted "192" further down must give the
  // same.
  EXPECT_EQ(c.leadScore, "192");
  EXPECT_EQ(c.bestWord, "QUIZ");
  EXPECT_EQ(c.bestWordPlayer, "bob");
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0].elapsedSecs, 3600);  // oldest first
  EXPECT_EQ(c.lines[0].theChat, "hi there");
  EXPECT_EQ(c.lines[2].theUser, "bob");

  // A reply without new lines still carries the heading.
  ChatReply quiet = readPostChat(R"(201{"nextDate":"n10","currentLeader":"anna","leadScore":"192","chatData":[]})");
  // With nothing new, chatData may come as an empty array in place of an object, and the reply is
  // still ok.
  EXPECT_TRUE(quiet.ok && quiet.lines.empty());
  EXPECT_EQ(quiet.leadScore, "192");
  // "201" answers a post and is read by readPostChat; readChat expects "203".
  EXPECT_FALSE(readChat(R"(201{"nextDate":"n10"})").ok);
  // The next date is required, while the leader and the best word may be missing, as they partly
  // are above.
  EXPECT_FALSE(readChat(R"(203{"currentLeader":"anna"})").ok);
  // The key is the line's age, so one that is no number fails the reply.
  EXPECT_FALSE(readChat(R"(203{"nextDate":"n","chatData":{"soon":["a","b"]}})").ok);

  EXPECT_TRUE(readChatFlag("202Y"));
  EXPECT_FALSE(readChatFlag("202N"));
  // A missing flag reads as no, just like "202N" and a failed exchange.
  EXPECT_FALSE(readChatFlag("202"));
  EXPECT_FALSE(readChatFlag("999"));
}

// Each reply as the server writes it reads back to what was written: the
// writer beside each reader keeps one shape for both ends.
TEST(Replies, EveryReplyReadsBackAsTheServerWroteIt) {
  using Echo = std::string (*)(std::string_view);
  struct Case {
    const char* wire;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // One that captured a variable would not compile here.
    Echo echo;
  };
  // The wire texts must match what the writers produce down to the byte. Object keys therefore
  // mostly stand in sorted order, capitals first, as in OSID, game, gameName. The word list is the
  // exception and keeps its order by score, quiz before cat. Numbers are bare, except for the
  // seconds of pending challenges, which are written quoted.
  const Case cases[] = {
      {R"(027YN{"message":"none","messageDate":"2001-01-01 13:00:00"})",
       [](std::string_view w) {
         // The status writer does not take the reply struct, so the flags are turned back into
         // bools and the message into its JSON by hand. The other writers below take what their
         // reader returned, or one member of it.
         StatusReply r = readStatus(w);
         return writeStatus(r.pendingChallenges == "Y", r.pendingScores == "Y",
                            statusMessageJson(r.message, r.messageDate));
       }},
      {"002Anna", [](std::string_view w) { return writeAddFriend(readAddFriend(w)); }},
      {"003", [](std::string_view w) { return writeAddFriend(readAddFriend(w)); }},
      {R"(079{"userid":"Anna","version":1.7})", [](std::string_view w) { return writeFriendLookup(readFriendLookup(w)); }},
      {R"(024{"OSID":"None","game":"ABCDEFGHIJKLMNO","gameName":"FC1"})",
       [](std::string_view w) { return writeFriendChallenge(readFriendChallenge(w)); }},
      {"021", [](std::string_view w) { return writeFriendChallenge(readFriendChallenge(w)); }},
      {"023", [](std::string_view w) { return writeFriendChallenge(readFriendChallenge(w)); }},
      {R"(020{"2024-05-01 10:00:00":["anna","ABCDE","FC1","181"],"2024-05-02 10:00:00":["bob","QUIZE","FC2","121"]})",
       [](std::string_view w) { return writePendingChallenges(readPendingChallenges(w).rows); }},
      {"020{}", [](std::string_view w) { return writePendingChallenges(readPendingChallenges(w).rows); }},
      {"006RQ5", [](std::string_view w) { return writeRandomMatch(readRandomMatch(w)); }},
      {"012", [](std::string_view w) { return writeRandomMatch(readRandomMatch(w)); }},
      {R"(010{"game":"ABCDEFGHIJKLMNO","gameName":"RC7"})",
       [](std::string_view w) { return writeRandomMatch(readRandomMatch(w)); }},
      {R"(011{"gameTime":"2024-05-01 10:00:00","p2OSID":"push-b","player1":"anna","player2":"bob",)"
       R"("score1":30,"score2":0,"wins1":2,"wins2":0,"wordScore1":24,"wordScore2":0})",
       [](std::string_view w) { return writeChallengeResult(readChallengeResult(w)); }},
      {"025bob", [](std::string_view w) { return writeChallengeResult(readChallengeResult(w)); }},
      {R"(077{"ncAnimation":"[]","ncScore":0,"newChamp":"bob","proAnimation":"[[0,0,0,0]]","proChallengeId":"PC2024-05-01",)"
       R"("proDate":"2024-05-01","proGame":"ABCDEFGHIJKLMNO","proPlayer":"anna","proScore":192})",
       [](std::string_view w) { return writeProOffer(readProOffer(w).offer); }},
      {R"(031{"gameAnimation":"[[0,0,0,0]]","gameLetters":"ABCDEFGHIJKLMNO","gameScore":24})",
       [](std::string_view w) { return writeRecordedGame(readRecordedGame(w).game); }},
      {R"(056{"gameAnimation":"[]","gameLetters":"ABCDEFGHIJKLMNO","gameScore":0})",
       [](std::string_view w) { return writeRecordedGame(readRecordedGame(w, customGameCode).game, customGameCode); }},
      {R"(026{"2024-05-01 10:00:00":["bob",30,0,"FC",24,0,121]})",
       [](std::string_view w) { return writeRecentGames(readRecentGames(w).rows); }},
      {R"(069{"anna":1516,"bob":1484})", [](std::string_view w) { return writeRankings(readRankings(w).rows); }},
      {"074Y", [](std::string_view w) { return writeDailyPlayed(readDailyPlayed(w)); }},
      {"074N", [](std::string_view w) { return writeDailyPlayed(readDailyPlayed(w)); }},
      {R"(075{"fam":["anna","Y"],"work":["bob","N"]})",
       [](std::string_view w) { return writeCustomList(readCustomList(w).rows); }},
      {"053DC2024-05-01", [](std::string_view w) { return writeChallengeStart(readChallengeStart(w)); }},
      {R"(052{"gameId":"CG1","gameLetters":"ABCDEFGHIJKLMNO"})",
       [](std::string_view w) { return writeChallengeStart(readChallengeStart(w)); }},
      {"ABCDEFGHIJKLMNO", [](std::string_view w) { return writeChallengeStart(readChallengeStart(w)); }},
      {"014DC2024-05-01", [](std::string_view w) { return writeDailyResult(readDailyResult(w).challengeGameId); }},
      {R"(115{"anna":[30,24],"bob":[0,0]})", [](std::string_view w) { return writeDailyResults(readDailyResults(w).rows); }},
      {R"(155{"anna":[30,24]})", [](std::string_view w) { return writeCustomResults(readCustomResults(w).rows); }},
      {R"(016{"2024-05-01":["anna",30]})", [](std::string_view w) { return writeDailyArchive(readDailyArchive(w).rows); }},
      {R"(057{"CR1":["anna",30,"2024-05-01",1]})",
       [](std::string_view w) { return writeCustomArchive(readCustomArchive(w).rows); }},
      {R"(049["fam","work"])", [](std::string_view w) { return writeOwnChallenges(readOwnChallenges(w)); }},
      {R"(051["anna","bob"])", [](std::string_view w) { return writeMembers(readMembers(w)); }},
      {"042", [](std::string_view w) { return writeAddMember(readAddMember(w)); }},
      {"003", [](std::string_view w) { return writeAddMember(readAddMember(w)); }},
      {R"(213{"quiz":22,"cat":5})", [](std::string_view w) { return writeWordList(readWordList(w).words); }},
      {R"(203{"bestWord":"QUIZ","bestWordPlayer":"anna","chatData":{"0":["carl","me too"],"1":["bob","hi"]},)"
       R"("currentLeader":"anna","leadScore":42,"nextDate":"3"})",
       [](std::string_view w) { return writeChat(readChat(w)); }},
      {R"(201{"bestWord":"","bestWordPlayer":"","chatData":{},"currentLeader":"","leadScore":0,"nextDate":"0"})",
       [](std::string_view w) { return writePostChat(readPostChat(w)); }},
      {"202Y", [](std::string_view w) { return writeChatFlag(readChatFlag(w)); }},
  };
  // Compares text and not parsed values, so a change in key order, spacing or quoting shows up
  // here even when the reader would still accept it.
  for (const Case& c : cases) EXPECT_EQ(c.echo(c.wire), c.wire);
}

}  // namespace
}  // namespace qm
