/*
 * Builds the shared pieces of the menus from the global screen metrics: buttons sized to their
 * labels, the column and icon row, and the overlay for web pages and messages. The column and the
 * icon row are placed against the same work area, so a change to one's spacing affects the room
 * left for the other. `MenuOverlay` puts a touch layer beneath each thing it opens and mirrors its
 * state in the global flags `clearMessage` and `activeMessage`.
 */
#include "shell/ui.h"

#include <algorithm>
#include <cmath>

#include "base/settings.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"

namespace qm {

pf::ButtonStyle stdButtonStyle(float fontSize) {
  pf::ButtonStyle s;
  s.defaultFile = stdButton;
  s.overFile = stdButtonOver;
  s.fontSize = fontSize;
  s.labelColor = {1, 0.96f, 0.88f, 1};
  s.labelColorOver = {0.93f, 0.84f, 0.7f, 1};
  return s;
}

pf::ButtonStyle menuButtonStyle(bool marked) {
  pf::ButtonStyle s = stdButtonStyle(static_cast<float>(theFontSize));
  // Both states share one picture and one label colour, so a marked button looks the same while
  // pressed.
  if (marked) {
    s.defaultFile = s.overFile = "loserButton2.png";
    s.labelColor = s.labelColorOver = {0.25f, 0.12f, 0.02f, 1};
  }
  return s;
}

// An `xRange` of 390 gives 12, and 780 gives 24.
float readableTextSize() { return static_cast<float>(xRange * 12 / 390); }

float fittedLabelSize(const std::string& label, float buttonWidth, float size) {
  const float room = 0.86f * buttonWidth;
  float width = pf::textWidth(label, size);
  // A width of zero, as for an empty label, also returns here, which keeps the division below from
  // dividing by zero.
  if (width <= room || width <= 0) return size;
  // For a button 100 wide the room is 86; a label measuring 120 at size 20 starts at 20 * 86 /
  // 120, about 14.3, and goes down by halves from there if it is still too wide.
  float fitted = size * room / width;
  // Text widths do not scale exactly with the size: step down until it fits.
  while (fitted > 1 && pf::textWidth(label, fitted) > room) fitted -= 0.5f;
  return fitted;
}

std::shared_ptr<pf::Rect> touchLayer(pf::Group* into, float alpha, std::function<void()> onTap) {
  const pf::Device& d = pf::device();
  auto layer = pf::newRect(into, d.contentWidth / 2, d.contentHeight / 2, d.contentWidth,
                           d.contentHeight);
  layer->fill = {0, 0, 0, 1};
  layer->alpha = alpha;
  layer->onTouch = [onTap = std::move(onTap)](const pf::Touch& t) {
    if (t.phase == pf::Phase::Ended && onTap) onTap();
    return true;
  };
  return layer;
}

double menuStartY(int options) {
  // Each button takes a slot of `theGap`, and the space left over is split evenly above and below.
  // With a work range of 400, icons of 40, a gap of 40 and 7 options, 80 is left over: the first
  // centre lies 40 + 20 = 60 below `topWorkArea`.
  return topWorkArea + (workRange - iconSize - options * theGap) / 2 + theGap / 2.0;
}

double createMenuColumn(pf::Group& into, const std::vector<MenuChoice>& choices) {
  double y0 = menuStartY(static_cast<int>(choices.size()));
  float size = static_cast<float>(theFontSize);
  // Each label is fitted starting from the size the earlier ones left, so the size can only shrink
  // and ends as one that suits them all.
  for (const MenuChoice& c : choices)
    size = std::min(size, fittedLabelSize(c.label, static_cast<float>(xRange * c.width), size));
  for (size_t k = 0; k < choices.size(); ++k) {
    pf::ButtonStyle style = menuButtonStyle(choices[k].marked);
    style.fontSize = size;
    pf::newButton(&into, choices[k].label, static_cast<float>(xRange / 2),
                  static_cast<float>(y0 + static_cast<double>(k) * theGap),
                  static_cast<float>(xRange * choices[k].width), static_cast<float>(theHeight),
                  style, choices[k].action);
  }
  return y0;
}

double iconCenterX(int k, double contentWidth) {
  // Six icons have seven gaps around them. At a width of 320 with icons of 40, the gap is 80 / 7
  // cut to 11, so the centres run from 31 to 286 in steps of 51.
  double gap = std::trunc((contentWidth - 6.0 * iconSize) / 7);
  return gap + iconHalfSize + k * (iconSize + gap);
}

void createIcons(pf::Group& into, const IconHandlers& handlers) {
  // The position in this list picks the handler, so it must keep the order of `Icon` and of every
  // `IconHandlers` list.
  static const char* pictures[6] = {"twoLetter", "credits", "tutorial", "mail", "qpmHome", "NASPA"};
  for (int k = 0; k < 6; ++k) {
    pf::ButtonStyle s;
    s.defaultFile = s.overFile = pictures[k] + iconSuffix + ".png";
    auto icon = pf::newButton(&into, "", static_cast<float>(iconCenterX(k, pf::device().contentWidth)),
                              static_cast<float>(absoluteYbottom - iconHalfSize),
                              static_cast<float>(iconSize), static_cast<float>(iconSize), s,
                              handlers[k]);
    icon->name = pictures[k];
  }
}

void goToIfBuilt(const std::string& scene, int fadeMs, const std::string& title,
                 const std::string& message) {
  if (pf::sceneRegistered(scene))
    goTo(scene, fadeMs);
  else
    pf::showAlert(title, message, {"OK"});
}

std::string webPage(const std::string& path) {
  // Trailing slashes go because the paths bring their own; an empty path gives the bare site.
  std::string site = settings().webSite;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site + path;
}

void composeHelpMail() {
  pf::mailCompose(settings().supportMail, "Help with" + pf::device().model,
                  "<html><body>Greetings</body></html>", true);
}

void MenuOverlay::webDisplay(const std::string& address) {
  // A second call replaces the page that is open. The layer is made before the page so that the
  // page lies above it.
  if (page_) page_->removeSelf();
  if (webLayer_) webLayer_->removeSelf();
  webLayer_ = touchLayer(&into_, backdrop_, [this] { close(); });
  webLayer_->name = "webLayer";
  page_ = pf::newPage(&into_, address, static_cast<float>(xRange / 2),
                      static_cast<float>(contentCenterY), static_cast<float>(0.8 * xRange),
                      static_cast<float>(0.8 * yRange));
  clearMessage = activeMessage = true;
}

void MenuOverlay::showMessage(const std::string& text) {
  if (box_) box_->removeSelf();
  if (boxLayer_) boxLayer_->removeSelf();
  boxLayer_ = touchLayer(&into_, 0.01f, [this] { close(); });
  boxLayer_->name = "messageLayer";
  box_ = pf::newGroup(&into_);
  float w = static_cast<float>(0.7 * xRange), h = static_cast<float>(0.5 * yRange);
  // With a `yRange` of 400 the box is 200 high, starts 20 below `topWorkArea` and has its centre
  // at 120.
  float top = static_cast<float>(topWorkArea + 0.05 * yRange);
  auto frame = pf::newRoundedRect(box_.get(), static_cast<float>(xRange / 2), top + h / 2, w, h, 12);
  frame->fill = {1, 0.97f, 0.9f, 1};
  frame->stroke = {0.45f, 0.3f, 0.15f, 1};
  frame->strokeWidth = 3;
  auto msg = pf::newText(box_.get(), text, static_cast<float>(xRange / 2), top + h / 2,
                         static_cast<float>(theFontSize), false, static_cast<float>(0.66 * xRange));
  msg->align = pf::Align::Center;
  msg->color = {0, 0, 0, 1};
  clearMessage = activeMessage = true;
}

void MenuOverlay::close() {
  for (auto* obj : {static_cast<pf::Object*>(page_.get()), static_cast<pf::Object*>(webLayer_.get()),
                    static_cast<pf::Object*>(box_.get()), static_cast<pf::Object*>(boxLayer_.get())})
    if (obj) obj->removeSelf();
  // Read before the resets, because `open` looks at the layer pointers. Closing an overlay that
  // shows nothing, as the destructor may, then leaves the shared flags as they were.
  bool wasOpen = open();
  page_.reset();
  webLayer_.reset();
  box_.reset();
  boxLayer_.reset();
  if (wasOpen) clearMessage = activeMessage = false;
}

// The first three actions keep a reference to the overlay, so it must outlive the buttons that
// hold them.
IconHandlers standardIcons(MenuOverlay& overlay) {
  return {[&overlay] { overlay.webDisplay(webPage("/twoLetters.htm")); },
          [&overlay] { overlay.webDisplay(webPage("/credits.htm")); },
          [&overlay] { overlay.webDisplay(webPage("/howToPlay.htm")); },
          [] { composeHelpMail(); },
          [] { pf::openURL(webPage("")); },
          [] { pf::openURL(settings().naspaPage); }};
}

}  // namespace qm
