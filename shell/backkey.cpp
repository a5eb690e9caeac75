#include "shell/backkey.h"

#include "base/clock.h"
#include "shell/globals.h"

namespace qm {

bool BackKeyRule::event(int64_t nowSeconds) {
  bool fresh = nowSeconds > last_;
  last_ = nowSeconds;
  return fresh;
}

void registerBackKeyHandler() {
  pf::onBackKey([rule = BackKeyRule()](bool) mutable {
    if (theSystem == "ios") return false;  // no back key of its own there
    if (rule.event(wallClockSeconds())) executeBackup = true;
    return true;
  });
  // A back press belongs to the screen it was made on: one that screen did not
  // act on (a countdown, a fade under way) must not leave the next screen too.
  pf::onScreenChange([] { executeBackup = false; });
}

void BackKeyWatcher::start(Tick tick) {
  stop();
  executeBackup = false;
  killTimer = false;
  id_ = pf::timerPerform(
      100,
      [this, tick = std::move(tick)](pf::TimerId id) {
        if (tick()) {
          pf::timerCancel(id);
          if (id_ == id) id_ = 0;
        }
      },
      0);
}

void BackKeyWatcher::stop() {
  if (id_ != 0) pf::timerCancel(id_);
  id_ = 0;
}

BackKeyWatcher::Tick standardTick(WatcherRules r) {
  return [r = std::move(r)]() {
    if (r.replayGuard && inAnimation) return false;
    if (resumingPlay) {
      if (!r.resumeReload.empty()) {
        reloadInto(r.resumeReload);
        return true;
      }
      if (!r.resumeTarget.empty()) {
        goTo(r.resumeTarget, 10);
        return true;
      }
    }
    if (r.closeOverlay && clearMessage && executeBackup) {
      r.closeOverlay();
      clearMessage = activeMessage = executeBackup = false;
      return false;
    }
    if (executeBackup) {
      executeBackup = false;
      if (r.onBack) {
        r.onBack();
      } else {
        goTo(r.backTarget, 200);
        return true;
      }
    }
    if (killTimer) {
      killTimer = false;
      return true;
    }
    return false;
  };
}

void goTo(const std::string& scene, int fadeMs) { pf::gotoScene(scene, fadeMs, sceneParams()); }

void reloadInto(const std::string& scene) {
  pf::gotoScene("reload", 100, nlohmann::json{{"var1", scene}});
}

}  // namespace qm
