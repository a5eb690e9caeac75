/*
 * Reads numbers out of request fields and turn records, giving 0 where nothing can be read.
 */
#include "server/fields.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace qm::server {

long long wholeValue(std::string_view s) {
  long long v = 0;
  // Without leading digits, or on overflow, v stays 0; "12x" gives 12.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

double numberValue(std::string_view s) { return std::strtod(std::string(s).c_str(), nullptr); }

long long wordPointsOf(std::string_view turns, long long total) {
  auto j = nlohmann::json::parse(turns, nullptr, false);
  long long best = 0;
  if (j.is_array())
    for (const auto& turn : j)
      if (turn.is_array() && turn.size() >= 3 && turn[2].is_number_integer())
        best = std::max<long long>(best, turn[2].get<long long>());
  // Running totals 12 and 30 with total 25 give 25.
  return std::min(best, total);
}

}  // namespace qm::server
