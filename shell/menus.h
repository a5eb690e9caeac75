// What the main menu and the help menu share: the status request.
#pragma once
#include <string>

namespace qm {

struct StatusMessage {
  std::string text, date;  // "" when the server has no message
};
// True when both pending flags are already "Y": then the status is not asked.
bool statusKnown();
// Asks the game server for the player's status ("027") and takes the pending
// flags from its reply; any other reply changes nothing.
StatusMessage refreshStatus();

}  // namespace qm
