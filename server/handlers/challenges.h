#pragma once
#include <string>

#include "server/handlers/service.h"

namespace qm::server {

// "031" and the player's recorded game of the challenge played at that time,
// for a request from an address that may see it.
std::string challengeGameOfDate(Service& s, Connection& c, const Request& r, const std::string& uid,
                                const std::string& when);

}  // namespace qm::server
