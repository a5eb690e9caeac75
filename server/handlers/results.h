// The server's own replay of every reported game: a result is stored only
// when its turn record is a legal game of the letters this server knows for
// it, and its total is no more than the replayed word score plus the largest
// bonus the game's mode allows.
#pragma once
#include <string>
#include <string_view>

#include "game/game.h"

namespace qm::server {

struct ReportedGame {
  std::string letters;  // as the server dealt them, or as sent with a solo result
  Mode mode = Mode::TwoMinutes;
  int gameSeconds = 121;
  bool challenge = true;
};

// The game the turn record plays; throws Refused, naming what is wrong,
// unless the result stands.
Game requireLegalResult(const WordList& words, const ReportedGame& game, std::string_view turns,
                        long long total);
// The valid submits of a record that replays, read without replaying it:
// the replay takes no submit that is not valid.
int submitsOf(std::string_view turns);

}  // namespace qm::server
