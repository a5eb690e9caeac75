// One request per connection: a loop thread accepts and reads requests
// without blocking (to the client's end of sending, or until it has been
// quiet for a moment); it answers short ones itself and hands the rest to
// pools of workers, in one or two steps; replies that do not go out at once
// (slow readers, or writes whose group is not yet durable) are left to the
// loop, so that no worker ever waits on a client.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qm::server {

// Requests longer than this are refused unread.
inline constexpr size_t kMaxRequestBytes = 64 * 1024;

// Who is at the other end of a connection.
struct Peer {
  std::string address;  // as text ("127.0.0.1", "::1")
  std::string share;    // whose share of the connections it uses
  bool loopback = false;
};

struct Job {
  int fd = -1;
  int listener = 0;  // index of the listening socket it came in on
  std::string request;
  bool oversized = false;
  Peer peer;
  size_t loop = 0;  // the loop that read it
  // Set for the second step of a request answered in two (see Reply).
  std::function<struct Reply()> rest;
};

struct Reply {
  std::string text;
  uint64_t group = 0;  // held back until this commit group is durable; 0: none
  // When set, the answer is not done: this rest of it runs in pool restPool,
  // and its reply is the one sent.
  std::function<Reply()> rest;
  size_t restPool = 0;
};

struct LoopLimits {
  int loops = 1;                 // threads that accept, read and finish replies
  int loopsPerSocket = 1 << 30;  // loops that share a listening socket (see listenOn)
  struct PoolSize {
    int workers = 1;
    // Above 0, the pool's threads yield the processor to the loops and the
    // other pools when it is short (a thread's nice value).
    int yielding = 0;
  };
  std::vector<PoolSize> pools;
  size_t maxConnections = 8192;  // open at once, over all clients
  int maxPerAddress = 64;        // open at once from one client address (IPv6: one /64)
  // From the connection to the whole request; slower clients are dropped.
  std::chrono::milliseconds requestDeadline{3000};
  // For the client to take its reply.
  std::chrono::milliseconds replyDeadline{5000};
  // Replies that slow readers have not yet taken, over all connections.
  size_t maxPendingBytes = 256u << 20;
  // Sent instead of a reply whose writes were lost.
  std::string lostReply = "000";
};

class NetLoop {
 public:
  using Answer = std::function<Reply(const Job&)>;
  using PoolOf = std::function<size_t(const Job&)>;
  // What PoolOf returns for a request the loop answers itself: short reads
  // gain more from skipping the hand-off to a worker than a loop loses by
  // being busy with them.
  static constexpr size_t kOnLoop = SIZE_MAX;

  // Listens on host:port for each port (0 picks a free port).
  NetLoop(const std::string& host, const std::vector<int>& ports, LoopLimits limits, PoolOf poolOf,
          Answer answer);
  ~NetLoop();

  int port(int listener) const { return ports_[listener]; }
  // Serves until stop(); then answers what it has already read and returns.
  void run();
  // Safe from any thread and from a signal handler.
  void stop();
  // A commit group is durable (ok) or lost; groups settle in order. Any thread.
  void settled(uint64_t group, bool ok);
  // Connections open now, in any stage.
  size_t openConnections() const { return open_; }
  // Run by each loop and worker before it waits for more work. Set before run().
  void onIdle(std::function<void()> f) { idle_ = std::move(f); }

 private:
  struct Pool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    std::vector<std::thread> threads;
  };
  // A reply on its way out.
  struct Sending {
    std::string text;
    size_t sent = 0;
    uint64_t group = 0;  // held until this group is durable; 0: not held
    bool oversized = false;  // the rest of the request is read and dropped after it
  };
  // A reply that a worker leaves to the loop that read its request.
  struct Outgoing {
    int fd;
    std::string share;
    size_t loop;
    Sending reply;
  };
  class Loop;  // one thread's event loop, with the connections it holds

  void work(Pool& pool);
  void dispatch(Job job, size_t pool);
  // Hands the rest of a two-step answer to its pool; false when there is none.
  bool passOn(Job& job, Reply& reply);
  // Sends what the socket takes now; true when the whole reply went.
  static bool sendSome(int fd, Sending& out);
  // Sends a reply that waits for no commit, when the socket takes it whole
  // (most do), and closes; false leaves the rest to a loop.
  bool sentAtOnce(Outgoing& out);
  // Makes a reply whose group has settled the one to send: the lost reply
  // if its writes were lost.
  void settle(Sending& out);
  bool isSettled(uint64_t group) const { return group <= settledUpTo_; }
  bool isLost(uint64_t group);
  void release(int fd, const std::string& share);
  bool admit(const std::string& share);
  static void poke(int eventFd);

  std::vector<int> ports_;
  std::vector<std::vector<int>> listeners_;  // of each port
  int wake_ = -1;  // stop
  LoopLimits limits_;
  PoolOf poolOf_;
  Answer answer_;
  std::function<void()> idle_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::unique_ptr<Pool>> pools_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> loopsStopped_{0};
  std::atomic<bool> draining_{false};  // the pools finish their queues and end
  std::atomic<bool> poolsDone_{false};

  std::atomic<size_t> open_{0};
  // Open connections per share, split so that the loops seldom wait for
  // each other on every connection.
  struct Shares {
    std::mutex mutex;
    std::unordered_map<std::string, int> open;
  };
  std::array<Shares, 64> shares_;
  Shares& sharesOf(const std::string& share) { return shares_[std::hash<std::string>{}(share) % shares_.size()]; }

  std::atomic<uint64_t> settledUpTo_{0};
  std::mutex lostMutex_;
  std::set<uint64_t> lost_;
};

}  // namespace qm::server
