/*
 * Starts the server and the game as separate processes and controls them from the test. The server
 * is probed through its ports and its database is changed through SQLite, while the game takes one
 * command per line on standard input and answers with one JSON line on standard output. Both go
 * through the same fork and exec helper, and their destructors end the process before they remove
 * its directory.
 */
#include "programs.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "ports.h"

namespace qm::test {

namespace fs = std::filesystem;

namespace {

// The program's console goes to `errFile`.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, const std::string& errFile) {
  // The parent returns at once with the child's pid, or -1 when the fork failed; the child never
  // returns from here.
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) ::dup2(out, 1);
  FILE* err = std::fopen(errFile.c_str(), "w");
  if (err) ::dup2(fileno(err), 2);
  // The child must not keep copies of the test's pipe ends: while it held the write end of its own
  // input, it would not see the end of that input when the test closes it.
  for (int fd = 3; fd < 256; ++fd) ::close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

fs::path scratchDir(const std::string& what) {
  // Needs a running test, since outside one there is no current test info to take the name from.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path dir = fs::temp_directory_path() /
                 ("qm-test-" + std::to_string(::getpid()) + "-" + name + "-" + what);
  // A second call with the same `what` in one test therefore empties the directory that the first
  // one returned.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

ServerProcess::ServerProcess() {
  dataDir = scratchDir("server").string();
  gamePort = freePort();
  wordPort = freePort();
  std::string binary = std::string(QM_BINARY_DIR) + "/server/quipmoor-server";
  EXPECT_TRUE(fs::exists(binary)) << binary;
  pid_ = spawn({binary, "--data", dataDir, "--host", "127.0.0.1", "--game-port",
                std::to_string(gamePort), "--word-port", std::to_string(wordPort), "--log-level",
                "off"},
               -1, -1, dataDir + "/stderr.txt");
  // Polls for up to 100 pauses of 50 ms, 5 seconds in all, and stops as soon as both ports accept.
  for (int i = 0; i < 100 && !(accepts(gamePort) && accepts(wordPort)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(accepts(gamePort) && accepts(wordPort)) << "the server did not start";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  fs::remove_all(dataDir);
}

void ServerProcess::sql(const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dataDir + "/quipmoor.db").c_str(), &db), SQLITE_OK);
  // The server may hold a lock on the same file, so a statement waits up to 5 seconds for it
  // instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

Program::Program(const Device& device) : docs_(device.docs) {
  std::vector<std::string> args = {std::string(QM_BINARY_DIR) + "/quipmoor",
                                   "--headless",
                                   "--screen",
                                   device.screen,
                                   "--docs",
                                   device.docs.string(),
                                   "--set",
                                   "serverHost=127.0.0.1",
                                   "--set",
                                   "gamePort=" + std::to_string(device.gamePort),
                                   "--set",
                                   "wordPort=" + std::to_string(device.wordPort),
                                   "--device-system",  // for the game services
                                   "android"};
  if (!device.time.empty()) args.insert(args.end(), {"--time", device.time});
  args.insert(args.end(), {"--script", "-"});
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
  pid_ = spawn(args, toChild[0], fromChild[1], "/dev/null");
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The parent has closed the child's two ends, so reading from the program meets end of file once
  // it exits.
  to_ = ::fdopen(toChild[1], "w");
  from_ = ::fdopen(fromChild[0], "r");
  // This already goes through run, so both streams must be set before it.
  wait(600);
}

Program::~Program() {
  if (to_) {
    std::fputs("quit\n", to_);
    std::fclose(to_);
  }
  if (from_) std::fclose(from_);
  if (pid_ > 0) {
    // Gives the program 100 pauses of 20 ms, about 2 seconds, to quit by itself. If the loop has
    // reaped it, the next waitpid returns -1, not 0, and no signal is sent to a pid that is no
    // longer ours.
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (!keepDocs_) fs::remove_all(docs_);
}

json Program::run(const std::string& line) {
  if (!to_ || !from_) return {{"ok", false}, {"error", "no program"}};
  std::fputs((line + "\n").c_str(), to_);
  std::fflush(to_);
  // The service stand-ins print their own lines between the answers.
  char buf[1 << 16];
  // A line longer than the buffer arrives in pieces, which are joined until the newline. A
  // complete line that doesn't begin with a brace is dropped. At end of file, what is left fails
  // to parse and becomes the "no answer" result.
  std::string answer;
  while (std::fgets(buf, sizeof buf, from_)) {
    answer += buf;
    if (answer.back() != '\n') continue;
    if (answer[0] == '{') break;
    answer.clear();
  }
  json j = json::parse(answer, nullptr, false);
  return j.is_discarded() ? json{{"ok", false}, {"error", "no answer to " + line}} : j;
}

// Waits for the process without a time limit. Afterwards run answers "no program", and the
// destructor has only the reading stream and the documents left to deal with.
void Program::closeProgram() {
  cmd("exit");
  if (to_) std::fclose(to_);
  to_ = nullptr;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace qm::test
