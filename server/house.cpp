/*
 * Plays on a layout search and word list from one index, so they agree.
 */
#include "server/house.h"

namespace qm::server {

qm::HouseGame houseGame(const std::string& letters, Mode mode, int gameSeconds, const WordIndex& words) {
  return playHouseGame(words.layouts(), words.list(), letters, mode, gameSeconds);
}

}  // namespace qm::server
