#include "server/house.h"

namespace qm::server {

qm::HouseGame houseGame(const std::string& letters, Mode mode, int gameSeconds, const WordIndex& words) {
  // A process holds one word list, so one search serves every game.
  static const LayoutSearch search(words.list().words(), phoneBoardSize());
  return playHouseGame(search, words.list(), letters, mode, gameSeconds);
}

}  // namespace qm::server
