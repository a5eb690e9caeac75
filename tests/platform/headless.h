// The headless engine on a documents directory of the test's own, removed
// when the test ends.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"

class HeadlessTest : public ::testing::Test {
 protected:
  void startHeadless(pf::Options o, const std::function<void()>& launch = nullptr) {
    std::filesystem::create_directories(docs);
    o.headless = true;
    o.docsDir = docs.string();
    pf::startHeadless(o, launch);
  }
  void TearDown() override {
    pf::stopHeadless();
    std::filesystem::remove_all(docs);
  }

  const std::filesystem::path docs =
      std::filesystem::temp_directory_path() /
      ("qm_platform-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};
