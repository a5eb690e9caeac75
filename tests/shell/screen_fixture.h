// Runs the program in-process on the headless engine, against two scripted
// servers on loopback, with a fresh documents directory for each test.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_server.h"

namespace qm::test {

using nlohmann::json;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Starts the program at the scene, with extra settings KEY=VALUE.
  void start(const std::string& scene = "first", const std::vector<std::string>& settings = {});
  // Runs a driver command and expects it to succeed.
  json cmd(const std::string& line);
  std::string scene();
  json objects();
  // True when a visible text, button label or field placeholder reads `text`.
  bool shows(const std::string& text);
  // The open alert's title, "" when none is open.
  std::string alertTitle();
  json alert();
  json globalParams();
  json flags();
  // The first visible object with that name (null when none).
  json named(const std::string& name);
  void tapNamed(const std::string& name);
  // The first visible button with that label (null when none).
  json labelled(const std::string& label);
  // Starts as a returning player with a stored login, whose sign-in the
  // server answers with `reply` ("" for no answer); lands on the menu.
  void signIn(const std::string& userId = "anna", const std::string& reply = "1021.682N");
  // Presses the back key and lets the screen's watcher act on it.
  void back();

  std::string docs;
  std::string environment, system;  // the device's, when not the default
  std::string resources;            // resource directory, when not the build's
  float safeHeight = -1;            // the safe area's height, when not the whole screen
  std::string startTime;            // the wall clock's start, when not the real time
  FakeServer gameServer, wordServer;
  bool started = false;
};

}  // namespace qm::test
