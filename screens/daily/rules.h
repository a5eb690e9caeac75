// The rules of the daily and custom challenge screens that do not depend on
// pixels: row texts, the orders of result and archive pages, the colour of
// archived games, the challenge name rule and the UTC offset value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/daily_messages.h"

namespace qm {

inline constexpr std::string_view dailyChallengeName = "Daily Challenge";

// The running number right-aligned by blanks, then four blanks and the user id.
std::string resultLeftText(int runningNumber, std::string_view uid);
// The total alone, or "word + bonus     total" when there was a time bonus.
std::string resultRightText(const ResultRow& row);
// Higher total first; equal totals: higher word score first.
void sortResults(std::vector<ResultRow>& rows);

// Later dates first (compared as text).
void sortDailyArchive(std::vector<DailyArchiveRow>& rows);
// Later dates first; same date: higher game number; same game: higher score.
void sortCustomArchive(std::vector<CustomArchiveRow>& rows);
std::string customArchiveLeftText(const CustomArchiveRow& row);

// Custom archive rows alternate white and orange game by game, counted on
// from page to page through the page key.
class ArchiveColouring {
 public:
  // The colour of this row (true for orange); moves the page key to the row.
  bool next(const CustomArchiveRow& row);
  const CustomArchiveKey& key() const { return key_; }

 private:
  CustomArchiveKey key_;
  bool orange_ = true;  // the first game listed switches it to white
};

// The daily challenge's number on a date ("YYYY-MM-DD..."): the first
// daily of 2026-01-01 is number 1.
int64_t dailyNumber(const std::string& date);
// How many letters lie on the board at the end of a turn record.
int lettersPlaced(const std::string& turnRecord);
// The daily result to share: the day's number, the total, the letters
// placed of the game's, and the best word's length, never its letters, so
// that it spoils nothing for those still to play.
std::string dailyShareText(int64_t day, int total, int placed, int letters, size_t bestWordLength);

// 1 to 20 characters, each an ASCII letter, a digit, "-", "." or "_".
bool checkName(std::string_view name);

// Local time minus UTC in hours at that moment (daylight saving counted), plus 24.
double utcOffsetValue(int64_t epochSeconds);

}  // namespace qm
