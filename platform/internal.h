// What the engine's own files share with each other and with nothing else:
// the clock that drives timers and fades, touch and key entry points for the
// backends, geometry of the display tree, text layout and the alert box.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pf::detail {

// ------------------------------------------------------------ clock
// Engine time in milliseconds. The headless backend moves it with `wait`, the
// window backend with the real clock; every timer, tween and fade is due on it.
int64_t now();
// Moves engine time to t, firing everything that falls due, in time order.
void advanceTo(int64_t t);
// Milliseconds until the next timer falls due or a tween starts; 0 while a
// tween runs (it moves at every frame); INT64_MAX when nothing is due. A
// backend's loop may sleep that long when no event comes.
int64_t untilDue();
// Resets every piece of engine state (scenes, timers, tweens, alerts, handlers);
// resetScenes is the part that engine.cpp owns.
void resetEngine();
void resetScenes();

// ------------------------------------------------------------ callbacks
// Runs a callback of the program (scene event, timer, transition, touch,
// key, field, alert or life-cycle handler). An exception it throws ends that
// callback only: one console line tells of it and the engine carries on.
void reportFailure(const char* what, const char* why);
// Scene changes asked for inside a callback wait until the outermost callback
// has returned, so that no screen is left while its own handler still runs.
struct CallbackScope {
  CallbackScope();
  ~CallbackScope();
};
template <class F>
void guarded(const char* what, F&& fn) {
  CallbackScope scope;
  try {
    fn();
  } catch (const std::exception& e) {
    reportFailure(what, e.what());
  } catch (...) {
    reportFailure(what, "unknown exception");
  }
}

// ------------------------------------------------------------ geometry
// A translation plus a scale: screen = (tx + sx * x, ty + sy * y).
struct Xform {
  float tx = 0, ty = 0, sx = 1, sy = 1;
  float applyX(float x) const { return tx + sx * x; }
  float applyY(float y) const { return ty + sy * y; }
};
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
// The transform that maps obj's parent coordinates to the screen.
Xform parentXform(const Object& obj);
// The transform for obj's own coordinates (its children, for a group).
Xform ownXform(const Object& obj, const Xform& parent);
// obj's box on screen after anchor, origins and scale.
Box screenBox(const Object& obj, const Xform& parent);
// The list that shows a row's content group, or nullptr.
std::shared_ptr<List> rowList(const Object& rowContent);
// True when obj hangs under the stage (or a list row shown on it).
bool onStage(const Object& obj);

// A leaf as drawn: the object, its box and effective alpha, for list rows
// the clip rectangle of the list, and the outermost still group it is in.
struct Drawn {
  Object* obj;
  Box box;
  float alpha;
  bool clipped = false;
  Box clip;
  const Group* still = nullptr;
};
// Every visible leaf of the stage, back to front, fields and pages last.
// List rows are placed (their content groups moved under the list) first.
std::vector<Drawn> visibleLeaves();
// Places each row's content under the list and returns the rows inside the
// visible window as (index, top on screen).
std::vector<std::pair<size_t, float>> layoutRows(List& list, const Box& box);
// What a frame would show, as one number: it changes with anything drawn
// (an object's place, size, opacity or looks, the tree's order, the focus, an
// alert), so the backends draw a frame only when it does. Screens change
// their objects' fields directly; comparing what is shown sees every change
// without a setter for each field.
uint64_t frameLook();

// ------------------------------------------------------------ text
// Measured lines of a text, in content units.
struct TextLayout {
  std::vector<std::string> lines;
  float width = 0, lineHeight = 0;
};
TextLayout layoutText(const std::string& text, float fontSize, bool bold, float wrapWidth);
// Refreshes width and height of a text whose font or text changed.
void measure(Text& t);
// Path of a font file: resource directory first, then the system's DejaVu.
std::string fontPath(bool bold);

// ------------------------------------------------------------ services
// The mailto: address of a message: its texts percent-encoded (RFC 6068).
std::string mailtoAddress(const std::string& to, const std::string& subject, const std::string& body);

// The browser's push subscription came (see pushSubscribe).
void pushIdArrived(const std::string& id);
// The object a touch on which asks for the browser's leave (pushAskOnTouchOf).
std::shared_ptr<Object> pushAskTarget();

// ------------------------------------------------------------ input
// A notice of the server reached the game (see onNotice).
void noticeArrived(const nlohmann::json& notice);
void touchEvent(Phase phase, float x, float y, int id = 0);
// Whether a touch at (x, y) would reach a text field first (no alert open).
bool fieldAt(float x, float y);
void backKey(bool pressed);
void appEvent(AppEvent e);
bool exitRequested();
// Characters typed on the keyboard, Backspace and the submit key (Enter),
// which presses an open alert's default button, if it has one, before anything
// else. Ctrl+A selects the text of the field with the keyboard.
void typeText(const std::string& text);
void backspace();
void submitKey();
void selectAll();
// Tab and Shift-Tab: the keyboard moves to the next (previous) text field in
// reading order, round the end.
void nextField(bool backwards);
// The mouse wheel or a touch-pad over a list or page view scrolls it by dy
// (positive shows what lies above, like a finger moving down).
void wheel(float x, float y, float dy);

// ------------------------------------------------------------ alerts
struct AlertBox {
  std::string title, message;
  std::vector<std::string> buttons;
  int defaultButton = 0;  // 1-based; 0: none
  Box box;
  std::vector<Box> buttonBoxes;
  float titleTop, messageTop, fontSize;
};
// The open alert laid out on the screen, or nullptr.
const AlertBox* alertBox();
void pressAlertButton(int index);  // 1-based

// ------------------------------------------------------------ device
void setDevice(const Device& d);
// The screen's size in pixels and its safe area, as a backend measures it.
struct Shape {
  int pixelWidth, pixelHeight;
  float safeTop, safeHeight;
};
// The screen turned on its side or back: the design area takes the new
// shape at the next move to a scene (onShapeTaken).
void screenTurned(const Shape& to);
float screenWidth();
float screenHeight();

// ------------------------------------------------------------ sound
void openAudio();
void closeAudio();

// ------------------------------------------------------------ page view
// Reads the page's address (a file, a documents file or an http:// address)
// into its html; "Page not available" when it cannot be read.
void loadPage(Page& page);
// The page's html laid out in the page's width, positions from its top-left.
struct PageRun {
  float x, y;
  std::string text;
  bool bold;
  float fontSize;
};
struct PageLayout {
  Color background{1, 1, 1, 1};
  std::vector<PageRun> runs;
  float height = 0;
};
PageLayout layoutPage(const Page& page);
float pageContentHeight(Page& page);

// ------------------------------------------------------------ services
void resetServices();

// The driver: whether `exit`, `quit` or exitApp() ended it; the script loop.
bool driverFinished();
int runScript(const Options& options, const std::function<void()>& launch);
// The window backend's loop, and in the browser the browser backend's.
int runWindow(const Options& options, const std::function<void()>& launch);
int runBrowser(const Options& options, const std::function<void()>& launch);

// Sets settings, directories, device and clock from the options.
bool applyOptions(const Options& options, bool headless);

}  // namespace pf::detail
