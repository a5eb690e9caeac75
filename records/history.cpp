/*
 * Appends finished games to a bounded history file and derives averages, streak and personal best
 * from the rows read back. readHistory lets through just the rows that begin with a date, which
 * dayNumber depends on for its conversions. The statistics work on the list they are handed, while
 * personalBest also reads the high-score file.
 */
#include "records/history.h"

#include <algorithm>
#include <numeric>

#include "base/clock.h"
#include "base/paths.h"
#include "records/game_records.h"
#include "records/textfile.h"

namespace qm {

using nlohmann::json;

namespace {

// Begins "YYYY-MM-DD".
bool isDateText(const std::string& t) {
  // The length is tested first so that the indexes are valid. Digits at these places mean that
  // std::stoi in dayNumber finds a number.
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

}  // namespace

std::vector<PlayedGame> readHistory() {
  json list = readJsonFile(documentsPath(kHistoryFile));
  std::vector<PlayedGame> games;
  if (!list.is_array()) return games;
  for (const json& g : list) {
    if (!g.is_object() || !g.contains("total") || !g["total"].is_number_integer()) continue;
    PlayedGame p;
    p.total = g["total"].get<int>();
    p.date = g.value("date", "");
    p.gameType = g.value("gameType", "");
    p.longestWord = g.value("longestWord", "");
    if (isDateText(p.date)) games.push_back(std::move(p));
  }
  return games;
}

bool recordPlayed(const std::string& gameType, int total, const std::vector<std::string>& wordsUsed) {
  json list = readJsonFile(documentsPath(kHistoryFile));
  if (!list.is_array()) list = json::array();
  list.push_back({{"date", dateTimeText(wallClockSeconds())},
                  {"gameType", gameType},
                  {"total", total},
                  {"longestWord", longestWord(wordsUsed)}});
  auto& a = list.get_ref<json::array_t&>();
  // The oldest are at the front: with 1001 entries one is erased.
  if (a.size() > kHistoryKept) a.erase(a.begin(), a.end() - static_cast<long>(kHistoryKept));
  return replaceTextFile(documentsPath(kHistoryFile), jsonText(list));
}

std::string longestWord(const std::vector<std::string>& words) {
  std::string longest;
  for (const std::string& w : words)
    if (w.size() > longest.size()) longest = w;
  return longest;
}

// The text must begin like a date that isDateText accepts, otherwise substr or stoi can throw. For
// "1970-01-01" the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 584388 +
// 135080 - 719468 gives 0.
int64_t dayNumber(const std::string& dateText) {
  // Days from the civil date, after Howard Hinnant's algorithm.
  int y = std::stoi(dateText.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(dateText.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(dateText.substr(8, 2)));
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

double averageOfLast(const std::vector<int>& totals, size_t n) {
  if (totals.empty()) return 0;
  const size_t k = std::min(n, totals.size());
  return std::accumulate(totals.end() - static_cast<long>(k), totals.end(), 0.0) / static_cast<double>(k);
}

int streakOf(const std::vector<PlayedGame>& games, const std::string& today) {
  std::vector<int64_t> days;
  for (const PlayedGame& g : games) days.push_back(dayNumber(g.date));
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  // The days are sorted and unique by now. Days 10, 11, 13 and 14 with today 15 give 2: the last
  // day is one back, 14 follows 13, and the gap after 11 ends the run.
  if (days.empty() || dayNumber(today) - days.back() > 1) return 0;
  int streak = 1;
  for (size_t i = days.size() - 1; i > 0 && days[i] - days[i - 1] == 1; --i) ++streak;
  return streak;
}

}  // namespace

Statistics statisticsOf(const std::vector<PlayedGame>& games, const std::string& today) {
  Statistics s;
  s.gamesPlayed = static_cast<int>(games.size());
  std::vector<std::string> longest;
  for (const PlayedGame& g : games) {
    s.totals.push_back(g.total);
    s.best = std::max(s.best, g.total);
    longest.push_back(g.longestWord);
  }
  s.averageLast10 = averageOfLast(s.totals, 10);
  s.averageLast100 = averageOfLast(s.totals, 100);
  s.longestWord = longestWord(longest);
  s.dayStreak = streakOf(games, today);
  return s;
}

bool personalBest(int total, const std::string& gameType, const std::vector<PlayedGame>& games) {
  // Separates a first game from one whose earlier best is 0. The new game must not be in the list
  // or the high-score file yet, or it would be compared with itself and could not win.
  bool earlier = false;
  int best = 0;
  for (const PlayedGame& g : games)
    if (g.gameType == gameType) earlier = true, best = std::max(best, g.total);
  if (gameType == "2Min" || gameType == "3Min")
    for (const GameRecord& r : readHighScores(gameType)) earlier = true, best = std::max(best, r.score);
  return earlier && total > best;
}

}  // namespace qm
