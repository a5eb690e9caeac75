// The server's notices while the game is open: a banner over whatever
// screen is showing, for a few seconds, that a tap follows to the screen
// the notice names.
#pragma once
#include <nlohmann/json.hpp>

namespace qm {

// Shows each notice that reaches the game from now on.
void showNotices();
// The banner for one notice (what showNotices does with each); a notice
// the player has tapped already ("opened") opens its screen, once the
// player has signed in.
void showNoticeBanner(const nlohmann::json& notice);

}  // namespace qm
