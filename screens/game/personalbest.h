// The banner of a personal best over the results, and the record of every
// game with a result that the statistics are read from.
#pragma once
#include <string>
#include <vector>

#include "platform/display.h"

namespace qm {

// Records the game in the device's history and, when it beats every earlier
// game of its type, shows the banner centred at y. True for a personal best.
bool recordResult(pf::Group& into, float y, const std::string& gameType, int total,
                  const std::vector<std::string>& wordsUsed);

}  // namespace qm
