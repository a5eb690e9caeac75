// The server's notices while the game is open: a banner over whatever
// screen is showing, for a few seconds, that a tap follows to the screen
// the notice names.
#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/display.h"

namespace qm {

// A banner as a notice's, of the game's own: `text` for shownMs, put away by
// a tap, which then runs onTap. Its box, which the tap lands on.
std::shared_ptr<pf::Object> showBanner(const std::string& text, int shownMs, std::function<void()> onTap);
// Puts away the banner of that box, if it still shows.
void dropBanner(const std::shared_ptr<pf::Object>& box);
// Shows each notice that reaches the game from now on.
void showNotices();
// The banner for one notice (what showNotices does with each); a notice
// the player has tapped already ("opened") opens its screen, once the
// player has signed in.
void showNoticeBanner(const nlohmann::json& notice);

}  // namespace qm
