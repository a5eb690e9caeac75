// The daily challenge: one set of letters a day for everybody, its results,
// its archive and the recorded games behind them.
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "server/handlers/accounts.h"
#include "server/handlers/challenges.h"
#include "base/clock.h"
#include "server/handlers/games.h"
#include "server/handlers/handlers.h"
#include "server/handlers/signins.h"
#include "server/handlers/results.h"

namespace qm::server {

namespace {

constexpr int kMaxResultsPage = 20;
constexpr int kMaxArchivePage = 50;

bool playedDaily(Connection& c, const std::string& day, const std::string& uid) {
  Statement& q = c.prepare("SELECT EXISTS(SELECT 1 FROM daily_results WHERE day = ? AND uid = ?)");
  q.bind(1, day).bind(2, uid).step();
  bool played = q.integer(0) != 0;
  return played;
}

}  // namespace

Answer onPlayedToday(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  return writeDailyPlayed(playedDaily(c, s.today(), me));
}

namespace {

// The day's letters as the player first fetched them.
struct Fetch {
  std::string day;
  int64_t at = 0;
};

std::optional<Fetch> lastFetch(Connection& c, const std::string& uid) {
  Statement& q = c.prepare("SELECT day, at FROM daily_fetches WHERE uid = ?");
  q.bind(1, uid);
  std::optional<Fetch> f;
  if (q.step()) f = Fetch{q.text(0), q.integer(1)};
  return f;
}

// A player has one result a day: the first one reported stands.
void fileResult(Service& s, Connection& c, const std::string& day, const std::string& uid, int64_t score,
                const std::string& turns, const std::string& bestWord, int64_t bestWordScore) {
  c.prepare(
       "INSERT INTO daily_results(day, uid, score, word_score, animation, best_word, "
       "best_word_score, played) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
      .bind(1, day).bind(2, uid).bind(3, score).bind(4, wordPointsOf(turns, score)).bind(5, turns)
      .bind(6, bestWord).bind(7, bestWordScore).bind(8, s.nowText())
      .run();
}

}  // namespace

Answer onPlayDaily(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  std::string day = s.today();
  const ChallengeStartReply played{.outcome = ChallengeStartReply::Outcome::alreadyPlayed,
                                   .challengeGameId = dailyGameId(day)};
  if (playedDaily(c, day, me)) return writeChallengeStart(played);
  auto fetch = lastFetch(c, me);
  if (fetch && fetch->day == day && s.now() > fetch->at + longestDailyWindow()) {
    // Letters fetched and never reported in time: that game is over, and
    // counts as played with 0, as one given up does.
    fileResult(s, c, day, me, 0, "[]", "", 0);
    return writeChallengeStart(played);
  }
  // The first fetch of the day starts the time for the result; fetching
  // again does not start it anew.
  c.prepare(
       "INSERT INTO daily_fetches(uid, day, at) VALUES (?1, ?2, ?3) "
       "ON CONFLICT(uid) DO UPDATE SET day = ?2, at = ?3 WHERE daily_fetches.day != ?2")
      .bind(1, me).bind(2, day).bind(3, s.now())
      .run();
  return writeChallengeStart(
      {.outcome = ChallengeStartReply::Outcome::bareLetters, .letters = dailyLetters(s.dailyKey(), day)});
}

namespace {

// The day a result belongs to: the day whose letters the player fetched last,
// when that was yesterday and is still unplayed (a game across midnight),
// else today.
std::string dayOfResult(Service& s, Connection& c, const std::string& uid, const std::optional<Fetch>& fetch) {
  std::string yesterday = qm::dateText(s.now() - 86400);
  if (fetch && fetch->day == yesterday && !playedDaily(c, yesterday, uid)) return yesterday;
  return s.today();
}

// Who files a reported result, and for which day.
struct Filing {
  std::string uid;  // as stored
  std::string day;
};

// A result as the write would take it with no check before: the player's
// sign-in and the replay of its record on the letters of its day. A result
// that scores nothing is a game given up (the program closing in a game
// sends one) and needs no letters. Any other comes from a player who fetched
// the day's letters, no longer ago than the game can last: else letters
// could be solved at leisure, or another's game copied.
Filing checkedWhole(Service& s, Connection& c, const Request& r, const std::string& turns) {
  std::string me = actingPlayer(s, c, r);
  auto fetch = lastFetch(c, me);
  std::string day = dayOfResult(s, c, me, fetch);
  int64_t score = wholeValue(r[Field::score]);
  Game played = requireLegalResult(s.words().list(), {dailyLetters(s.dailyKey(), day), Mode::Daily, kDailySeconds},
                                   turns, score);
  bool inTime = fetch && fetch->day == day && s.now() <= fetch->at + reportWindow(kDailySeconds, played.validSubmits());
  if (score > 0 && !inTime) throw Refused("no letters of the daily challenge of " + day + " fetched in time");
  return {me, day};
}

// Whether a result may be yesterday's at `at`: up to one of the longest
// games after midnight.
bool yesterdayOpen(int64_t at) { return firstOpenDay(at) != qm::dateText(at); }

// A result that scores can stand only as the day's it was read on once
// yesterday takes no more (yesterday's letters are no longer in time), so
// its check replays it on that day's letters without reading the store. Any
// other may be yesterday's (one just after midnight, or one that scores
// nothing, which needs no letters in time): its write checks it whole.
void checkReported(Service& s, Connection& c, const Request& r, const std::string& turns) {
  actingPlayer(s, c, r);
  const int64_t score = wholeValue(r[Field::score]);
  if (score > 0 && !yesterdayOpen(r.arrivedSecond()))
    requireLegalResult(s.words().list(),
                       {dailyLetters(s.dailyKey(), qm::dateText(r.arrivedSecond())), Mode::Daily, kDailySeconds}, turns,
                       score);
}

// A result that scores, read when yesterday took no more, was replayed by
// its check on the letters of the day it was read on: it stands as today's
// when that day is still today and the player's fetch is today's and in
// time. Any other result is checked whole.
std::optional<Filing> checkedToday(Service& s, Connection& c, const Request& r, const std::string& turns) {
  const std::string checkedDay = qm::dateText(r.arrivedSecond());
  if (wholeValue(r[Field::score]) <= 0 || yesterdayOpen(r.arrivedSecond()) || checkedDay != s.today()) return std::nullopt;
  Statement& q = c.prepare(
      "SELECT u.uid, f.day, f.at FROM users u JOIN daily_fetches f ON f.uid = u.uid WHERE u.uid = ?");
  q.bind(1, r[Field::user]);
  std::optional<Filing> filing;
  if (q.step() && q.text(1) == checkedDay &&
      s.now() <= q.integer(2) + reportWindow(kDailySeconds, submitsOf(turns)))
    filing = Filing{q.text(0), q.text(1)};
  return filing;
}

// The result of the request's player, with its record, best word and score,
// once its check has passed.
std::string fileReported(Service& s, Connection& c, const Request& r, const std::string& turns,
                         const std::string& bestWord, int64_t bestWordScore) {
  auto filing = checkedToday(s, c, r, turns);
  if (!filing) filing = checkedWhole(s, c, r, turns);
  fileResult(s, c, filing->day, filing->uid, wholeValue(r[Field::score]), turns, bestWord, bestWordScore);
  return writeDailyResult(dailyGameId(filing->day));
}

}  // namespace

void checkDailyResult(Service& s, Connection& c, const Request& r) { checkReported(s, c, r, r[Field::turns]); }

void checkDailyQuit(Service& s, Connection& c, const Request& r) { checkReported(s, c, r, "[]"); }

Answer onDailyResult(Service& s, Connection& c, const Request& r) {
  return fileReported(s, c, r, r[Field::turns], r[Field::bestWord], wholeValue(r[Field::bestWordScore]));
}

Answer onDailyQuit(Service& s, Connection& c, const Request& r) { return fileReported(s, c, r, "[]", "", 0); }

Answer onDailyResults(Service& s, Connection& c, const Request& r) {
  int64_t start = std::max<long long>(wholeValue(r[Field::startRow]), 1);
  int64_t size = std::clamp<long long>(wholeValue(r[Field::pageSize]), 1, kMaxResultsPage);
  Statement& q = c.prepare(
      "SELECT uid, score, word_score FROM daily_results WHERE day = ? "
      "ORDER BY score DESC, word_score DESC, played ASC LIMIT ? OFFSET ?");
  q.bind(1, s.today()).bind(2, size).bind(3, start - 1);
  std::vector<ResultRow> rows;
  while (q.step()) rows.push_back({q.text(0), static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2))});
  return writeDailyResults(rows);
}

Answer onDailyArchive(Service& s, Connection& c, const Request& r) {
  int64_t start = std::max<long long>(wholeValue(r[Field::startRow]), 1);
  int64_t size = std::clamp<long long>(wholeValue(r[Field::pageSize]), 1, kMaxArchivePage);
  Statement& q = c.prepare(
      "SELECT day, uid, score FROM (SELECT day, uid, score, ROW_NUMBER() OVER (PARTITION BY day "
      "ORDER BY score DESC, word_score DESC, played ASC) AS place FROM daily_results WHERE day < ?) AS ranked "
      "WHERE place = 1 ORDER BY day DESC LIMIT ? OFFSET ?");
  q.bind(1, s.today()).bind(2, size).bind(3, start - 1);
  std::vector<DailyArchiveRow> rows;
  while (q.step()) rows.push_back({q.text(0), q.text(1), static_cast<int>(q.integer(2))});
  return writeDailyArchive(rows);
}

Answer onRecordedGameAt(Service& s, Connection& c, const Request& r) {
  if (r[Field::kind] != qm::challengeGameKind) throw Refused("a daily game is named by its date");
  return challengeGameOfDate(s, c, r, r[Field::player], r[Field::date]);
}

Answer onRecordedGameOfDay(Service& s, Connection& c, const Request& r) {
  if (r[Field::kind] == qm::challengeGameKind) throw Refused("a challenge game is named by its date-time");
  const std::string& day = r[Field::date];
  // Until a day's results are all in, its games go only to those who have
  // their own in: anyone else could send the leader's game as theirs.
  if (day >= firstOpenDay(s.now()) && !s.config().trustAnyAddress &&
      !signedInAsOneOf(s, c, r, "SELECT uid FROM daily_results WHERE day = ?1", day))
    throw Refused(r.address + " has not signed in as a player of the daily challenge of " + day);
  Statement& q = c.prepare("SELECT animation, score FROM daily_results WHERE day = ? AND uid = ?");
  q.bind(1, day).bind(2, r[Field::player]);
  if (!q.step()) throw Refused("no daily game of this player on this date");
  return writeRecordedGame({dailyLetters(s.dailyKey(), day), q.text(0), static_cast<int>(q.integer(1))});
}

}  // namespace qm::server
