/*
 * Draws stored games as rows of a scrolling list and starts the replay of the one tapped. A tap
 * copies the record into globalParams and opens the "animate" overlay, which reads the game from
 * there. GameListScreen gives its subclasses a title and a back key watcher; they call
 * startWatcher when entered, and left() stops it and clears the view.
 */
#include "screens/records/gamelist.h"

#include <algorithm>

#include "net/framing.h"
#include "platform/platform.h"
#include "shell/globals.h"

namespace qm {

void replayGame(const GameRecord& record) {
  // All three values must be set before the overlay is shown, because it reads them as it is
  // entered.
  globalParams.theGame = record.theGame;
  globalParams.gameAnimate = record.theAnimation;
  globalParams.wordScoreTotal = record.score;
  pf::showOverlay("animate", 500, sceneParams());
}

std::shared_ptr<pf::List> newGameList(pf::Group& into, float top, float bottom,
                                      const std::vector<GameRecord>& records) {
  float width = static_cast<float>(xRange * 0.9);
  auto list = pf::newList(&into, static_cast<float>(xRange * 0.05), top, width, bottom - top);
  list->background = {1, 1, 1, 0};
  list->name = "gameList";
  float rowHeight = static_cast<float>(std::max(buttonHeight, theFontSize * 1.8));
  for (const GameRecord& record : records) {
    size_t index = list->insertRow(rowHeight, "", {1, 1, 1, 0});
    pf::Group& row = *list->rows()[index].content;
    // Two units less than the row and moved down by one, so neighbouring bars stay visibly apart.
    auto bar = pf::newImage(&row, "displayBar.png", width, rowHeight - 2);
    bar->anchorX = bar->anchorY = 0;
    bar->y = 1;
    bar->name = "row" + std::to_string(index);
    float font = static_cast<float>(theFontSize * 0.8);
    auto date = pf::newText(&row, record.gameDate, 12, rowHeight / 2, font);
    date->anchorX = 0;
    auto score = pf::newText(&row, numberText(record.score), width - 12, rowHeight / 2, font, true);
    score->anchorX = 1;
    date->color = score->color = {1, 0.96f, 0.88f, 1};
  }
  // The list scrolls with a touch that moves; one that ends where it began is a tap on the row.
  list->onRowTouch = [records](size_t index, pf::Phase phase) {
    if (phase == pf::Phase::Ended && index < records.size() && records[index].replayable)
      replayGame(records[index]);
  };
  return list;
}

void GameListScreen::addTitle(const std::string& text) {
  auto title = pf::newText(&view(), text, static_cast<float>(xRange / 2),
                           static_cast<float>(topWorkArea + 0.6 * theHeight),
                           static_cast<float>(theFontSize * 1.2), true);
  title->embossed = true;
  title->color = {0.3f, 0.15f, 0.05f, 1};
}

void GameListScreen::startWatcher() {
  WatcherRules rules;
  rules.backTarget = currentMenu;
  rules.replayGuard = true;
  watcher_.start(standardTick(std::move(rules)));
}

void GameListScreen::left() {
  pf::stopAllSounds();
  killTimer = true;
  watcher_.stop();
  view().clear();
}

}  // namespace qm
