// The game to learn from after every game: the layout search's best game on
// the same letters, under the same mode, and the words it scored that the
// player did not.
#pragma once
#include <string>
#include <vector>

#include "game/houseplayer.h"

namespace qm {

// The search at its whole budget over this word list. The first call builds
// it, for the one word list a process plays with; later calls share it, from
// any thread.
const LayoutSearch& fullSearch(const WordList& words);

HouseGame bestGame(const WordList& words, const std::string& letters, Mode mode, int gameSeconds);

// The words of `best` that are not among `played`, in the order `best` scored them.
std::vector<std::string> missedWords(const std::vector<std::string>& best,
                                     const std::vector<std::string>& played);

}  // namespace qm
