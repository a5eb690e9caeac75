// The "Best Layout" of every results screen: the layout search's best game
// on the letters just played, searched on a thread of its own from the
// moment the results show, so that they never wait for it. Its button opens
// that game in the replay player; once found, its total stands beside the
// player's with the words the player missed.
#pragma once
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/bestgame.h"
#include "platform/platform.h"

namespace qm {

class BestLayoutOffer {
 public:
  struct Played {
    std::string letters;
    Mode mode = Mode::TwoMinutes;
    int gameSeconds = 121;
    int total = 0;  // as the results show it
    std::vector<std::string> words;
  };
  // Draws the button centred at buttonY, the comparison in the two lines
  // above it, or from linesY down where a screen has no room there.
  BestLayoutOffer(pf::Group& into, Played played, float buttonY,
                  std::function<void(const HouseGame&)> openReplay, std::optional<float> linesY = {});
  ~BestLayoutOffer();
  // Its button, for a screen that sets another beside it.
  pf::Button& button() { return *button_; }
  BestLayoutOffer(const BestLayoutOffer&) = delete;
  BestLayoutOffer& operator=(const BestLayoutOffer&) = delete;

 private:
  void poll(pf::TimerId id);
  const HouseGame& found();
  void showComparison();

  pf::Group& into_;
  Played played_;
  float buttonY_;
  std::optional<float> linesY_;
  std::function<void(const HouseGame&)> openReplay_;
  std::future<HouseGame> search_;
  std::optional<HouseGame> best_;
  pf::TimerId poll_ = 0;
  int64_t started_ = 0;
  std::shared_ptr<pf::Button> button_;
  std::shared_ptr<pf::Text> totals_, missed_;
};

}  // namespace qm
