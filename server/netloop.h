// One request per connection: a loop thread accepts and reads requests
// without blocking (to the client's end of sending, or until it has been
// quiet for a moment), and a pool of workers answers them and closes.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::server {

// Requests longer than this are refused unread.
inline constexpr size_t kMaxRequestBytes = 64 * 1024;

struct Job {
  int fd = -1;
  int listener = 0;  // index of the listening socket it came in on
  std::string request;
  bool loopback = false;
  bool oversized = false;
};

class NetLoop {
 public:
  using Answer = std::function<std::string(const Job&)>;

  // Listens on host:port for each port (0 picks a free port).
  NetLoop(const std::string& host, const std::vector<int>& ports, int workers, Answer answer);
  ~NetLoop();

  int port(int listener) const { return ports_[listener]; }
  // Serves until stop(); then answers what it has already read and returns.
  void run();
  // Safe from any thread and from a signal handler.
  void stop();

 private:
  void work();
  void dispatch(Job job);

  std::vector<int> listeners_;
  std::vector<int> ports_;
  int epoll_ = -1;
  int wake_ = -1;
  int workerCount_;
  Answer answer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool draining_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace qm::server
