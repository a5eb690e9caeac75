// Wall clock and calendar. Plain code asks this module for the time so that
// the headless backend can substitute a virtual clock that moves only when told.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qm {

// Seconds since the epoch, whole. Defaults to the system clock.
int64_t wallClockSeconds();
// Microseconds since the epoch, for what must be ordered within a second;
// a substituted source gives its whole seconds.
int64_t wallClockMicros();
// Replaces the source of wallClockSeconds(); pass nullptr to restore the system clock.
void setWallClockSource(std::function<int64_t()> source);

// Local calendar date-time text "YYYY-MM-DD HH:MM:SS" for the given epoch seconds.
std::string dateTimeText(int64_t epochSeconds);
// "YYYY-MM-DD" for the given epoch seconds.
std::string dateText(int64_t epochSeconds);
// Parses "YYYY-MM-DD HH:MM:SS" (local time); returns false on malformed text.
bool parseDateTime(const std::string& text, int64_t& epochSeconds);

}  // namespace qm
