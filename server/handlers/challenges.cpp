// Friend and random challenges, their results, recent games, the pro
// challenge and the rankings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>

#include "net/challenge_messages.h"
#include "server/handlers/accounts.h"
#include "server/handlers/challenges.h"
#include "server/handlers/games.h"
#include "server/handlers/handlers.h"
#include "server/handlers/house.h"
#include "server/handlers/notices.h"
#include "server/handlers/signins.h"
#include "server/handlers/results.h"
#include "base/clock.h"

namespace qm::server {

namespace {

constexpr int kOpenChallengeLimit = 3;
constexpr int kMaxPageRows = 50;
constexpr int kRankingPage = 20;
// A waiting random player who has not polled for this long has left.
constexpr int64_t kWaitingFreshSeconds = 20;
// How long after a random pairing an ask may still be an older copy of the
// one that was paired: a client gives up on its request after at most 5 s and
// asks again, while the request it gave up on may still run, queued behind
// other writes (3 s to be read, seconds of waits and retries for the store).
constexpr int64_t kLateAskSeconds = 15;
constexpr double kEloK = 32;
// A pro challenge is always a two-minute game.
constexpr int kProSeconds = 121;

int pageRows(const std::string& text) {
  long long n = wholeValue(text);
  return static_cast<int>(std::clamp<long long>(n, 1, kMaxPageRows));
}

struct Challenge {
  int64_t id = 0;
  std::string kind, player1, player2, letters, created, state;
  int seconds = 0;
  std::optional<int64_t> score1, word1, score2, word2;
  std::string anim1, anim2;
  bool finished = false;
  std::string publicId;
  const std::string& gameId() const { return publicId; }
};

const char* const kChallengeColumns =
    "SELECT id, kind, player1, player2, letters, seconds, created, state, score1, word1, anim1, "
    "score2, word2, anim2, finished IS NOT NULL, public_id FROM challenges ";

Challenge readChallenge(Statement& q) {
  Challenge ch;
  ch.id = q.integer(0);
  ch.kind = q.text(1);
  ch.player1 = q.text(2);
  ch.player2 = q.text(3);
  ch.letters = q.text(4);
  ch.seconds = static_cast<int>(q.integer(5));
  ch.created = q.text(6);
  ch.state = q.text(7);
  if (!q.isNull(8)) ch.score1 = q.integer(8), ch.word1 = q.integer(9);
  ch.anim1 = q.text(10);
  if (!q.isNull(11)) ch.score2 = q.integer(11), ch.word2 = q.integer(12);
  ch.anim2 = q.text(13);
  ch.finished = q.integer(14) != 0;
  ch.publicId = q.text(15);
  return ch;
}

std::optional<Challenge> challengeWhere(Connection& c, const char* where, auto key) {
  Statement& q = c.prepare(std::string(kChallengeColumns) + where);
  q.bind(1, key);
  std::optional<Challenge> ch;
  if (q.step()) ch = readChallenge(q);
  return ch;
}

std::optional<Challenge> challengeById(Connection& c, const std::string& gameId) {
  return challengeWhere(c, "WHERE public_id = ?", gameId);
}

Challenge createChallenge(Service& s, Connection& c, const std::string& kind, const std::string& p1,
                          const std::string& p2, int seconds, const std::string& state) {
  Challenge ch;
  ch.kind = kind;
  ch.player1 = p1;
  ch.player2 = p2;
  ch.seconds = seconds;
  ch.state = state;
  ch.letters = freshLetters();
  ch.created = s.nowText();  // the time it happened; pages tell games of one second apart
  ch.publicId = randomId(kind);
  c.prepare(
       "INSERT INTO challenges(kind, player1, player2, letters, seconds, created, state, public_id) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, kind).bind(2, p1).bind(3, p2).bind(4, ch.letters).bind(5, seconds).bind(6, ch.created)
      .bind(7, state).bind(8, ch.publicId)
      .run();
  ch.id = c.lastInsertId();
  return ch;
}

// Stores one side's result, and keeps `ch` as the row now stands.
void storeResult(Connection& c, Challenge& ch, int side, int64_t score, const std::string& turns) {
  std::string sql = side == 1 ? "UPDATE challenges SET score1 = ?, word1 = ?, anim1 = ? WHERE id = ?"
                              : "UPDATE challenges SET score2 = ?, word2 = ?, anim2 = ?, "
                                "state = CASE state WHEN 'open' THEN 'accepted' ELSE state END WHERE id = ?";
  int64_t words = wordPointsOf(turns, score);
  c.prepare(sql).bind(1, score).bind(2, words).bind(3, turns).bind(4, ch.id).run();
  (side == 1 ? ch.score1 : ch.score2) = score;
  (side == 1 ? ch.word1 : ch.word2) = words;
  (side == 1 ? ch.anim1 : ch.anim2) = turns;
  if (side == 2 && ch.state == "open") ch.state = "accepted";
}

double ratingOf(Connection& c, const std::string& uid) {
  Statement& q = c.prepare("SELECT rating FROM users WHERE uid = ?");
  q.bind(1, uid);
  double r = q.step() ? q.real(0) : 1500;
  return r;
}

// Both results are in: the game counts for the rankings and the win counts.
void finish(Service& s, Connection& c, const Challenge& ch) {
  c.prepare("UPDATE challenges SET finished = ? WHERE id = ?").bind(1, s.nowText()).bind(2, ch.id).run();
  double r1 = ratingOf(c, ch.player1), r2 = ratingOf(c, ch.player2);
  double result1 = *ch.score1 > *ch.score2 ? 1 : *ch.score1 == *ch.score2 ? 0.5 : 0;
  double expected1 = 1 / (1 + std::pow(10.0, (r2 - r1) / 400));
  double change = kEloK * (result1 - expected1);
  auto update = [&](const std::string& uid, double rating, bool won) {
    c.prepare("UPDATE users SET rating = ?, rated_games = rated_games + 1, wins = wins + ? WHERE uid = ?")
        .bind(1, rating).bind(2, won ? 1 : 0).bind(3, uid)
        .run();
  };
  update(ch.player1, r1 + change, result1 == 1);
  update(ch.player2, r2 - change, result1 == 0);
}

int64_t winsOf(Connection& c, const std::string& uid) {
  Statement& q = c.prepare("SELECT wins FROM users WHERE uid = ?");
  q.bind(1, uid);
  int64_t w = q.step() ? q.integer(0) : 0;
  return w;
}

std::string resultReply(Connection& c, const Challenge& ch, const std::string& asker) {
  std::string other = samePlayer(asker, ch.player1) ? ch.player2 : ch.player1;
  ChallengeResultReply reply;
  reply.outcome = ChallengeResultReply::Outcome::complete;
  reply.result = {ch.player1,
                  ch.player2,
                  static_cast<int>(*ch.score1),
                  static_cast<int>(*ch.score2),
                  static_cast<int>(*ch.word1),
                  static_cast<int>(*ch.word2),
                  static_cast<int>(winsOf(c, ch.player1)),
                  static_cast<int>(winsOf(c, ch.player2)),
                  ch.created,
                  pushIdOf(c, other)};
  return writeChallengeResult(reply);
}

}  // namespace

Answer onChallengeFriend(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  using O = FriendChallengeReply::Outcome;
  auto friendId = storedUserId(c, r[Field::friendId]);
  if (!friendId || samePlayer(*friendId, me)) return writeFriendChallenge({.outcome = O::friendNotFound});
  Statement& open = c.prepare(
      "SELECT COUNT(*) FROM challenges WHERE kind = 'FC' AND player1 = ? AND finished IS NULL "
      "AND state != 'refused'");
  open.bind(1, me).step();
  int64_t count = open.integer(0);
  if (count >= kOpenChallengeLimit) return writeFriendChallenge({.outcome = O::tooMany});
  bool house = samePlayer(*friendId, kHousePlayer);
  Challenge ch = createChallenge(s, c, "FC", me, *friendId, static_cast<int>(wholeValue(r[Field::seconds])),
                                 house ? "accepted" : "open");
  if (house) {
    qm::HouseGame g = houseGameAgainst(c, me, ch.letters, Mode::Friend, ch.seconds, s.words());
    storeResult(c, ch, 2, g.total, g.record);
  }
  Answer created = writeFriendChallenge({O::created, ch.letters, ch.gameId(), pushIdOf(c, *friendId)});
  if (!house) created.notices.push_back({*friendId, challengedNotice(me)});
  return created;
}

namespace {

// One page of a player's challenges that match one of `parts` (with ?1 for
// the user id; no game matches two), keyed by date: those older than the page
// key, as many as the request asks for, in one order, date then game, newest
// first. A reply shows one game a second, the first in that order, and "030"
// finds that one; the next page starts below the last date shown, so the
// other games of that second are never shown. Each part is read in the order
// of its index and the parts are merged under the page's limit, so a page
// reads its own rows, not the player's history.
std::vector<Challenge> pageByDate(Connection& c, const Request& r, std::initializer_list<const char*> parts) {
  const std::string& key = r[Field::pageKey];
  const char* older = key == qm::firstPageKey ? "" : " AND created < ?3";
  std::string sql;
  for (const char* part : parts)
    sql += (sql.empty() ? "" : " UNION ALL ") + std::string(kChallengeColumns) + "WHERE " + part + older;
  Statement& q = c.prepare(sql + " ORDER BY created DESC, id DESC LIMIT ?2");
  q.bind(1, r[Field::user]).bind(2, pageRows(r[Field::rows]));
  if (*older) q.bind(3, key);
  std::vector<Challenge> page;
  while (q.step()) page.push_back(readChallenge(q));
  return page;
}

}  // namespace

Answer onPendingChallenges(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  std::vector<PendingChallenge> rows;
  for (const Challenge& ch : pageByDate(c, r, {"player2 = ?1 AND kind = 'FC' AND state = 'open'"}))
    rows.push_back({ch.created, ch.player1, ch.letters, ch.gameId(), ch.seconds});
  return writePendingChallenges(rows);
}

namespace {

Answer answerChallenge(Service& s, Connection& c, const Request& r, bool accept) {
  auto ch = challengeById(c, r[Field::game]);
  if (!ch || ch->kind != "FC") throw Refused("no such friend challenge");
  requireSignedIn(s, c, r, ch->player2);
  if (ch->state == "refused" || (!accept && ch->state != "open"))
    throw Refused("challenge already " + ch->state);
  c.prepare("UPDATE challenges SET state = ? WHERE id = ?").bind(1, accept ? "accepted" : "refused").bind(2, ch->id).run();
  Answer answered = std::string(accept ? challengeAccepted : challengeRefused);
  if (!accept) answered.notices.push_back({ch->player1, refusedNotice(ch->player2)});
  return answered;
}

// The results of friend and of random challenges differ in their kind of
// game and in the answer while the other result is not in.
struct ResultForm {
  const char* kind;
  Mode mode;
};
constexpr ResultForm kFriendResult{"FC", Mode::Friend};
constexpr ResultForm kRandomResult{"RC", Mode::Random};

// The player's challenge and side, refusing a request that has neither.
std::pair<Challenge, int> reportingSide(Service& s, Connection& c, const Request& r, const ResultForm& form,
                                        std::string& me) {
  me = actingPlayer(s, c, r);
  auto ch = challengeById(c, r[Field::game]);
  if (!ch || ch->kind != form.kind) throw Refused("no such challenge");
  if (ch->state == "refused") throw Refused("challenge was refused");
  int side = samePlayer(me, ch->player1) ? 1 : samePlayer(me, ch->player2) ? 2 : 0;
  if (side == 0) throw Refused("not a player of this challenge");
  return {*ch, side};
}

// A challenge's letters never change, so its replay is checked before the write.
void checkResult(Service& s, Connection& c, const Request& r, const ResultForm& form) {
  std::string me;
  auto [ch, side] = reportingSide(s, c, r, form, me);
  if (side == 1 ? ch.score1 : ch.score2) return;  // answered from what is stored
  requireLegalResult(s.words().list(), {ch.letters, form.mode, ch.seconds}, r[Field::turns],
                     wholeValue(r[Field::score]));
}

Answer answerResult(Service& s, Connection& c, const Request& r, const ResultForm& form) {
  std::string me;
  auto [ch, side] = reportingSide(s, c, r, form, me);
  // A result, once stored, stays as it was first reported.
  if (!(side == 1 ? ch.score1 : ch.score2)) storeResult(c, ch, side, wholeValue(r[Field::score]), r[Field::turns]);
  if (ch.score1 && ch.score2) {
    // This result decides the game, unless it is decided: the other player hears of it.
    const bool decides = !ch.finished;
    if (decides) finish(s, c, ch);
    Answer result = resultReply(c, ch, me);
    const std::string& other = side == 1 ? ch.player2 : ch.player1;
    if (decides && !samePlayer(other, kHousePlayer))
      result.notices.push_back({other, acceptedNotice(me, form.mode == Mode::Friend)});
    return result;
  }
  if (form.mode == Mode::Random) return std::string(randomResultFiled);
  return writeChallengeResult({.outcome = ChallengeResultReply::Outcome::otherNotIn, .secondPlayer = ch.player2});
}

// The match, and whom it is with: older clients read only the fields they know.
std::string matchReply(Connection& c, const Challenge& ch, const std::string& asker) {
  RandomMatchReply match;
  match.outcome = RandomMatchReply::Outcome::matched;
  match.game = ch.letters;
  match.gameName = ch.gameId();
  match.opponent = samePlayer(asker, ch.player1) ? ch.player2 : ch.player1;
  Statement& q = c.prepare("SELECT rating FROM users WHERE uid = ?");
  match.opponentRating = q.bind(1, match.opponent).step() ? static_cast<int>(std::lround(q.real(0))) : 1500;
  return writeRandomMatch(match);
}

struct Waiting {
  int64_t id = 0;
  std::optional<int64_t> challenge;
  int64_t since = 0;  // when the wait began
  int seconds = 0;
};

std::optional<Waiting> waitingEntry(Connection& c, const std::string& uid) {
  Statement& q = c.prepare("SELECT id, challenge_id, since, seconds FROM rc_waiting WHERE uid = ?");
  q.bind(1, uid);
  std::optional<Waiting> w;
  if (q.step()) {
    w = Waiting{q.integer(0), {}, q.integer(2), static_cast<int>(q.integer(3))};
    if (!q.isNull(1)) w->challenge = q.integer(1);
  }
  return w;
}

// The player's pairing, handed out once: the entry goes with it.
std::string takeMatch(Connection& c, const std::string& uid, int64_t challengeId) {
  c.prepare("DELETE FROM rc_waiting WHERE uid = ?").bind(1, uid).run();
  auto ch = challengeWhere(c, "WHERE id = ?", challengeId);
  if (!ch) throw Refused("paired game vanished");
  return matchReply(c, *ch, uid);
}

// The random game the player was paired to moments ago and has not played
// yet: an ask now is a late copy of one already answered, or of one whose
// answer was lost, and pairing the player again would leave one opponent
// alone in a game.
std::optional<Challenge> freshPairing(Service& s, Connection& c, const std::string& uid) {
  Statement& q = c.prepare(std::string(kChallengeColumns) +
                           "WHERE player1 = ?1 AND kind = 'RC' AND score1 IS NULL AND created >= ?2 UNION ALL " +
                           kChallengeColumns +
                           "WHERE player2 = ?1 AND kind = 'RC' AND score2 IS NULL AND created >= ?2 "
                           "ORDER BY 1 DESC LIMIT 1");
  q.bind(1, uid).bind(2, qm::dateTimeText(s.now() - kLateAskSeconds));
  std::optional<Challenge> ch;
  if (q.step()) ch = readChallenge(q);
  return ch;
}

// Whether the player withdrew after this request was read: then its client
// gave up on it and cancelled, and it runs only now, behind other writes.
bool withdrawnSince(Connection& c, const std::string& uid, const Request& r) {
  Statement& q = c.prepare("SELECT 1 FROM rc_withdrawals WHERE uid = ? AND at > ?");
  return q.bind(1, uid).bind(2, r.arrived).step();
}

// Pairs the player with someone waiting for the same length, or queues
// them; a player just paired gets that game again. An ask that their cancel
// overtook does neither: nobody is left to play.
std::string askForRandomGame(Service& s, Connection& c, const Request& r, const std::string& me) {
  if (withdrawnSince(c, me, r)) return std::string(randomWaitOver);
  const int seconds = static_cast<int>(wholeValue(r[Field::seconds]));
  c.prepare("DELETE FROM rc_waiting WHERE uid = ?").bind(1, me).run();
  if (auto paired = freshPairing(s, c, me)) return matchReply(c, *paired, me);
  Statement& q = c.prepare(
      "SELECT id, uid FROM rc_waiting WHERE seconds = ? AND challenge_id IS NULL AND polled >= ? "
      "ORDER BY id LIMIT 1");
  q.bind(1, seconds).bind(2, s.now() - kWaitingFreshSeconds);
  std::optional<std::pair<int64_t, std::string>> other;
  if (q.step()) other = std::make_pair(q.integer(0), q.text(1));
  if (other) {
    Challenge ch = createChallenge(s, c, "RC", other->second, me, seconds, "accepted");
    c.prepare("UPDATE rc_waiting SET challenge_id = ? WHERE id = ?").bind(1, ch.id).bind(2, other->first).run();
    return matchReply(c, ch, me);
  }
  c.prepare("INSERT INTO rc_waiting(uid, seconds, polled, since) VALUES (?1, ?2, ?3, ?3)")
      .bind(1, me).bind(2, seconds).bind(3, s.now())
      .run();
  return writeRandomMatch(
      {.outcome = RandomMatchReply::Outcome::queued, .pendingGameName = numberedId("RQ", c.lastInsertId())});
}

// Nobody else came in time: the house player takes the game, on the same
// letters, and has played it by the time the player starts.
std::string pairWithHouse(Service& s, Connection& c, const std::string& me, int seconds) {
  c.prepare("DELETE FROM rc_waiting WHERE uid = ?").bind(1, me).run();
  Challenge ch = createChallenge(s, c, "RC", me, kHousePlayer, seconds, "accepted");
  qm::HouseGame g = houseGameAgainst(c, me, ch.letters, Mode::Random, seconds, s.words());
  storeResult(c, ch, 2, g.total, g.record);
  return matchReply(c, ch, me);
}

}  // namespace

Answer onRandomRequest(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  return askForRandomGame(s, c, r, me);
}

Answer onRandomPoll(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  auto w = waitingEntry(c, me);
  if (!w) return askForRandomGame(s, c, r, me);
  if (w->challenge) return takeMatch(c, me, *w->challenge);
  int houseWait = s.config().houseWaitSeconds;
  if (houseWait > 0 && s.now() - w->since >= houseWait) return pairWithHouse(s, c, me, w->seconds);
  c.prepare("UPDATE rc_waiting SET polled = ? WHERE id = ?").bind(1, s.now()).bind(2, w->id).run();
  return writeRandomMatch({.outcome = RandomMatchReply::Outcome::waiting});
}

Answer onRandomCancel(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  auto w = waitingEntry(c, me);
  if (w && w->challenge) return takeMatch(c, me, *w->challenge);
  c.prepare("DELETE FROM rc_waiting WHERE uid = ?").bind(1, me).run();
  // An ask whose answer never came may have paired the player meanwhile.
  if (!w)
    if (auto paired = freshPairing(s, c, me)) return matchReply(c, *paired, me);
  // Or it may still wait to run: it finds the player gone.
  c.prepare("INSERT INTO rc_withdrawals(uid, at) VALUES (?1, ?2) "
            "ON CONFLICT(uid) DO UPDATE SET at = excluded.at WHERE excluded.at > rc_withdrawals.at")
      .bind(1, me).bind(2, r.arrived)
      .run();
  return std::string(randomWaitOver);
}

Answer onRecentGames(Service& s, Connection& c, const Request& r) {
  const std::string me = actingPlayer(s, c, r);
  std::vector<RecentGame> rows;
  for (const Challenge& ch : pageByDate(c, r, {"player1 = ?1 AND finished IS NOT NULL",
                                             "player2 = ?1 AND player1 != ?1 AND finished IS NOT NULL"})) {
    bool first = samePlayer(me, ch.player1);
    rows.push_back({ch.created, first ? ch.player2 : ch.player1, static_cast<int>(first ? *ch.score1 : *ch.score2),
                    static_cast<int>(first ? *ch.score2 : *ch.score1), ch.kind,
                    static_cast<int>(first ? *ch.word1 : *ch.word2), static_cast<int>(first ? *ch.word2 : *ch.word1),
                    ch.seconds});
  }
  return writeRecentGames(rows);
}

namespace {

// Who may watch a side's recorded game: a player who has played their own
// side, or anyone of the two once the challenge is over, so that neither
// learns the other's letters and score before playing; before that only the
// first player's own game, dealt to them when the challenge was made.
bool mayWatch(const Challenge& ch, int watcher, int side) {
  bool played = (watcher == 1 ? ch.score1 : ch.score2).has_value();
  return played || ch.finished || ch.state == "refused" || (watcher == 1 && side == 1);
}

// A recorded game goes only to an address signed in as a player who may
// watch it.
std::string playerGame(Service& s, Connection& c, const Request& r, const Challenge& ch, const std::string& uid) {
  bool first = samePlayer(uid, ch.player1);
  if (!first && !samePlayer(uid, ch.player2)) throw Refused("not a player of this challenge");
  int side = first ? 1 : 2;
  auto watching = [&](int watcher, const std::string& player) {
    return mayWatch(ch, watcher, side) && actsFor(s, c, player, r);
  };
  if (!s.config().trustAnyAddress && !watching(1, ch.player1) && !watching(2, ch.player2))
    throw Refused(r.address + " has not signed in as a player of this challenge who may watch this game");
  const auto& score = first ? ch.score1 : ch.score2;
  return writeRecordedGame({ch.letters, first ? ch.anim1 : ch.anim2, static_cast<int>(score.value_or(0))});
}

}  // namespace

Answer onChallengeGame(Service& s, Connection& c, const Request& r) {
  auto ch = challengeById(c, r[Field::game]);
  if (!ch) throw Refused("no such challenge");
  return playerGame(s, c, r, *ch, r[Field::player]);
}

// The pro game: the winning game of the latest past daily challenge, kept
// from its day on with whoever has beaten it since.
Answer onProOffer(Service& s, Connection& c, const Request&) {
  Statement& latest = c.prepare(
      "SELECT day, uid, score, animation FROM daily_results WHERE day < ? AND animation != '[]' "
      "AND animation != '' AND day > COALESCE((SELECT MAX(day) FROM pro_games), '') "
      "ORDER BY day DESC, score DESC, word_score DESC, played ASC LIMIT 1");
  // Only a day that can get no more results: its winner's game is shown to all.
  latest.bind(1, firstOpenDay(s.now()));
  if (latest.step()) {
    std::string day = latest.text(0), uid = latest.text(1), anim = latest.text(3);
    int64_t score = latest.integer(2);
    c.prepare(
         "INSERT INTO pro_games(day, letters, pro_player, pro_anim, pro_score, champ, champ_anim, "
         "champ_score) VALUES (?1, ?2, ?3, ?4, ?5, ?3, ?4, ?5)")
        .bind(1, day).bind(2, dailyLetters(s.dailyKey(), day)).bind(3, uid).bind(4, anim).bind(5, score)
        .run();
  }
  Statement& any = c.prepare("SELECT EXISTS(SELECT 1 FROM pro_games)");
  bool none = any.step() && any.integer(0) == 0;
  if (none) {
    // Before any daily challenge has a winner, the house player's game on
    // the letters of the last day that is over stands as the pro game.
    std::string lastOver = firstOpenDay(s.now() - 86400);
    std::string letters = dailyLetters(s.dailyKey(), lastOver);
    qm::HouseGame g = houseGame(letters, Mode::Pro, kProSeconds, s.words());
    c.prepare(
         "INSERT INTO pro_games(day, letters, pro_player, pro_anim, pro_score, champ, champ_anim, "
         "champ_score) VALUES (?1, ?2, ?3, ?4, ?5, ?3, ?4, ?5)")
        .bind(1, lastOver).bind(2, letters).bind(3, kHousePlayer).bind(4, g.record).bind(5, g.total)
        .run();
  }
  Statement& q = c.prepare(
      "SELECT day, letters, pro_player, pro_anim, pro_score, champ, champ_anim, champ_score "
      "FROM pro_games ORDER BY day DESC LIMIT 1");
  if (!q.step()) throw Refused("no pro game");
  return writeProOffer({q.text(0), q.text(1), q.text(2), q.text(3), static_cast<int>(q.integer(4)), q.text(5),
                        q.text(6), static_cast<int>(q.integer(7)), "PC" + q.text(0)});
}

// A pro game's letters never change, and pro games are never removed: its
// replay is checked before the write.
void checkNewChampion(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  const std::string& day = r[Field::date];
  Statement& pro = c.prepare("SELECT letters FROM pro_games WHERE day = ?");
  pro.bind(1, day);
  if (!pro.step()) throw Refused("no pro game of " + day);
  requireLegalResult(s.words().list(), {pro.text(0), Mode::Pro, kProSeconds}, r[Field::turns],
                     wholeValue(r[Field::score]));
}

// The check found the player, and players are never removed: the champion
// is their id as stored.
Answer onNewChampion(Service&, Connection& c, const Request& r) {
  int64_t score = wholeValue(r[Field::score]);
  c.prepare(
       "UPDATE pro_games SET champ = (SELECT uid FROM users WHERE uid = ?1), champ_anim = ?2, champ_score = ?3 "
       "WHERE day = ?4 AND champ_score < ?3")
      .bind(1, r[Field::user]).bind(2, r[Field::turns]).bind(3, score).bind(4, r[Field::date])
      .run();
  return std::string(newChampionFiled);
}

// Pages follow one total order, the one the reply's object and the screen
// keep too: value, then user id by bytes (not the column's case-blind order,
// under which ids that differ in case would be listed twice or never).
Answer onRankings(Service&, Connection& c, const Request& r) {
  Statement& q = c.prepare(
      "SELECT uid, rank FROM (SELECT uid, CAST(ROUND(rating) AS INTEGER) AS rank FROM users "
      "WHERE rated_games > 0) AS rated WHERE rank < ?1 OR (rank = ?1 AND uid > ?2 COLLATE \"binary\") "
      "ORDER BY rank DESC, uid COLLATE \"binary\" ASC LIMIT ?3");
  q.bind(1, wholeValue(r[Field::rankKey])).bind(2, r[Field::userKey]).bind(3, kRankingPage);
  std::vector<RankingEntry> rows;
  while (q.step()) rows.push_back({q.text(0), static_cast<double>(q.integer(1))});
  return writeRankings(rows);
}

// Of games that share the second, the one the recent games list showed: the
// first finished one in the list's order.
std::string challengeGameOfDate(Service& s, Connection& c, const Request& r, const std::string& uid,
                                const std::string& when) {
  Statement& q = c.prepare(std::string(kChallengeColumns) +
                           "WHERE created = ?2 AND (player1 = ?1 OR player2 = ?1) "
                           "ORDER BY finished IS NULL, id DESC LIMIT 1");
  q.bind(1, uid).bind(2, when);
  std::optional<Challenge> ch;
  if (q.step()) ch = readChallenge(q);
  if (!ch) throw Refused("no challenge of this player at this time");
  return playerGame(s, c, r, *ch, uid);
}

Answer onAcceptChallenge(Service& s, Connection& c, const Request& r) { return answerChallenge(s, c, r, true); }
Answer onRefuseChallenge(Service& s, Connection& c, const Request& r) { return answerChallenge(s, c, r, false); }
void checkFriendResult(Service& s, Connection& c, const Request& r) { checkResult(s, c, r, kFriendResult); }
Answer onFriendResult(Service& s, Connection& c, const Request& r) { return answerResult(s, c, r, kFriendResult); }
void checkRandomResult(Service& s, Connection& c, const Request& r) { checkResult(s, c, r, kRandomResult); }
Answer onRandomResult(Service& s, Connection& c, const Request& r) { return answerResult(s, c, r, kRandomResult); }

}  // namespace qm::server
