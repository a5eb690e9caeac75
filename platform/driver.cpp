// The headless backend's driver: one command a line, one JSON line back.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <unistd.h>

#include "base/clock.h"
#include "platform/internal.h"
#include "platform/render.h"

namespace pf {
namespace {

using nlohmann::json;

// Runs the program without a window, from text commands: each command line is split into a verb
// and the rest, looked up in a table and handed to a handler, whose answer is JSON. A handler
// answers nullopt when the rest doesn't fit, and the caller turns that into a usage error.
// Handlers act through the same engine entries as input does (touches, keys, typed text), and
// after each one the engine is advanced to the present so that work due at once gets done. A
// script run wraps this in a loop over a file or standard input, between starting and stopping the
// engine. The hooks held here let the program supply its globals, scene parameters and setters.
DriverHooks& hooks() {
  static DriverHooks h;
  return h;
}

// Once true, driverCommand refuses further lines and runScript stops reading. Starting or stopping
// the headless engine sets it back to false.
bool finished = false;  // `exit` or exitApp() ended the program

json ok() { return {{"ok", true}}; }
json fail(const std::string& why) { return {{"ok", false}, {"error", why}}; }

// Screen numbers to two decimals; whole ones as integers.
json round2(float v) {
  // 12.3456 becomes 1234.56, rounds to 1235 and comes out as 12.35.
  double r = std::round(static_cast<double>(v) * 100) / 100;
  // 24.0 is written as 24. The bound keeps the value well inside int64_t before the cast; larger
  // ones stay floating point.
  if (r == std::floor(r) && std::abs(r) < 1e15) return static_cast<int64_t>(r);
  return r;
}

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Group: return "group";
    case Kind::Image: return "image";
    case Kind::Rect: return "rect";
    case Kind::Text: return "text";
    case Kind::Button: return "button";
    case Kind::Field: return "field";
    case Kind::List: return "list";
    case Kind::Page: return "page";
  }
  // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new Kind has no name here.
  return "";
}

// The casts rely on kind, which is const and set by each class's constructor. Keys that apply to
// one kind come first, then the box, alpha and name shared by them all. The box and alpha come
// from the Drawn record, not from the object's own fields, which are relative to its parent.
json describe(const detail::Drawn& d) {
  json o = {{"kind", kindName(d.obj->kind)}};
  switch (d.obj->kind) {
    case Kind::Image: o["file"] = static_cast<Image*>(d.obj)->file; break;
    case Kind::Text: {
      auto* t = static_cast<Text*>(d.obj);
      o["text"] = t->text();
      // The size as it appears: 24 under a yScale of 0.5 is reported as 12, and a mirrored text
      // (negative scale) still gets a positive size.
      o["fontSize"] = round2(t->fontSize * std::abs(t->yScale));
      o["color"] = {round2(t->color.r), round2(t->color.g), round2(t->color.b)};
      break;
    }
    case Kind::Button: {
      auto* b = static_cast<Button*>(d.obj);
      o["label"] = b->label;
      o["file"] = b->pressed && !b->style.overFile.empty() ? b->style.overFile : b->style.defaultFile;
      if (!b->enabled) o["enabled"] = false;
      break;
    }
    case Kind::Field: {
      auto* f = static_cast<Field*>(d.obj);
      o["placeholder"] = f->placeholder;
      // Hidden input stays hidden here too.
      o["text"] = f->isSecure ? std::string(f->text.size(), '*') : f->text;
      if (f == keyboardFocus()) o["focused"] = true;
      if (f->selected) o["selected"] = true;
      break;
    }
    case Kind::List: o["rows"] = static_cast<List*>(d.obj)->rows().size(); break;
    case Kind::Page: o["address"] = static_cast<Page*>(d.obj)->address; break;
    default: break;
  }
  o["x"] = round2(d.box.x);
  o["y"] = round2(d.box.y);
  o["width"] = round2(d.box.w);
  o["height"] = round2(d.box.h);
  o["alpha"] = round2(d.alpha);
  if (!d.obj->name.empty()) o["name"] = d.obj->name;
  return o;
}

// Both events carry the same point, so a button found there sees the touch begin and end on it,
// which is what runs its onRelease.
void tapAt(float x, float y) {
  detail::touchEvent(Phase::Began, x, y);
  detail::touchEvent(Phase::Ended, x, y);
}

// Searches depth first and compares the whole text, not a part of it. Hidden children are skipped
// with everything below them, so a row can't be found by words it doesn't show.
bool textIn(Object& o, const std::string& text) {
  if (o.kind == Kind::Text) return static_cast<Text&>(o).text() == text;
  if (o.kind == Kind::Button) return static_cast<Button&>(o).label == text;
  if (o.kind == Kind::Group)
    for (auto& c : static_cast<Group&>(o).children())
      if (c->isVisible && textIn(*c, text)) return true;
  return false;
}

// Looks in a fixed order: the open alert, then button labels, then plain texts, then list rows. An
// open alert ends the search even when it has no such button, so nothing behind it is tapped by
// text. The touch goes to the middle of the box found, and for anything but an alert the answer
// reports that point.
json tapText(const std::string& text) {
  if (auto* a = detail::alertBox()) {
    for (size_t i = 0; i < a->buttons.size(); ++i)
      if (a->buttons[i] == text) {
        const auto& b = a->buttonBoxes[i];
        tapAt(b.x + b.w / 2, b.y + b.h / 2);
        return ok();
      }
    return fail("alert has no button " + text);
  }
  auto leaves = detail::visibleLeaves();
  auto tapBox = [](const detail::Box& b) {
    tapAt(b.x + b.w / 2, b.y + b.h / 2);
    return json{{"ok", true}, {"x", round2(b.x + b.w / 2)}, {"y", round2(b.y + b.h / 2)}};
  };
  // Walks the leaves backwards so that the last of several equal labels wins. Buttons get a pass
  // of their own, before texts, so a button beats a text with the same words wherever it lies.
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it)
    if (it->obj->kind == Kind::Button && static_cast<Button*>(it->obj)->label == text)
      return tapBox(it->box);
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it)
    if (it->obj->kind == Kind::Text && static_cast<Text*>(it->obj)->text() == text)
      return tapBox(it->box);
  // A row scrolled out of the list's window: bring it in, then tap it.
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    if (it->obj->kind != Kind::List) continue;
    auto* list = static_cast<List*>(it->obj);
    for (size_t i = 0; i < list->rows().size(); ++i) {
      if (!textIn(*list->rows()[i].content, text)) continue;
      // Scrolling moves the rows, so their tops are taken from layoutRows afterwards. The list's
      // own box stays valid because only its content moved.
      list->scrollToIndex(i);
      for (auto [index, top] : detail::layoutRows(*list, it->box))
        if (index == i) {
          float h = list->rows()[i].height;
          // Cuts the row to the list's window so that the tap can't land outside it. With a window
          // from 100 to 300, a row at 280 of height 40 is cut to 280..300 and tapped at 290.
          float y0 = std::max(top, it->box.y), y1 = std::min(top + h, it->box.y + it->box.h);
          return tapBox({it->box.x, y0, it->box.w, y1 - y0});
        }
    }
  }
  return fail("nothing to tap with text " + text);
}

// Finds the visible field whose placeholder starts `rest` (followed by a
// blank); the longest such placeholder wins.
Field* fieldByPlaceholder(const std::string& rest, std::string& text) {
  Field* best = nullptr;
  size_t bestLen = 0;
  for (auto& d : detail::visibleLeaves()) {
    if (d.obj->kind != Kind::Field) continue;
    auto* f = static_cast<Field*>(d.obj);
    const std::string& p = f->placeholder;
    // The size test against rest also keeps the rest[p.size()] below in range. A placeholder with
    // nothing after it doesn't match, so the caller types it as ordinary text.
    if (p.empty() || p.size() < bestLen || rest.size() <= p.size()) continue;
    if (rest.compare(0, p.size(), p) == 0 && rest[p.size()] == ' ') {
      best = f;
      bestLen = p.size();
    }
  }
  // With fields "Your" and "Your name", the input "Your name Ann" picks the second (9 characters)
  // and leaves "Ann" from position 10. Without a match, text keeps what the caller put in it.
  if (best) text = rest.substr(bestLen + 1);
  return best;
}

bool parseFloats(const std::string& s, std::vector<float>& out, size_t n) {
  std::istringstream in(s);
  float v;
  while (in >> v) out.push_back(v);
  // Reading must have stopped at the end of the input, not at a stray character, so "10 20x" is
  // refused, as is any count other than n.
  return in.eof() && out.size() == n;
}

// One handler a verb, given the rest of the line; none when the rest does
// not fit the verb's arguments.
using Answer = std::optional<json>;

namespace verb {

// The alert key is null when none is open, so a reader can test it without looking for a missing
// key.
Answer tree(const std::string&) {
  json objects = json::array();
  for (auto& d : detail::visibleLeaves()) objects.push_back(describe(d));
  json alert = nullptr;
  if (auto* a = detail::alertBox()) {
    alert = {{"title", a->title}, {"message", a->message}, {"buttons", a->buttons}};
    // defaultButton counts from 1 and 0 means none: 2 names buttons[1].
    if (a->defaultButton) alert["default"] = a->buttons[a->defaultButton - 1];  // what Enter presses
  }
  return json{{"ok", true},
              {"scene", currentSceneName()},
              {"overlay", currentOverlayName()},
              {"objects", objects},
              {"alert", alert}};
}

Answer scene(const std::string&) {
  return json{{"ok", true}, {"scene", currentSceneName()}, {"overlay", currentOverlayName()}};
}

Answer globals(const std::string&) {
  if (!hooks().globals) return fail("no globals");
  json g = hooks().globals();
  json out = ok();
  // The members of an object are merged into the top level of the answer; any other value goes
  // under "globals".
  if (g.is_object())
    out.update(g);
  else
    out["globals"] = g;
  return out;
}

// Exactly two numbers are a point, so "tap 100 200" never searches for that text, while "tap 100"
// does look for a label reading 100.
Answer tap(const std::string& rest) {
  std::vector<float> xy;
  if (parseFloats(rest, xy, 2)) {
    tapAt(xy[0], xy[1]);
    return ok();
  }
  if (rest.empty()) return std::nullopt;
  return tapText(rest);
}

Answer drag(const std::string& rest) {
  std::vector<float> v;
  if (!parseFloats(rest, v, 4)) return std::nullopt;
  const float x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
  constexpr int steps = 5;
  detail::touchEvent(Phase::Began, x1, y1);
  // Going from 0 to 100 gives moves at 20, 40, 60, 80 and 100. The last move already lies on the
  // end point, so the touch ends where it last was.
  for (int i = 1; i <= steps; ++i)
    detail::touchEvent(Phase::Moved, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
  detail::touchEvent(Phase::Ended, x2, y2);
  return ok();
}

// When the line starts with a visible field's placeholder, that field takes the keyboard first and
// the remainder is typed. Otherwise the whole line goes to the field that already has the
// keyboard.
Answer type(const std::string& rest) {
  std::string text = rest;
  if (Field* f = fieldByPlaceholder(rest, text)) setKeyboardFocus(f);
  Field* f = keyboardFocus();
  if (!f) return fail("no field has the keyboard");
  // The driver types a whole value: it replaces what the field held.
  f->text.clear();
  detail::typeText(text);
  return ok();
}

// An open alert is enough, without a focused field, because the same key presses its default
// button.
Answer submit(const std::string&) {
  if (!keyboardFocus() && !alertOpen()) return fail("no field has the keyboard");
  detail::submitKey();
  return ok();
}

Answer key(const std::string& rest) {
  if (rest == "ctrl+a") {
    detail::selectAll();
    return ok();
  }
  if (rest != "tab" && rest != "shift+tab") return std::nullopt;
  detail::nextField(rest == "shift+tab");
  return ok();
}

Answer wheel(const std::string& rest) {
  std::vector<float> v;
  if (!parseFloats(rest, v, 3)) return std::nullopt;
  detail::wheel(v[0], v[1], v[2]);
  return ok();
}

// Presses the button directly by name, where tapText goes through a touch at the button's box.
Answer alert(const std::string& rest) {
  auto* a = detail::alertBox();
  if (!a) return fail("no alert is open");
  for (size_t i = 0; i < a->buttons.size(); ++i)
    if (a->buttons[i] == rest) {
      // Alert buttons are numbered from 1, so the first one, at index 0, is passed as 1.
      detail::pressAlertButton(static_cast<int>(i) + 1);
      return ok();
    }
  return fail("alert has no button " + rest);
}

Answer back(const std::string&) {
  detail::backKey(true);
  detail::backKey(false);
  return ok();
}

// Sends the whole pair, so the program goes through its suspend work before it resumes.
Answer resume(const std::string&) {
  detail::appEvent(AppEvent::Suspend);
  detail::appEvent(AppEvent::Resume);
  return ok();
}

Answer exit(const std::string&) {
  exitApp();
  return ok();
}

Answer wait(const std::string& rest) {
  char* end = nullptr;
  long ms = std::strtol(rest.c_str(), &end, 10);
  // The entire rest must be a number: in "10ms" parsing stops at the m, *end isn't the terminator,
  // and the usage is shown instead. Zero is accepted.
  if (rest.empty() || *end || ms < 0) return std::nullopt;
  // Moves engine time without sleeping: from 1000, a wait of 250 works off what falls due up to
  // 1250, in order.
  detail::advanceTo(detail::now() + ms);
  return json{{"ok", true}, {"time", detail::now()}, {"clock", qm::dateTimeText(qm::wallClockSeconds())}};
}

Answer gotoScene(const std::string& rest) {
  if (rest.empty()) return std::nullopt;
  Params p = hooks().params ? hooks().params() : Params::object();
  if (!sceneRegistered(rest)) return fail("no scene " + rest);
  // The pf:: is needed, since the plain name would find this handler. During a fade the request is
  // queued, so the scene in the answer can still be the old one.
  pf::gotoScene(rest, 0, p);  // after any fade under way
  return json{{"ok", true}, {"scene", currentSceneName()}};
}

Answer set(const std::string& rest) {
  auto sp = rest.find(' ');
  if (sp == std::string::npos || sp == 0) return std::nullopt;
  std::string field = rest.substr(0, sp), text = rest.substr(sp + 1);
  // Parses without exceptions; text that isn't JSON is taken as a plain string. So 12 is passed as
  // a number, "12" in quotes as a string, and Ann without quotes as the string Ann.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) value = text;
  if (!hooks().set || !hooks().set(field, value)) return fail("cannot set " + field);
  return ok();
}

Answer screenshot(const std::string& rest) {
  if (rest.empty()) return std::nullopt;
  std::string why;
  if (!detail::screenshot(rest, why)) return fail(why);
  return json{{"ok", true}, {"file", rest}};
}

// The screen turned to W x H pixels, all of it safe: the screens take
// the shape at the next move to a scene, as a tablet's do.
Answer turn(const std::string& rest) {
  int w = 0, h = 0;
  char tail = 0;
  // Two conversions mean that nothing follows the height: 800x600 gives 2, while 800x600px also
  // fills tail, gives 3 and is refused.
  if (std::sscanf(rest.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0) return std::nullopt;
  detail::screenTurned({w, h, 0, static_cast<float>(h)});
  return ok();
}

Answer services(const std::string&) {
  json list = json::array();
  for (auto& c : serviceCalls()) list.push_back({{"service", c.service}, {"args", c.args}});
  return json{{"ok", true}, {"calls", list}};
}

// A notice as the server sends one to an open page.
Answer notice(const std::string& rest) {
  json n = json::parse(rest, nullptr, false);
  // A failed parse yields a discarded value, which isn't an object either, so this one test covers
  // bad JSON and JSON of another type.
  if (!n.is_object()) return std::nullopt;
  detail::noticeArrived(n);
  return ok();
}

Answer clipboard(const std::string&) { return json{{"ok", true}, {"text", clipboardText()}}; }

// Ends the run without the Exit event: driverCommand sends that only when an exit was requested
// and finished is still false, as after the exit verb.
Answer quit(const std::string&) {
  finished = true;
  return ok();
}

// Declared ahead because the table needs its address, while its body needs the table.
Answer help(const std::string&);

}  // namespace verb

struct Verb {
  std::string_view name;
  std::string_view usage;  // its arguments, as help shows them; "" for none
  Answer (*handler)(const std::string& rest);
};

// A new command needs only an entry here, which both the lookup and help read. Help lists them in
// this order, and the first entry with a matching name is used.
const Verb kVerbs[] = {
    {"tree", "", verb::tree},
    {"scene", "", verb::scene},
    {"globals", "", verb::globals},
    {"services", "", verb::services},
    {"tap", "TEXT or X Y", verb::tap},
    {"drag", "X1 Y1 X2 Y2", verb::drag},
    {"type", "[PLACEHOLDER] TEXT", verb::type},
    {"submit", "", verb::submit},
    {"key", "tab, shift+tab or ctrl+a", verb::key},
    {"wheel", "X Y DY", verb::wheel},
    {"alert", "BUTTON", verb::alert},
    {"back", "", verb::back},
    {"resume", "", verb::resume},
    {"exit", "", verb::exit},
    {"wait", "MS", verb::wait},
    {"goto", "SCENE", verb::gotoScene},
    {"set", "FIELD VALUE", verb::set},
    {"screenshot", "FILE.png", verb::screenshot},
    {"turn", "WxH", verb::turn},
    {"clipboard", "", verb::clipboard},
    {"notice", "JSON", verb::notice},
    {"help", "", verb::help},
    {"quit", "", verb::quit},
};

Answer verb::help(const std::string&) {
  json lines = json::array();
  for (const Verb& v : kVerbs)
    lines.push_back(v.usage.empty() ? std::string(v.name) : std::string(v.name) + " " + std::string(v.usage));
  return json{{"ok", true}, {"commands", lines}};
}

json command(const std::string& cmd, const std::string& rest) {
  for (const Verb& v : kVerbs) {
    if (v.name != cmd) continue;
    Answer answer = v.handler(rest);
    // An unfitting rest is answered from the table, for example "wait wants MS".
    return answer ? *answer : fail(cmd + " wants " + std::string(v.usage));
  }
  return fail("unknown command " + cmd);
}

}  // namespace

// Replaces the whole set. Without a globals or set hook that verb answers with an error; without
// params, goto passes an empty object.
void setDriverHooks(DriverHooks h) { hooks() = std::move(h); }

// The order matters: the engine is emptied first, options apply before the program's launch code
// can read them, and the Start event follows launch, once its handlers can be in place. The last
// step runs what launch made due at time zero.
void startHeadless(const Options& options, const std::function<void()>& launch) {
  detail::resetEngine();
  finished = false;
  detail::applyOptions(options, true);
  if (launch) detail::guarded("start", launch);
  detail::appEvent(AppEvent::Start);
  detail::advanceTo(detail::now());
}

json driverCommand(const std::string& line) {
  std::string l = line;
  while (!l.empty() && (l.back() == '\r' || l.back() == '\n' || l.back() == ' ')) l.pop_back();
  size_t start = l.find_first_not_of(' ');
  if (start == std::string::npos) return fail("empty command");
  l = l.substr(start);
  if (finished) return fail("the program has ended");
  // Splits at the first blank only, so blanks inside the argument survive: "tap Play now" gives
  // "tap" and "Play now".
  auto sp = l.find(' ');
  std::string cmd = l.substr(0, sp), rest = sp == std::string::npos ? "" : l.substr(sp + 1);
  json answer;
  // An exception becomes an error answer, so a failing command still yields its one JSON value.
  // One thrown while advancing replaces the answer already made.
  try {
    answer = command(cmd, rest);
    detail::advanceTo(detail::now());  // what fell due at once
  } catch (const std::exception& e) {
    answer = fail(std::string("internal error: ") + e.what());
  }
  // Checked after the advance, so a timer that asks to exit counts too. Setting finished first
  // means the event is sent once.
  if (detail::exitRequested() && !finished) {
    finished = true;
    detail::appEvent(AppEvent::Exit);
  }
  return answer;
}

// Limited to the verbs that only report. It bypasses driverCommand, so engine time doesn't advance
// and it still answers after the program has ended.
json look(const std::string& verb) {
  if (verb != "tree" && verb != "scene" && verb != "globals") return fail("look takes tree, scene or globals");
  return command(verb, "");
}

void stopHeadless() {
  detail::resetEngine();
  qm::setWallClockSource(nullptr);
  finished = false;
}

namespace detail {

bool driverFinished() { return finished; }

int runScript(const Options& options, const std::function<void()>& launch) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (options.script != "-") {
    file.open(options.script);
    if (!file) {
      std::fprintf(stderr, "cannot read script %s\n", options.script.c_str());
      return 2;
    }
    in = &file;
  }
  // Standard output carries only the answers; console lines of the program
  // go to standard error, so that every output line is one JSON answer.
  std::fflush(stdout);
  // Keeps a second descriptor for the real standard output before descriptor 1 is pointed at
  // standard error. Answers are written through this copy.
  int answers = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  FILE* out = fdopen(answers, "w");
  startHeadless(options, launch);
  std::string line;
  while (!driverFinished() && std::getline(*in, line)) {
    // A # marks a comment only in the first column; blank and comment lines get no answer.
    if (line.find_first_not_of(" \r\t") == std::string::npos || line[0] == '#') continue;
    std::string answer = driverCommand(line).dump();
    // Pushes out the program's own console lines before the answer, so that the two streams keep
    // their order when read together.
    std::fflush(stdout);
    std::fprintf(out, "%s\n", answer.c_str());
    std::fflush(out);
  }
  // Stopped while standard output is still diverted, and flushed before it is restored; otherwise
  // lines printed during the shutdown would land among the answers.
  stopHeadless();
  std::fflush(stdout);
  dup2(answers, STDOUT_FILENO);
  std::fclose(out);
  return 0;
}

}  // namespace detail
}  // namespace pf
