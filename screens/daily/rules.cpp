/*
 * Turns server rows into the texts, order and colours the challenge screens show, and works out
 * the numbers used for dates, time zones and sharing. Apart from the colouring, which remembers
 * the last row it saw, the functions keep no state between calls.
 */
#include "screens/daily/rules.h"

#include <algorithm>
#include <ctime>

#include "game/turnrecord.h"
#include "net/framing.h"
#include "records/history.h"
#include "shell/signin.h"

namespace qm {

std::string resultLeftText(int runningNumber, std::string_view uid) {
  std::string number = std::to_string(runningNumber);
  // A digit counts as two blanks wide: 7 gets seven blanks, 42 five, 365 three. From four digits
  // on it is one blank, as the unsigned subtraction would wrap at five.
  size_t blanks = number.size() >= 4 ? 1 : 9 - 2 * number.size();
  return std::string(blanks, ' ') + number + "    " + std::string(uid);
}

std::string resultRightText(const ResultRow& row) {
  // rank holds the total, so rank 150 with word score 120 reads as 120 + 30, then 150.
  int bonus = row.rank - row.wordScore;
  if (bonus == 0) return numberText(row.rank);
  return numberText(row.wordScore) + " + " + numberText(bonus) + "     " + numberText(row.rank);
}

void sortResults(std::vector<ResultRow>& rows) {
  // The stable sort leaves complete ties in the order they arrived.
  std::stable_sort(rows.begin(), rows.end(), [](const ResultRow& a, const ResultRow& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.wordScore > b.wordScore;
  });
}

void sortDailyArchive(std::vector<DailyArchiveRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const DailyArchiveRow& a, const DailyArchiveRow& b) { return a.theDate > b.theDate; });
}

void sortCustomArchive(std::vector<CustomArchiveRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const CustomArchiveRow& a, const CustomArchiveRow& b) {
    if (a.theDate != b.theDate) return a.theDate > b.theDate;
    if (a.gameNumber != b.gameNumber) return a.gameNumber > b.gameNumber;
    return a.theScore > b.theScore;
  });
}

std::string customArchiveLeftText(const CustomArchiveRow& row) {
  return row.theDate + " - " + numberText(row.gameNumber) + "    " + row.theUser;
}

bool ArchiveColouring::next(const CustomArchiveRow& row) {
  // Rows of games 7, 7 and 6 on one date come out white, white, orange. The score goes into the
  // key but does not affect the colour.
  if (row.theDate != key_.date || row.gameNumber != key_.gameNumber) orange_ = !orange_;
  key_ = {row.theDate, row.gameNumber, row.theScore};
  return orange_;
}

bool checkName(std::string_view name) { return checkIDandPassword(name); }

double utcOffsetValue(int64_t epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is in seconds east of UTC: five and a half hours ahead gives 29.5, five hours behind
  // gives 19.
  return static_cast<double>(local.tm_gmtoff) / 3600.0 + 24;
}

int64_t dailyNumber(const std::string& date) { return dayNumber(date) - dayNumber("2026-01-01") + 1; }

int lettersPlaced(const std::string& turnRecord) {
  std::vector<Turn> turns;
  if (!parseTurnRecord(turnRecord, turns)) return 0;
  // Counts are not summed: the last turn that has tiles gives the answer, so turns with 5, 9 and 0
  // tiles yield 9. An unreadable record yields 0.
  for (auto t = turns.rbegin(); t != turns.rend(); ++t)
    if (!t->tiles.empty()) return static_cast<int>(t->tiles.size());
  return 0;
}

std::string dailyShareText(int64_t day, int total, int placed, int letters, size_t bestWordLength) {
  std::string text = "Quipmoor Daily #" + std::to_string(day) + ": " + std::to_string(total) + " points, " +
                     std::to_string(placed) + "/" + std::to_string(letters) + " letters placed";
  if (bestWordLength > 0) text += ", best word " + std::to_string(bestWordLength) + " letters";
  return text;
}

}  // namespace qm
