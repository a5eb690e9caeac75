// The window backend on SDL's dummy video driver: events arrive as touches,
// keys and life-cycle events, and exitApp ends the loop.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"

namespace {

TEST(Window, LoopTurnsEventsIntoTouchesKeysAndLifeCycle) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pf::Options o;
  o.screenW = 768;
  o.screenH = 1024;
  o.docsDir = (std::filesystem::temp_directory_path() / "qm_platform_window").string();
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
      SDL_Event m{};
      m.type = SDL_MOUSEBUTTONDOWN;
      m.button.button = SDL_BUTTON_LEFT;
      int w, h;
      SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
      m.button.x = w / 2;
      m.button.y = h / 2;
      push(m);
      m.type = SDL_MOUSEBUTTONUP;
      push(m);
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

}  // namespace
