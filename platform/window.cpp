// The window backend: a real window on the desktop, real time, sound.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/waiting.h"
#include "platform/internal.h"
#include "platform/render.h"
#include "platform/sdlview.h"

namespace pf::detail {
namespace {

// The window's first size: the content scaled down to fit the desktop.
void initialSize(int& w, int& h) {
  // These 1280 by 800 values stay in force when display 0 cannot be queried, so the scale below
  // still has a size to divide.
  SDL_Rect usable{0, 0, 1280, 800};
  SDL_GetDisplayUsableBounds(0, &usable);
  // The largest scale, never above 1, at which both sides fit in 92 percent of the usable area.
  // Content of 640 by 920 on 1280 by 800 gives 1.84 and 0.8, so 0.8 wins and the window opens at
  // 512 by 736.
  float s = std::min({1.f, 0.92f * usable.w / screenWidth(), 0.92f * usable.h / screenHeight()});
  w = std::max(1, static_cast<int>(screenWidth() * s));
  h = std::max(1, static_cast<int>(screenHeight() * s));
}

// SDL falls back to its drivers that draw nowhere when no display answers;
// those count only when asked for by name (as the tests do).
bool showsWindows() {
  // SDL has no current driver until its video part is initialised, so this can only answer after
  // SDL_Init.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0) return true;
  // With the variable set to "dummy" and the dummy driver running the answer is true; with it
  // unset the same driver counts as no display.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  return asked && SDL_strcasecmp(asked, driver) == 0;
}

void noDisplay(const char* why) {
  std::fprintf(stderr,
               "cannot open a display (%s): no window can be shown here; "
               "without one, run the game with --headless --script FILE\n",
               why);
}

bool isBackKey(SDL_Keycode k) { return k == SDLK_ESCAPE || k == SDLK_AC_BACK; }

void handle(const SDL_Event& e, View& view, SDL_Renderer* r, SDL_Window* win, bool& quit,
            bool& suspended, MouseTouch& mouse) {
  if (pointerEvent(e, view, r, win, mouse)) return;
  switch (e.type) {
    case SDL_QUIT: quit = true; break;
    case SDL_KEYDOWN:
      // Only the press is the back key: its release and the key's repeats are not.
      if (isBackKey(e.key.keysym.sym)) {
        if (!e.key.repeat) backKey(true);
      } else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
        submitKey();
      } else if (e.key.keysym.sym == SDLK_BACKSPACE) {
        backspace();
      } else if (e.key.keysym.sym == SDLK_TAB) {
        nextField((e.key.keysym.mod & KMOD_SHIFT) != 0);
      } else if (e.key.keysym.sym == SDLK_a && (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) {
        selectAll();  // Command+A on a Mac
      }
      break;
    case SDL_TEXTINPUT: typeText(e.text.text); break;
    case SDL_APP_WILLENTERBACKGROUND:
      if (!suspended) appEvent(AppEvent::Suspend);
      suspended = true;
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      if (suspended) appEvent(AppEvent::Resume);
      suspended = false;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_MINIMIZED && !suspended) {
        suspended = true;
        appEvent(AppEvent::Suspend);
      } else if ((e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN) &&
                 suspended) {
        suspended = false;
        redrawAll();  // nothing was drawn while minimised
        appEvent(AppEvent::Resume);
      } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        view.fit(r);
        redrawAll();
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        redrawAll();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        mouse.lost();
      }
      break;
    default: break;
  }
}

}  // namespace

int runWindow(const Options& options, const std::function<void()>& launch) {
  resetEngine();
  if (!applyOptions(options, false)) return 2;
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    noDisplay(SDL_GetError());
    return 1;
  }
  if (!showsWindows()) {
    noDisplay("none was found");
    SDL_Quit();
    return 1;
  }
  IMG_Init(IMG_INIT_PNG);
  int w, h;
  initialSize(w, h);
  SDL_Window* win = SDL_CreateWindow("Quipmoor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* r = createRenderer(win, SDL_RENDERER_PRESENTVSYNC);
  if (!r) {
    std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
    if (win) SDL_DestroyWindow(win);
    SDL_Quit();
    return 1;
  }
  SDL_StopTextInput();
  openAudio();
  View view;
  view.fit(r);
  qm::setWaitStep([r, &view](std::chrono::milliseconds waited) { waitFrame(r, view, waited); });
  const Uint64 start = SDL_GetTicks64();
  if (launch) guarded("start", launch);
  appEvent(AppEvent::Start);
  bool quit = false, suspended = false;
  MouseTouch mouse;
  while (!quit && !exitRequested()) {
    Uint64 frameStart = SDL_GetTicks64();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, view, r, win, quit, suspended, mouse);
    bool wantsKeyboard = keyboardFocus() != nullptr;
    if (wantsKeyboard != static_cast<bool>(SDL_IsTextInputActive()))
      wantsKeyboard ? SDL_StartTextInput() : SDL_StopTextInput();
    advanceTo(static_cast<int64_t>(SDL_GetTicks64() - start));
    if (!suspended) drawFrame(r, view);
    // An end asked for by this turn's events or timers comes now, not after the sleep.
    if (quit || exitRequested()) break;
    // Keep to about 60 frames a second while something moves (vsync may be
    // missing); otherwise sleep until an event comes or a timer falls due.
    int64_t spent = static_cast<int64_t>(SDL_GetTicks64() - frameStart);
    int64_t idle = untilDue();
    if (idle <= 16) {
      if (spent < 16) SDL_Delay(static_cast<Uint32>(16 - spent));
    } else if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<int64_t>(idle, 1000)))) {
      handle(e, view, r, win, quit, suspended, mouse);
    }
  }
  closeView(r, win);
  return 0;
}

}  // namespace pf::detail
