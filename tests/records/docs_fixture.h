// A fresh documents directory per test, a fixed wall clock and UTC, so that
// file contents and dates are exact.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/paths.h"

namespace qm::test {

// 2021-01-02 03:04:05 UTC, a Saturday.
constexpr int64_t kNow = 1609556645;

// Gives each test its own directory under /tmp and puts the previous documents and resource
// directories back afterwards, so tests can read and write real files without meeting each
// other's.
class DocsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/qm_records_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    savedDocs_ = documentsDir();
    savedResources_ = resourceDir();
    setDocumentsDir(dir_);
    setWallClockSource([] { return kNow; });
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here.
    tzset();
  }
  void TearDown() override {
    setWallClockSource(nullptr);
    // The paths are switched back before the directory is deleted.
    setDocumentsDir(savedDocs_);
    setResourceDir(savedResources_);
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& file) const { return dir_ + "/" + file; }
  void put(const std::string& file, const std::string& text) const {
    std::ofstream(path(file), std::ios::binary) << text;
  }
  // A missing file reads as an empty string; exists tells the two apart.
  std::string get(const std::string& file) const {
    std::ifstream in(path(file), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& file) const { return std::filesystem::exists(path(file)); }

  std::string dir_;

 private:
  std::string savedDocs_, savedResources_;
};

}  // namespace qm::test
