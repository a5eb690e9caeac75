// Engine time and everything due on it: timers, tweens and the scene manager.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "platform/internal.h"

namespace pf {
namespace {

// Keeps a virtual clock that moves only when told to, and runs timers, tweens and scene changes on
// it. Advancing finds the earliest thing due, sets the clock to that moment, updates the tweens
// and runs the callback, until nothing is left up to the target time. Scene and overlay changes
// are queued and worked off one at a time, never inside a program callback; a fade between them is
// itself a tween whose completion ends the request. Everything shares one Engine object, which
// also holds the scenes kept for later visits and those waiting to be deleted.
struct Timer {
  int64_t due;
  int interval;
  int remaining;  // 0 = forever
  std::function<void(TimerId)> fn;
};

// Holds the object weakly, so a tween doesn't keep it alive; once the object is gone the tween is
// dropped and its onComplete doesn't run. The from values are read when the tween first applies,
// not when it is made, so a delayed tween starts from wherever the object is by then.
struct TweenState {
  std::weak_ptr<Object> obj;
  int64_t start, end;
  Tween spec;
  bool started = false;
  float fromX = 0, fromY = 0, fromAlpha = 0, fromXScale = 0, fromYScale = 0;
};

// Show and Hide concern the overlay, Goto the scene beneath it. Hide uses neither name nor params.
struct SceneRequest {
  enum Type { Goto, Show, Hide } type;
  std::string name;
  int fadeMs;
  Params params;
};

struct Engine {
  int64_t now = 0;
  // Timers and tweens draw from one counter, so a smaller id means made earlier, whichever kind it
  // is; advanceTo breaks ties by it.
  int nextId = 1;
  std::map<TimerId, Timer> timers;
  std::map<TweenId, TweenState> tweens;

  // resetScenes leaves the factories alone, so registered scenes stay available to the next start.
  std::map<std::string, SceneFactory>& factories() {
    static std::map<std::string, SceneFactory> f;  // filled by static registrations
    return f;
  }
  // Scenes stay here after they are left, with their views off the stage, and are reused at the
  // next visit.
  std::map<std::string, std::unique_ptr<Scene>> scenes;
  std::string current;
  std::unique_ptr<Scene> overlay;
  std::string overlayName;
  // A request is under way, possibly in the middle of a fade. Later ones wait in the queue until
  // finishRequest clears this.
  bool busy = false;
  std::deque<SceneRequest> queue;
  int callbackDepth = 0;  // program callbacks under way
  bool settling = false;  // the queue is being worked off
  // Scenes are destroyed outside their own callbacks.
  std::vector<std::unique_ptr<Scene>> graveyard;
  std::function<void()> screenChanged;
  // The shape the screen turned to, taken at the next move to a scene.
  std::optional<detail::Shape> turnedTo;
  std::function<void()> shapeTaken;
  std::shared_ptr<Group> top;  // see topLayer
  std::function<void(const nlohmann::json&)> notice;
};

// Built at first use, so a registration that runs during static initialization finds it ready.
Engine& eng() {
  static Engine e;
  return e;
}

void applyTween(TweenState& t, int64_t at) {
  auto obj = t.obj.lock();
  if (!obj) return;
  if (!t.started) {
    t.started = true;
    t.fromX = obj->x;
    t.fromY = obj->y;
    t.fromAlpha = obj->alpha;
    t.fromXScale = obj->xScale;
    t.fromYScale = obj->yScale;
  }
  // With start 100 and end 300, time 150 gives 0.25, and an x going from 10 to 50 stands at 20. A
  // tween of no length goes straight to its end value, which also avoids dividing by zero.
  float f = t.end > t.start ? static_cast<float>(at - t.start) / static_cast<float>(t.end - t.start) : 1.f;
  f = std::clamp(f, 0.f, 1.f);
  auto lerp = [f](float a, float b) { return a + (b - a) * f; };
  if (t.spec.x) obj->x = lerp(t.fromX, *t.spec.x);
  if (t.spec.y) obj->y = lerp(t.fromY, *t.spec.y);
  if (t.spec.alpha) obj->alpha = lerp(t.fromAlpha, *t.spec.alpha);
  if (t.spec.xScale) obj->xScale = lerp(t.fromXScale, *t.spec.xScale);
  if (t.spec.yScale) obj->yScale = lerp(t.fromYScale, *t.spec.yScale);
}

void updateTweens(int64_t at) {
  for (auto it = eng().tweens.begin(); it != eng().tweens.end();) {
    if (it->second.obj.expired()) {
      it = eng().tweens.erase(it);
      continue;
    }
    if (at >= it->second.start) applyTween(it->second, at);
    ++it;
  }
}

// ------------------------------------------------------------ scenes

void processScenes();

// Works off the queued scene requests, unless a program callback is under way
// (its scope does it when it ends) or the queue is already being worked off.
void settle() {
  auto& e = eng();
  // The settling test stops recursion: a request that finishes at once calls back in here,
  // returns, and leaves the loop in processScenes to take the next one.
  if (e.callbackDepth > 0 || e.settling) return;
  e.settling = true;
  struct Done {
    // Clears the flag on every way out, an exception included; left set, it would block all later
    // requests.
    ~Done() { eng().settling = false; }
  } done;
  processScenes();
}

void finishRequest() {
  eng().busy = false;
  settle();
}

// Runs fn after fading view to `to` over ms (at once when ms is 0).
void fade(const std::shared_ptr<Group>& view, float to, int ms, std::function<void()> fn) {
  // Here fn runs before fade returns, so callers must have their state in order before the call.
  if (ms <= 0) {
    view->alpha = to;
    fn();
    return;
  }
  Tween t;
  t.timeMs = ms;
  t.alpha = to;
  t.onComplete = std::move(fn);
  transitionTo(view, t);
}

void screenChanged() {
  // Calls a copy, so the handler may replace itself through onScreenChange while it runs.
  if (auto handler = eng().screenChanged) detail::guarded("screen change", handler);
}

// A scene or overlay just put on the stage goes under the top layer.
void keepTopLayerOnTop() {
  auto& e = eng();
  // Inserting a child the stage already has moves it to the top. A top layer that was taken off
  // the stage is left off.
  if (e.top && e.top->parent() == &stage()) stage().insert(e.top);
}

// The overlay is told it was left while its view is still on the stage, and that it is destroyed
// once the view is off. The object itself goes to the graveyard, since one of its own callbacks
// may still be running.
void dropOverlay() {
  auto& e = eng();
  if (!e.overlay) return;
  Scene* o = e.overlay.get();
  detail::guarded("overlay left", [o] { o->left(); });
  o->view().removeSelf();
  detail::guarded("overlay destroyed", [o] { o->destroyed(); });
  e.graveyard.push_back(std::move(e.overlay));
  e.overlayName.clear();
  screenChanged();
}

// Removes the entry from the map but only parks the scene; advanceTo deletes it on its next call.
// The iterator is invalid afterwards.
void destroyScene(std::map<std::string, std::unique_ptr<Scene>>::iterator it) {
  auto& e = eng();
  it->second->view().removeSelf();
  Scene* s = it->second.get();
  detail::guarded("scene destroyed", [s] { s->destroyed(); });
  e.graveyard.push_back(std::move(it->second));
  e.scenes.erase(it);
}

// Between two scenes, none on the stage: the design area takes the shape
// the screen turned to, and every kept scene, laid out for the old one, is
// made afresh at its next visit.
void takeTurnedShape() {
  auto& e = eng();
  if (!e.turnedTo) return;
  // Emptied as it is read, so one turn is applied once.
  detail::Shape to = *std::exchange(e.turnedTo, std::nullopt);
  Device d = device();
  // A screen turned back to its present size before the move keeps its scenes.
  if (d.pixelWidth == to.pixelWidth && d.pixelHeight == to.pixelHeight) return;
  d.pixelWidth = to.pixelWidth;
  d.pixelHeight = to.pixelHeight;
  d.contentWidth = static_cast<float>(to.pixelWidth);
  d.contentHeight = static_cast<float>(to.pixelHeight);
  d.safeTop = to.safeTop;
  d.safeHeight = to.safeHeight;
  detail::setDevice(d);
  while (!e.scenes.empty()) destroyScene(e.scenes.begin());
  if (e.shapeTaken) detail::guarded("shape taken", e.shapeTaken);
}

// The name must be registered, or at() throws; runRequest checks that first. The params reach
// created only on the visit that makes the scene, while entered gets those of each visit.
Scene* sceneFor(const std::string& name, const Params& params) {
  auto& e = eng();
  auto it = e.scenes.find(name);
  if (it != e.scenes.end()) return it->second.get();
  auto scene = e.factories().at(name)();
  Scene* s = scene.get();
  e.scenes[name] = std::move(scene);
  detail::guarded("scene created", [&] { s->created(params); });
  return s;
}

// Runs at the dark point between the two fades. The old scene and any overlay are off the stage
// before the shape can change, since taking a new shape destroys all kept scenes, the old one
// included.
void enterScene(const SceneRequest& r, int half) {
  auto& e = eng();
  if (!e.current.empty()) {
    Scene* old = e.scenes[e.current].get();
    detail::guarded("scene left", [old] { old->left(); });
    old->view().removeSelf();
    // The fade out left the view at 0, and the scene is kept.
    old->view().alpha = 1;
    screenChanged();
  }
  dropOverlay();
  takeTurnedShape();
  // Set before the callbacks below, so created and entered already see the new name as the current
  // scene.
  e.current = r.name;
  Scene* s = sceneFor(r.name, r.params);
  auto view = s->viewRef();
  stage().insert(view);
  keepTopLayerOnTop();
  // Hidden before entered runs when a fade in follows, so the scene doesn't flash up at full
  // strength.
  view->alpha = half > 0 ? 0 : 1;
  detail::guarded("scene entered", [&] { s->entered(r.params); });
  fade(view, 1, half, finishRequest);
}

void runRequest(const SceneRequest& r) {
  auto& e = eng();
  if (r.type == SceneRequest::Goto) {
    // Going to the scene already shown does nothing: it isn't entered again and the params are
    // dropped. As busy isn't set, the queue moves on.
    if (r.name == e.current) return;
    if (!e.factories().count(r.name)) {
      std::printf("no scene %s\n", r.name.c_str());
      return;
    }
    e.busy = true;
    // The time is split between the two halves: 500 gives 250 out and 250 in. The very first scene
    // has nothing to fade out and appears at once, whatever the time.
    int half = r.fadeMs / 2;
    if (e.current.empty() || half <= 0) {
      enterScene(r, 0);
      return;
    }
    // The request is captured by value because the original is gone by the time the fade ends.
    fade(e.scenes[e.current]->viewRef(), 0, half, [r, half] { enterScene(r, half); });
  } else if (r.type == SceneRequest::Show) {
    if (!e.factories().count(r.name)) {
      std::printf("no scene %s\n", r.name.c_str());
      return;
    }
    e.busy = true;
    // One overlay at a time: a new one replaces the old without fading it out.
    dropOverlay();
    screenChanged();
    e.overlay = e.factories().at(r.name)();
    e.overlayName = r.name;
    detail::guarded("overlay created", [&] { e.overlay->created(r.params); });
    auto view = e.overlay->viewRef();
    stage().insert(view);
    keepTopLayerOnTop();
    view->alpha = r.fadeMs > 0 ? 0 : 1;
    detail::guarded("overlay entered", [&] { e.overlay->entered(r.params); });
    fade(view, 1, r.fadeMs, finishRequest);
  } else {
    if (!e.overlay) return;
    e.busy = true;
    fade(e.overlay->viewRef(), 0, r.fadeMs, [] {
      dropOverlay();
      finishRequest();
    });
  }
}

void processScenes() {
  auto& e = eng();
  // A fade leaves busy set, which ends the loop; finishRequest starts it again later. Requests
  // without a fade are done here one after another.
  while (!e.busy && !e.queue.empty()) {
    SceneRequest r = e.queue.front();
    e.queue.pop_front();
    runRequest(r);
  }
}

void request(SceneRequest r) {
  eng().queue.push_back(std::move(r));
  settle();
}

}  // namespace

void registerScene(const std::string& name, SceneFactory factory) {
  eng().factories()[name] = std::move(factory);
}

void gotoScene(const std::string& name, int fadeMs, const Params& params) {
  request({SceneRequest::Goto, name, fadeMs, params});
}

void showOverlay(const std::string& name, int fadeMs, const Params& params) {
  request({SceneRequest::Show, name, fadeMs, params});
}

void hideOverlay(int fadeMs) { request({SceneRequest::Hide, "", fadeMs, {}}); }

std::string currentSceneName() { return eng().current; }
std::string currentOverlayName() { return eng().overlayName; }
bool sceneRegistered(const std::string& name) { return eng().factories().count(name) > 0; }
void onScreenChange(std::function<void()> handler) { eng().screenChanged = std::move(handler); }

Group& topLayer() {
  auto& e = eng();
  if (!e.top) e.top = newGroup();
  // Puts the layer back if it was taken off the stage, so the caller gets one that is drawn.
  if (e.top->parent() != &stage()) stage().insert(e.top);
  return *e.top;
}

void onNotice(std::function<void(const nlohmann::json&)> handler) { eng().notice = std::move(handler); }

void removeScene(const std::string& name) {
  auto& e = eng();
  // The current scene can't be removed, so the lookup of the old scene in enterScene finds it.
  if (name == e.current) return;
  auto it = e.scenes.find(name);
  if (it != e.scenes.end()) destroyScene(it);
}

void onShapeTaken(std::function<void()> handler) { eng().shapeTaken = std::move(handler); }

namespace detail {
// Only notes the shape; a second turn before the next move replaces the first. Showing an overlay
// doesn't apply it.
void screenTurned(const Shape& to) { eng().turnedTo = to; }
}  // namespace detail

// ------------------------------------------------------------ timers

TimerId timerPerform(int delayMs, std::function<void(TimerId)> fn, int iterations) {
  auto& e = eng();
  TimerId id = e.nextId++;
  int interval = std::max(0, delayMs);
  // A delay of 0 is due at the present time, but repeats are at least 1 ms apart, or advanceTo
  // would never get past that moment. Zero or negative iterations repeat forever.
  e.timers[id] = Timer{e.now + interval, std::max(1, interval), std::max(0, iterations), std::move(fn)};
  return id;
}

void timerCancel(TimerId id) { eng().timers.erase(id); }

int64_t uptimeMs() { return eng().now; }

// ------------------------------------------------------------ transitions

TweenId transitionTo(const Ref& obj, Tween tween) {
  auto& e = eng();
  TweenId id = e.nextId++;
  TweenState t;
  t.obj = obj;
  // Negative delays and times count as 0, so end is never before start.
  t.start = e.now + std::max(0, tween.delayMs);
  t.end = t.start + std::max(0, tween.timeMs);
  t.spec = std::move(tween);
  e.tweens[id] = std::move(t);
  return id;
}

// A cancelled tween leaves the object where it stands, and its onComplete isn't called.
void transitionCancel(TweenId id) { eng().tweens.erase(id); }

void transitionCancelAll(Object* obj) {
  for (auto it = eng().tweens.begin(); it != eng().tweens.end();) {
    auto o = it->second.obj.lock();
    if (!o || o.get() == obj)
      it = eng().tweens.erase(it);
    else
      ++it;
  }
}

namespace detail {

CallbackScope::CallbackScope() { ++eng().callbackDepth; }
// Only the outermost scope works off the queue, so scene changes asked for in nested callbacks
// wait until the last of them has returned.
CallbackScope::~CallbackScope() {
  if (--eng().callbackDepth == 0) settle();
}

int64_t now() { return eng().now; }

// Milliseconds until there is work, 0 when some is overdue, or INT64_MAX when nothing is planned,
// which tells the caller it may wait without limit.
int64_t untilDue() {
  auto& e = eng();
  int64_t due = INT64_MAX;
  for (auto& [id, tm] : e.timers) due = std::min(due, tm.due);
  for (auto& [id, tw] : e.tweens) due = std::min(due, tw.start);  // a running tween is due at once
  return due == INT64_MAX ? due : std::max<int64_t>(0, due - e.now);
}

void advanceTo(int64_t t) {
  auto& e = eng();
  // Parked scenes are deleted here, before any callback of this advance has begun.
  e.graveyard.clear();
  while (true) {
    // The earliest thing due by t: a timer, or a tween's start or end.
    int64_t best = INT64_MAX;
    int bestId = 0;
    bool isTimer = false;
    for (auto& [id, tm] : e.timers)
      if (tm.due <= t && (tm.due < best || (tm.due == best && id < bestId))) {
        best = tm.due;
        bestId = id;
        isTimer = true;
      }
    for (auto& [id, tw] : e.tweens) {
      // A tween comes up twice: at its start, to take its from values at the right moment, and at
      // its end, to complete.
      int64_t when = tw.started ? tw.end : tw.start;
      if (when <= t && (when < best || (when == best && id < bestId))) {
        best = when;
        bestId = id;
        isTimer = false;
      }
    }
    if (best == INT64_MAX) break;
    e.now = std::max(e.now, best);
    // Brings the tweens to this moment first, so the callback sees objects where they are at its
    // own due time, not at the target time.
    updateTweens(e.now);
    if (isTimer) {
      auto it = e.timers.find(bestId);
      if (it == e.timers.end()) continue;
      // Copied because the timer may be erased below, or cancelled by its own callback.
      auto fn = it->second.fn;
      if (it->second.remaining == 1) {
        e.timers.erase(it);
      } else {
        if (it->second.remaining > 1) --it->second.remaining;
        // Counts from the due time, not from the clock, so repeats don't drift. A 100 ms timer
        // made at 0 and advanced to 250 fires at 100 and 200 and is next due at 300.
        it->second.due += it->second.interval;
      }
      if (fn) detail::guarded("timer", [&] { fn(bestId); });
    } else {
      auto it = e.tweens.find(bestId);
      // True as well when the tween came up for its start and has time left to run, or when its
      // object has gone.
      if (it == e.tweens.end() || !it->second.started || it->second.end > e.now) continue;
      auto done = std::move(it->second.spec.onComplete);
      // Erased before the callback, which may start or cancel other tweens, even on the same
      // object.
      e.tweens.erase(it);
      if (done) detail::guarded("transition", done);
    }
  }
  e.now = std::max(e.now, t);
  updateTweens(e.now);
}

// Back to an empty engine at time 0, without telling scenes that they were left or destroyed.
// Views come off the stage before their scenes are deleted. Ids go on counting, so an old id can't
// match a new timer or tween.
void resetScenes() {
  auto& e = eng();
  if (e.overlay) e.overlay->view().removeSelf();
  for (auto& [name, s] : e.scenes) s->view().removeSelf();
  e.overlay.reset();
  e.overlayName.clear();
  e.scenes.clear();
  e.current.clear();
  e.queue.clear();
  e.busy = false;
  e.graveyard.clear();
  e.timers.clear();
  e.tweens.clear();
  e.screenChanged = nullptr;
  e.turnedTo.reset();
  e.shapeTaken = nullptr;
  if (e.top) e.top->removeSelf();
  e.top.reset();
  e.notice = nullptr;
  e.now = 0;
}

void noticeArrived(const nlohmann::json& notice) {
  // Without a handler the notice is dropped, not kept for later.
  if (auto handler = eng().notice) guarded("notice", [&] { handler(notice); });
}

}  // namespace detail
}  // namespace pf
