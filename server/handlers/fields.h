// Values of request fields once the request has been checked against its
// form (net/protocol.h): numbers and turn records as the handlers use them.
#pragma once
#include <string_view>

#include "net/protocol.h"

namespace qm::server {

long long wholeValue(std::string_view s);
double numberValue(std::string_view s);

// The word points of a turn record: the highest running total of its submit
// turns (letter requests carry 0), never above the game's total.
long long wordPointsOf(std::string_view turns, long long total);

}  // namespace qm::server
