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

std::string onPlayDaily(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r, 0);
  std::string day = s.today();
  if (playedDaily(c, day, me)) return "053" + dailyGameId(day);
  c.prepare("INSERT OR REPLACE INTO daily_starts(uid, day) VALUES (?, ?)").bind(1, me).bind(2, day).run();
  return dailyLetters(s.dailyKey(), day);
}

// The day a result belongs to: the day whose letters the player fetched last,
// when that was yesterday and is still unplayed (a game across midnight),
// else today.
std::string dayOfResult(Service& s, Connection& c, const std::string& uid) {
  std::string today = s.today();
  std::string yesterday = qm::dateText(s.now() - 86400);
  Statement& q = c.prepare("SELECT day FROM daily_starts WHERE uid = ?");
  q.bind(1, uid);
  std::string started = q.step() ? q.text(0) : today;
  if (started == yesterday && !playedDaily(c, yesterday, uid)) return yesterday;
  return today;
}

std::string onDailyResult(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r, 0);
  std::string day = dayOfResult(s, c, me);
  bool full = r.f.size() == 5;
  int64_t score = wholeValue(r.f[1]);
  std::string turns = full ? r.f[2] : "[]";
  // The server does not know which length the player chose: the two-minute
  // game's bonus is the larger.
  requireLegalResult(s.words().list(), {dailyLetters(s.dailyKey(), day), Mode::Daily, 121}, turns, score);
  // A player has one result a day: the first one reported stands.
  c.prepare(
       "INSERT OR IGNORE INTO daily_results(day, uid, score, word_score, animation, best_word, "
       "best_word_score, played) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, day).bind(2, me).bind(3, score).bind(4, wordPointsOf(turns, score)).bind(5, turns)
      .bind(6, full ? r.f[3] : "").bind(7, full ? wholeValue(r.f[4]) : 0).bind(8, s.nowText())
      .run();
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
    return challengeGameOfDate(c, r.f[1], when);
  }
  if (!isDay(when)) throw Refused("a daily game is named by its date");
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
