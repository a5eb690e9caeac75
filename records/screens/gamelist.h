// The scrolling list of stored games that the high-score screens and the
// sample games share: one bar per game, its caption on the left and its score
// on the right; a tap replays the game.
#pragma once
#include <memory>
#include <vector>

#include "platform/display.h"
#include "records/game_records.h"

namespace qm {

// A list between top and bottom across most of the screen, filled with one
// row per record in the given order.
std::shared_ptr<pf::List> newGameList(pf::Group& into, float top, float bottom,
                                      const std::vector<GameRecord>& records);

// Puts the record's game into globalParams and shows the replay over the screen.
void replayGame(const GameRecord& record);

}  // namespace qm
