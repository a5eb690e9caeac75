// Programs that a test runs beside itself (a database cluster, a balancer,
// server processes). Each is stopped when its object goes, and by the
// system when the test process dies first (even by SIGKILL), so that
// nothing a test started outlives it.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace qm::test {

struct ProcessOptions {
  std::string user;          // run as this user (only when the test runs as root)
  std::string output;        // standard output and error go here; /dev/null when empty
  std::vector<std::string> env;  // NAME=VALUE added to the test's own environment
};

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the arguments. The calling thread must
  // outlive the child: the system stops it when that thread ends.
  explicit ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int sig);
  // Waits for the end; the exit status as waitpid reports it.
  int wait();
  // Sends the signal and waits for the end, sending SIGKILL after
  // `graceMs`; the exit status as waitpid reports it.
  int stop(int sig = 15, int graceMs = 5000);

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

// Runs a program to its end; true when it exited with 0.
bool runProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Whether the test runs as root, whose helper programs (initdb, postgres)
// must run as another user.
bool runningAsRoot();

// A private temporary directory, owned by `user` when given and the test
// runs as root; removed with everything in it when the object goes, or
// when the test process dies first (a helper process of its own waits for
// either).
class TempDir {
 public:
  explicit TempDir(const std::string& prefix, const std::string& user = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int holding_ = -1;  // the write end of the helper's pipe
  pid_t remover_ = -1;
};

}  // namespace qm::test
