/*
 * Plays the given letters with the shared layout search and picks out the words the player did not
 * find.
 */
#include "game/bestgame.h"

#include <algorithm>

namespace qm {

const LayoutSearch& fullSearch(const WordList& words) {
  // Built once, even if several threads arrive together. Later calls ignore words and get the
  // search over the first list.
  static const LayoutSearch search(words.words(), phoneBoardSize());
  return search;
}

HouseGame bestGame(const WordList& words, const std::string& letters, Mode mode, int gameSeconds) {
  return playHouseGame(fullSearch(words), words, letters, mode, gameSeconds);
}

std::vector<std::string> missedWords(const std::vector<std::string>& best,
                                     const std::vector<std::string>& played) {
  std::vector<std::string> missed;
  // A word that occurs twice in best and was not played is listed twice.
  for (const std::string& w : best)
    if (std::find(played.begin(), played.end(), w) == played.end()) missed.push_back(w);
  return missed;
}

}  // namespace qm
