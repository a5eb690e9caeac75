/*
 * Converts epoch seconds to local calendar fields and prints them in fixed English forms. Both
 * functions share localCalendar and return their own string, so no static buffer is passed around.
 */
#include "records/posix_time.h"

#include <cstdio>
#include <ctime>

namespace qm {
namespace {

// Spelled out here rather than taken from strftime, whose names follow the
// process locale.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm localCalendar(int64_t epochSeconds) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  // localtime_r fills this caller-owned struct, where localtime would use a shared one.
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string posixDateTime(int64_t epochSeconds) {
  std::tm tm = localCalendar(epochSeconds);
  char buf[40];
  // The day is padded with a space and the time with zeros; tm_year counts from 1900.
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", kWeekdays[tm.tm_wday],
                kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return buf;
}

std::string posixDate(int64_t epochSeconds) {
  std::tm tm = localCalendar(epochSeconds);
  char buf[32];
  // tm_mon starts at 0, hence the 1. For 2024 tm_year is 124, which leaves 24.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return buf;
}

}  // namespace qm
