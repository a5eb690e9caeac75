// The scene `statistics`, reached from the high scores: what the device's
// record of games says about the player: games played, recent averages, the
// best total, the longest word, the days in a row, and the totals plotted
// game by game with the engine's own rectangles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "base/clock.h"
#include "platform/platform.h"
#include "records/history.h"
#include "screens/records/gamelist.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

// The plot shows this many latest games, one bar each.
constexpr size_t kPlotted = 50;

const pf::Color kInk{0.3f, 0.15f, 0.05f, 1};

std::string oneDecimal(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

class StatisticsScreen : public GameListScreen {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    if (background) background->toBack();
    addTitle("Statistics");
    const Statistics s = statisticsOf(readHistory(), dateText(wallClockSeconds()));
    const float h = static_cast<float>(theHeight);
    float y = static_cast<float>(topWorkArea + 1.5 * theHeight);
    if (s.gamesPlayed == 0) {
      line("", "No games yet: every finished game counts here", y);
    } else {
      const std::pair<std::string, std::string> rows[] = {
          {"Games played", std::to_string(s.gamesPlayed)},
          {"Average of last 10", oneDecimal(s.averageLast10)},
          {"Average of last 100", oneDecimal(s.averageLast100)},
          {"Best total", std::to_string(s.best)},
          {"Longest word", s.longestWord.empty() ? "-" : s.longestWord},
          {"Days in a row", std::to_string(s.dayStreak)}};
      for (const auto& [label, value] : rows) {
        line(label, value, y);
        y += 0.62f * h;
      }
      plot(s.totals, y + 0.3f * h, static_cast<float>(absoluteYbottom - 2.0 * theHeight));
    }
    float w = static_cast<float>(xRange * 0.45);
    auto back = pf::newButton(&view(), "High Scores", static_cast<float>(xRange / 2),
                              static_cast<float>(absoluteYbottom - 0.9 * theHeight), w, h,
                              stdButtonStyle(fittedLabelSize("High Scores", w, static_cast<float>(theFontSize * 0.8))),
                              [] { goTo("highScores", 200); });
    back->name = "highScores";
    startWatcher();
  }

 private:
  float margin() const { return static_cast<float>(xRange * 0.08); }

  // A label on the left and its value on the right; no label centres the value.
  void line(const std::string& label, const std::string& value, float y) {
    const float size = static_cast<float>(theFontSize * 0.8);
    if (label.empty()) {
      auto t = pf::newText(&view(), value, static_cast<float>(xRange / 2), y, size, false,
                           static_cast<float>(xRange * 0.85));
      t->align = pf::Align::Center;
      t->color = kInk;
      return;
    }
    auto l = pf::newText(&view(), label, margin(), y, size, true);
    l->anchorX = 0;
    l->x = margin();
    l->color = kInk;
    auto v = pf::newText(&view(), value, 0, y, size, true);
    v->anchorX = 1;
    v->align = pf::Align::Right;
    v->x = static_cast<float>(xRange) - margin();
    v->color = kInk;
    v->name = "stat:" + label;
  }

  // Bars of the latest totals, oldest on the left, over a base line, with
  // the highest total marked at the top.
  void plot(const std::vector<int>& totals, float top, float bottom) {
    if (bottom - top < theHeight) return;
    auto group = pf::newGroup(&view());
    group->name = "plot";
    const float left = margin(), width = static_cast<float>(xRange) - 2 * margin();
    const float labelRoom = static_cast<float>(theFontSize * 0.9);
    const float chartTop = top + labelRoom, height = bottom - chartTop;
    auto field = pf::newRect(group.get(), left + width / 2, chartTop + height / 2, width, height);
    field->fill = {1, 1, 1, 0.35f};
    // The axes: thin filled rectangles along the left and the foot.
    for (auto [x, y, w, h] : {std::array<float, 4>{left + 1, chartTop + height / 2, 2, height},
                              std::array<float, 4>{left + width / 2, bottom - 1, width, 2}}) {
      auto axis = pf::newRect(group.get(), x, y, w, h);
      axis->fill = kInk;
    }
    const size_t n = std::min(totals.size(), kPlotted);
    const auto first = totals.end() - static_cast<long>(n);
    const int highest = std::max(1, *std::max_element(first, totals.end()));
    auto peak = pf::newText(group.get(), "highest " + std::to_string(highest), left, top + labelRoom / 2,
                            static_cast<float>(theFontSize * 0.6));
    peak->anchorX = 0;
    peak->color = kInk;
    const float slot = width / static_cast<float>(kPlotted);
    for (size_t i = 0; i < n; ++i) {
      const float barH = std::max(2.f, (height - 4) * static_cast<float>(first[static_cast<long>(i)]) / highest);
      auto bar = pf::newRect(group.get(), left + slot * (static_cast<float>(i) + 0.5f), bottom - 2 - barH / 2,
                             std::max(1.f, slot * 0.7f), barH);
      bar->fill = {0.85f, 0.4f, 0.1f, 1};
      bar->name = "bar";
    }
  }
};

pf::SceneRegistration registration("statistics", [] { return std::make_unique<StatisticsScreen>(); });

}  // namespace
}  // namespace qm
