// The house player theMoor's games on the server: the layout search, made
// once per process over the server's word list, playing a whole game.
#pragma once
#include <string>

#include "game/houseplayer.h"
#include "server/wordindex.h"

namespace qm::server {

qm::HouseGame houseGame(const std::string& letters, Mode mode, int gameSeconds, const WordIndex& words);

}  // namespace qm::server
