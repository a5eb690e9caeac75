/*
 * Compares a finished game's total with the device's history, records the game either way, and
 * draws a gold ribbon only when the total is a best.
 */
#include "screens/game/personalbest.h"

#include "records/history.h"
#include "shell/globals.h"

namespace qm {

bool recordResult(pf::Group& into, float y, const std::string& gameType, int total,
                  const std::vector<std::string>& wordsUsed) {
  // Must come before recordPlayed, or the history would already hold this game and the total would
  // be compared with itself.
  const bool best = personalBest(total, gameType, readHistory());
  recordPlayed(gameType, total, wordsUsed);
  if (!best) return false;
  const float w = static_cast<float>(xRange * 0.8), h = static_cast<float>(theHeight * 0.8);
  auto banner = pf::newGroup(&into);
  auto ribbon = pf::newRoundedRect(banner.get(), static_cast<float>(xRange / 2), y, w, h, h / 2);
  ribbon->fill = {0.98f, 0.8f, 0.2f, 1};
  ribbon->stroke = {0.55f, 0.3f, 0.05f, 1};
  ribbon->strokeWidth = 3;
  ribbon->name = "personalBest";
  auto text = pf::newText(banner.get(), "New personal best: " + std::to_string(total), static_cast<float>(xRange / 2), y,
                          static_cast<float>(theFontSize * 0.9), true);
  text->align = pf::Align::Center;
  text->color = {0.35f, 0.15f, 0, 1};
  return true;
}

}  // namespace qm
