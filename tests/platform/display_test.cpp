// The game program started for a window where there is no display (over SSH,
// say): it says so, names the way to play without one, and stops.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Forks a child that runs the game program without display variables in its environment and
// catches its stderr in a temporary file. The parent polls for the child's exit and kills it if it
// hangs. It then reads the file and removes the directory before checking the exit status and the
// text.
extern "C" char** environ;

// The environment of this process without anything that names a display.
std::vector<std::string> environmentWithoutDisplay() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool display = false;
    // The = belongs to each prefix, so a variable whose name merely starts the same is kept.
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="})
      display = display || v.rfind(name, 0) == 0;
    if (!display) env.push_back(v);
  }
  env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

TEST(NoDisplay, TheWindowedGameSaysSoAndStops) {
  const fs::path dir = fs::temp_directory_path() / ("qm-nodisplay-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string program = std::string(QM_BINARY_DIR) + "/quipmoor";
  const std::string docs = (dir / "docs").string(), err = (dir / "stderr.txt").string();
  std::vector<std::string> args = {program, "--docs", docs}, env = environmentWithoutDisplay();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  // WNOHANG returns at once, so this makes up to 200 tries 50 ms apart, 10 s in all.
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::stringstream said;
  said << std::ifstream(err).rdbuf();
  // Cleanup comes before the checks because a failing ASSERT leaves the test at once.
  fs::remove_all(dir);
  ASSERT_TRUE(ended) << "still running after 10 s without a display";
  ASSERT_TRUE(WIFEXITED(status));
  // A failed execve ends in 127, which is nonzero too; the text checks below tell it from a real
  // refusal.
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(said.str().find("cannot open a display"), std::string::npos) << said.str();
  EXPECT_NE(said.str().find("--headless"), std::string::npos) << said.str();
}

}  // namespace
