// The program's screen as a test sees it through the headless driver,
// whether the program runs in the test's process or in one of its own.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace qm::test {

using nlohmann::json;

class Screen {
 public:
  virtual ~Screen() = default;
  // Runs one driver command, whatever its answer.
  virtual json run(const std::string& line) = 0;
  // Runs one driver command and expects it to succeed.
  json cmd(const std::string& line);
  void wait(int ms) { cmd("wait " + std::to_string(ms)); }

  std::string scene();
  std::string overlay();
  json objects();
  json alert();
  // The open alert's title, "" when none is open.
  std::string alertTitle();
  json globalParams();
  json flags();
  // True when a visible text, button label or field placeholder reads `text`.
  bool shows(const std::string& text);
  // The first visible object with that name (null when none).
  json named(const std::string& name);
  // The first visible button with that label (null when none).
  json labelled(const std::string& label);
  // Taps the middle of a visible object.
  void tapAt(const json& object);
  void tapNamed(const std::string& name);
  // Presses the back key and lets the screen's watcher act on it.
  void back();

 protected:
  // Who the failures of this screen are told of, "" for the one program.
  virtual std::string who() const { return ""; }
};

}  // namespace qm::test
