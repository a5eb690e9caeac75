#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace qm::test {

namespace {

const passwd* userEntry(const std::string& user) {
  const passwd* pw = ::getpwnam(user.c_str());
  if (!pw) throw std::runtime_error("no user " + user + " on this machine");
  return pw;
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(const std::vector<char*>& args, const std::vector<char*>& env, const passwd* pw,
                                int out, pid_t parent) {
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) ::dup2(in, 0);
  if (pw && (::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)) ::_exit(126);
  // After the change of user, which clears it; a parent already gone is
  // caught by the check that follows.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(125);
  ::closefrom(3);
  ::execve(args[0], args.data(), env.data());
  ::_exit(127);
}

}  // namespace

bool runningAsRoot() { return ::geteuid() == 0; }

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const passwd* pw = !options.user.empty() && runningAsRoot() ? userEntry(options.user) : nullptr;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  envText.insert(envText.end(), options.env.begin(), options.env.end());
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  int out = ::open(options.output.empty() ? "/dev/null" : options.output.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot open " + options.output);
  if (pw && !options.output.empty()) (void)::fchown(out, pw->pw_uid, pw->pw_gid);
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) becomeProgram(args, env, pw, out, parent);
  ::close(out);
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() { stop(SIGKILL); }

bool ChildProcess::running() {
  if (pid_ < 0) return false;
  if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

void ChildProcess::signal(int sig) {
  if (running()) ::kill(pid_, sig);
}

int ChildProcess::wait() {
  if (pid_ >= 0 && ::waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
  return status_;
}

int ChildProcess::stop(int sig, int graceMs) {
  if (!running()) return status_;
  ::kill(pid_, sig);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (running()) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool runProgram(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int status = ChildProcess(argv, options).wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TempDir::TempDir(const std::string& prefix, const std::string& user) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory like " + pattern);
  path_ = pattern;
  if (!user.empty() && runningAsRoot()) {
    const passwd* pw = userEntry(user);
    if (::chown(path_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot hand over " + path_);
  }
  // The remover waits on a pipe: a byte from the destructor, which has
  // removed the directory itself, or the pipe's end when the process dies,
  // however it dies; the programs that used the directory are then being
  // stopped by the system, which the moment's wait allows for. Made ready
  // before the fork: after it, only calls that are safe in the child of a
  // process with threads, and none of the test's descriptors kept.
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const std::string script = "sleep 0.2; rm -rf '" + path_ + "'";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  remover_ = ::fork();
  if (remover_ == 0) {
    ::dup2(pipe[0], 0);
    ::closefrom(3);
    char byte;
    ssize_t n;
    while ((n = ::read(0, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n > 0) ::_exit(0);
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(pipe[0]);
  holding_ = pipe[1];
  if (remover_ < 0) throw std::runtime_error("cannot start the remover of " + path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  // Done: the remover may go without waiting.
  [[maybe_unused]] ssize_t n = ::write(holding_, "x", 1);
  ::close(holding_);
  ::waitpid(remover_, nullptr, 0);
}

}  // namespace qm::test
