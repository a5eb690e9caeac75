/*
 * Starts server programs as child processes over a PostgreSQL database and talks to them through
 * their game ports. A server's constructor returns only after the program has answered a request,
 * so callers may send at once; otherwise it throws with the program's log. The group makes one
 * fresh database and starts its servers on it in turn, each with its own log file.
 */
#include "servers.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/transport.h"
#include "ports.h"

namespace qm::test {

ServerOverDatabase::ServerOverDatabase(const std::string& url, const std::string& logFile,
                                       std::vector<std::string> extra) {
  gamePort_ = freePort();
  wordPort_ = freePort();
  std::vector<std::string> argv = {QM_SERVER_PROGRAM, "--database", url,
                                   "--game-port", std::to_string(gamePort_),
                                   "--word-port", std::to_string(wordPort_),
                                   "--log-level", "warn", "--workers", "4"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  program_ = std::make_unique<ChildProcess>(argv, ProcessOptions{"", logFile, {}});
  // Reading the word list takes a while, the more on a busy machine or a checked build.
  for (int i = 0; i < 3000 && program_->running(); ++i) {
    // Up to 3000 tries with 10 ms sleeps give at least 30 seconds; a program that exits ends the
    // wait early.
    if (game("013 theMoor") == "002theMoor") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(logFile);
  std::stringstream log;
  log << in.rdbuf();
  // A program still running here has used up the wait, so "ended by signal 9" usually means too
  // slow, an exit code that it quit itself.
  const int status = program_->running() ? program_->stop(SIGKILL) : program_->wait();
  const std::string end = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                              : "exited with " + std::to_string(WEXITSTATUS(status));
  throw std::runtime_error("the server over " + url + " did not start (" + end + "); its log:\n" + log.str());
}

std::string ServerOverDatabase::game(const std::string& request, const std::string& from) const {
  return exchange("127.0.0.1", gamePort_, request, from);
}

void ServerOverDatabase::kill() { program_->stop(SIGKILL); }

ServersOverOneDatabase::ServersOverOneDatabase(int n, std::vector<std::string> extra) {
  url_ = cluster_.freshDatabase();
  // What follows the last slash: a URL ending in "/abc" gives "abc".
  database_ = url_.substr(url_.rfind('/') + 1);
  for (int i = 0; i < n; ++i)
    servers_.push_back(std::make_unique<ServerOverDatabase>(
        url_, logs_.path() + "/server" + std::to_string(i) + ".log", extra));
}

// The file names must match those the constructor gave; a file that can't be opened adds nothing.
std::string ServersOverOneDatabase::warnings() const {
  std::string all;
  for (size_t i = 0; i < servers_.size(); ++i) {
    std::ifstream in(logs_.path() + "/server" + std::to_string(i) + ".log");
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

}  // namespace qm::test
