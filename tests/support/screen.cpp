/*
 * Turns the driver's JSON answers into simple values and turns taps on objects into coordinates.
 * Everything passes through cmd to the virtual run, so the same helpers serve a program in this
 * process or in another. Nothing is cached: each question sends a new command and sees the screen
 * as it is then.
 */
#include "screen.h"

#include <gtest/gtest.h>

namespace qm::test {

// An answer without "ok" counts as a failure. The test goes on after it, and the caller still gets
// the answer.
json Screen::cmd(const std::string& line) {
  json answer = run(line);
  EXPECT_TRUE(answer.value("ok", false)) << who() << (who().empty() ? "" : ": ") << line << ": "
                                         << answer.dump();
  return answer;
}

std::string Screen::scene() { return cmd("scene").value("scene", ""); }
std::string Screen::overlay() { return cmd("scene").value("overlay", ""); }
// A missing key gives null, and a loop over null runs zero times, so the searches below then find
// nothing.
json Screen::objects() { return cmd("tree")["objects"]; }
json Screen::alert() { return cmd("tree")["alert"]; }

std::string Screen::alertTitle() {
  json a = alert();
  return a.is_object() ? a.value("title", "") : "";
}

json Screen::globalParams() { return cmd("globals")["globalParams"]; }
json Screen::flags() { return cmd("globals")["flags"]; }

// The whole text must match; a part of it is not enough.
bool Screen::shows(const std::string& text) {
  for (auto& o : objects())
    for (const char* key : {"text", "label", "placeholder"})
      if (o.contains(key) && o[key] == text) return true;
  return false;
}

json Screen::named(const std::string& name) {
  for (auto& o : objects())
    if (o.value("name", "") == name) return o;
  return nullptr;
}

json Screen::labelled(const std::string& label) {
  for (auto& o : objects())
    if (o.value("label", "") == label) return o;
  return nullptr;
}

void Screen::tapAt(const json& o) {
  ASSERT_TRUE(o.is_object()) << who() << (who().empty() ? "" : ": ") << "nothing to tap";
  // With x 100 and width 40 the tap lands at 120. The position is the one in the given object, so
  // it should be read shortly before the tap.
  double x = o["x"].get<double>() + o["width"].get<double>() / 2;
  double y = o["y"].get<double>() + o["height"].get<double>() / 2;
  cmd("tap " + std::to_string(x) + " " + std::to_string(y));
}

void Screen::tapNamed(const std::string& name) {
  json o = named(name);
  ASSERT_FALSE(o.is_null()) << "nothing named " << name;
  tapAt(o);
}

void Screen::back() {
  cmd("back");
  // One back action per wall-clock second, and a watcher tick to act on it.
  wait(1000);
}

}  // namespace qm::test
