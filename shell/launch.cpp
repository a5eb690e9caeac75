/*
 * Takes the program from a bare process to its first scene and wires up the events that come back
 * later. `launch` loads the shared globals, hooks up the notices and only then opens a scene, so
 * the scene finds sizes, backdrop and `globalParams` in place. Turns of the screen and life-cycle
 * events arrive through callbacks registered in `loadShared` and work on those same globals.
 */
#include "shell/launch.h"

#include <cstdio>
#include <vector>

#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "base/settings.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/notices.h"

namespace qm {
namespace {

// Incoming notifications need no action: every screen asks the server itself.
void DidReceiveRemoteNotification(const nlohmann::json&) {}

void onLifeCycle(pf::AppEvent e) {
  switch (e) {
    case pf::AppEvent::Suspend:
      break;
    case pf::AppEvent::Resume:
      resumingPlay = true;
      break;
    case pf::AppEvent::Exit:
      // A daily challenge left unfinished counts as played, with nothing scored.
      if (pendingDailyChallenge) {
        TCPManager(dailyQuitRequest(globalParams.userId));
        // Cleared once the quit has been sent, so a second Exit event does not report the same
        // challenge again.
        pendingDailyChallenge = false;
        saveDC(globalParams.userId, 0);
      }
      break;
    case pf::AppEvent::Start:
      if (theSystem == "android")
        pf::gameServicesInit([](bool error) {
          if (!error) pf::gameServicesLogin();
        });
      break;
  }
}

// The backdrop under every scene, and the black below the safe area, in
// place of those laid out for the screen's shape before a turn.
void createBackground() {
  pf::Group& stage = pf::stage();
  std::vector<pf::Object*> laidOutBefore;
  // Collected first and removed afterwards, because removing a child would change the list this
  // loop is walking.
  for (const pf::Ref& child : stage.children())
    if (child->name == "background" || child->name == "blackStrip") laidOutBefore.push_back(child.get());
  for (pf::Object* old : laidOutBefore) stage.remove(old);
  auto bg = pf::newImage(nullptr, bgFile, static_cast<float>(bgWidth), static_cast<float>(bgHeight));
  bg->anchorX = bg->anchorY = 0;
  bg->x = static_cast<float>(bgX);
  bg->y = static_cast<float>(absoluteYtop);
  bg->name = "background";
  // Index 0 keeps the picture beneath scenes already on the stage when this runs again after a
  // turn; the strip then goes in at 1, directly above it.
  stage.insertAt(0, bg);
  background = bg;
  const pf::Device& d = pf::device();
  // With a content height of 480 and a safe bottom of 460, `below` is 20 and the strip is centred
  // on 472, covering 462 to 482.
  double below = d.contentHeight - absoluteYbottom;
  if (below > 0) {
    auto strip = pf::newRect(nullptr, d.contentWidth / 2,
                             static_cast<float>(absoluteYbottom + below / 2 + 2), d.contentWidth,
                             static_cast<float>(below));
    strip->fill = {0, 0, 0, 1};
    strip->name = "blackStrip";
    stage.insertAt(1, strip);
  }
}

// The metrics and the backdrop of the screen's present shape.
void layOutForScreen() {
  const pf::Device& d = pf::device();
  computeMetrics({d.pixelWidth, d.pixelHeight, d.contentWidth, d.contentHeight, d.safeTop,
                  d.safeHeight, d.system, d.systemVersion});
  createBackground();
}

// Once per run, before anything is drawn.
void loadShared() {
  shared.flags = SharedFlags{};
  const pf::Device& d = pf::device();
  theSystem = thePlatform = d.system;
  theSystemVersion = d.systemVersion;
  environment = d.environment;
  layOutForScreen();
  pf::onShapeTaken(layOutForScreen);
  globalParams = GlobalParams{};
  if (theSystem == "android") setAchievementUnlocker(pf::gameServicesUnlockAchievement);
  // Registered after `theSystem` is set, since the Start case reads it.
  pf::onAppEvent(onLifeCycle);
}

}  // namespace

void prepareSession() {
  sysDict = getSysDict();
  // A version that does not parse as a number counts as 0.
  myVersion = numberFrom(std::string_view(pf::device().appVersion)).value_or(0);
  registerBackKeyHandler();
}

void launch(const std::string& scene) {
  pf::pushRegister(settings().pushAppId, settings().pushSenderNumber, DidReceiveRemoteNotification);
  loadShared();
  showNotices();
  std::string first = scene.empty() ? "first" : scene;
  if (first != "first") prepareSession();
  pf::gotoScene(first, 0, sceneParams());
}

void installDriverHooks() {
  pf::DriverHooks hooks;
  hooks.globals = [] { return globalsJson(); };
  hooks.set = [](const std::string& field, const nlohmann::json& value) {
    nlohmann::json known = globalParams;
    // The keys of the converted `globalParams` serve as the list of settable fields. The password
    // is optional and may be absent from them while unset, so it is let through by name.
    if (!known.contains(field) && field != "password") return false;
    from_json(nlohmann::json{{field, value}}, globalParams);
    return true;
  };
  hooks.params = [] { return sceneParams(); };
  pf::setDriverHooks(std::move(hooks));
}

}  // namespace qm
