// Touches, the keyboard, alerts, the back key and life-cycle events.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/internal.h"

namespace pf {
namespace {

constexpr float kDragSlop = 10;  // a list touch that moves further scrolls instead of tapping

struct Scroll {  // the list or page being dragged
  std::weak_ptr<Object> obj;
  float startY = 0, startScroll = 0;
  bool moved = false;
};

struct AlertState {
  detail::AlertBox box;
  std::function<void(int)> onButton;
};

struct Input {
  std::map<int, std::weak_ptr<Object>> focus;  // touch id -> object
  // touch id -> the object that took the touch's start: a touch that ends off
  // the screen, or is cancelled, ends there, since nothing lies under it.
  std::map<int, std::weak_ptr<Object>> starter;
  int currentTouch = 0;
  Scroll scroll;
  std::weak_ptr<Field> keyboard;
  std::vector<AlertState> alerts;  // the last one shows
  int alertPressed = 0;
  std::vector<std::function<void(AppEvent)>> appHandlers;
  // Shared so that a handler keeps its state between key events, and lives on
  // while it runs even when it registers a successor.
  std::shared_ptr<std::function<bool(bool)>> backHandler;
  bool exitRequested = false;
  bool backClosedAlert = false;  // a back press closed an alert: its release goes no further
};

Input& in() {
  static Input i;
  return i;
}

float listContentHeight(List& l) {
  float h = 0;
  for (auto& r : l.rows()) h += r.height;
  return h;
}

// A list's or page's scroll offset and the lowest offset its content allows.
struct Scrollable {
  float& y;
  float lowest;
};
Scrollable scrollable(Object& o) {
  if (o.kind == Kind::List) {
    auto& l = static_cast<List&>(o);
    return {l.scrollY, std::min(0.f, o.height - listContentHeight(l))};
  }
  auto& p = static_cast<Page&>(o);
  return {p.scrollY, std::min(0.f, o.height - detail::pageContentHeight(p))};
}

void startScroll(Object& obj, float y, float scroll, bool moved) {
  in().scroll = {obj.weak_from_this(), y, scroll, moved};
}

// Built-in behaviour of the widgets; true when the widget took the event.
bool widgetTouch(Object& obj, const Touch& t) {
  switch (obj.kind) {
    case Kind::Button: {
      auto& b = static_cast<Button&>(obj);
      if (!b.enabled) return true;
      detail::Box box = detail::screenBox(b, detail::parentXform(b));
      if (t.phase == Phase::Began) {
        b.pressed = true;
        setFocus(&b);
        if (b.onPress) b.onPress();
      } else if (t.phase == Phase::Moved) {
        b.pressed = box.contains(t.x, t.y) && in().focus.count(t.id);
      } else {
        bool release = b.pressed && t.phase == Phase::Ended && box.contains(t.x, t.y);
        b.pressed = false;
        setFocus(nullptr);
        if (release && b.onRelease) b.onRelease();
      }
      return true;
    }
    case Kind::Field:
      if (t.phase == Phase::Began) setKeyboardFocus(&static_cast<Field&>(obj));
      return true;
    case Kind::List:
    case Kind::Page: {
      bool isList = obj.kind == Kind::List;
      auto& s = in().scroll;
      if (t.phase == Phase::Began) {
        setFocus(&obj);
        startScroll(obj, t.y, scrollable(obj).y, false);
        return true;
      }
      if (s.obj.lock().get() != &obj) return true;
      float dy = t.y - s.startY;
      if (std::abs(dy) > kDragSlop) s.moved = true;
      if (s.moved) {
        Scrollable sc = scrollable(obj);
        sc.y = std::clamp(s.startScroll + dy, sc.lowest, 0.f);
      }
      if (t.phase == Phase::Ended || t.phase == Phase::Cancelled) {
        setFocus(nullptr);
        bool tap = !s.moved && t.phase == Phase::Ended;
        in().scroll = {};
        if (tap && isList) {
          auto& l = static_cast<List&>(obj);
          detail::Box box = detail::screenBox(l, detail::parentXform(l));
          for (auto [index, top] : detail::layoutRows(l, box))
            if (t.y >= top && t.y < top + l.rows()[index].height) {
              if (l.onRowTouch) l.onRowTouch(index, Phase::Ended);
              break;
            }
        }
      }
      return true;
    }
    default:
      return false;
  }
}

bool deliver(Object& obj, Touch t) {
  // The object, and so its handler, lives on while the handler runs, also
  // when the handler removes it or leaves the screen.
  Ref keep = obj.shared_from_this();
  t.target = &obj;
  bool taken = true;  // a handler that failed had the event
  detail::guarded("touch", [&] { taken = (obj.onTouch && obj.onTouch(t)) || widgetTouch(obj, t); });
  return taken;
}

// The chain of an object up to the stage: the object, its groups, and for a
// list row the list that shows it.
std::vector<Ref> chainOf(Object& leaf) {
  std::vector<Ref> chain;
  Object* o = &leaf;
  while (o) {
    if (auto r = o->weak_from_this().lock()) chain.push_back(r);
    if (o->parent()) {
      o = o->parent();
    } else {
      o = detail::rowList(*o).get();  // a row's content: continue at its list
    }
  }
  return chain;
}

// The object that took the event, or nullptr.
Ref hitDispatch(const Touch& t) {
  auto leaves = detail::visibleLeaves();
  std::vector<Ref> hits;
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    if (!it->box.contains(t.x, t.y)) continue;
    if (it->clipped && !it->clip.contains(t.x, t.y)) continue;
    if (auto r = it->obj->weak_from_this().lock()) hits.push_back(r);
  }
  std::set<Object*> tried;
  for (auto& leaf : hits)
    for (auto& o : chainOf(*leaf)) {
      if (o.get() == &stage() || !tried.insert(o.get()).second) continue;
      if (deliver(*o, t)) return o;
    }
  return nullptr;
}

bool onScreen(float x, float y) {
  return x >= 0 && y >= 0 && x < detail::screenWidth() && y < detail::screenHeight();
}

void alertTouch(const Touch& t) {
  const detail::AlertBox* box = detail::alertBox();
  int under = 0;
  for (size_t i = 0; i < box->buttonBoxes.size(); ++i)
    if (box->buttonBoxes[i].contains(t.x, t.y)) under = static_cast<int>(i) + 1;
  if (t.phase == Phase::Began) in().alertPressed = under;
  if (t.phase == Phase::Ended) {
    int pressed = in().alertPressed;
    in().alertPressed = 0;
    if (pressed && pressed == under) detail::pressAlertButton(pressed);
  }
}

// From the shorter side: an alert on a screen turned on its side is as large as upright.
float alertFont() { return std::max(14.f, std::min(detail::screenWidth(), detail::screenHeight()) / 26); }

void layoutAlert(detail::AlertBox& a) {
  float W = detail::screenWidth(), H = detail::screenHeight(), f = alertFont();
  float w = std::min(W * 0.8f, f * 22), pad = f;
  float inner = w - 2 * pad;
  auto title = detail::layoutText(a.title, f * 1.1f, true, inner);
  auto msg = detail::layoutText(a.message, f, false, inner);
  float titleH = a.title.empty() ? 0 : title.lineHeight * title.lines.size();
  float msgH = a.message.empty() ? 0 : msg.lineHeight * msg.lines.size();
  float bh = f * 2.2f, gap = f * 0.5f;
  size_t n = a.buttons.size();
  bool row = n <= 2;
  float buttonsH = row ? bh : n * bh + (n - 1) * gap;
  float h = pad + titleH + (msgH > 0 ? gap + msgH : 0) + pad + buttonsH + pad;
  a.box = {(W - w) / 2, (H - h) / 2, w, h};
  a.fontSize = f;
  a.titleTop = a.box.y + pad;
  a.messageTop = a.titleTop + titleH + gap;
  float top = a.box.y + h - pad - buttonsH;
  a.buttonBoxes.clear();
  for (size_t i = 0; i < n; ++i) {
    if (row) {
      float bw = (inner - gap * (n - 1)) / n;
      a.buttonBoxes.push_back({a.box.x + pad + i * (bw + gap), top, bw, bh});
    } else {
      a.buttonBoxes.push_back({a.box.x + pad, top + i * (bh + gap), inner, bh});
    }
  }
}

}  // namespace

void setFocus(Object* obj) {
  auto& i = in();
  if (obj)
    i.focus[i.currentTouch] = obj->weak_from_this();
  else
    i.focus.erase(i.currentTouch);
}

void List::takeFocus(const Touch& t) {
  in().focus[t.id] = weak_from_this();
  startScroll(*this, t.yStart, scrollY, std::abs(t.y - t.yStart) > kDragSlop);
}

void setKeyboardFocus(Field* field) {
  auto prev = in().keyboard.lock();
  if (prev.get() == field) return;
  if (prev) prev->selected = false;
  in().keyboard = field ? std::static_pointer_cast<Field>(field->shared_from_this()) : nullptr;
  if (prev && prev->onInput) detail::guarded("field", [&] { prev->onInput(FieldEvent::Ended); });
  if (field && field->onInput) detail::guarded("field", [&] { field->onInput(FieldEvent::Began); });
}

Field* keyboardFocus() {
  auto f = in().keyboard.lock();
  return f && detail::onStage(*f) ? f.get() : nullptr;
}

void showAlert(const std::string& title, const std::string& message,
               const std::vector<std::string>& buttons, std::function<void(int)> onButton,
               int defaultButton) {
  AlertState a;
  a.box.title = title;
  a.box.message = message;
  a.box.buttons = buttons;
  if (a.box.buttons.empty()) a.box.buttons.push_back("OK");
  if (a.box.buttons.size() > 4) a.box.buttons.resize(4);
  const int n = static_cast<int>(a.box.buttons.size());
  a.box.defaultButton = n == 1 ? 1 : defaultButton >= 1 && defaultButton <= n ? defaultButton : 0;
  a.onButton = std::move(onButton);
  in().alerts.push_back(std::move(a));
}

bool alertOpen() { return !in().alerts.empty(); }

void closeAlert() {
  if (in().alerts.empty()) return;
  in().alerts.pop_back();
  in().alertPressed = 0;  // a touch begun on its buttons presses nothing beneath
}

void onAppEvent(std::function<void(AppEvent)> handler) {
  in().appHandlers.push_back(std::move(handler));
}

void onBackKey(std::function<bool(bool)> handler) {
  in().backHandler = std::make_shared<std::function<bool(bool)>>(std::move(handler));
}

void exitApp() { in().exitRequested = true; }

namespace detail {

const AlertBox* alertBox() {
  if (in().alerts.empty()) return nullptr;
  auto& a = in().alerts.back().box;
  layoutAlert(a);
  return &a;
}

void pressAlertButton(int index) {
  if (in().alerts.empty()) return;
  auto a = std::move(in().alerts.back());
  in().alerts.pop_back();
  if (a.onButton) guarded("alert", [&] { a.onButton(index); });
}

bool fieldAt(float x, float y) {
  if (alertBox()) return false;
  auto leaves = visibleLeaves();
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it)
    if (it->box.contains(x, y) && (!it->clipped || it->clip.contains(x, y))) return it->obj->kind == Kind::Field;
  return false;
}

void touchEvent(Phase phase, float x, float y, int id) {
  static std::map<int, std::pair<float, float>> starts;
  if (phase == Phase::Began) starts[id] = {x, y};
  auto [sx, sy] = starts.count(id) ? starts[id] : std::make_pair(x, y);
  Touch t{phase, x, y, sx, sy, id, nullptr};
  auto& i = in();
  i.currentTouch = id;
  const bool last = phase == Phase::Ended || phase == Phase::Cancelled;
  if (alertOpen()) {
    alertTouch(t);
  } else if (phase != Phase::Began && i.focus.count(id)) {
    if (auto obj = i.focus[id].lock()) deliver(*obj, t);
  } else if (phase == Phase::Cancelled || (last && !onScreen(x, y))) {
    if (auto obj = i.starter[id].lock()) deliver(*obj, t);
  } else if (Ref took = hitDispatch(t); took && phase == Phase::Began) {
    i.starter[id] = took;
  }
  if (last) {
    i.focus.erase(id);
    i.starter.erase(id);
    starts.erase(id);
  }
}

void backKey(bool pressed) {
  // As on a phone, the back key closes an open alert unanswered and goes no further.
  if (pressed) in().backClosedAlert = alertOpen();
  if (in().backClosedAlert) {
    if (pressed) closeAlert();
    else in().backClosedAlert = false;
    return;
  }
  auto handler = in().backHandler;
  if (handler && *handler) guarded("back key", [&] { (*handler)(pressed); });
}

void appEvent(AppEvent e) {
  auto handlers = in().appHandlers;
  for (auto& h : handlers) guarded("app event", [&] { h(e); });
}

bool exitRequested() { return in().exitRequested; }

void reportFailure(const char* what, const char* why) { std::printf("%s failed: %s\n", what, why); }

void typeText(const std::string& text) {
  Field* f = keyboardFocus();
  if (!f) return;
  if (f->selected) f->text.clear();
  f->selected = false;
  for (char c : text)
    if (!f->numeric || (c >= '0' && c <= '9')) f->text += c;
  if (f->onInput) guarded("field", [f] { f->onInput(FieldEvent::Editing); });
}

void backspace() {
  Field* f = keyboardFocus();
  if (!f || f->text.empty()) return;
  if (f->selected) {
    f->selected = false;
    f->text.clear();
    if (f->onInput) guarded("field", [f] { f->onInput(FieldEvent::Editing); });
    return;
  }
  size_t n = f->text.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(f->text[n]) & 0xC0) == 0x80) --n;  // whole code point
  f->text.erase(n);
  if (f->onInput) guarded("field", [f] { f->onInput(FieldEvent::Editing); });
}

void nextField(bool backwards) {
  std::vector<std::pair<Box, Field*>> fields;
  for (auto& d : visibleLeaves())
    if (d.obj->kind == Kind::Field) fields.push_back({d.box, static_cast<Field*>(d.obj)});
  if (fields.empty() || alertOpen()) return;
  // Reading order: rows from the top, left to right within a row.
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
  });
  const int n = static_cast<int>(fields.size());
  int at = -1;
  for (int k = 0; k < n; ++k)
    if (fields[k].second == keyboardFocus()) at = k;
  int next = at < 0 ? (backwards ? n - 1 : 0) : (at + (backwards ? n - 1 : 1)) % n;
  setKeyboardFocus(fields[next].second);
}

void wheel(float x, float y, float dy) {
  if (alertOpen()) return;
  auto leaves = visibleLeaves();
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    if (!it->box.contains(x, y) || (it->clipped && !it->clip.contains(x, y))) continue;
    // Only the topmost thing under the pointer scrolls: a list or page, or the list of its row.
    for (auto& o : chainOf(*it->obj)) {
      if (o->kind != Kind::List && o->kind != Kind::Page) continue;
      Scrollable sc = scrollable(*o);
      sc.y = std::clamp(sc.y + dy, sc.lowest, 0.f);
      break;
    }
    return;
  }
}

void submitKey() {
  if (alertOpen()) {
    if (int d = in().alerts.back().box.defaultButton) pressAlertButton(d);
    return;
  }
  Field* f = keyboardFocus();
  if (f && f->onInput) guarded("field", [f] { f->onInput(FieldEvent::Submitted); });
}

void selectAll() {
  if (Field* f = keyboardFocus()) f->selected = !f->text.empty();
}

void resetEngine() {
  resetScenes();
  in() = Input{};
  stage().clear();
  resetServices();
}

}  // namespace detail
}  // namespace pf
