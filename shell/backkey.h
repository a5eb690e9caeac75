// How screens hear the back key. The Android back key and the Back buttons
// only set executeBackup; each screen's watcher, a repeating 100 ms timer,
// turns that flag into the screen's own back move.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace qm {

// One back action per wall-clock second: a press and its release, or a burst
// of events within the same second, count once.
class BackKeyRule {
 public:
  // True when this event, at nowSeconds, is a new back action.
  bool event(int64_t nowSeconds);

 private:
  int64_t last_ = std::numeric_limits<int64_t>::min();
};

// Registers the back-key handler: every back-key event (Android's key, Escape
// on a desktop) is consumed and sets executeBackup under the one-per-second
// rule; on iOS the key is left to the platform. A press not acted on is dropped when the screen on
// show changes.
void registerBackKeyHandler();

// A screen's repeating 100 ms tick. The tick returns true when the watcher
// should stop. stop() also runs when the screen is left, so a watcher never
// outlives its screen and never sees the flags of the next one.
class BackKeyWatcher {
 public:
  using Tick = std::function<bool()>;
  ~BackKeyWatcher() { stop(); }
  // Clears executeBackup and killTimer, then ticks every 100 ms.
  void start(Tick tick);
  void stop();
  bool running() const { return id_ != 0; }

 private:
  pf::TimerId id_ = 0;
};

// The tick that most screens use, with the usual adaptations.
struct WatcherRules {
  std::string backTarget;  // scene of a back action (200 ms fade)
  // Runs instead of going to backTarget (for example a question).
  std::function<void()> onBack;
  // When resumingPlay is set: go to `reload` with this scene name (100 ms), or
  // straight to resumeTarget (10 ms).
  std::string resumeReload;
  std::string resumeTarget;
  // While inAnimation is set the tick does nothing.
  bool replayGuard = false;
  // When set, a back action with clearMessage set closes the overlay instead.
  std::function<void()> closeOverlay;
};
BackKeyWatcher::Tick standardTick(WatcherRules rules);

// Moves to a scene with the usual parameter ({"var1": globalParams}).
void goTo(const std::string& scene, int fadeMs);
// Moves to `reload`, which enters `scene` afresh.
void reloadInto(const std::string& scene);

}  // namespace qm
