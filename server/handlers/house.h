// The house player theMoor's games on the server: the layout search, made
// once per process over the server's word list, playing a whole game.
#pragma once
#include <string>

#include "game/houseplayer.h"
#include "server/store/store.h"
#include "server/handlers/wordindex.h"

namespace qm::server {

// The house's game at full strength: as the pro, whom every player meets.
qm::HouseGame houseGame(const std::string& letters, Mode mode, int gameSeconds, const WordIndex& words);
// The house's game against one player, aimed a little above that player's level.
qm::HouseGame houseGameAgainst(Connection& c, const std::string& player, const std::string& letters, Mode mode,
                               int gameSeconds, const WordIndex& words);
// The level the house reads from a player's record: their rating and their
// latest totals in every kind of game the server keeps.
double recordedLevel(Connection& c, const std::string& player);

}  // namespace qm::server
