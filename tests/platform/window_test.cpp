// The window backend on SDL's dummy video driver: events arrive as touches,
// keys and life-cycle events, and exitApp ends the loop.
#include <unistd.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/sdlview.h"

namespace {

// The tests hand pf::run a launch callback that builds a few objects and, where input is needed,
// queues synthetic SDL events; the callbacks record into locals, which are checked once the loop
// has returned. The driver variables must be set before pf::run, because SDL reads them when it
// initialises. Tests that need their own timing write the launch callback themselves, while the
// others give runWindowThrough a builder and an event list. The recorders are captured by
// reference and so must outlive the call to pf::run.
void useDummyDevices() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Takes window coordinates, not stage ones, so callers work from SDL_GetWindowSize. SDL copies a
// pushed event, so the same struct serves for the release with only its type changed.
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
  // The process id keeps test processes that run at the same time out of each other's documents.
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
    // Holds a copy of the field's shared pointer, since launch and its locals are gone when the
    // timer fires.
    pf::timerPerform(30, [&, field](pf::TimerId) {
      auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
      SDL_Event k{};
      k.type = SDL_KEYDOWN;
      k.key.keysym.sym = SDLK_ESCAPE;
      push(k);  // only this press is the back key: not its repeat, not its release
      k.key.repeat = 1;
      push(k);
      k.type = SDL_KEYUP;
      k.key.repeat = 0;
      push(k);
      SDL_Event t{};
      t.type = SDL_TEXTINPUT;
      std::strcpy(t.text.text, "ab");
      push(t);
      int w, h;
      SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
      // The Go button is centred on 384, 512, the middle of the 768 by 1024 stage, so the middle
      // of the window hits it at any window size.
      pushClick(w / 2, h / 2);
      // Ends once the click, pushed last, has been handled (a busy machine
      // may run late timers together with the events), or after a few seconds.
      pf::timerPerform(10, [&, field](pf::TimerId id) {
        if (released == 0 && pf::uptimeMs() < 5000) return;
        // Cancelled before exitApp, so that another tick cannot add a second "typed" entry to
        // seen.
        pf::timerCancel(id);
        seen.push_back("typed " + field->text);
        pf::exitApp();
      }, 0);
    });
  };
  EXPECT_EQ(pf::run(o, launch), 0);
  EXPECT_EQ(released, 1);
  // The app numbers are pf::AppEvent values: 0 comes before any key, 3 after exitApp. Three escape
  // events leave a single "back down", which shows that the repeat and the release were dropped.
  EXPECT_EQ(seen, (std::vector<std::string>{"app0", "back down", "typed ab", "app3"}));
}

// Fails while being entered; the exception's text must turn up in the console output checked
// below.
class Throws : public pf::Scene {
  void entered(const pf::Params&) override { throw std::runtime_error("no entry"); }
};
// Both scenes register during static initialisation, so gotoScene knows their names by the time a
// test runs.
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
    // The comma operator counts the call before it throws. The timer has to outlast its own
    // exceptions to reach its limit of 3 calls.
    pf::timerPerform(20, [&](pf::TimerId) { ++timerCalls, throw std::runtime_error("tick"); }, 3);
    pf::onBackKey([&](bool) -> bool {
      ++backKeys;
      throw std::logic_error("back");
    });
    pf::newButton(&pf::stage(), "Go", 360, 640, 720, 1280, {}, [&] {
      ++touches;
      // An int is no std::exception and carries no message, so the report can only say "unknown
      // exception".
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
      // The counts must match exactly: a third touch would keep done false until the 5 second
      // limit, and the expectations would then fail.
      bool done = timerCalls == 3 && touches == 2 && backKeys == 1 && sceneAtEnd == "windowCalm";
      if (done || pf::uptimeMs() > 5000) pf::exitApp();
    }, 0);
  };
  testing::internal::CaptureStdout();
  // The status is checked only after the capture has ended; an ASSERT here would return with
  // stdout still captured.
  int status = pf::run(o, launch);
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(timerCalls, 3);
  EXPECT_EQ(touches, 2);
  EXPECT_EQ(sceneAtEnd, "windowCalm");
  // The searched lines include their newline, so a report with extra text after the message does
  // not count.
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

// The game's end comes as soon as it asks for it, from a timer or a touch,
// however long the idle loop would sleep otherwise (up to a second).
TEST(Window, EndsWhenAskedWithoutSleepingFirst) {
  for (bool byTouch : {false, true}) {
    useDummyDevices();
    pf::Options o;
    o.docsDir = (std::filesystem::temp_directory_path() / ("qm_platform_window-" + std::to_string(::getpid()))).string();
    Uint64 asked = 0, ended = 0;
    auto launch = [&] {
      // The end is taken at the Exit event rather than at the return of pf::run, which keeps
      // whatever follows that event out of the measured time.
      pf::onAppEvent([&](pf::AppEvent e) {
        if (e == pf::AppEvent::Exit) ended = SDL_GetTicks64();
      });
      auto quit = [&] {
        asked = SDL_GetTicks64();
        pf::exitApp();
      };
      if (!byTouch) {
        // quit is a local of launch, so the timer takes a copy; the variable asked that it writes
        // to lives on in the test.
        pf::timerPerform(30, [quit](pf::TimerId) { quit(); });
        return;
      }
      pf::newButton(&pf::stage(), "Quit", 360, 640, 720, 1280, {}, quit);
      pf::timerPerform(30, [](pf::TimerId) {
        int w, h;
        SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
        pushClick(w / 2, h / 2);
      });
    };
    ASSERT_EQ(pf::run(o, launch), 0);
    // Without this check a quit that never ran could pass: asked and ended would both be 0, and so
    // would their difference.
    ASSERT_GT(asked, 0u) << byTouch;
    // The subtraction is unsigned: if no Exit event came, 0 - asked wraps to a huge number and
    // fails. The limit is half of the longest idle sleep.
    EXPECT_LT(ended - asked, 500u) << byTouch;
  }
}

// Runs the window with the objects that `build` makes, feeds it the events of
// `events` (given the window's size) and ends once it has handled them all,
// never on a timer that a busy machine runs late together with them: the
// events are followed by a suspend, which the loop reports last.
void runWindowThrough(const std::function<void()>& build,
                      const std::function<std::vector<SDL_Event>(int w, int h)>& events,
                      const std::string& docs = "") {
  useDummyDevices();
  pf::Options o;
  o.docsDir = docs.empty() ? (std::filesystem::temp_directory_path() /
                              ("qm_platform_window-" + std::to_string(::getpid()))).string()
                           : docs;
  auto launch = [&] {
    build();
    // Shared, because both callbacks that use it run after launch has returned.
    auto handled = std::make_shared<bool>(false);
    // Once set it stays set, whatever event follows. The alert test registers a handler of its own
    // in build, so this one has to be added to it, not replace it.
    pf::onAppEvent([handled](pf::AppEvent e) { *handled = *handled || e == pf::AppEvent::Suspend; });
    int w, h;
    SDL_GetWindowSize(SDL_GetWindowFromID(1), &w, &h);
    SDL_Event suspend{};
    suspend.type = SDL_APP_WILLENTERBACKGROUND;
    for (SDL_Event e : events(w, h)) SDL_PushEvent(&e);
    SDL_PushEvent(&suspend);
    pf::timerPerform(10, [handled](pf::TimerId) {
      // Running into the time limit still ends the loop normally, so only the caller's own
      // expectations reveal events that were not handled.
      if (*handled || pf::uptimeMs() > 5000) pf::exitApp();
    }, 0);
  };
  // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
  ASSERT_EQ(pf::run(o, launch), 0);
}

// The held flag matters for motion alone: SDL reports the pressed buttons in the motion's state,
// and 0 there says the left button is up although no release arrived.
SDL_Event mouse(Uint32 type, int x, int y, bool held = true) {
  SDL_Event m{};
  m.type = type;
  if (type == SDL_MOUSEMOTION) {
    m.motion.x = x;
    m.motion.y = y;
    m.motion.state = held ? SDL_BUTTON_LMASK : 0;
  } else {
    m.button.button = SDL_BUTTON_LEFT;
    m.button.x = x;
    m.button.y = y;
  }
  return m;
}

TEST(Window, ADragThatLeavesTheWindowEndsForWhatTookItsStart) {
  SDL_Event focusLost{};
  focusLost.type = SDL_WINDOWEVENT;
  focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  struct Case {
    const char* how;
    std::function<SDL_Event(int w, int h)> last;
    pf::Phase end;
  };
  // Each drag starts in the middle and moves to 2 pixels above the lower edge before its last
  // event. A release at h + 40, below the window, still counts as Ended; a lost release or lost
  // focus gives Cancelled.
  const Case cases[] = {
      {"released outside", [](int, int h) { return mouse(SDL_MOUSEBUTTONUP, 10, h + 40); }, pf::Phase::Ended},
      {"release never seen", [](int w, int h) { return mouse(SDL_MOUSEMOTION, w / 2, h / 2, false); },
       pf::Phase::Cancelled},
      {"focus lost", [&](int, int) { return focusLost; }, pf::Phase::Cancelled},
  };
  for (const Case& c : cases) {
    std::vector<pf::Phase> phases;
    runWindowThrough(
        [&] {
          auto board = pf::newRect(&pf::stage(), 384, 640, 768, 1280);
          board->onTouch = [&](const pf::Touch& t) {
            phases.push_back(t.phase);
            return true;
          };
        },
        [&](int w, int h) {
          return std::vector<SDL_Event>{mouse(SDL_MOUSEBUTTONDOWN, w / 2, h / 2),
                                        mouse(SDL_MOUSEMOTION, w / 2, h - 2), c.last(w, h)};
        });
    // Comparing the whole list also catches a drag that is ended twice.
    EXPECT_EQ(phases, (std::vector<pf::Phase>{pf::Phase::Began, pf::Phase::Moved, c.end})) << c.how;
  }
}

TEST(Window, TabWalksTheFieldsEnterSubmitsAndTheWheelScrollsTheList) {
  std::vector<std::string> seen;
  std::shared_ptr<pf::List> list;
  runWindowThrough(
      [&] {
        for (const char* name : {"one", "two"}) {
          auto f = pf::newField(&pf::stage(), name, 384, name[0] == 'o' ? 100 : 200, 300, 50);
          f->onInput = [&, name](pf::FieldEvent e) {
            // Ended is left out, so the list shows just where the focus arrives and what is
            // submitted.
            if (e != pf::FieldEvent::Ended) seen.push_back(name + std::to_string(static_cast<int>(e)));
          };
        }
        list = pf::newList(&pf::stage(), 0, 300, 768, 700);
        // Twenty rows of 100 make 2000, far more than the list's height of 700, so the wheel's
        // scroll is not cut short.
        for (int i = 0; i < 20; ++i) list->insertRow(100);
      },
      [](int w, int h) {
        SDL_Event k{};
        k.type = SDL_KEYDOWN;
        std::vector<SDL_Event> out;
        // No field has the focus at first: Tab reaches "one", Tab again "two", Shift+Tab returns
        // to "one", and Enter submits that.
        for (auto [key, mod] : {std::pair{SDLK_TAB, KMOD_NONE}, {SDLK_TAB, KMOD_NONE},
                                {SDLK_TAB, KMOD_LSHIFT}, {SDLK_RETURN, KMOD_NONE}}) {
          k.key.keysym.sym = key;
          k.key.keysym.mod = static_cast<Uint16>(mod);
          out.push_back(k);
        }
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        // The whole-number field wheel.y stays 0, so the list moves only if the loop reads the
        // precise value.
        wheel.wheel.preciseY = -1.5f;  // a touch-pad's part of a notch, toward the player
        wheel.wheel.mouseX = w / 2;
        wheel.wheel.mouseY = h * 3 / 4;
        out.push_back(wheel);
        return out;
      });
  // Began for each field the keyboard reaches, then Submitted (2) on the last.
  EXPECT_EQ(seen, (std::vector<std::string>{"one0", "two0", "one0", "one2"}));
  // 1.5 notches at 60 units each make 90, negative toward the player.
  EXPECT_EQ(list->scrollY, -90);
}

// A press without its release; the zeroed repeat field marks it as a fresh one.
SDL_Event key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.keysym.sym = sym;
  k.key.keysym.mod = mod;
  return k;
}

// SDL's text array holds 32 bytes, so the text may have at most 31 plus its terminator.
SDL_Event typed(const char* text) {
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::strcpy(t.text.text, text);
  return t;
}

TEST(Window, EnterAnswersAnAlertWithItsDefaultButtonBeforeTheField) {
  // Buttons are numbered from 1, and a defaultButton of 0 names none. A lone "OK" is then still
  // pressed by Enter, but with "Cancel" and "Start Game" nothing is chosen.
  struct Case {
    std::vector<std::string> buttons;
    int defaultButton;
    int pressed;  // 0: the alert stays open, unanswered
  } cases[] = {{{"OK"}, 0, 1}, {{"No", "Yes"}, 2, 2}, {{"Cancel", "Start Game"}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons.back());
    int answered = 0, submitted = 0;
    bool open = false;
    runWindowThrough(
        [&] {
          auto f = pf::newField(&pf::stage(), "Name", 384, 100, 300, 50);
          f->onInput = [&](pf::FieldEvent e) { submitted += e == pf::FieldEvent::Submitted; };
          // Gives Enter a rival taker: without the alert, the focused field would be the one to
          // get it.
          pf::setKeyboardFocus(f.get());
          pf::showAlert("Title", "", c.buttons, [&](int b) { answered = b; }, c.defaultButton);
          pf::onAppEvent([&](pf::AppEvent e) {
            // Read at the Exit event, while the run that owns the alert has not yet returned.
            if (e == pf::AppEvent::Exit) open = pf::alertOpen();
          });
        },
        [](int, int) { return std::vector<SDL_Event>{key(SDLK_RETURN)}; });
    EXPECT_EQ(answered, c.pressed);
    EXPECT_EQ(open, c.pressed == 0);
    EXPECT_EQ(submitted, 0);  // the alert takes the key for itself
  }
}

TEST(Window, CtrlASelectsTheFieldsTextForWhatIsTypedNext) {
  // Typing replaces the selected "abc" and Backspace clears it. Tab moves to the other field, so
  // the "z" lands there and "abc" stays.
  struct Case {
    std::vector<SDL_Event> after;
    std::string text;
  } cases[] = {{{typed("xy")}, "xy"}, {{key(SDLK_BACKSPACE)}, ""}, {{key(SDLK_TAB), typed("z")}, "abc"}};
  for (const Case& c : cases) {
    std::shared_ptr<pf::Field> field;
    std::vector<SDL_Event> events = {key(SDLK_a, KMOD_LCTRL)};
    events.insert(events.end(), c.after.begin(), c.after.end());
    runWindowThrough(
        [&] {
          field = pf::newField(&pf::stage(), "Name", 384, 100, 300, 50);
          field->text = "abc";
          pf::newField(&pf::stage(), "Other", 384, 200, 300, 50);
          pf::setKeyboardFocus(field.get());
        },
        [&](int, int) { return events; });
    EXPECT_EQ(field->text, c.text) << c.text;
    EXPECT_FALSE(field->selected) << c.text;  // typing, clearing or moving on ends it
  }
}

TEST(Window, EachWindowKeepsItsFilesInTheDocumentsDirectoryItIsGiven) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qm_platform_players-" + std::to_string(::getpid()));
  for (const char* player : {"anna", "ben"}) {
    std::string dir = (root / player).string();
    std::vector<std::string> args = {"quipmoor", "--docs", dir};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must not change until parseOptions is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    pf::Options o;
    ASSERT_TRUE(pf::parseOptions(static_cast<int>(argv.size()), argv.data(), o));
    // The test never creates the player's directory, and ofstream would not either, so the file
    // appears only if the run has made it.
    runWindowThrough([&] { std::ofstream(pf::documentsPath("QPMUserData.txt")) << player; },
                     [](int, int) { return std::vector<SDL_Event>{}; }, o.docsDir);
  }
  // Read back after both runs, so a second window writing into the first one's directory would
  // show.
  for (const char* player : {"anna", "ben"}) {
    std::ifstream in(root / player / "QPMUserData.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, player);
  }
  fs::remove_all(root);
}

}  // namespace

namespace {

// The window's frames while the screen stands still, while a timer ticks
// without changing it, while a clock's text changes and while a tween runs.
TEST(Window, DrawsAFrameOnlyWhenWhatItShowsChanges) {
  useDummyDevices();
  pf::Options o;
  o.docsDir = (std::filesystem::temp_directory_path() / ("qm_platform_window-" + std::to_string(::getpid()))).string();
  // Starting at -1 makes a sample that was never taken fail the first comparison or the later
  // ones.
  long before = 0, still = -1, ticking = -1, clock = -1, moving = -1;
  auto launch = [&] {
    before = pf::detail::framesDrawn();  // of the tests before this one
    auto box = pf::newRect(&pf::stage(), 100, 100, 50, 50);
    auto text = pf::newText(&pf::stage(), "0", 300, 300, 24);
    pf::timerPerform(20, [](pf::TimerId) {}, 0);  // due often, changes nothing
    pf::timerPerform(300, [&](pf::TimerId) { still = pf::detail::framesDrawn(); });
    pf::timerPerform(600, [&, text](pf::TimerId) {
      ticking = pf::detail::framesDrawn();
      // Four changes 50 ms apart end near 800 ms, before the sample at 900.
      pf::timerPerform(50, [text](pf::TimerId) { text->setText(text->text() + "1"); }, 4);
    });
    pf::timerPerform(900, [&, box](pf::TimerId) {
      clock = pf::detail::framesDrawn();
      pf::Tween t;
      t.timeMs = 400;
      t.x = 600;
      pf::transitionTo(box, t);
    });
    // The move starts at 900 and lasts 400 ms, so this sample falls at about its end. At 60 frames
    // a second that is some 24 frames, of which the test asks for 8.
    pf::timerPerform(1300, [&](pf::TimerId) {
      moving = pf::detail::framesDrawn();
      pf::exitApp();
    });
  };
  ASSERT_EQ(pf::run(o, launch), 0);
  EXPECT_EQ(still - before, 1);  // the first frame only
  EXPECT_EQ(ticking, still);    // a timer that changes nothing draws nothing
  EXPECT_EQ(clock, ticking + 4);  // one frame for each change of the text
  EXPECT_GE(moving - clock, 8);   // a 400 ms move at about 60 frames a second, on a busy machine
}

}  // namespace
