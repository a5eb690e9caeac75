// The client's own request builders and reply readers against the real
// server: every exchange of the online modes, sent through the client's
// transport, must read back as the typed result the screens expect.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "net/word_messages.h"
#include "base/clock.h"

namespace qm::test {
namespace {

// The row of one player in a page of rows.
template <class Row>
Row rowOf(const std::vector<Row>& rows, const std::string& uid) {
  // Some row types name the player uid and others theUser; the member is picked at compile time
  // for each type. If no row matches, the test is marked as failed and an empty row is returned,
  // so the caller's comparisons still run and report.
  for (const Row& r : rows) {
    if constexpr (requires { r.uid; }) {
      if (r.uid == uid) return r;
    } else if (r.theUser == uid) {
      return r;
    }
  }
  ADD_FAILURE() << "no row of " << uid;
  return Row{};
}

// Sends requests made by the client's builders to a running TestServer and hands the raw replies
// to the client's readers. gtest builds a new fixture for each test, so every test has its own
// server object and signs in the players it needs. The server listens on two ports: game() reaches
// the one for accounts and challenges, word() the one for word searches and chat.
class Interop : public ::testing::Test {
 protected:
  TestServer s;

  std::string game(const std::string& request) {
    return exchange("127.0.0.1", s.server().gamePort(), request);
  }
  std::string word(const std::string& request) {
    return exchange("127.0.0.1", s.server().wordPort(), request);
  }
  // The first sign-in under a new name creates the player, so this also serves as registration. A
  // failed ASSERT here returns from the helper and does not stop the calling test.
  void signIn(const std::string& uid) {
    ASSERT_TRUE(readSignIn(game(signInRequest(uid, "pw", 1.682))).signedIn) << uid;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. An empty page
  // therefore has to be handled at the end, where an empty game is returned instead of reading a
  // first row that is not there.
  RecentGame onlyRecentGame(const std::string& uid) {
    RecentGamesReply recent = readRecentGames(game(recentGamesRequest(uid, firstPageKey)));
    EXPECT_TRUE(recent.ok) << uid;
    EXPECT_EQ(recent.rows.size(), 1u) << uid;
    return recent.rows.empty() ? RecentGame{} : recent.rows[0];
  }
};

TEST_F(Interop, SignInAndStatus) {
  // The name is new, so this password becomes the account's; the next sign-in with another one is
  // a mismatch and not a second account.
  SignInReply first = readSignIn(game(signInRequest("anna", "secret", 1.682)));
  EXPECT_TRUE(first.signedIn);
  EXPECT_EQ(first.latestVersion, 1.0);
  EXPECT_TRUE(first.soundEffects);
  SignInReply wrong = readSignIn(game(signInRequest("anna", "other", 1.682)));
  EXPECT_FALSE(wrong.signedIn);
  EXPECT_TRUE(wrong.mismatch);
  EXPECT_EQ(replyCode(game(signInCheckRequest("anna", "secret", 1.7))), "002");

  StatusReply status = readStatus(
      game(statusRequest("anna", defaultDateLastReviewed, defaultDateLastSystemMessage)));
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.pendingChallenges, "N");
  EXPECT_EQ(status.pendingScores, "N");
  EXPECT_FALSE(status.hasMessage());

  // Sound effects were on at the first sign-in. The No saved here must come back both in the
  // settings and in the next sign-in reply, which is checked last.
  EXPECT_EQ(replyCode(game(saveSettingsRequest("anna", "", "No", "NASPA", "No"))), "082");
  SettingsReply settings = readSettings(game(settingsRequest("anna")));
  EXPECT_TRUE(settings.ok);
  EXPECT_EQ(settings.emailAddress, "");
  EXPECT_EQ(settings.sendChallengeResults, "No");
  EXPECT_EQ(settings.dictionary, "NASPA");
  EXPECT_EQ(settings.soundEffects, "No");
  EXPECT_FALSE(readSignIn(game(signInRequest("anna", "secret", 1.682))).soundEffects);
}

TEST_F(Interop, FriendChallengeBetweenTwoNewPlayers) {
  signIn("anna");
  signIn("bob");
  // The push ids are registered before the offer because later replies hand each player the id of
  // the other: the offer to anna carries push-bob, and the finished result sent to bob carries
  // push-anna.
  game(pushRegistrationRequest("anna", "push-anna"));
  game(pushRegistrationRequest("bob", "push-bob"));
  // The name is sent in capitals and comes back as the player signed in, so the lookup ignores
  // case and the reply gives the stored spelling.
  AddFriendReply added = readAddFriend(game(addFriendRequest("BOB")));
  EXPECT_TRUE(added.found);
  EXPECT_EQ(added.friendId, "bob");
  FriendLookupReply lookup = readFriendLookup(game(friendLookupRequest("bob")));
  EXPECT_TRUE(lookup.ok);
  EXPECT_TRUE(lookup.known());
  EXPECT_TRUE(lookup.playsThreeMinutes());
  EXPECT_FALSE(readFriendLookup(game(friendLookupRequest("nobody"))).known());

  FriendChallengeReply offer = readFriendChallenge(game(friendChallengeRequest("anna", "bob", 121)));
  ASSERT_EQ(offer.outcome, FriendChallengeReply::Outcome::created);
  EXPECT_EQ(offer.game.size(), 15u);
  EXPECT_EQ(offer.osid, "push-bob");
  // Anna lays the first five letters as a word; bob does that and one turn more.
  const LegalGame annas = firstWordGame(offer.game), bobs = secondTurnGame(offer.game);
  // The extra turn gives bob the higher score. The win count, the order of the rankings and the
  // shared checks below depend on b being greater than a.
  const int a = annas.score, b = bobs.score;
  // With one result in, the reply cannot name a winner; it says that the other player is still out
  // and who that is.
  ChallengeResultReply early =
      readChallengeResult(game(friendResultRequest("anna", a, offer.gameName, annas.turns)));
  EXPECT_EQ(early.outcome, ChallengeResultReply::Outcome::otherNotIn);
  EXPECT_EQ(early.secondPlayer, "bob");

  StatusReply status = readStatus(
      game(statusRequest("bob", defaultDateLastReviewed, defaultDateLastSystemMessage)));
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.pendingChallenges, "Y");
  PendingChallengesReply pending = readPendingChallenges(game(pendingChallengesRequest("bob", firstPageKey)));
  ASSERT_TRUE(pending.ok);
  ASSERT_EQ(pending.rows.size(), 1u);
  // The date of this row is kept because the finished game is later found by it, in the result, in
  // the recent games and in the replay request.
  PendingChallenge row = pending.rows[0];
  EXPECT_EQ(row.challenger, "anna");
  EXPECT_EQ(row.letters, offer.game);
  EXPECT_EQ(row.gameName, offer.gameName);
  EXPECT_EQ(row.gameSeconds, 121);
  // Accepting takes the offer off bob's list. The page that follows is still a good reply, just
  // one without rows, so ok and emptiness are checked apart.
  EXPECT_TRUE(readAcceptChallenge(game(acceptChallengeRequest(offer.gameName))));
  PendingChallengesReply none = readPendingChallenges(game(pendingChallengesRequest("bob", firstPageKey)));
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.rows.empty());

  // The second result completes the game. The players stay in the order of the offer whoever sends
  // the request, so anna is player1 in a reply to bob.
  ChallengeResultReply done = readChallengeResult(game(friendResultRequest("bob", b, offer.gameName, bobs.turns)));
  ASSERT_EQ(done.outcome, ChallengeResultReply::Outcome::complete);
  const ChallengeResult& c = done.result;
  EXPECT_EQ(c.player1, "anna");
  EXPECT_EQ(c.player2, "bob");
  EXPECT_EQ(c.score1, a);
  EXPECT_EQ(c.score2, b);
  EXPECT_EQ(c.wordScore1, a);
  EXPECT_EQ(c.wordScore2, b);
  EXPECT_EQ(c.wins1, 0);
  EXPECT_EQ(c.wins2, 1);
  EXPECT_EQ(c.gameTime, row.gameDate);
  EXPECT_EQ(c.p2OSID, "push-anna");
  // Anna sends the same result again and now gets the complete outcome, with bob's push id, since
  // p2OSID is the sender's opponent and not player2.
  ChallengeResultReply seen = readChallengeResult(game(friendResultRequest("anna", a, offer.gameName, annas.turns)));
  ASSERT_EQ(seen.outcome, ChallengeResultReply::Outcome::complete);
  EXPECT_EQ(seen.result.p2OSID, "push-bob");

  struct Side {
    std::string uid, opponent;
    int mine, theirs;
  };
  // Each player sees the one game from their own side, so the scores and the opponent change
  // places between the two rows.
  for (const Side& side : {Side{"anna", "bob", a, b}, Side{"bob", "anna", b, a}}) {
    RecentGame g = onlyRecentGame(side.uid);
    EXPECT_EQ(g.gameDate, row.gameDate) << side.uid;
    EXPECT_EQ(g.theOpponent, side.opponent) << side.uid;
    EXPECT_EQ(g.myScore, side.mine) << side.uid;
    EXPECT_EQ(g.opponentScore, side.theirs) << side.uid;
    EXPECT_EQ(g.gameType, "FC") << side.uid;
    EXPECT_EQ(g.myWordScore, side.mine) << side.uid;
    EXPECT_EQ(g.gameSeconds, 121) << side.uid;
  }
  // A recorded game can be fetched by kind, player and date, as here, or by game name and player,
  // as below; both must lead to the same challenge.
  RecordedGameReply bobsGame = readRecordedGame(game(recordedGameRequest(challengeGameKind, "bob", row.gameDate)));
  ASSERT_TRUE(bobsGame.ok);
  EXPECT_EQ(bobsGame.game.gameLetters, offer.game);
  EXPECT_EQ(bobsGame.game.gameAnimation, bobs.turns);
  EXPECT_EQ(bobsGame.game.gameScore, b);
  RecordedGameReply annasGame = readRecordedGame(game(challengeGameRequest(offer.gameName, "anna")));
  ASSERT_TRUE(annasGame.ok);
  EXPECT_EQ(annasGame.game.gameScore, a);
  EXPECT_TRUE(annasGame.game.hasAnimation());

  RankingsReply ranks = readRankings(game(rankingsRequest(firstRankKey, firstRankUserKey)));
  ASSERT_TRUE(ranks.ok);
  ASSERT_GE(ranks.rows.size(), 2u);
  EXPECT_EQ(ranks.rows[0].uid, "bob");
}

TEST_F(Interop, RandomChallenge) {
  for (auto uid : {"anna", "bob", "carl"}) signIn(uid);
  // Nobody is waiting yet, so anna is queued. Carl asks for the same 121 seconds and is matched at
  // once, while anna learns of the match by polling again. Both must then hold the same game name
  // and letters.
  RandomMatchReply queued = readRandomMatch(game(randomChallengeRequest("anna", 121)));
  EXPECT_EQ(queued.outcome, RandomMatchReply::Outcome::queued);
  EXPECT_FALSE(queued.pendingGameName.empty());
  EXPECT_EQ(readRandomMatch(game(randomPollRequest("anna", 121))).outcome,
            RandomMatchReply::Outcome::waiting);
  RandomMatchReply carl = readRandomMatch(game(randomChallengeRequest("carl", 121)));
  ASSERT_EQ(carl.outcome, RandomMatchReply::Outcome::matched);
  RandomMatchReply anna = readRandomMatch(game(randomPollRequest("anna", 121)));
  ASSERT_EQ(anna.outcome, RandomMatchReply::Outcome::matched);
  EXPECT_EQ(anna.game, carl.game);
  EXPECT_EQ(anna.gameName, carl.gameName);
  EXPECT_EQ(anna.game.size(), 15u);

  const LegalGame annas = firstWordGame(anna.game), carls = secondTurnGame(anna.game);
  // The first result of a random challenge reads as the general outcome other, unlike a friend
  // challenge, where the reply says that the opponent is not in.
  EXPECT_EQ(readChallengeResult(game(randomResultRequest("anna", annas.score, anna.gameName, annas.turns))).outcome,
            ChallengeResultReply::Outcome::other);
  ChallengeResultReply both =
      readChallengeResult(game(randomResultRequest("carl", carls.score, carl.gameName, carls.turns)));
  ASSERT_EQ(both.outcome, ChallengeResultReply::Outcome::complete);
  EXPECT_EQ(both.result.player1, "anna");
  EXPECT_EQ(both.result.player2, "carl");
  EXPECT_EQ(both.result.score1, annas.score);
  EXPECT_EQ(both.result.score2, carls.score);
  EXPECT_EQ(onlyRecentGame("carl").gameType, "RC");

  // A withdrawn player with no pending game name is not paired.
  EXPECT_EQ(game(cancelRandomRequest("bob", "")), "005");
  EXPECT_EQ(readRandomMatch(game(randomChallengeRequest("bob", 181))).outcome,
            RandomMatchReply::Outcome::queued);
}

TEST_F(Interop, DailyChallenge) {
  // The day must not turn between two requests, because ids and dates are compared with today. The
  // clock is held here and moved by hand further down.
  HeldClock clock(wallClockSeconds());
  for (auto uid : {"anna", "bob", "carl"}) signIn(uid);
  std::string today = dateText(wallClockSeconds());
  EXPECT_FALSE(readDailyPlayed(game(dailyPlayedRequest("anna"))));
  ChallengeStartReply start = readChallengeStart(game(dailyChallengeRequest("anna")));
  ASSERT_EQ(start.outcome, ChallengeStartReply::Outcome::bareLetters);
  EXPECT_EQ(start.letters.size(), 15u);

  // Anna lays the first five letters as a word, bob quits at once, carl's game is closed.
  const LegalGame annas = firstWordGame(start.letters);
  const int a = annas.score;
  DailyResultReply filed = readDailyResult(game(dailyResultRequest("anna", a, annas.turns, "QUIZ", 42)));
  EXPECT_TRUE(filed.ok);
  EXPECT_EQ(filed.challengeGameId, "DC" + today);
  // An empty game and a quit are two different requests, yet both file a result of 0 points and
  // count as having played.
  EXPECT_TRUE(readDailyResult(game(dailyResultRequest("bob", 0, "[]", "", 0))).ok);
  EXPECT_TRUE(readDailyResult(game(dailyQuitRequest("carl"))).ok);
  EXPECT_TRUE(readDailyPlayed(game(dailyPlayedRequest("anna"))));
  ChallengeStartReply again = readChallengeStart(game(dailyChallengeRequest("anna")));
  EXPECT_EQ(again.outcome, ChallengeStartReply::Outcome::alreadyPlayed);
  EXPECT_EQ(again.challengeGameId, "DC" + today);

  ResultsPageReply page = readDailyResults(game(dailyResultsRequest(1)));
  ASSERT_TRUE(page.ok);
  ASSERT_EQ(page.rows.size(), 3u);
  struct Want {
    std::string uid;
    int rank, wordScore;
  };
  // The rank field carries the game's score and not a place: it is a for anna and 0 for the two
  // who laid nothing.
  for (const Want& want : {Want{"anna", a, a}, Want{"bob", 0, 0}, Want{"carl", 0, 0}}) {
    EXPECT_EQ(rowOf(page.rows, want.uid).rank, want.rank) << want.uid;
    EXPECT_EQ(rowOf(page.rows, want.uid).wordScore, want.wordScore) << want.uid;
  }
  RecordedGameReply played = readRecordedGame(game(recordedGameRequest(dailyGameKind, "anna", today)));
  ASSERT_TRUE(played.ok);
  EXPECT_EQ(played.game.gameLetters, start.letters);
  EXPECT_EQ(played.game.gameAnimation, annas.turns);
  EXPECT_EQ(played.game.gameScore, a);
  // While the day is running its challenge is not in the archive, and the empty page still reads
  // as a good reply.
  DailyArchiveReply empty = readDailyArchive(game(dailyArchiveRequest(1)));
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.rows.empty());

  // Moves the clock on by 86400 seconds, one day. The variable today keeps the old date, which is
  // now the date of the archived challenge and of the offer to beat its best player.
  clock.hold(wallClockSeconds() + 86400);
  DailyArchiveReply archive = readDailyArchive(game(dailyArchiveRequest(1)));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.rows.size(), 1u);
  EXPECT_EQ(archive.rows[0].theDate, today);
  EXPECT_EQ(archive.rows[0].theUser, "anna");
  EXPECT_EQ(archive.rows[0].theScore, a);
  // The same game now has to be asked for under the archive kind, with the date taken from the
  // archive row.
  RecordedGameReply archived =
      readRecordedGame(game(recordedGameRequest(dailyArchiveGameKind, "anna", archive.rows[0].theDate)));
  ASSERT_TRUE(archived.ok);
  EXPECT_EQ(archived.game.gameLetters, start.letters);
  ProOfferReply pro = readProOffer(game(proOfferRequest()));
  ASSERT_TRUE(pro.ok);
  EXPECT_EQ(pro.offer.proDate, today);
  EXPECT_EQ(pro.offer.proGame, start.letters);
  EXPECT_EQ(pro.offer.proPlayer, "anna");
  EXPECT_EQ(pro.offer.proScore, a);
  const LegalGame better = secondTurnGame(start.letters);
  // The reply is not looked at; the effect is read from a fresh offer. Bob appears there as the
  // new champion beside anna, who stays the player to beat.
  game(newChampionRequest("bob", better.score, pro.offer.proDate, better.turns));
  ProOfferReply beaten = readProOffer(game(proOfferRequest()));
  ASSERT_TRUE(beaten.ok);
  EXPECT_EQ(beaten.offer.newChamp, "bob");
  EXPECT_EQ(beaten.offer.ncScore, better.score);
  EXPECT_EQ(beaten.offer.ncAnimation, better.turns);
  EXPECT_EQ(beaten.offer.proPlayer, "anna");
}

TEST_F(Interop, CustomChallenge) {
  signIn("anna");
  signIn("bob");
  EXPECT_TRUE(readCreateCustom(game(createCustomRequest("anna", "fam", 19, 121))));
  EXPECT_EQ(readOwnChallenges(game(ownChallengesRequest("anna", 121))), std::vector<std::string>{"fam"});
  // The refused name must leave no trace: the member list below holds just the owner, who was
  // never added by hand, and bob.
  EXPECT_EQ(readAddMember(game(addMemberRequest("anna", "fam", "nobody", 121))), AddMemberOutcome::noSuchPlayer);
  EXPECT_EQ(readAddMember(game(addMemberRequest("anna", "fam", "bob", 121))), AddMemberOutcome::added);
  EXPECT_EQ(readMembers(game(membersRequest("anna", "fam", 121))), (std::vector<std::string>{"anna", "bob"}));
  CustomListReply list = readCustomList(game(customListRequest("bob", 121)));
  ASSERT_TRUE(list.ok);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].name, "fam");
  EXPECT_EQ(list.rows[0].owner, "anna");
  EXPECT_EQ(list.rows[0].prevPlay, "N");

  // The arguments are the challenge, its owner and then the player, so this starts the game for
  // bob. The id in the reply is the key for results, replay and reset.
  ChallengeStartReply play = readChallengeStart(game(customChallengeRequest("fam", "anna", "bob", 121)));
  ASSERT_EQ(play.outcome, ChallengeStartReply::Outcome::play);
  EXPECT_EQ(play.letters.size(), 15u);
  const std::string id = play.challengeGameId;
  const LegalGame bobs = secondTurnGame(play.letters), annas = firstWordGame(play.letters);
  const int b = bobs.score, a = annas.score;
  EXPECT_EQ(replyCode(game(customResultRequest("bob", id, b, bobs.turns, "WORDS", 24))), "054");
  EXPECT_EQ(replyCode(game(customResultRequest("anna", id, a, annas.turns, "CAT", 6))), "054");
  // The same list said N before bob filed his result, so filing is what marks the challenge as
  // played for him.
  EXPECT_EQ(readCustomList(game(customListRequest("bob", 121))).rows.at(0).prevPlay, "Y");
  ChallengeStartReply again = readChallengeStart(game(customChallengeRequest("fam", "anna", "bob", 121)));
  EXPECT_EQ(again.outcome, ChallengeStartReply::Outcome::alreadyPlayed);
  EXPECT_EQ(again.challengeGameId, id);

  // Result and archive pages come keyed by id; the screens sort them.
  ResultsPageReply results = readCustomResults(game(customResultsRequest(id, firstCustomScoreKey)));
  ASSERT_TRUE(results.ok);
  ASSERT_EQ(results.rows.size(), 2u);
  EXPECT_EQ(rowOf(results.rows, "bob").rank, b);
  EXPECT_EQ(rowOf(results.rows, "anna").rank, a);
  EXPECT_EQ(rowOf(results.rows, "anna").wordScore, a);
  // A page starts below the score given as key. With b as the key bob's own row is left out and
  // anna's lower score is what remains, which is how the next page avoids repeating the last row.
  ResultsPageReply below = readCustomResults(game(customResultsRequest(id, b)));
  ASSERT_TRUE(below.ok);
  ASSERT_EQ(below.rows.size(), 1u);
  EXPECT_EQ(below.rows[0].uid, "anna");
  // The reader is told to expect code 056 here, where the other recorded games are read without
  // naming a code.
  RecordedGameReply replay = readRecordedGame(game(customGameRequest("bob", id)), "056");
  ASSERT_TRUE(replay.ok);
  EXPECT_EQ(replay.game.gameLetters, play.letters);
  EXPECT_EQ(replay.game.gameScore, b);

  // Resetting ends the round and moves its results to the archive, where they are game number 1.
  // The archive is read after this for that reason.
  EXPECT_TRUE(readResetCustom(game(resetCustomRequest(id))));
  CustomArchiveReply archive = readCustomArchive(game(customArchiveRequest("fam", "anna", {})));
  ASSERT_TRUE(archive.ok);
  ASSERT_EQ(archive.rows.size(), 2u);
  const CustomArchiveRow best = rowOf(archive.rows, "bob");
  EXPECT_EQ(best.theScore, b);
  EXPECT_EQ(best.gameNumber, 1);
  // The next page is keyed by date, game number and score of the last row seen. Continuing from
  // bob's row gives anna's alone; the empty key above starts from the top.
  CustomArchiveReply next =
      readCustomArchive(game(customArchiveRequest("fam", "anna", {best.theDate, best.gameNumber, best.theScore})));
  ASSERT_TRUE(next.ok);
  ASSERT_EQ(next.rows.size(), 1u);
  EXPECT_EQ(next.rows[0].theUser, "anna");
  // The archived game is found by the id in its archive row, not by the id the round was played
  // under.
  RecordedGameReply past = readRecordedGame(game(archivedGameRequest("bob", best.gameId)));
  ASSERT_TRUE(past.ok);
  EXPECT_EQ(past.game.gameLetters, play.letters);
  EXPECT_EQ(past.game.gameScore, b);

  // Bob is removed while the challenge still exists, so his empty list shows the effect of the
  // removal and not of the deletion that follows.
  EXPECT_TRUE(readRemoveMember(game(removeMemberRequest("anna", "fam", "bob"))));
  EXPECT_TRUE(readCustomList(game(customListRequest("bob", 121))).rows.empty());
  EXPECT_TRUE(readDeleteCustom(game(deleteCustomRequest("anna", "fam", 121))));
  EXPECT_TRUE(readOwnChallenges(game(ownChallengesRequest("anna", 121))).empty());
}

TEST_F(Interop, ChatOfTheDailyChallenge) {
  HeldClock clock(wallClockSeconds());  // every line is 0 seconds old
  signIn("anna");
  signIn("bob");
  // A daily game is played first because the chat belongs to its id, and because the leader and
  // the best word in the chat replies are taken from this result.
  const LegalGame annas = firstWordGame(readChallengeStart(game(dailyChallengeRequest("anna"))).letters);
  std::string id =
      readDailyResult(game(dailyResultRequest("anna", annas.score, annas.turns, "QUIZ", 42))).challengeGameId;
  EXPECT_FALSE(readChatFlag(word(chatFlagRequest(id))));
  // The reply to a post holds the lines after the cursor, the new one included, so the sender
  // needs no second request to see it.
  ChatReply posted = readPostChat(word(postChatRequest(id, "anna", "hello there, all", firstChatCursor, "DC")));
  ASSERT_TRUE(posted.ok);
  ASSERT_EQ(posted.lines.size(), 1u);
  EXPECT_EQ(posted.lines[0].elapsedSecs, 0);
  EXPECT_EQ(posted.lines[0].theUser, "anna");
  EXPECT_EQ(posted.lines[0].theChat, "hello there, all");
  EXPECT_EQ(posted.currentLeader, "anna");
  // The lead score travels as text, hence the conversion before comparing.
  EXPECT_EQ(posted.leadScore, std::to_string(annas.score));
  EXPECT_EQ(posted.bestWord, "QUIZ");
  EXPECT_EQ(posted.bestWordPlayer, "anna");
  EXPECT_TRUE(readChatFlag(word(chatFlagRequest(id))));

  ChatReply all = readChat(word(chatRequest(id, firstChatCursor, "DC")));
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.lines.size(), 1u);
  // Asking from the returned cursor must give nothing twice: no lines come back and the cursor
  // stays where it was.
  ChatReply none = readChat(word(chatRequest(id, all.nextDate, "DC")));
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.nextDate, all.nextDate);
  // The separator typed into a line is dropped, not taken for a field break.
  ChatReply mine = readPostChat(word(postChatRequest(id, "bob", "hi\x1d anna", all.nextDate, "DC")));
  // The held clock gives both lines the same time, yet from anna's cursor just bob's line is
  // returned, so a line posted in the same second is neither lost nor repeated.
  ASSERT_TRUE(mine.ok);
  ASSERT_EQ(mine.lines.size(), 1u);
  EXPECT_EQ(mine.lines[0].theUser, "bob");
  EXPECT_EQ(mine.lines[0].theChat, "hi anna");
}

TEST_F(Interop, WordSearches) {
  // The two kinds of search, one from a set of letters and one for words with QU in them, answer
  // in the same form and go through the same checks.
  for (const WordListReply& list : {readWordList(word(wordListRequest("QUIZERSTAEONLID", "12"))),
                                    readWordList(word(wordsWithRequest("QU", "2", "6")))}) {
    ASSERT_TRUE(list.ok);
    ASSERT_FALSE(list.words.empty());
    // The comparison is strict, so words of equal score may stand in any order as long as no
    // higher score follows a lower one.
    EXPECT_TRUE(std::is_sorted(list.words.begin(), list.words.end(),
                               [](const WordScore& a, const WordScore& b) { return a.score > b.score; }));
    // The letters are sent in capitals but the words come back in small ones, so the match is
    // against quiz.
    EXPECT_TRUE(std::any_of(list.words.begin(), list.words.end(),
                            [](const WordScore& w) { return w.word == "quiz" && w.score > 0; }));
  }
}

}  // namespace
}  // namespace qm::test
