// One request per connection: a loop thread accepts and reads requests
// without blocking (to the client's end of sending, or until it has been
// quiet for a moment), parses each by its route and runs its check; it
// answers short ones itself and hands the rest to the pool of workers the
// route names. Replies that do not go out at once (slow readers, writes
// whose group is not yet durable, replies held until a time) are left to
// the loop, so that no worker ever waits on a client or a clock.
//
// A web port (serveWeb) speaks HTTP instead: each connection asks for one
// file, or becomes a WebSocket on /game or /word that stays open and carries
// one request per message, answered as above and sent back as one message.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/handlers/service.h"
#include "server/loop/tls.h"

namespace qm::server {

// Requests longer than this are refused unread.
inline constexpr size_t kMaxRequestBytes = 64 * 1024;

// Who is at the other end of a connection.
struct Peer {
  std::string address;  // as text ("127.0.0.1", "::1")
  // The block of addresses its connections count against: the address, or
  // for IPv6 its /64, which one subscriber commonly holds whole.
  std::string block;
  bool loopback = false;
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
  std::array<PoolSize, kPools> pools;  // by Pool
  size_t maxConnections = 8192;  // open at once, over all clients
  int maxPerAddress = 64;        // open at once from one address block (see Peer)
  // From the connection to the whole request; slower clients are dropped.
  std::chrono::milliseconds requestDeadline{3000};
  // For the client to take its reply.
  std::chrono::milliseconds replyDeadline{5000};
  // A WebSocket with no request under way for this long is closed; the game
  // opens a new one for its next request. One that takes notices is pinged
  // once it has been quiet for half of it: a browser answers by itself, so
  // an open page is never closed as idle, and a gone one is, once its
  // answer does not come.
  std::chrono::milliseconds webSocketIdle{120000};
  // Replies that slow readers have not yet taken, over all connections.
  size_t maxPendingBytes = 256u << 20;
  // Balancers (addresses as text): their connections begin with a PROXY
  // protocol header naming the client, whose address then stands for the
  // connection's. Only theirs: anyone else's header is part of the request.
  std::set<std::string> balancers;
  // From stop() to the last reply going out; what clients have not taken by then is dropped.
  std::chrono::milliseconds drain{10000};
};

class NetLoop {
 public:
  // Listens on host:port for each port, in the order of Channel (0 picks a free
  // port), and serves the requests of each with the service.
  NetLoop(Service& service, const std::string& host, const std::vector<int>& ports, LoopLimits limits);
  ~NetLoop();

  int port(Channel port) const { return ports_[static_cast<size_t>(port)]; }
  // The port after the game's and the word server's, when there is one.
  int webPort() const { return ports_.size() > kWebListener ? ports_[kWebListener] : -1; }
  // Serves until stop(); then answers what it has already read and returns.
  void run();
  // Safe from any thread and from a signal handler.
  void stop();
  // A commit group is durable (ok) or lost; groups settle in order. Any thread.
  void settled(uint64_t group, bool ok);
  // Sends a notice to the player's open pages: the WebSockets that take
  // notices (see web::takesNotices) where the player has signed in. True
  // when there is one. Any thread; it never waits for a socket.
  bool toOpenPages(const std::string& uid, const std::string& message);
  // Connections open now, in any stage.
  size_t openConnections() const { return open_; }
  // Every port speaks TLS with this context, and plain too when
  // plainToo (the client's first byte tells which). Set before run().
  void useTls(const TlsContext* context, bool plainToo) {
    tls_ = context;
    plainToo_ = plainToo;
  }
  // The port after the game's and the word server's is a web port serving
  // the files below root; its WebSocket messages are requests of the port
  // their path names, opened only by its own pages and those of the origins
  // listed (see web::originAllowed). Set before run().
  void serveWeb(std::string root, std::vector<std::string> origins) {
    webRoot_ = std::move(root);
    webOrigins_ = std::move(origins);
  }
  static constexpr size_t kWebListener = 2;

 private:
  // A reply on its way out: its answer, and how much of it has gone.
  struct Sending : Answer {
    size_t sent = 0;
    bool oversized = false;  // the rest of the request is read and dropped after it
  };
  // A request read by a loop, moved whole to a pool's workers and, with its
  // reply, back to that loop when it does not go out at once.
  struct Job {
    int fd = -1;
    std::unique_ptr<TlsStream> tls;  // on a TLS connection
    std::string block;  // see Peer
    size_t loop = 0;    // the loop that read it, and finishes its reply
    // A WebSocket's message: the loop that read it sends the reply and
    // keeps the connection open.
    bool web = false;
    Call call;
    Sending out;  // its reply, once answered
  };
  struct Workers {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    std::vector<std::thread> threads;
  };
  class Loop;  // one thread's event loop, with the connections it holds

  void work(Workers& workers);
  static bool noneQueued(Workers& workers);
  void dispatch(Job job, Pool pool);
  // Before a thread waits for work: its read transaction ends (see SqliteStore).
  void idle() { service_.db().endRead(); }
  // Sends what the socket takes now; true when the whole reply went
  // (under TLS, with its close notice when it is the connection's last).
  static bool sendSome(int fd, TlsStream* tls, Sending& out, bool last = true);
  // Sends a reply that waits for no commit, when the socket takes it whole
  // (most do), and closes; false leaves the rest to a loop.
  bool sentAtOnce(Job& job);
  // A reply whose group has settled becomes the failure reply if its
  // writes were lost; it waits for no group after.
  void failIfLost(Sending& out);
  bool isSettled(uint64_t group) const { return group <= settledUpTo_; }
  bool isLost(uint64_t group);
  void release(int fd, const std::string& block);
  // A balancer's connections are many clients', limited only in all.
  bool admit(const std::string& block, bool perAddress = true);
  // Counts a connection under another block; false (and counted under
  // none) when that block is full.
  bool reblock(const std::string& from, const std::string& to);
  void uncount(const std::string& block);
  static void wakeUp(int eventFd);

  std::vector<int> ports_;
  std::vector<std::vector<int>> listeners_;  // of each port
  int wake_ = -1;  // stop
  Service& service_;
  LoopLimits limits_;
  const TlsContext* tls_ = nullptr;
  bool plainToo_ = false;
  std::string webRoot_;
  std::vector<std::string> webOrigins_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::unique_ptr<Workers>> pools_;  // by Pool
  std::atomic<bool> stopping_{false};
  std::atomic<std::chrono::steady_clock::time_point> drainEnds_{};
  std::atomic<size_t> loopsStopped_{0};
  std::atomic<bool> draining_{false};  // the pools finish their queues and end
  std::atomic<bool> poolsDone_{false};

  std::atomic<size_t> open_{0};
  // Open connections per address block, split so that the loops seldom wait
  // for each other on every connection.
  struct Blocks {
    std::mutex mutex;
    std::unordered_map<std::string, int> open;
  };
  std::array<Blocks, 64> blocks_;
  Blocks& blocksOf(const std::string& block) { return blocks_[std::hash<std::string>{}(block) % blocks_.size()]; }

  // The WebSockets that take notices, by descriptor, with their loop.
  struct Page {
    size_t loop;
    std::shared_ptr<WebSession> session;
  };
  std::mutex pagesMutex_;
  std::unordered_map<int, Page> pages_;

  std::atomic<uint64_t> settledUpTo_{0};
  // Lost groups, with when they settled, oldest first: a reply looks here
  // once its group settles, so they are kept only for a while (kLostKept).
  struct Lost {
    uint64_t group;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex lostMutex_;
  std::deque<Lost> lost_;
};

}  // namespace qm::server
