// The transport with short deadlines and the settings on loopback, for tests
// against servers of their own on this machine; both are put back after
// each test.
#pragma once
#include <gtest/gtest.h>

#include <chrono>

#include "base/settings.h"
#include "net/transport.h"

namespace qm::test {

class ShortTiming : public ::testing::Test {
 protected:
  // The transport's step; a call waits 4 of them for a reply.
  static constexpr std::chrono::milliseconds unit{100};

  void SetUp() override {
    saved_ = transportTiming();
    transportTiming() = TransportTiming{unit, 4};
    savedSettings_ = settings();
    settings().serverHost = "127.0.0.1";
  }
  void TearDown() override {
    transportTiming() = saved_;
    settings() = savedSettings_;
  }

 private:
  TransportTiming saved_;
  Settings savedSettings_;
};

}  // namespace qm::test
