// The window backend on SDL's dummy video driver: events arrive as touches,
// keys and life-cycle events, and exitApp ends the loop.
#include <unistd.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/platform.h"

namespace {

void useDummyDevices() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void pushClick(int x, int y) {
  SDL_Event m{};
  m.type = SDL_MOUSEBUTTONDOWN;
  m.button.button = SDL_BUTTON_LEFT;
  m.button.x = x;
  m.button.y = y;
  SDL_PushEvent(&m);
  m.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&m);
}

TEST(Window, LoopTurnsEventsIntoTouchesKeysAndLifeCycle) {
  useDummyDevices();
  pf::Options o;
  o.screenW = 768;
  o.screenH = 1024;
  o.docsDir = (std::filesystem::temp_directory_path() / ("qm_platform_window-" + std::to_string(::getpid()))).string();
  std::vector<std::string> seen;
  int released = 0;
  auto launch = [&] {
    pf::onBackKey([&](bool down) {
      seen.push_back(down ? "back down" : "back up");
      return true;
    });
    pf::onAppEvent([&](pf::AppEvent e) { seen.push_back("app" + std::to_string(static_cast<int>(e))); });
    auto field = pf::newField(&pf::stage(), "Name", 384, 100, 300, 50);
    pf::newButton(&pf::stage(), "Go", 384, 512, 200, 80, {}, [&] { ++released; });
    pf::setKeyboardFocus(field.get());
    pf::playSound(pf::loadSound("noSuchSound.wav"), -1, 100);
    pf::timerPerform(30, [&, field](pf::TimerId) {
      auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
      SDL_Event k{};
      k.type = SDL_KEYDOWN;
      k.key.keysym.sym = SDLK_ESCAPE;
      push(k);
      k.type = SDL_KEYUP;
      push(k);
      SDL_Event t{};
      t.type = SDL_TEXTINPUT;
      std::strcpy(t.text.text, "ab");
      push(t);
      int w, h;
      SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
      pushClick(w / 2, h / 2);
      pf::timerPerform(30, [&, field](pf::TimerId) {
        seen.push_back("typed " + field->text);
        pf::exitApp();
      });
    });
  };
  EXPECT_EQ(pf::run(o, launch), 0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"app0", "back down", "back up", "typed ab", "app3"}));
}

class Throws : public pf::Scene {
  void entered(const pf::Params&) override { throw std::runtime_error("no entry"); }
};
pf::SceneRegistration throwsReg("windowThrows", [] { return std::make_unique<Throws>(); });
pf::SceneRegistration calmReg("windowCalm", [] { return std::make_unique<pf::Scene>(); });

TEST(Window, AFailingCallbackIsReportedAndTheLoopGoesOn) {
  useDummyDevices();
  pf::Options o;
  o.docsDir = (std::filesystem::temp_directory_path() / ("qm_platform_window-" + std::to_string(::getpid()))).string();
  int timerCalls = 0, touches = 0, backKeys = 0;
  std::string sceneAtEnd;
  auto launch = [&] {
    pf::gotoScene("windowThrows", 0, {});
    pf::gotoScene("windowCalm", 100, {});  // the scene manager still moves on
    pf::timerPerform(20, [&](pf::TimerId) { ++timerCalls, throw std::runtime_error("tick"); }, 3);
    pf::onBackKey([&](bool) -> bool {
      ++backKeys;
      throw std::logic_error("back");
    });
    pf::newButton(&pf::stage(), "Go", 360, 640, 720, 1280, {}, [&] {
      ++touches;
      throw 42;
    });
    pf::timerPerform(30, [](pf::TimerId) {
      int w, h;
      SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
      pushClick(w / 2, h / 2);
      pushClick(w / 2, h / 2);
      SDL_Event k{};
      k.type = SDL_KEYDOWN;
      k.key.keysym.sym = SDLK_ESCAPE;
      SDL_PushEvent(&k);
    });
    // Ends once everything has happened, or after a few seconds on a slow machine.
    pf::timerPerform(20, [&](pf::TimerId) {
      sceneAtEnd = pf::currentSceneName();
      bool done = timerCalls == 3 && touches == 2 && backKeys == 1 && sceneAtEnd == "windowCalm";
      if (done || pf::uptimeMs() > 5000) pf::exitApp();
    }, 0);
  };
  testing::internal::CaptureStdout();
  int status = pf::run(o, launch);
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(timerCalls, 3);
  EXPECT_EQ(touches, 2);
  EXPECT_EQ(sceneAtEnd, "windowCalm");
  auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t p = console.find(line); p != std::string::npos; p = console.find(line, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("scene entered failed: no entry\n"), 1u) << console;
  EXPECT_EQ(count("timer failed: tick\n"), 3u) << console;
  EXPECT_EQ(count("touch failed: unknown exception\n"), 2u) << console;
  EXPECT_EQ(count("back key failed: back\n"), 1u) << console;
}

}  // namespace
