// The browser backend: the game on the canvas of its page
// (platform/web/shell.html), real time, sound once the page has had a touch.
// The canvas takes the visible viewport at the device's pixel ratio (pre.js
// keeps it there); the content takes its size at start (a phone's upright),
// with the safe area's insets, and is fitted into it when the viewport changes.
// Keys reach the game through the page's hidden input (platform/web/pre.js),
// which also raises a phone's on-screen keyboard; the browser's Back is the
// back key. The loop yields to the page between frames: until the browser's
// next frame while something moves, else until a timer or the page's input.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/waiting.h"
#include "platform/internal.h"
#include "platform/render.h"
#include "platform/sdlview.h"

namespace pf::detail {
namespace {

// The screen as pre.js measures it, in pixels, and its safe insets.
EM_JS(int, qm_screen_width, (), { return Module.qmScreenPixels(0); });
EM_JS(int, qm_screen_height, (), { return Module.qmScreenPixels(1); });
EM_JS(int, qm_safe_top, (), { return Module.qmSafeInset(0); });
EM_JS(int, qm_safe_bottom, (), { return Module.qmSafeInset(1); });
EM_JS(int, qm_css_width, (), { return Module.canvas.clientWidth; });
EM_JS(int, qm_css_height, (), { return Module.canvas.clientHeight; });
EM_JS(int, qm_keyboard_up, (), { return document.activeElement === document.getElementById('keyboard') ? 1 : 0; });

// Hands a text of the page to C++: its length first, then the text itself.
EM_JS(int, qm_page_text_length, (int which), {
  Module.qmText = which === 0 ? navigator.userAgent : JSON.stringify(Module.qmTakeEvents());
  return lengthBytesUTF8(Module.qmText) + 1;
});
EM_JS(void, qm_page_text_copy, (char* into, int size), { stringToUTF8(Module.qmText, into, size); });

// Gives the page its turn: until the browser's next frame when ms < 0 (a
// hidden page gets no frames, so at most 100 ms later all the same), else
// ms later or at the page's next event (pre.js calls Module.qmWake), once
// the event's own handlers, SDL's among them, have run.
EM_ASYNC_JS(void, qm_wait, (int ms), {
  await new Promise(function(resolve) {
    Module.qmWake = function() { setTimeout(resolve, 0); };
    if (ms < 0) {
      requestAnimationFrame(resolve);
      setTimeout(resolve, 100);
    } else {
      setTimeout(resolve, ms);
    }
  });
  Module.qmWake = null;
});
EM_JS(int, qm_hidden, (), { return document.hidden ? 1 : 0; });

EM_JS(void, qm_show_keyboard, (int on), { Module.qmKeyboard(on !== 0); });
EM_JS(void, qm_frame_shown, (), { Module.qmFrameShown(); });
EM_JS(void, qm_ended, (), { Module.qmEnded(); });

enum class PageText { UserAgent = 0, Events = 1 };

std::string pageText(PageText which) {
  int size = qm_page_text_length(static_cast<int>(which));
  std::string text(static_cast<size_t>(size), '\0');
  qm_page_text_copy(text.data(), size);
  text.resize(static_cast<size_t>(size - 1));
  return text;
}

// The version that follows `marker` in the user agent, dots for underscores
// ("OS 17_1" on iOS); empty when there is none.
std::string versionAfter(const std::string& agent, const std::string& marker) {
  size_t at = agent.find(marker);
  if (at == std::string::npos) return "";
  std::string version;
  for (size_t i = at + marker.size(); i < agent.size(); ++i) {
    char c = agent[i];
    if (c >= '0' && c <= '9') version += c;
    else if ((c == '.' || c == '_') && !version.empty()) version += '.';
    else break;
  }
  while (!version.empty() && version.back() == '.') version.pop_back();
  return version;
}

// The device as the browser tells it: the system the user agent names, its
// version where it gives one, and the browser as the model.
void describeBrowser() {
  std::string agent = pageText(PageText::UserAgent);
  auto has = [&](const char* s) { return agent.find(s) != std::string::npos; };
  Device d = device();
  struct System {
    const char* marker;
    const char* name;
    const char* versionAfter;
  };
  // In this order: Android's agents name Linux, iOS's name Mac OS X.
  const System systems[] = {{"Android", "android", "Android "}, {"iPhone", "ios", " OS "},
                            {"iPad", "ios", " OS "},           {"CrOS", "chromeos", ""},
                            {"Windows", "windows", "Windows NT "}, {"Mac OS X", "macos", "Mac OS X "},
                            {"Linux", "linux", ""}};
  for (const System& s : systems)
    if (has(s.marker)) {
      d.system = s.name;
      d.systemVersion = *s.versionAfter ? versionAfter(agent, s.versionAfter) : "";
      break;
    }
  std::string browser = "Browser";
  for (const char* name : {"Edg/", "Firefox/", "Chrome/", "Safari/"})
    if (has(name)) {
      std::string n = name;
      browser = (n == "Edg/" ? "Edge" : n.substr(0, n.size() - 1)) + " " + versionAfter(agent, n);
      break;
    }
  d.model = browser + " (web)";
  setDevice(d);
}

// What the page's hidden input and history gave since the last frame, and
// the server's notices (net/websocket_exchange.cpp).
void pageEvents() {
  auto events = nlohmann::json::parse(pageText(PageText::Events), nullptr, false);
  if (!events.is_array()) return;
  for (const auto& e : events) {
    std::string type = e.value("type", "");
    if (type == "text") typeText(e.value("text", ""));
    else if (type == "backspace") backspace();
    else if (type == "submit") submitKey();
    else if (type == "tab") nextField(e.value("shift", false));
    else if (type == "back") backKey(true);
    else if (type == "pushId") pushIdArrived(e.value("id", ""));
    else if (type == "notice") noticeArrived(e.value("notice", nlohmann::json::object()));
    else if (type == "open") noticeArrived({{"screen", e.value("screen", "")}, {"opened", true}});
    else if (type == "suspend") appEvent(AppEvent::Suspend);
    else if (type == "resume") {
      redrawAll();
      appEvent(AppEvent::Resume);
    }
  }
}

// Where the content sits on the canvas, for the page's touch handlers.
View* shownView = nullptr;

// The screen as pre.js measures it now. A phone's is upright whichever way
// it is held; a tablet turned on its side or back hands its new shape to
// the design area, and one turned back before taking it hands the old again.
void measureScreen() {
  int w = qm_screen_width(), h = qm_screen_height();
  const Device& d = device();
  if ((w > h) == (d.pixelWidth > d.pixelHeight)) {
    w = d.pixelWidth;
    h = d.pixelHeight;
  }
  screenTurned({w, h, static_cast<float>(qm_safe_top()), static_cast<float>(h - qm_safe_bottom())});
}

}  // namespace

// Whether a touch at this point of the canvas (in its pixels) lands on a
// text field: the page then raises the keyboard inside the touch's handler.
extern "C" EMSCRIPTEN_KEEPALIVE int quipmoor_field_at(float px, float py) {
  return shownView && fieldAt(shownView->x(px), shownView->y(py)) ? 1 : 0;
}

// Whether a touch ending at this point of the canvas asks the player's
// leave for notifications (pushAskOnTouchOf): the page asks inside the
// touch's handler, where browsers allow it.
extern "C" EMSCRIPTEN_KEEPALIVE int quipmoor_asks_push_at(float px, float py) {
  auto target = pushAskTarget();
  if (!shownView || !target || !onStage(*target) || alertBox()) return 0;
  return screenBox(*target, parentXform(*target)).contains(shownView->x(px), shownView->y(py)) ? 1 : 0;
}

// What the headless driver's `tree` (0, with the boxes of an alert's
// buttons), `scene` (1) and `globals` (2) tell, for the page's scripts (tests, figures; Module.qmLook in pre.js): a
// look at the game that changes nothing. Numbers, not texts, so that it may
// be called while the game waits for a frame.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quipmoor_look(int what) {
  static std::string answer;
  const char* verbs[] = {"tree", "scene", "globals"};
  // Only a look: timers falling due here would run outside the loop, where a
  // server call could not wait.
  nlohmann::json told = look(what >= 0 && what < 3 ? verbs[what] : "");
  // Where an alert's buttons are, so that a script can touch them.
  if (const AlertBox* a = alertBox(); a && what == 0) {
    told["alert"]["buttonBoxes"] = nlohmann::json::array();
    for (const Box& b : a->buttonBoxes)
      told["alert"]["buttonBoxes"].push_back({{"x", b.x}, {"y", b.y}, {"width", b.w}, {"height", b.h}});
  }
  answer = told.dump();
  return answer.c_str();
}

int runBrowser(const Options& given, const std::function<void()>& launch) {
  Options options = given;
  if (options.docsDir.empty()) options.docsDir = "/documents";  // IndexedDB, mounted by pre.js
  options.screenW = qm_screen_width();
  options.screenH = qm_screen_height();
  options.safeTop = static_cast<float>(qm_safe_top());
  options.safeHeight = static_cast<float>(options.screenH - qm_safe_bottom());
  resetEngine();
  if (!applyOptions(options, false)) return 2;
  describeBrowser();
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // The loop gives the page its turn at each frame: SDL's presenting need
  // not as well (it would wait for a timer of the page at every frame).
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
  // Keys come through the hidden input, never through SDL.
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    std::printf("cannot use the canvas: %s\n", SDL_GetError());
    return 1;
  }
  IMG_Init(IMG_INIT_PNG);
  SDL_Window* win = SDL_CreateWindow("Quipmoor", 0, 0, qm_css_width(), qm_css_height(),
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* r = createRenderer(win, 0);
  if (!r) {
    std::printf("cannot draw on the canvas: %s\n", SDL_GetError());
    return 1;
  }
  openAudio();
  View view;
  view.fit(r);
  shownView = &view;
  // The waiting call gives the page its turn itself, frame by frame.
  qm::setWaitStep([r, &view](std::chrono::milliseconds waited) { waitFrame(r, view, waited); });
  const Uint64 start = SDL_GetTicks64();
  if (launch) guarded("start", launch);
  appEvent(AppEvent::Start);
  MouseTouch mouse;
  bool keyboard = false, shown = false;
  int wait = -1;
  while (!exitRequested()) {
    qm_wait(wait);
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (!pointerEvent(e, view, r, win, mouse) && e.type == SDL_WINDOWEVENT &&
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        view.fit(r);
        measureScreen();
      }
    pageEvents();
    // The page may have raised the keyboard at a touch the game then did
    // not give to a field: it goes down again.
    bool wanted = keyboardFocus() != nullptr;
    if (wanted != keyboard || (!wanted && qm_keyboard_up())) {
      keyboard = wanted;
      qm_show_keyboard(keyboard);
    }
    advanceTo(static_cast<int64_t>(SDL_GetTicks64() - start));
    if (!view.fitsContent()) view.fit(r);  // the design area took a turned shape
    // A hidden page draws nothing; its timers (a game's clock) run on.
    bool drew = !qm_hidden() && drawFrame(r, view);
    if (drew && !shown) qm_frame_shown();
    shown = shown || drew;
    // What changed may go on changing (a drag, a fade): the next frame is
    // the browser's; otherwise the loop sleeps until a timer or an event.
    int64_t idle = untilDue();
    wait = drew || idle <= 16 ? -1 : static_cast<int>(std::min<int64_t>(idle, 1000));
  }
  shownView = nullptr;
  closeView(r, win);
  qm_ended();
  return 0;
}

}  // namespace pf::detail
