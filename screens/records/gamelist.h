// The scrolling list of stored games that the high-score screens and the
// sample games share: one bar per game, its caption on the left and its score
// on the right; a tap replays the game.
#pragma once
#include <memory>
#include <vector>

#include "platform/display.h"
#include "platform/platform.h"
#include "records/game_records.h"
#include "shell/backkey.h"

namespace qm {

// A list between top and bottom across most of the screen, filled with one
// row per record in the given order.
std::shared_ptr<pf::List> newGameList(pf::Group& into, float top, float bottom,
                                      const std::vector<GameRecord>& records);

// Puts the record's game into globalParams and shows the replay over the screen.
void replayGame(const GameRecord& record);

// What the screens that list stored games share: their title, a back key that
// waits for a replay to end, and taking everything down when left.
class GameListScreen : public pf::Scene {
 public:
  void left() override;

 protected:
  void addTitle(const std::string& text);
  void startWatcher();

 private:
  BackKeyWatcher watcher_;
};

}  // namespace qm
