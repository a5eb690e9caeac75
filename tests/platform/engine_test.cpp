// Scenes, timers, tweens, touches, widgets and alerts on the headless engine.
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "headless.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace {

using nlohmann::json;

// The log that scene callbacks append to. It sits at file level because the registered scene
// factories take no arguments and so cannot be handed a log. It outlives a single test, which is
// why SetUp empties it.
std::vector<std::string> events;

class LoggingScene : public pf::Scene {
 public:
  explicit LoggingScene(std::string n) : name(std::move(n)) {}
  // value() throws on a json that is not an object, so the type is checked first. Params without a
  // tag still leave the space after "created", which is why later tests expect "B.created " with a
  // trailing blank.
  void created(const pf::Params& p) override { events.push_back(name + ".created " + (p.is_object() ? p.value("tag", "") : "")); }
  void entered(const pf::Params&) override { events.push_back(name + ".entered"); }
  void left() override { events.push_back(name + ".left"); }
  void destroyed() override { events.push_back(name + ".destroyed"); }
  std::string name;
};

// These statics register the scenes before main runs, so the names are known by the time a test
// calls gotoScene. Each factory call builds a fresh object, and its letter becomes the prefix in
// the log.
pf::SceneRegistration regA("testA", [] { return std::make_unique<LoggingScene>("A"); });
pf::SceneRegistration regB("testB", [] { return std::make_unique<LoggingScene>("B"); });
pf::SceneRegistration regO("testOverlay", [] { return std::make_unique<LoggingScene>("O"); });

class Engine : public HeadlessTest {
 protected:
  // The log is emptied before the engine starts, not after, because the launch callback already
  // shows testA. A test therefore begins with "A.created first" and "A.entered" in the log and
  // clears them itself if it wants to compare later events alone.
  void SetUp() override {
    events.clear();
    pf::Options o;
    o.startTime = "2024-03-01 12:00:00";
    startHeadless(o, [] { pf::gotoScene("testA", 0, {{"tag", "first"}}); });
  }
  json cmd(const std::string& line) { return pf::driverCommand(line); }
  // Advances the virtual clock through the driver. The ASSERT returns from this helper and marks
  // the test failed, but the calling test body goes on.
  void wait(int ms) {
    json a = cmd("wait " + std::to_string(ms));
    ASSERT_TRUE(a["ok"]) << a;
  }
  json objects() { return cmd("tree")["objects"]; }
};

// An object held beyond its group's life is off the stage, not under a
// group that is gone.
TEST_F(Engine, AnObjectThatOutlivesItsGroupIsDetached) {
  auto group = pf::newGroup(&pf::stage());
  auto kept = pf::newRect(group.get(), 0, 0, 10, 10);
  // Two holders have to let go before the group dies: removeSelf takes it off the stage, and reset
  // drops the test's own pointer. The rectangle survives through kept, so its parent link must
  // have been cleared rather than left pointing at freed memory.
  group->removeSelf();
  group.reset();
  EXPECT_EQ(kept->parent(), nullptr);
  EXPECT_FALSE(pf::detail::onStage(*kept));
}

TEST_F(Engine, SceneFadeRunsLeaveCreateEnterInOrder) {
  EXPECT_EQ(events, (std::vector<std::string>{"A.created first", "A.entered"}));
  events.clear();
  // A fade of 500 ms is split in half: 250 ms out, the change of scene, then 250 ms in. At 125 ms
  // nothing has been logged and testA is still current; at 250 ms the leave, create and enter all
  // appear together.
  pf::gotoScene("testB", 500, {{"tag", "b"}});
  wait(125);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(pf::currentSceneName(), "testA");
  wait(125);
  EXPECT_EQ(events, (std::vector<std::string>{"A.left", "B.created b", "B.entered"}));
  EXPECT_EQ(pf::currentSceneName(), "testB");
  // Lets the second half of the fade finish. A change asked for during a fade waits for its end,
  // which would blur the check that follows.
  wait(250);
  events.clear();
  pf::gotoScene("testB", 500, {});  // the showing scene: nothing happens
  wait(600);
  EXPECT_TRUE(events.empty());
  pf::gotoScene("testA", 200, {});
  wait(200);
  EXPECT_EQ(events, (std::vector<std::string>{"B.left", "A.entered"}));  // created once only
  events.clear();
  // testB is hidden but still kept, so removing it destroys it at once, before the next gotoScene
  // has begun. That puts "B.destroyed" ahead of "A.left", and the scene then has to be created
  // again.
  pf::removeScene("testB");
  pf::gotoScene("testB", 0, {{"tag", "again"}});
  EXPECT_EQ(events, (std::vector<std::string>{"B.destroyed", "A.left", "B.created again", "B.entered"}));
}

// The scene on show keeps the shape it was laid out for; the next is laid
// out for the turned screen, and every kept scene is made afresh.
TEST_F(Engine, ATurnedScreenIsTakenAtTheNextSceneAndTheKeptScenesAreMadeAfresh) {
  // Visiting testB means that both scenes are now kept, so the later check can see both of them
  // destroyed.
  pf::gotoScene("testB", 0, {});
  events.clear();
  std::vector<float> takenWidths;
  pf::onShapeTaken([&] { takenWidths.push_back(pf::device().contentWidth); });
  ASSERT_TRUE(cmd("turn 1280x720")["ok"]);
  wait(100);
  // The turn is accepted, yet the content width stays at 720 and the callback has not run: the new
  // shape is pending until a scene change.
  EXPECT_EQ(pf::device().contentWidth, 720);
  EXPECT_TRUE(takenWidths.empty());
  // The order matters here: the shown scene is left first, then both kept scenes are destroyed,
  // and testA is created for the new shape. testA had been kept, so without the turn it would
  // merely have been entered again.
  pf::gotoScene("testA", 0, {{"tag", "wide"}});
  EXPECT_EQ(events, (std::vector<std::string>{"B.left", "A.destroyed", "B.destroyed", "A.created wide", "A.entered"}));
  EXPECT_EQ(takenWidths, std::vector<float>{1280});
  const pf::Device& d = pf::device();
  EXPECT_EQ(std::vector<float>({float(d.pixelWidth), float(d.pixelHeight), d.contentWidth, d.contentHeight,
                                d.safeTop, d.safeHeight}),
            std::vector<float>({1280, 720, 1280, 720, 0, 720}));
  // Turned and turned back before the next scene: nothing to take.
  events.clear();
  // The shape in use is 1280x720, and the second turn restores it before any scene change. The log
  // shows no scene destroyed, and the callback count stays at 1. testB is created because the
  // earlier change of shape had destroyed it.
  cmd("turn 720x1280");
  cmd("turn 1280x720");
  pf::gotoScene("testB", 0, {});
  EXPECT_EQ(events, (std::vector<std::string>{"A.left", "B.created ", "B.entered"}));
  EXPECT_EQ(takenWidths.size(), 1u);
}

TEST_F(Engine, SceneViewFadesOutThenIn) {
  // The view of the shown scene is the last child of the stage. Casting to a reference makes the
  // test throw if that child is not a group, instead of carrying on with a null pointer.
  auto& a = dynamic_cast<pf::Group&>(*pf::stage().children().back());
  pf::newRect(&a, 100, 100, 50, 50);
  // Half of 400 ms is spent fading out, so after 100 ms the view's alpha is 0.5 and the rectangle
  // inside it reports the same. At 200 ms the scenes change, and testB has no objects, so the tree
  // is empty.
  pf::gotoScene("testB", 400, {});
  wait(100);
  ASSERT_EQ(objects().size(), 1u);
  EXPECT_NEAR(objects()[0]["alpha"].get<double>(), 0.5, 0.01);
  wait(100);
  EXPECT_TRUE(objects().empty());
}

TEST_F(Engine, SceneChangeRequestedWhileFadingWaitsItsTurn) {
  pf::gotoScene("testB", 200, {});
  wait(50);
  // The first fade runs from 0 to 200 ms and this request arrives at 50. It starts when the first
  // is over, so testB is current at 200 ms; its own change comes at 300, and testA is current by
  // 400.
  pf::gotoScene("testA", 200, {});  // asked from a timer of the fading scene, say
  wait(150);
  EXPECT_EQ(pf::currentSceneName(), "testB");
  wait(200);
  EXPECT_EQ(pf::currentSceneName(), "testA");
}

TEST_F(Engine, OverlayShowsOverSceneAndIsDestroyedOnHide) {
  events.clear();
  // The overlay is named by the driver before any time has passed. While hiding it keeps its name
  // for the full 300 ms: still there at 299, gone at 300. No event of testA is logged, because the
  // scene beneath is neither left nor entered again.
  pf::showOverlay("testOverlay", 300, {{"tag", "o"}});
  EXPECT_EQ(cmd("scene"), (json{{"ok", true}, {"scene", "testA"}, {"overlay", "testOverlay"}}));
  wait(300);
  pf::hideOverlay(300);
  wait(299);
  EXPECT_EQ(pf::currentOverlayName(), "testOverlay");
  wait(1);
  EXPECT_EQ(pf::currentOverlayName(), "");
  EXPECT_EQ(events, (std::vector<std::string>{"O.created o", "O.entered", "O.left", "O.destroyed"}));
}

TEST_F(Engine, TimersFireInTimeOrderAndCancelThemselves) {
  std::vector<std::string> fired;
  int ticks = 0;
  // A count of 0 repeats the timer until it is cancelled, here from inside its own callback on the
  // third tick. The ticks fall at 100, 200 and 300 ms, so the single timer at 250 lands between
  // the second and the third.
  pf::timerPerform(100, [&](pf::TimerId id) {
    fired.push_back("tick" + std::to_string(++ticks));
    if (ticks == 3) pf::timerCancel(id);
  }, 0);
  pf::timerPerform(250, [&](pf::TimerId) { fired.push_back("once"); });
  pf::TimerId never = pf::timerPerform(150, [&](pf::TimerId) { fired.push_back("never"); });
  pf::timerCancel(never);
  wait(1000);
  EXPECT_EQ(fired, (std::vector<std::string>{"tick1", "tick2", "once", "tick3"}));
  EXPECT_EQ(pf::uptimeMs(), 1000);
  // The clock and the uptime advance together: 1000 ms waited above and 1000 more here move the
  // start time of 12:00:00 on by two seconds.
  EXPECT_EQ(cmd("wait 1000")["clock"], "2024-03-01 12:00:02");
}

TEST_F(Engine, TweenMovesOnTheVirtualClockAndCompletes) {
  auto r = pf::newRect(&pf::stage(), 0, 0, 10, 10);
  bool done = false;
  pf::Tween t;
  t.timeMs = 1000;
  t.delayMs = 200;
  t.x = 100;
  t.alpha = 0.5f;
  t.onComplete = [&] { done = true; };
  pf::transitionTo(r, t);
  // The 200 ms delay comes first, so at 700 ms the tween has run for 500 of its 1000 ms. Halfway,
  // x is 50 on its way from 0 to 100, and alpha is 0.75 on its way from 1 to 0.5. It completes at
  // 1200 ms.
  wait(700);
  EXPECT_FLOAT_EQ(r->x, 50);
  EXPECT_FLOAT_EQ(r->alpha, 0.75f);
  EXPECT_FALSE(done);
  wait(500);
  EXPECT_FLOAT_EQ(r->x, 100);
  EXPECT_TRUE(done);
}

// Each change a screen may make to its objects directly changes what a frame
// shows; one to an object that is not drawn does not.
TEST_F(Engine, FrameLookChangesWithEverythingDrawnAndNothingElse) {
  auto g = pf::newGroup(&pf::stage());
  auto rect = pf::newRect(g.get(), 10, 10, 20, 20);
  auto text = pf::newText(g.get(), "ICE : 6", 100, 100, 24);
  auto image = pf::newImage(g.get(), "a.png", 40, 40);
  auto button = pf::newButton(g.get(), "Go", 200, 200, 80, 40, {}, nullptr);
  auto field = pf::newField(g.get(), "Name", 300, 300, 100, 40);
  auto hidden = pf::newRect(g.get(), 0, 0, 5, 5);
  hidden->isVisible = false;
  // The changes pile up on the same objects, so their order counts. The text is altered before it
  // is hidden, and the image is scaled and given another file before it is removed; the other way
  // round those changes would not be drawn.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a rectangle moved", [&] { rect->x += 1; }},
      {"a group moved", [&] { g->y += 1; }},
      {"a fade", [&] { rect->alpha = 0.5f; }},
      {"a scale", [&] { image->xScale = 1.5f; }},
      {"a colour", [&] { rect->fill.g = 0; }},
      {"a text", [&] { text->setText("AI : 2"); }},
      {"a text's colour", [&] { text->color.b = 1; }},
      {"a picture", [&] { image->file = "b.png"; }},
      {"a button pressed", [&] { button->pressed = true; }},
      {"a field typed in", [&] { field->text = "x"; }},
      {"the keyboard's field", [&] { pf::setKeyboardFocus(field.get()); }},
      {"the order", [&] { rect->toFront(); }},
      {"an object hidden", [&] { text->isVisible = false; }},
      {"an object shown", [&] { hidden->isVisible = true; }},
      {"an object removed", [&] { image->removeSelf(); }},
      {"an alert", [&] { pf::showAlert("Note", "Hello", {"OK"}, nullptr); }},
  };
  for (const auto& [what, change] : changes) {
    uint64_t before = pf::detail::frameLook();
    // Asking twice without a change must give the same value. Otherwise the inequality below would
    // hold whatever the change did.
    EXPECT_EQ(pf::detail::frameLook(), before) << "nothing changed before " << what;
    change();
    EXPECT_NE(pf::detail::frameLook(), before) << what;
  }
  auto offStage = pf::newRect(nullptr, 0, 0, 5, 5);
  auto unseen = pf::newRect(g.get(), 0, 0, 5, 5);
  unseen->isVisible = false;
  // Taken after both objects exist, so that creating them cannot affect the comparison. One has no
  // parent and the other is invisible, hence changing either leaves the frame as it was.
  uint64_t before = pf::detail::frameLook();
  offStage->x = 50;
  unseen->fill.r = 0;
  EXPECT_EQ(pf::detail::frameLook(), before);
}

TEST_F(Engine, TreeGivesScreenBoxesAfterAnchorsGroupsAndScale) {
  auto g = pf::newGroup(&pf::stage());
  g->x = 100;
  g->y = 50;
  g->xScale = g->yScale = 2;
  g->alpha = 0.5f;
  auto img = pf::newImage(g.get(), "letterQ2.png", 20, 20);
  // With the anchor at 0 the position is the image's top left corner. Through the group that gives
  // x = 100 + 10 * 2 = 120 and y = 50 + 10 * 2 = 70, with the size doubled to 40.
  img->anchorX = img->anchorY = 0;
  img->x = img->y = 10;
  img->name = "tile";
  auto centred = pf::newRect(&pf::stage(), 360, 640, 100, 40);
  // The default anchor is the centre, and the scale works around it: the width becomes 50, so the
  // left edge is 360 - 25 = 335, and the top is 640 - 20 = 620.
  centred->xScale = 0.5f;
  // An invisible object and a fully transparent one are both left out of the tree, so two of the
  // four drawn shapes are listed.
  pf::newRect(&pf::stage(), 0, 0, 5, 5)->isVisible = false;
  pf::newRect(&pf::stage(), 0, 0, 5, 5)->alpha = 0;
  auto obj = objects();
  ASSERT_EQ(obj.size(), 2u);
  EXPECT_EQ(obj[0], (json{{"kind", "image"}, {"file", "letterQ2.png"}, {"x", 120}, {"y", 70},
                          {"width", 40}, {"height", 40}, {"alpha", 0.5}, {"name", "tile"}}));
  EXPECT_EQ(obj[1]["x"], 335);
  EXPECT_EQ(obj[1]["y"], 620);
  EXPECT_EQ(obj[1]["width"], 50);
  img->toBack();
  g->insert(pf::newRect(nullptr, 0, 0, 1, 1));
  EXPECT_EQ(objects()[1]["kind"], "rect");  // the new rect is in front of the image inside g
  // Removing the group takes the image and the inserted rectangle along with it, which leaves the
  // centred one.
  g->removeSelf();
  EXPECT_EQ(objects().size(), 1u);
}

// Records touches as a name followed by the phase number: 0 for the start, 1 for a move, 2 for the
// end. The handlers hold a pointer to this object, so it has to stay in place while touches are
// being sent.
struct TouchLog {
  std::vector<std::string> got;
  // The result of the handler decides where the touch goes next: true keeps it, false lets it
  // through to the object behind.
  pf::TouchHandler handler(const std::string& name, bool take) {
    return [this, name, take](const pf::Touch& t) {
      got.push_back(name + std::to_string(static_cast<int>(t.phase)));
      return take;
    };
  }
};

TEST_F(Engine, TouchesPassThroughUntilTakenAndFollowFocus) {
  TouchLog log;
  auto back = pf::newRect(&pf::stage(), 100, 100, 200, 200);
  auto front = pf::newRect(&pf::stage(), 100, 100, 50, 50);
  back->onTouch = log.handler("back", true);
  front->onTouch = log.handler("front", false);
  // The point lies in both rectangles. The front one declines, so each phase is offered to it
  // first and then to the one behind, giving the start twice and then the end twice.
  cmd("tap 100 100");
  EXPECT_EQ(log.got, (std::vector<std::string>{"front0", "back0", "front2", "back2"}));
  log.got.clear();
  // The front one takes the focus: every later event of the touch is its own,
  // even away from it.
  front->onTouch = [&](const pf::Touch& t) {
    log.got.push_back("front" + std::to_string(static_cast<int>(t.phase)));
    if (t.phase == pf::Phase::Began) pf::setFocus(t.target);
    return true;
  };
  // The drag ends far outside both rectangles, and the back one would have taken touches passing
  // over it. With the focus set at the start, the five moves and the end still go to the front
  // one.
  cmd("drag 100 100 500 900");
  EXPECT_EQ(log.got, (std::vector<std::string>{"front0", "front1", "front1", "front1", "front1",
                                                "front1", "front2"}));
}

TEST_F(Engine, ButtonReleasesOnlyForATouchThatBeganAndEndedOnIt) {
  int released = 0, pressed = 0;
  auto b = pf::newButton(&pf::stage(), "Submit", 360, 640, 200, 60, {}, [&] { ++released; });
  b->onPress = [&] { ++pressed; };
  auto under = pf::newRect(&pf::stage(), 360, 640, 720, 1280);
  // Created last, it would lie in front of the button. It has to go behind so that the button is
  // what a touch at the centre meets.
  under->toBack();
  struct Case {
    const char* script;
    int released;
  } cases[] = {
      {"tap Submit", 1},
      {"drag 360 640 370 650", 1},    // stays on the button
      {"drag 360 640 360 1000", 0},   // slides off
      {"drag 360 1000 360 640", 0},   // began elsewhere
  };
  for (auto& c : cases) {
    released = 0;
    EXPECT_TRUE(cmd(c.script)["ok"]) << c.script;
    EXPECT_EQ(released, c.released) << c.script;
    EXPECT_FALSE(b->pressed) << c.script;
  }
  // Three of the four scripts start on the button, and a press counts even when the finger then
  // slides off. The drag that starts at y 1000 adds none.
  EXPECT_EQ(pressed, 3);
  b->enabled = false;
  released = 0;
  cmd("tap Submit");
  EXPECT_EQ(released, 0);
}

TEST_F(Engine, FieldTypingAndSubmit) {
  std::vector<pf::FieldEvent> seen;
  auto user = pf::newField(&pf::stage(), "User Id", 360, 300, 400, 50);
  auto pin = pf::newField(&pf::stage(), "Pin", 360, 400, 400, 50);
  pin->numeric = true;
  pin->isSecure = true;
  user->onInput = [&](pf::FieldEvent e) { seen.push_back(e); };
  // With no field focused there is nothing to submit, and the driver says so.
  EXPECT_FALSE(cmd("submit")["ok"]);
  // The placeholder itself contains a space, so the driver has to match it as a whole and take
  // what remains, "alice b", as the text. The text arrives in one piece, giving a single Editing
  // event.
  EXPECT_TRUE(cmd("type User Id alice b")["ok"]);
  EXPECT_EQ(user->text, "alice b");
  EXPECT_TRUE(cmd("submit")["ok"]);
  // A numeric field drops the letters, leaving "1234". Being secure changes what the tree shows,
  // one star for each character, and not the text that is stored.
  EXPECT_TRUE(cmd("type Pin 12ab34")["ok"]);
  EXPECT_EQ(pin->text, "1234");
  EXPECT_EQ(seen, (std::vector<pf::FieldEvent>{pf::FieldEvent::Began, pf::FieldEvent::Editing,
                                               pf::FieldEvent::Submitted, pf::FieldEvent::Ended}));
  EXPECT_EQ(objects()[1]["text"], "****");
  EXPECT_TRUE(cmd("tap 360 300")["ok"]);  // a tap gives the keyboard back
  EXPECT_EQ(pf::keyboardFocus(), user.get());
  // No placeholder matches, so the words go to the focused field. They replace "alice b" rather
  // than being added to it.
  EXPECT_TRUE(cmd("type more")["ok"]);
  EXPECT_EQ(user->text, "more");
}

TEST_F(Engine, AlertTakesTapsWhileTimersRun) {
  int ticks = 0, answer = 0, below = 0;
  pf::timerPerform(100, [&](pf::TimerId) { ++ticks; }, 0);
  // This button fills the screen and shares its label with one in the alert. The tap on "Yes"
  // could therefore reach either, and below staying at 0 proves that the alert took it.
  pf::newButton(&pf::stage(), "Yes", 360, 640, 720, 1280, {}, [&] { ++below; });
  pf::showAlert("Quit", "Do you really want to quit the game?", {"No", "Yes"},
                [&](int b) { answer = b; });
  wait(1000);
  EXPECT_EQ(ticks, 10);
  json t = cmd("tree");
  EXPECT_EQ(t["alert"], (json{{"title", "Quit"}, {"message", "Do you really want to quit the game?"},
                              {"buttons", {"No", "Yes"}}}));
  // Outside the alert's buttons but on the big one beneath. The alert swallows the tap and stays
  // open.
  cmd("tap 5 5");
  EXPECT_TRUE(pf::alertOpen());
  EXPECT_FALSE(cmd("alert Maybe")["ok"]);
  EXPECT_TRUE(cmd("tap Yes")["ok"]);
  // Answers count from 1, so "Yes" is 2 and, further down, "C" is 3.
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(below, 0);
  EXPECT_FALSE(pf::alertOpen());
  pf::showAlert("T", "", {"A", "B", "C"}, [&](int b) { answer = b; });
  EXPECT_TRUE(cmd("alert C")["ok"]);
  EXPECT_EQ(answer, 3);
}

TEST_F(Engine, ClosingAnAlertAnswersNothingAndUncoversTheOneBeneath) {
  std::vector<std::string> answers;
  int below = 0;
  pf::newButton(&pf::stage(), "Under", 360, 640, 720, 1280, {}, [&] { ++below; });
  pf::showAlert("First", "", {"OK"}, [&](int) { answers.push_back("first"); });
  pf::showAlert("Second", "", {"No", "Yes"}, [&](int) { answers.push_back("second"); });
  // Alerts stack, and the newest is closed first. Its handler is not called, since closing is not
  // an answer.
  pf::closeAlert();
  EXPECT_EQ(cmd("tree")["alert"]["title"], "First");
  pf::closeAlert();
  EXPECT_FALSE(pf::alertOpen());
  pf::closeAlert();  // nothing open: nothing happens
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(cmd("tap Under")["ok"]);
  EXPECT_EQ(below, 1);
}

TEST_F(Engine, ListScrollsWithDragsAndTapsRows) {
  // The window runs from y 100 to 500, and 30 rows of 40 make 1200 of content. scrollY therefore
  // ranges from 0 at the top to 400 - 1200 = -800 at the bottom.
  auto list = pf::newList(&pf::stage(), 0, 100, 720, 400);
  std::vector<size_t> tapped;
  list->onRowTouch = [&](size_t i, pf::Phase) { tapped.push_back(i); };
  list->onRowRender = [](size_t i, pf::List::Row& row) {
    auto t = pf::newText(row.content.get(), "row " + std::to_string(i), 10, 20, 20);
    t->anchorX = 0;
  };
  for (int i = 0; i < 30; ++i) list->insertRow(40);
  cmd("tap row 2");
  EXPECT_EQ(tapped, (std::vector<size_t>{2}));
  cmd("drag 300 450 300 250");  // scroll up by 200
  EXPECT_FLOAT_EQ(list->scrollY, -200);
  // The drag began on a row, but it scrolled the list and so did not count as a tap.
  EXPECT_EQ(tapped.size(), 1u);
  cmd("drag 300 150 300 1000");
  EXPECT_FLOAT_EQ(list->scrollY, 0);  // not past the top
  cmd("tap row 25");  // out of the window: scrolled in, then tapped
  EXPECT_EQ(tapped.back(), 25u);
  cmd("drag 300 100 300 -5000");
  EXPECT_FLOAT_EQ(list->scrollY, 400 - 30 * 40);  // not past the bottom
  size_t shownRows = 0;
  for (auto& o : objects()) shownRows += o["kind"] == "text";
  // At the bottom the window of 400 holds exactly ten rows of 40, and the rows outside it are not
  // listed.
  EXPECT_EQ(shownRows, 10u);
}

TEST_F(Engine, RowObjectHandsItsTouchToTheList) {
  auto list = pf::newList(&pf::stage(), 0, 0, 720, 400);
  bool tileGotMove = false;
  list->onRowRender = [&](size_t, pf::List::Row& row) {
    auto r = pf::newRect(row.content.get(), 360, 20, 720, 40);
    // The handler is stored on an object inside the list, so a shared pointer there would keep the
    // list alive through itself. It is captured by value because this local is gone once the row
    // has been rendered.
    std::weak_ptr<pf::List> weak = list;
    r->onTouch = [&, weak](const pf::Touch& t) {
      if (t.phase == pf::Phase::Began) {
        // The touch starts in the row covering y 280 to 320 and ends at 200. Without the focus the
        // later moves would go to other rows.
        pf::setFocus(t.target);
      } else if (t.phase == pf::Phase::Moved && std::abs(t.y - t.yStart) > 10) {
        weak.lock()->takeFocus(t);
      } else if (t.phase == pf::Phase::Moved) {
        tileGotMove = true;
      }
      return true;
    };
  };
  for (int i = 0; i < 20; ++i) list->insertRow(40);
  cmd("drag 300 300 300 200");
  // The list scrolls by the whole 100 of the drag, including the distance covered before it took
  // the touch over.
  EXPECT_FLOAT_EQ(list->scrollY, -100);
  EXPECT_FALSE(tileGotMove);
}

TEST_F(Engine, DriverAnswersEveryLineWithJson) {
  json globals = {{"xRange", 720}};
  std::string lastSet;
  // The three hooks supply the globals, set a field, and give the params for goto. The setter
  // returns false for a field it does not know, which the driver reports as a failure.
  pf::setDriverHooks({[&] { return json{{"globalParams", globals}, {"xRange", 720}}; },
                      [&](const std::string& f, const json& v) {
                        if (f != "gameSeconds" && f != "userId") return false;
                        lastSet = f + "=" + v.dump();
                        return true;
                      },
                      [] { return pf::Params{{"tag", "goto"}}; }});
  EXPECT_EQ(cmd("globals")["xRange"], 720);
  // The value reaches the hook as json: -3 arrives as a number, while "bob smith" is not valid
  // json and arrives as a string, hence the quotes in its dump.
  EXPECT_TRUE(cmd("set gameSeconds -3")["ok"]);
  EXPECT_EQ(lastSet, "gameSeconds=-3");
  EXPECT_TRUE(cmd("set userId bob smith")["ok"]);
  EXPECT_EQ(lastSet, "userId=\"bob smith\"");
  EXPECT_FALSE(cmd("set nosuch 1")["ok"]);
  EXPECT_EQ(cmd("goto testB")["scene"], "testB");
  EXPECT_EQ(events.back(), "B.entered");
  EXPECT_FALSE(cmd("goto nowhere")["ok"]);
  EXPECT_EQ(cmd("frobnicate"), (json{{"ok", false}, {"error", "unknown command frobnicate"}}));
  EXPECT_FALSE(cmd("wait soon")["ok"]);
  EXPECT_FALSE(cmd("tap Nothing Here")["ok"]);
  pf::openURL("http://example.invalid/");
  EXPECT_EQ(cmd("services")["calls"].back()["args"]["address"], "http://example.invalid/");
  // The hooks refer to locals of this test, so they are dropped before those go out of scope.
  pf::setDriverHooks({});
}

TEST_F(Engine, HelpShowsEachVerbWithTheArgumentsItsMisuseAsksFor) {
  const json commands = cmd("help")["commands"];
  auto listed = [&](const std::string& line) {
    return std::find(commands.begin(), commands.end(), line) != commands.end();
  };
  struct Case {
    const char* line;
    const char* shown;
  };
  for (const Case& c : {Case{"tap", "tap TEXT or X Y"}, Case{"drag 1 2 3", "drag X1 Y1 X2 Y2"},
                        Case{"key space", "key tab, shift+tab or ctrl+a"}, Case{"wheel 1 2", "wheel X Y DY"},
                        Case{"wait soon", "wait MS"}, Case{"goto", "goto SCENE"},
                        Case{"set gameSeconds", "set FIELD VALUE"},
                        Case{"screenshot", "screenshot FILE.png"}, Case{"turn 12", "turn WxH"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(listed(c.shown));
    // For a line without a space, such as "tap", find returns npos and substr then gives the whole
    // line.
    const std::string verb = std::string(c.line).substr(0, std::string(c.line).find(' '));
    // The pointer skips the verb and the space after it: "wait MS" leaves "MS", so the error must
    // read "wait wants MS". Each shown text therefore has to start with its verb.
    EXPECT_EQ(cmd(c.line), (json{{"ok", false}, {"error", verb + " wants " + (c.shown + verb.size() + 1)}}));
  }
  EXPECT_TRUE(listed("type [PLACEHOLDER] TEXT"));
  // Every verb it names is one the driver knows (the two that end the program aside).
  for (const json& line : commands) {
    const std::string text = line, verb = text.substr(0, text.find(' '));
    if (verb == "exit" || verb == "quit") continue;
    // The bare verb is really run, so some commands take effect and others complain about their
    // arguments. Any answer will do except that the verb is unknown; a success has no error, which
    // the empty default covers.
    EXPECT_NE(cmd(verb).value("error", ""), "unknown command " + verb);
  }
  EXPECT_FALSE(listed("frobnicate"));
}

TEST_F(Engine, BackResumeAndExitReachTheirHandlers) {
  std::vector<std::string> seen;
  pf::onBackKey([&](bool down) {
    seen.push_back(down ? "down" : "up");
    return true;
  });
  pf::onAppEvent([&](pf::AppEvent e) { seen.push_back("app" + std::to_string(static_cast<int>(e))); });
  cmd("back");
  cmd("resume");
  cmd("exit");
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "app1", "app2", "app3"}));
  // After exit the driver refuses commands, so this check has to come last.
  EXPECT_FALSE(cmd("tree")["ok"]);
}

}  // namespace

namespace {

TEST_F(Engine, BackKeyHandlerKeepsItsStateAndAnOpenAlertTakesTheKey) {
  std::vector<int> seen;
  // The count lives inside the handler, so the engine must keep calling the same copy; a fresh
  // copy for each call would log 1 twice. One "back" is a press and a release, hence two calls.
  pf::onBackKey([count = 0, &seen](bool) mutable {
    seen.push_back(++count);
    return true;
  });
  cmd("back");
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  int answered = 0;
  pf::showAlert("Coming soon", "", {"OK"}, [&](int) { ++answered; });
  cmd("back");  // closes the alert unanswered; neither the press nor its release goes further
  EXPECT_FALSE(pf::alertOpen());
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  cmd("back");
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Engine, SceneChangeAskedInAHandlerWaitsUntilTheHandlerReturns) {
  // Outside a handler, a change with no fade happens before gotoScene returns. Called from a
  // button or a timer it must wait, because leaving the scene at once could destroy what is still
  // running. The logged name shows the old scene still current.
  auto ask = [](const std::string& to) {
    pf::gotoScene(to, 0, {});
    events.push_back("asked, showing " + pf::currentSceneName());
  };
  auto button = pf::newButton(&pf::stage(), "Go", 360, 640, 200, 80, {}, [&] { ask("testB"); });
  events.clear();
  cmd("tap Go");
  EXPECT_EQ(events, (std::vector<std::string>{"asked, showing testA", "A.left", "B.created ", "B.entered"}));
  events.clear();
  pf::timerPerform(10, [&](pf::TimerId) { ask("testA"); });
  wait(10);
  EXPECT_EQ(events, (std::vector<std::string>{"asked, showing testB", "B.left", "A.entered"}));
}

TEST_F(Engine, ATouchEndingOffTheScreenEndsForWhatTookItsStart) {
  TouchLog log;
  auto back = pf::newRect(&pf::stage(), 360, 640, 720, 1280);
  auto square = pf::newRect(&pf::stage(), 100, 100, 80, 80);
  back->onTouch = log.handler("back", true);
  square->onTouch = log.handler("square", true);
  // The square reaches from 60 to 140, so the touch ends on the back rectangle. The square took
  // the start but did not ask for the focus, and so the end goes to what lies under the finger.
  cmd("drag 100 100 400 100");  // ends on the screen: on what lies there
  EXPECT_EQ(log.got.front(), "square0");
  EXPECT_EQ(log.got.back(), "back2");
  // Past the top, the right and the bottom edge of the 720x1280 screen. Nothing lies there to
  // receive the end, so it returns to the square that took the start.
  for (const char* off : {"drag 100 100 100 -30", "drag 100 100 760 100", "drag 100 100 100 1300"}) {
    log.got.clear();
    cmd(off);
    EXPECT_EQ(log.got.front(), "square0") << off;
    EXPECT_EQ(log.got.back(), "square2") << off;
  }
}

TEST_F(Engine, TabWalksTheFieldsInReadingOrderAndTheWheelScrollsWhatIsUnderIt) {
  // Created in the reverse of the reading order, so a walk by creation would fail. The order goes
  // from top to bottom and then from left to right: y 100 first, then x 150 before x 500 at y 300.
  pf::newField(&pf::stage(), "third", 500, 300, 200, 50);
  pf::newField(&pf::stage(), "second", 150, 300, 200, 50);
  pf::newField(&pf::stage(), "first", 360, 100, 200, 50);
  auto focused = [&] {
    for (auto& o : objects())
      if (o.value("focused", false)) return o["placeholder"].get<std::string>();
    return std::string();
  };
  std::vector<std::string> walk;
  // With nothing focused, tab picks the first field. The fourth tab wraps round from the third to
  // the first, and shift+tab from there wraps back to the third.
  for (const char* key : {"tab", "tab", "tab", "tab", "shift+tab", "shift+tab"}) {
    cmd(std::string("key ") + key);
    walk.push_back(focused());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"first", "second", "third", "first", "third", "second"}));
  EXPECT_FALSE(cmd("key enter")["ok"]);

  auto list = pf::newList(&pf::stage(), 0, 500, 720, 400);
  for (int i = 0; i < 20; ++i) list->insertRow(40);
  struct Case {
    float x, y, dy, scrollY;
  };
  // The content is 800 high in a window of 400, so scrollY stays between -400 and 0. The second
  // and third cases run into those limits; the last one points at y 200, above the list, and
  // leaves it at -400.
  for (const Case& c : {Case{360, 700, -100, -100}, Case{360, 700, 500, 0}, Case{360, 700, -1e4f, -400},
                        Case{360, 200, 300, -400}}) {
    cmd("wheel " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.dy));
    EXPECT_EQ(list->scrollY, c.scrollY) << c.dy;
  }
}

}  // namespace
