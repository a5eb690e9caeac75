#pragma once
#include <string>

#include "server/db.h"

namespace qm::server {

// "031" and the player's recorded game of the challenge played at that time.
std::string challengeGameOfDate(Connection& c, const std::string& uid, const std::string& when);

}  // namespace qm::server
