// Runs the program in-process on the headless engine, against two scripted
// servers on loopback, with a fresh documents directory for each test.
#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_server.h"
#include "screen.h"

namespace qm::test {

class ScreenTest : public ::testing::Test, public Screen {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Starts the program at the scene, with extra settings KEY=VALUE.
  void start(const std::string& scene = "first", const std::vector<std::string>& settings = {});
  json run(const std::string& line) override;
  // Starts as a returning player with a stored login, whose sign-in the
  // server answers with `reply` ("" for no answer); lands on the menu.
  void signIn(const std::string& userId = "anna", const std::string& reply = "1021.682N");

  std::string docs;
  std::string environment, system;  // the device's, when not the default
  std::string resources;            // resource directory, when not the build's
  float safeHeight = -1;            // the safe area's height, when not the whole screen
  std::string startTime;            // the wall clock's start, when not the real time
  FakeServer gameServer, wordServer;
  bool started = false;
};

}  // namespace qm::test
