// The real programs in processes of their own: the server on free loopback
// ports with a data directory of its own, and the game, headless, with a
// documents directory of its own, driven line by line as a player would.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "screen.h"

namespace qm::test {

// A fresh directory for this test in the temporary directory, named after
// the test and `what`.
std::filesystem::path scratchDir(const std::string& what);

class ServerProcess {
 public:
  ServerProcess();
  ~ServerProcess();
  // Runs SQL on the server's database, as an operator would.
  void sql(const std::string& statement);
  int gamePort = 0, wordPort = 0;
  std::string dataDir;

 private:
  pid_t pid_ = -1;
};

struct Device {
  std::filesystem::path docs;  // removed when the program ends, unless kept
  int gamePort = 0, wordPort = 0;
  std::string time;  // the clock at start ("YYYY-MM-DD HH:MM:SS"), "" for the real one
  std::string screen = "720x1280";
};

class Program : public Screen {
 public:
  // Starts the game on the device at its first screen.
  explicit Program(const Device& device);
  ~Program() override;
  // {"ok":false} once the program has gone.
  json run(const std::string& line) override;
  // The program is closed by the platform; the process ends.
  void closeProgram();
  // The documents directory outlives the program.
  void keepDocs() { keepDocs_ = true; }

 private:
  std::filesystem::path docs_;
  bool keepDocs_ = false;
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace qm::test
