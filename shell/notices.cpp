#include "shell/notices.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {
namespace {

constexpr int kShownMs = 4000;  // a notice's banner
constexpr int kFadeMs = 250;
// An opened notice waits this long at most for the sign-in at start.
constexpr int kOpenWithinMs = 60000;
constexpr int kLookEveryMs = 250;

std::weak_ptr<pf::Group> shownBanner;
pf::TimerId bannerTimer = 0;

void dropBanner() {
  pf::timerCancel(bannerTimer);
  bannerTimer = 0;
  if (auto banner = shownBanner.lock()) banner->removeSelf();
  shownBanner.reset();
}

// Leaving the game screen would end the game: there a banner opens nothing.
bool playing() { return pf::currentSceneName() == "level1"; }

void follow(const std::string& screen) {
  dropBanner();
  if (screen.empty() || playing() || !pf::sceneRegistered(screen)) return;
  // The screen on show is built again, with what the notice told of.
  if (pf::currentSceneName() == screen) reloadInto(screen);
  else goTo(screen, 200);
}

// The game may just be starting, opened from the notification: the
// screen opens once the start has signed in and left its first screen.
void openOnceSignedIn(const std::string& screen) {
  pf::timerPerform(
      kLookEveryMs,
      [screen, looks = kOpenWithinMs / kLookEveryMs](pf::TimerId id) mutable {
        const std::string shown = pf::currentSceneName();
        const bool ready = globalParams.loggedIn && !shown.empty() && shown != "first";
        if (ready) follow(screen);
        if (ready || --looks <= 0) pf::timerCancel(id);
      },
      0);
}

}  // namespace

std::shared_ptr<pf::Object> showBanner(const std::string& text, int shownMs, std::function<void()> onTap) {
  dropBanner();
  const pf::Device& d = pf::device();
  const float width = static_cast<float>(std::min<double>(xRange, d.contentWidth) * 0.94);
  const float pad = static_cast<float>(theFontSize * 0.5);
  const float size = std::max(static_cast<float>(theFontSize * 0.75), readableTextSize());
  auto banner = pf::newGroup(&pf::topLayer());
  banner->name = "noticeBanner";
  auto box = pf::newRoundedRect(banner.get(), 0, 0, width, 0, pad);
  auto line = pf::newText(banner.get(), text, 0, 0, size, true, width - 2 * pad);
  line->color = {1, 1, 1, 1};
  line->align = pf::Align::Center;
  box->height = line->height + 2 * pad;
  box->fill = {0.11f, 0.2f, 0.33f, 0.95f};
  box->stroke = {1, 1, 1, 0.85f};
  box->strokeWidth = 2;
  banner->x = d.contentWidth / 2;
  // In a game it keeps clear of the game's buttons and clock along the top.
  const float below = playing() ? static_cast<float>(theHeight) : 0.f;
  banner->y = static_cast<float>(d.safeTop) + below + pad + box->height / 2;
  // In a game touches go on to the board beneath: there is nothing to
  // open, and the game's clock runs.
  box->onTouch = [onTap = std::move(onTap)](const pf::Touch& t) {
    if (playing()) return false;
    if (t.phase != pf::Phase::Ended) return true;
    dropBanner();
    if (onTap) onTap();
    return true;
  };
  banner->alpha = 0;
  pf::transitionTo(banner, {.timeMs = kFadeMs, .alpha = 1.f});
  shownBanner = banner;
  bannerTimer = pf::timerPerform(shownMs, [](pf::TimerId) {
    bannerTimer = 0;
    if (auto shown = shownBanner.lock())
      pf::transitionTo(shown, {.timeMs = kFadeMs, .alpha = 0.f, .onComplete = [faded = shownBanner] {
                                 if (faded.lock() == shownBanner.lock()) dropBanner();
                               }});
  });
  return box;
}

void dropBanner(const std::shared_ptr<pf::Object>& box) {
  auto shown = shownBanner.lock();
  if (shown && box && box->parent() == shown.get()) dropBanner();
}

void showNoticeBanner(const nlohmann::json& notice) {
  if (notice.value("opened", false)) return openOnceSignedIn(notice.value("screen", ""));
  const std::string text = notice.value("text", "");
  if (!globalParams.loggedIn || text.empty()) return;
  showBanner(text, kShownMs, [screen = notice.value("screen", "")] { follow(screen); });
}

void showNotices() { pf::onNotice(showNoticeBanner); }

}  // namespace qm
