// The daily challenge: one set of letters a day for everybody, its results,
// its archive and the recorded games behind them.
#include <nlohmann/json.hpp>

#include "server/accounts.h"
#include "server/challenges.h"
#include "platform/base/clock.h"
#include "server/games.h"
#include "server/signins.h"
#include "server/results.h"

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

std::string onPlayedToday(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r, 0);
  return std::string("074") + (playedDaily(c, s.today(), me) ? "Y" : "N");
}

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
       "INSERT OR IGNORE INTO daily_results(day, uid, score, word_score, animation, best_word, "
       "best_word_score, played) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, day).bind(2, uid).bind(3, score).bind(4, wordPointsOf(turns, score)).bind(5, turns)
      .bind(6, bestWord).bind(7, bestWordScore).bind(8, s.nowText())
      .run();
}

std::string onPlayDaily(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r, 0);
  std::string day = s.today();
  if (playedDaily(c, day, me)) return "053" + dailyGameId(day);
  auto fetch = lastFetch(c, me);
  if (fetch && fetch->day == day && s.now() > fetch->at + longestDailyWindow()) {
    // Letters fetched and never reported in time: that game is over, and
    // counts as played with 0, as one given up does.
    fileResult(s, c, day, me, 0, "[]", "", 0);
    return "053" + dailyGameId(day);
  }
  // The first fetch of the day starts the time for the result; fetching
  // again does not start it anew.
  c.prepare(
       "INSERT INTO daily_fetches(uid, day, at) VALUES (?1, ?2, ?3) "
       "ON CONFLICT(uid) DO UPDATE SET day = ?2, at = ?3 WHERE day != ?2")
      .bind(1, me).bind(2, day).bind(3, s.now())
      .run();
  return dailyLetters(s.dailyKey(), day);
}

// The day a result belongs to: the day whose letters the player fetched last,
// when that was yesterday and is still unplayed (a game across midnight),
// else today.
std::string dayOfResult(Service& s, Connection& c, const std::string& uid, const std::optional<Fetch>& fetch) {
  std::string yesterday = qm::dateText(s.now() - 86400);
  if (fetch && fetch->day == yesterday && !playedDaily(c, yesterday, uid)) return yesterday;
  return s.today();
}

std::string onDailyResult(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r, 0);
  auto fetch = lastFetch(c, me);
  std::string day = dayOfResult(s, c, me, fetch);
  bool full = r.f.size() == 5;
  int64_t score = wholeValue(r.f[1]);
  std::string turns = full ? r.f[2] : "[]";
  Game played = requireLegalResult(s.words().list(), {dailyLetters(s.dailyKey(), day), Mode::Daily, kDailySeconds},
                                   turns, score);
  // A result that scores nothing is a game given up (the program closing in
  // a game sends one) and needs no letters. Any other comes from a player
  // who fetched the day's letters, no longer ago than the game can last:
  // else letters could be solved at leisure, or another's game copied.
  bool inTime = fetch && fetch->day == day && s.now() <= fetch->at + dailyReportWindow(played.validSubmits());
  if (score > 0 && !inTime) throw Refused("no letters of the daily challenge of " + day + " fetched in time");
  fileResult(s, c, day, me, score, turns, full ? r.f[3] : "", full ? wholeValue(r.f[4]) : 0);
  return "014" + dailyGameId(day);
}

std::string onDailyResults(Service& s, Connection& c, const Request& r) {
  int64_t start = std::max<long long>(wholeValue(r.f[0]), 1);
  int64_t size = std::clamp<long long>(wholeValue(r.f[1]), 1, kMaxResultsPage);
  Statement& q = c.prepare(
      "SELECT uid, score, word_score FROM daily_results WHERE day = ? "
      "ORDER BY score DESC, word_score DESC, played ASC LIMIT ? OFFSET ?");
  q.bind(1, s.today()).bind(2, size).bind(3, start - 1);
  nlohmann::json rows = nlohmann::json::object();
  while (q.step()) rows[q.text(0)] = {q.integer(1), q.integer(2)};
  return "115" + rows.dump();
}

std::string onDailyArchive(Service& s, Connection& c, const Request& r) {
  int64_t start = std::max<long long>(wholeValue(r.f[0]), 1);
  int64_t size = std::clamp<long long>(wholeValue(r.f[1]), 1, kMaxArchivePage);
  Statement& q = c.prepare(
      "SELECT day, uid, score FROM (SELECT day, uid, score, ROW_NUMBER() OVER (PARTITION BY day "
      "ORDER BY score DESC, word_score DESC, played ASC) AS place FROM daily_results WHERE day < ?) "
      "WHERE place = 1 ORDER BY day DESC LIMIT ? OFFSET ?");
  q.bind(1, s.today()).bind(2, size).bind(3, start - 1);
  nlohmann::json rows = nlohmann::json::object();
  while (q.step()) rows[q.text(0)] = {q.text(1), q.integer(2)};
  return "016" + rows.dump();
}

std::string onRecordedGame(Service& s, Connection& c, const Request& r) {
  const std::string& kind = r.f[0];
  const std::string& when = r.f[2];
  if (kind == "CH") {
    if (!isDateTime(when)) throw Refused("a challenge game is named by its date-time");
    return challengeGameOfDate(s, c, r, r.f[1], when);
  }
  if (!isDay(when)) throw Refused("a daily game is named by its date");
  // Until a day's results are all in, its games go only to those who have
  // their own in: anyone else could send the leader's game as theirs.
  if (when >= firstOpenDay(s.now()) && !s.config().trustAnyAddress && 
      !signedInAsOneOf(s, c, r, "SELECT uid FROM daily_results WHERE day = ?3", when))
    throw Refused(r.address + " has not signed in as a player of the daily challenge of " + when);
  Statement& q = c.prepare("SELECT animation, score FROM daily_results WHERE day = ? AND uid = ?");
  q.bind(1, when).bind(2, r.f[1]);
  if (!q.step()) throw Refused("no daily game of this player on this date");
  std::string reply = "031" + recordedGameJson(dailyLetters(s.dailyKey(), when), q.text(0), q.integer(1));
  return reply;
}

}  // namespace

void addDailyRoutes(Routes& r) {
  r["074"] = {Access::Read, onPlayedToday};
  r["001"] = {Access::Write, onPlayDaily};
  r["014"] = {Access::Write, onDailyResult};
  r["115"] = {Access::Read, onDailyResults};
  r["016"] = {Access::Read, onDailyArchive};
  r["030"] = {Access::Read, onRecordedGame};
}

}  // namespace qm::server
