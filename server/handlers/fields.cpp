/*
 * Reads numbers out of request fields that were checked beforehand, so nothing here reports a
 * malformed value.
 */
#include "server/handlers/fields.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "game/turnrecord.h"

namespace qm::server {

// Text that does not start with a number, or whose number overflows, leaves v at 0.
long long wholeValue(std::string_view s) {
  long long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The view need not end in a zero byte, which strtod relies on, hence the copy.
double numberValue(std::string_view s) { return std::strtod(std::string(s).c_str(), nullptr); }

long long wordPointsOf(std::string_view turns, long long total) {
  std::vector<qm::Turn> parsed;
  parseTurnRecord(turns, parsed);
  long long best = 0;
  for (const qm::Turn& turn : parsed) best = std::max<long long>(best, turn.total);
  return std::min(best, total);
}

}  // namespace qm::server
