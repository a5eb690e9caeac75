#include "platform/sdlview.h"

#include "base/waiting.h"
#include "platform/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pf::detail {
namespace {

constexpr float kWheelStep = 60;  // content units a wheel notch scrolls

struct Presented {
  uint64_t look = 0;
  bool valid = false;
  long count = 0;
};

Presented& presented() {
  static Presented p;
  return p;
}

}  // namespace

SDL_Renderer* createRenderer(SDL_Window* win, Uint32 accelerated) {
  if (!win) return nullptr;
  SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | accelerated);
  return r ? r : SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
}

void View::fit(SDL_Renderer* r) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r, &w, &h);
  contentWidth = screenWidth();
  contentHeight = screenHeight();
  scale = std::min(w / screenWidth(), h / screenHeight());
  offX = (w - screenWidth() * scale) / 2;
  offY = (h - screenHeight() * scale) / 2;
  SDL_Rect vp{static_cast<int>(offX), static_cast<int>(offY),
              static_cast<int>(std::ceil(screenWidth() * scale)),
              static_cast<int>(std::ceil(screenHeight() * scale))};
  SDL_RenderSetViewport(r, &vp);
}

void MouseTouch::to(Phase phase, float cx, float cy) {
  down = phase == Phase::Began || phase == Phase::Moved;
  x = cx;
  y = cy;
  touchEvent(phase, cx, cy);
}

void MouseTouch::lost() {
  if (down) to(Phase::Cancelled, x, y);
}

bool pointerEvent(const SDL_Event& e, const View& view, SDL_Renderer* r, SDL_Window* win, MouseTouch& mouse) {
  // Pixel coordinates of window events differ from the renderer's on high-DPI screens.
  auto toPixels = [&](float wx, float wy, float& px, float& py) {
    int ww = 1, wh = 1, rw = 1, rh = 1;
    SDL_GetWindowSize(win, &ww, &wh);
    SDL_GetRendererOutputSize(r, &rw, &rh);
    px = wx * rw / ww;
    py = wy * rh / wh;
  };
  float px = 0, py = 0;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      toPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y), px, py);
      if (e.type == SDL_MOUSEBUTTONDOWN) mouse.lost();
      if (e.type == SDL_MOUSEBUTTONDOWN || mouse.down)
        mouse.to(e.type == SDL_MOUSEBUTTONDOWN ? Phase::Began : Phase::Ended, view.x(px), view.y(py));
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      if (!(e.motion.state & SDL_BUTTON_LMASK)) {
        mouse.lost();
        break;
      }
      toPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), px, py);
      if (mouse.down) mouse.to(Phase::Moved, view.x(px), view.y(py));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      Phase ph = e.type == SDL_FINGERDOWN ? Phase::Began : e.type == SDL_FINGERUP ? Phase::Ended : Phase::Moved;
      // The renderer gives a finger's place as a share of its viewport, the
      // content's box (View::fit), not of the whole output. Ids above the
      // mouse's 0, so that a finger and the mouse never share a touch.
      touchEvent(ph, e.tfinger.x * screenWidth(), e.tfinger.y * screenHeight(),
                 1 + static_cast<int>(e.tfinger.fingerId & 0xffff));
      break;
    }
    case SDL_MOUSEWHEEL: {
      // Touch-pads scroll through the same event, in fractions of a notch,
      // already turned the way the player set the desktop's scrolling.
      toPixels(static_cast<float>(e.wheel.mouseX), static_cast<float>(e.wheel.mouseY), px, py);
      wheel(view.x(px), view.y(py), e.wheel.preciseY * kWheelStep);
      break;
    }
    default: return false;
  }
  return true;
}

bool drawFrame(SDL_Renderer* r, const View& view) {
  uint64_t look = frameLook();
  for (float v : {view.scale, view.offX, view.offY}) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    look = (look ^ bits) * 1099511628211ull;
  }
  Presented& p = presented();
  if (p.valid && p.look == look) return false;
  renderFrame(r, view.scale);
  SDL_RenderPresent(r);
  p.look = look;
  p.valid = true;
  ++p.count;
  return true;
}

void redrawAll() { presented().valid = false; }

long framesDrawn() { return presented().count; }

void waitFrame(SDL_Renderer* r, const View& view, std::chrono::milliseconds waited) {
  redrawAll();  // the spinner is not part of what drawFrame compares
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
  renderFrame(r, view.scale);
  if (waited >= kSpinnerAfter) renderSpinner(r, view.scale, waited.count());
  SDL_RenderPresent(r);
}

void closeView(SDL_Renderer* r, SDL_Window* win) {
  qm::setWaitStep(nullptr);
  redrawAll();
  appEvent(AppEvent::Exit);
  stopAllSounds();
  releaseTextures();
  resetEngine();
  closeAudio();
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  SDL_Quit();
}

}  // namespace pf::detail
