// The engine layer that every screen runs on. Screens include this header and
// display.h, nothing else of the platform; the SDL2 window backend and the
// headless backend (virtual clock, driver) both implement it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/display.h"

namespace pf {

// ---------------------------------------------------------------- scenes
// The scene parameter record; screens put globalParams in "var1" (and a scene
// name for `reload`).
using Params = nlohmann::json;

class Scene {
 public:
  virtual ~Scene() = default;
  // The scene's own display group, created with the scene.
  Group& view() { return *view_; }
  std::shared_ptr<Group> viewRef() { return view_; }
  virtual void created(const Params&) {}
  virtual void entered(const Params&) {}
  virtual void left() {}
  virtual void destroyed() {}

 private:
  std::shared_ptr<Group> view_ = newGroup();
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;
void registerScene(const std::string& name, SceneFactory factory);
// For a screen's .cpp: static pf::SceneRegistration reg("menu", [] { return std::make_unique<Menu>(); });
struct SceneRegistration {
  SceneRegistration(const std::string& name, SceneFactory f) { registerScene(name, std::move(f)); }
};

// Moves to a scene with a fade of fadeMs: the current scene fades out over the
// first half, is left, then the new scene is created (first time only),
// entered and fades in. Going to the scene that is showing does nothing.
// Asked for inside a callback (a touch, key, timer or scene event), the move
// begins once that callback has returned.
void gotoScene(const std::string& name, int fadeMs, const Params& params);
// Shows a scene over the current one (replay, chat) and hides it again.
void showOverlay(const std::string& name, int fadeMs, const Params& params);
void hideOverlay(int fadeMs = 0);
std::string currentSceneName();
std::string currentOverlayName();  // "" when none
// Destroys a scene that is not showing, so that its next visit creates it anew.
void removeScene(const std::string& name);
// Whether a scene of that name exists, so a screen can offer only what is built.
bool sceneRegistered(const std::string& name);
// Runs whenever the screen on show changes: a scene is left (before the next
// is entered), or an overlay is shown or dropped.
void onScreenChange(std::function<void()> handler);

// ---------------------------------------------------------------- timers
using TimerId = int;
// Calls fn after delayMs, `iterations` times (0 = forever). fn receives its own
// id so that it may cancel itself.
TimerId timerPerform(int delayMs, std::function<void(TimerId)> fn, int iterations = 1);
void timerCancel(TimerId id);
// Milliseconds since the program started (virtual in the headless backend).
int64_t uptimeMs();

// ---------------------------------------------------------------- transitions
struct Tween {
  int timeMs = 500;
  int delayMs = 0;
  std::optional<float> x, y, alpha, xScale, yScale;
  std::function<void()> onComplete;
};
using TweenId = int;
TweenId transitionTo(const Ref& obj, Tween tween);
void transitionCancel(TweenId id);
void transitionCancelAll(Object* obj);

// ---------------------------------------------------------------- touches
// All later events of the current touch go to obj (nullptr releases).
void setFocus(Object* obj);

// ---------------------------------------------------------------- keyboard
// Gives a field the keyboard focus (nullptr hides the keyboard).
void setKeyboardFocus(Field* field);
Field* keyboardFocus();

// ---------------------------------------------------------------- alerts
// A modal alert drawn by the engine: title, message, one to four buttons.
// onButton gets the 1-based index of the pressed button. Timers keep running.
// Enter presses the default button, drawn marked: defaultButton (1-based), or
// the only button of a one-button alert; with several and none named, Enter
// does nothing.
void showAlert(const std::string& title, const std::string& message,
               const std::vector<std::string>& buttons,
               std::function<void(int button)> onButton = nullptr, int defaultButton = 0);
bool alertOpen();
// Closes the open alert as if it had never been answered: no button's callback runs.
void closeAlert();

// ---------------------------------------------------------------- sound
using SoundId = int;
SoundId loadSound(const std::string& file);  // from the resource directory
// Plays once (loops 0) or loops forever (loops -1), fading in over fadeInMs.
void playSound(SoundId id, int loops = 0, int fadeInMs = 0);
void stopAllSounds();

// ---------------------------------------------------------------- clipboard
// The system's clipboard in the window and the browser (written only there:
// a page may not read it unasked), one held in memory headless.
void setClipboardText(const std::string& text);
std::string clipboardText();

// ---------------------------------------------------------------- the phone's conveniences
// Each is recorded as a service call ("keepScreenOn", "share", "vibrate").
// The screen kept from dimming while on: in the browser its Screen Wake Lock
// where it has one (taken again when the page comes back into view), in the
// window the system's screensaver held off.
void keepScreenOn(bool on);
// The text offered to the system's share sheet where the browser has one;
// false where there is none, for the caller to offer the clipboard instead.
bool shareText(const std::string& text);
// A short vibration where the browser can; nothing elsewhere.
void vibrate(int ms);

// ---------------------------------------------------------------- files
std::string documentsDir();  // ends without a slash
std::string resourceDir();
std::string resourcePath(const std::string& file);
// Whether the resource files named are there: in the browser some come after
// the first frame (the word files, platform/web/pre.js), and this waits for
// them up to limit, the screen kept alive and the page given its turn.
bool awaitResources(const std::vector<std::string>& files, std::chrono::milliseconds limit);
std::string documentsPath(const std::string& file);

// ---------------------------------------------------------------- device
struct Device {
  // The system the program runs on, in lower case ("linux", "android", "ios"),
  // and its version.
  std::string system, systemVersion;
  std::string environment = "device";  // "simulator" under development
  std::string model = "Quipmoor Desktop";
  std::string appVersion = "1.682";
  int pixelWidth = 720, pixelHeight = 1280;  // screen size in pixels
  float contentWidth = 720, contentHeight = 1280;
  float safeTop = 0, safeHeight = 1280;
};
const Device& device();
// Runs when the design area has taken a new shape: the screen was turned
// (a tablet on its side) and the program moves to a scene. The scene that
// showed keeps the shape it was laid out for, fitted into the turned
// screen, until then; every kept scene is made afresh at its next visit,
// and this handler runs before the next scene is, for what is laid out
// once (the screens' metrics and backdrop). A phone stays upright and
// never takes one.
void onShapeTaken(std::function<void()> handler);

// ---------------------------------------------------------------- life cycle
enum class AppEvent { Start, Suspend, Resume, Exit };
void onAppEvent(std::function<void(AppEvent)> handler);
// Back key: the handler returns true when it consumed the key event. While an
// alert is open the key closes it unanswered instead, press and release alike.
void onBackKey(std::function<bool(bool pressed)> handler);
// Ends the program after the current event (the exit event runs first).
void exitApp();

// ---------------------------------------------------------------- outside services
// Stand-ins that do what a device would and record every request, so that the
// driver and tests can see what was asked.
struct ServiceCall {
  std::string service;  // "push", "gameServices", "mail", "openURL", and the phone's conveniences
  nlohmann::json args;
};
const std::vector<ServiceCall>& serviceCalls();

void pushRegister(const std::string& appId, const std::string& senderNumber,
                  std::function<void(const nlohmann::json&)> onNotification);
// Calls back with the device's push user id and token, once the device has
// them: at once headless (a stand-in), in the browser once it subscribed
// (pushSubscribe), never in the window, which has no push service.
void pushIdsAvailable(std::function<void(const std::string& userId, const std::string& token)> cb);
// Whether the device takes push messages: the browser's answer to the
// player so far; the window and the headless build have none to ask for.
enum class PushPermission { Unavailable, Undecided, Granted, Refused };
PushPermission pushPermission();
// Subscribes the device to the server's push messages (serverKey: its
// public key, base64url), asking the player's leave first where it is not
// given yet; the id comes to pushIdsAvailable's callback.
void pushSubscribe(const std::string& serverKey);
// Browsers give a page the player's leave only within the handling of a
// touch: one that ends on this object asks for it there, before the game
// sees the touch (whose handler then calls pushSubscribe).
void pushAskOnTouchOf(const std::shared_ptr<Object>& obj);
void pushPost(const std::string& toPushId, const std::string& text, const nlohmann::json& data);
void gameServicesInit(std::function<void(bool error)> cb);
void gameServicesLogin();
void gameServicesUnlockAchievement(const std::string& id);
void mailCompose(const std::string& to, const std::string& subject, const std::string& body,
                 bool isHtml);
void openURL(const std::string& address);

// ---------------------------------------------------------------- notices
// What the game server tells the player while the game is open: in the
// browser build, over the page's kept connection; the window build has
// none and learns of events at its next request. The notice's fields are
// "kind", "text", "screen" (the scene a tap opens) and "data"; one the
// player has tapped already, as the system's notification, is "opened".
void onNotice(std::function<void(const nlohmann::json& notice)> handler);
// A group over every scene and overlay (under the alerts) for what is
// shown over whatever screen is showing.
Group& topLayer();

// ---------------------------------------------------------------- running
struct Options {
  bool headless = false;
  int screenW = 720, screenH = 1280;
  std::string docsDir;      // default: ~/.local/share/quipmoor
  std::string settingsFile;
  std::string startTime;    // "YYYY-MM-DD HH:MM:SS" for the virtual clock
  std::string scene;        // first scene; default "first"
  std::string script;       // driver script file, "-" for standard input
  std::vector<std::string> overrides;  // settings KEY=VALUE
  std::string resourcesDir;  // default: the build's resource directory
  // Device fields; empty (or negative) keeps Device's defaults.
  std::string deviceSystem, deviceVersion, environment;
  float safeTop = -1, safeHeight = -1;  // default: 0 and the full screen height
};
// Parses the command line; false (with a message on stderr) on bad arguments.
bool parseOptions(int argc, char** argv, Options& out);
// Runs the program until exit: the window loop, or the driver's script.
// launch runs once the engine is up; it opens the first scene.
int run(const Options& options, const std::function<void()>& launch);

// What the driver needs from the program's shared state, supplied by main.
struct DriverHooks {
  std::function<nlohmann::json()> globals;  // `globals`
  std::function<bool(const std::string& field, const nlohmann::json& value)> set;  // `set`
  std::function<Params()> params;  // the scene parameter for `goto`
};
void setDriverHooks(DriverHooks hooks);

// In-process headless engine for tests: start it, feed it driver commands
// (one line each, the same as a script), stop it.
void startHeadless(const Options& options, const std::function<void()>& launch);
nlohmann::json driverCommand(const std::string& line);
// What the driver's `tree`, `scene` or `globals` tells, with no time let
// pass (nothing falls due): a look from outside at a game that runs on.
nlohmann::json look(const std::string& verb);
void stopHeadless();

}  // namespace pf
