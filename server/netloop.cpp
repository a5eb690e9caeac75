#include "server/netloop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace qm::server {

namespace {

using Clock = std::chrono::steady_clock;

// A client that sends no more for this long has sent its whole request
// (clients that do not shut down their sending side).
constexpr auto kQuietEnd = std::chrono::milliseconds(200);
// What is left of an oversized request is read and dropped for this long.
constexpr auto kDiscardTime = std::chrono::seconds(1);
constexpr auto kSweepEvery = std::chrono::milliseconds(50);
// A reply looks whether its group was lost as soon as the group settles (a
// held one) or its worker is done (one sent at once): far sooner than this.
constexpr auto kLostKept = std::chrono::seconds(60);

// Loops wait on listening sockets shared by a few of them, each woken alone
// (EPOLLEXCLUSIVE), so that a new connection goes to a loop that is free;
// sockets of their own per loop would queue it behind a busy loop while
// others idle, and one socket for all has them queue for its lock. The
// sockets of a port share it through SO_REUSEPORT (the system spreads new
// connections over them); a probe without it first makes sure no other
// process holds the port, since that one would silently take a share.
int listenOn(const std::string& host, int port, int& actualPort, bool shared, bool probe = false) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("cannot resolve host " + host);
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd >= 0 && shared && !probe) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || (!probe && listen(fd, SOMAXCONN) != 0)) {
    std::string why = std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    throw std::runtime_error("cannot listen on " + host + ":" + service + ": " + why);
  }
  freeaddrinfo(found);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  actualPort = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return fd;
}

bool isLoopback(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(addr).sin_addr.s_addr) >> 24) == 127;
  if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

// An IPv4 client on an IPv6 socket reads as its IPv4 address.
std::string addressText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
    else inet_ntop(AF_INET6, &a, text, sizeof text);
  }
  return text;
}

// The address block a client's connections count against (see Peer).
std::string blockOf(const sockaddr_storage& addr, const std::string& address) {
  if (addr.ss_family != AF_INET6) return address;
  in6_addr a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) return address;
  std::fill(a.s6_addr + 8, a.s6_addr + 16, 0);
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace

// One thread's event loop, like a small event library's: each event has its
// handler (a new connection, a readable or a writable one, replies handed
// over by workers, groups settled), and beforeSleep runs when no event is
// waiting. The connections it holds are its own; other threads reach it
// only through handOff and groupsSettled.
class NetLoop::Loop {
 public:
  Loop(NetLoop& net, size_t index);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void start() { thread_ = std::thread([this] { run(); }); }
  void join() { thread_.join(); }
  // A reply for this loop to finish. Any thread.
  void handOff(Outgoing out);
  // Commit groups have settled: wakes the loop if it holds replies. Any thread.
  void groupsSettled();
  // Wakes the loop to look at the server's stage.
  void wake() { wakeUp(notify_); }

 private:
  struct Conn {
    enum class Stage { Reading, Held, Writing, Discarding } stage = Stage::Reading;
    int fd = -1;  // the transport: a plain socket
    int listener = 0;
    Peer peer;
    std::string request;  // as read so far
    Clock::time_point started, lastRead;
    Sending out;
    Clock::time_point deadline;  // of the reply, or of the discarding
    bool watched = false;        // in the epoll set
    bool writable = false;       // watched for room to write
  };

  void run();
  // Waits for events (at most timeoutMs) and handles them; sweeps when due.
  void pump(int timeoutMs);
  void beforeSleep();
  // One connection a wake-up: the rest are for loops that are free now
  // (the listener stays readable and wakes the next).
  void accept(int listenerFd, int listener);
  void readable(Conn& c);
  // Sends more of a reply; a finished one closes, or discards the rest of an
  // oversized request first (closing with unread bytes would reset the
  // connection and lose the reply).
  void writable(Conn& c);
  // The request is read: answered here, or handed to a pool.
  void requestRead(Conn& c, bool oversized);
  // A reply to finish here: held until its group is durable, or sent.
  void take(Outgoing out);
  void hold(Conn& c);
  // Sends the held replies whose group is durable.
  void sendSettled();
  void takeHandOffs();
  // Most replies fit the socket at once; only the rest wait for it.
  void startWriting(Conn& c);
  void startDiscarding(Conn& c);
  // Requests quiet for long enough are whole; connections past their deadline go.
  void sweep(Clock::time_point now);
  void watch(Conn& c, uint32_t events);
  void unwatch(Conn& c);
  void drop(Conn& c);
  template <typename Pred>
  void dropAll(Pred pred);

  NetLoop& net_;
  const size_t index_;
  int epoll_ = -1;
  int notify_ = -1;  // hand-offs, settled groups, the server's stage
  std::vector<int> listening_;  // of each port, this loop's socket
  std::unordered_map<int, Conn> conns_;  // by descriptor
  std::multimap<uint64_t, int> held_;    // by group
  // Replies held here or handed over to wait here, seen by other threads:
  // settled() wakes only loops that hold one.
  std::atomic<size_t> holding_{0};
  size_t pendingBytes_ = 0;  // of replies not yet taken
  Clock::time_point lastSweep_ = Clock::now();
  std::mutex handOffMutex_;
  std::vector<Outgoing> handOffs_;
  bool wakePending_ = false;  // a wake-up for the hand-offs is on its way
  std::thread thread_;
};

NetLoop::Loop::Loop(NetLoop& net, size_t index) : net_(net), index_(index) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  notify_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || notify_ < 0) {
    if (epoll_ >= 0) close(epoll_);
    if (notify_ >= 0) close(notify_);
    throw std::runtime_error(std::string("cannot make an event loop: ") + std::strerror(errno));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = notify_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, notify_, &ev);
}

NetLoop::Loop::~Loop() {
  close(notify_);
  close(epoll_);
}

void NetLoop::Loop::handOff(Outgoing out) {
  // A reply that waits for its group needs the loop only once the group has
  // settled: counted as held first, so that either settled() sees it and
  // wakes the loop, or this sees the group settled.
  const uint64_t group = out.reply.group;
  if (group != 0) ++holding_;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    handOffs_.push_back(std::move(out));
    // The loop takes all it was handed at once; one wake-up is enough.
    wake = !wakePending_ && (group == 0 || net_.isSettled(group));
    wakePending_ = wakePending_ || wake;
  }
  if (wake) wakeUp(notify_);
}

void NetLoop::Loop::groupsSettled() {
  // A loop that starts to hold a reply after this looks at settledUpTo_ itself.
  if (holding_ > 0) wakeUp(notify_);
}

void NetLoop::Loop::run() {
  listening_.clear();
  for (auto& port : net_.listeners_) listening_.push_back(port[index_ % port.size()]);
  for (int fd : listening_) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  while (!net_.stopping_) pump(50);

  // Stop: requests that were read in full are still answered, and their
  // replies sent while the clients take them.
  for (int fd : listening_) epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  dropAll([](const Conn& c) { return c.stage == Conn::Stage::Reading; });
  ++net_.loopsStopped_;
  // Replies still come from the workers until the pools are done; then
  // each client has the reply deadline to take what is left.
  while (!net_.poolsDone_) pump(10);
  takeHandOffs();
  sendSettled();
  auto until = Clock::now() + net_.limits_.replyDeadline;
  while (!conns_.empty() && Clock::now() < until) pump(10);
  dropAll([](const Conn&) { return true; });
  assert(held_.empty() && holding_ == 0 && pendingBytes_ == 0);
}

void NetLoop::Loop::pump(int timeoutMs) {
  epoll_event events[256];
  int n = epoll_wait(epoll_, events, 256, 0);
  if (n == 0) {
    beforeSleep();
    n = epoll_wait(epoll_, events, 256, timeoutMs);
  }
  for (int i = 0; i < n; ++i) {
    int fd = events[i].data.fd;
    if (fd == notify_) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = ::read(notify_, &count, sizeof count);
      takeHandOffs();
      sendSettled();
      continue;
    }
    auto listener = std::find(listening_.begin(), listening_.end(), fd);
    if (listener != listening_.end()) {
      accept(fd, static_cast<int>(listener - listening_.begin()));
      continue;
    }
    auto it = conns_.find(fd);
    if (it == conns_.end()) continue;
    if (it->second.stage == Conn::Stage::Writing) writable(it->second);
    else readable(it->second);
  }
  auto now = Clock::now();
  if (now - lastSweep_ >= kSweepEvery) {
    lastSweep_ = now;
    sweep(now);
  }
}

void NetLoop::Loop::beforeSleep() { net_.idle(); }

void NetLoop::Loop::accept(int listenerFd, int listener) {
  while (true) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(listenerFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the workers a moment to close some
      // rather than spin on a listener that stays readable.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    Peer peer;
    peer.address = addressText(addr);
    peer.block = blockOf(addr, peer.address);
    peer.loopback = isLoopback(addr);
    if (!net_.admit(peer.block)) {
      close(fd);
      continue;
    }
    Conn& c = conns_[fd];
    assert(c.fd < 0);  // a descriptor is open only once
    c.fd = fd;
    c.listener = listener;
    c.peer = std::move(peer);
    c.started = c.lastRead = Clock::now();
    // The request has often arrived with the connection.
    readable(c);
    auto it = conns_.find(fd);
    if (it != conns_.end() && !it->second.watched) watch(it->second, EPOLLIN | EPOLLRDHUP);
    return;
  }
}

void NetLoop::Loop::readable(Conn& c) {
  char buf[16384];
  bool ended = false, failed = false;
  const bool discarding = c.stage == Conn::Stage::Discarding;
  while (true) {
    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got > 0) {
      if (discarding) continue;
      c.request.append(buf, static_cast<size_t>(got));
      if (c.request.size() > kMaxRequestBytes) break;
      continue;
    }
    if (got == 0) ended = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failed = true;
    break;
  }
  if (discarding) {
    if (ended || failed) drop(c);
    return;
  }
  c.lastRead = Clock::now();
  if (c.request.size() > kMaxRequestBytes) requestRead(c, true);
  else if (failed) drop(c);
  else if (ended) requestRead(c, false);  // an empty request still gets its failure reply
}

void NetLoop::Loop::requestRead(Conn& c, bool oversized) {
  assert(c.stage == Conn::Stage::Reading);
  unwatch(c);
  Service& service = net_.service_;
  const Port port = static_cast<Port>(c.listener);
  Job job{c.fd, std::move(c.peer.block), index_, {}};
  std::optional<Answer> answer =
      oversized ? service.oversized(port) : service.take(job.call, port, c.request, c.peer.loopback, c.peer.address);
  conns_.erase(job.fd);
  const Pool pool = answer ? Pool::Loop : job.call.row->pool;
  if (pool != Pool::Loop) {
    net_.dispatch(std::move(job), pool);
    return;
  }
  if (!answer) answer = service.answer(job.call);
  Outgoing out{job.fd, std::move(job.block), index_, {std::move(answer->reply), 0, answer->group, oversized}};
  if (net_.sentAtOnce(out)) return;
  take(std::move(out));
}

void NetLoop::Loop::take(Outgoing out) {
  // Counted before the look at settledUpTo_, so that either settled()
  // sees the count or sendSettled() sees the group settled.
  bool held = false;
  if (out.reply.group != 0) {
    ++holding_;
    held = !net_.isSettled(out.reply.group);
    if (!held) --holding_;
  }
  // Past the budget a slow reader loses its reply rather than the
  // server its memory; replies waiting for their commit are small.
  if (!held && pendingBytes_ + out.reply.text.size() > net_.limits_.maxPendingBytes) {
    net_.release(out.fd, out.block);
    return;
  }
  pendingBytes_ += out.reply.text.size();
  Conn& c = conns_[out.fd];
  assert(c.fd < 0);
  c.fd = out.fd;
  c.peer.block = std::move(out.block);
  c.out = std::move(out.reply);
  if (held) hold(c);
  else if (c.out.sent >= c.out.text.size()) startDiscarding(c);  // only the discarding is left
  else startWriting(c);
}

void NetLoop::Loop::hold(Conn& c) {
  c.stage = Conn::Stage::Held;
  held_.emplace(c.out.group, c.fd);
  // It may have settled since take() looked.
  sendSettled();
}

void NetLoop::Loop::sendSettled() {
  const uint64_t upTo = net_.settledUpTo_;
  while (!held_.empty() && held_.begin()->first <= upTo) {
    Conn& c = conns_.at(held_.begin()->second);
    held_.erase(held_.begin());
    --holding_;
    startWriting(c);
  }
}

void NetLoop::Loop::takeHandOffs() {
  std::vector<Outgoing> taken;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    taken.swap(handOffs_);
    wakePending_ = false;
  }
  for (Outgoing& out : taken) {
    if (out.reply.group != 0) --holding_;  // take() counts it again while it holds it
    take(std::move(out));
  }
}

void NetLoop::Loop::startWriting(Conn& c) {
  pendingBytes_ -= c.out.text.size();
  net_.settle(c.out);
  pendingBytes_ += c.out.text.size();
  c.stage = Conn::Stage::Writing;
  c.deadline = Clock::now() + net_.limits_.replyDeadline;
  writable(c);
}

void NetLoop::Loop::writable(Conn& c) {
  assert(c.stage == Conn::Stage::Writing);
  if (!sendSome(c.fd, c.out)) {
    if (!c.writable) watch(c, EPOLLOUT);
    c.writable = true;
    return;
  }
  if (c.out.oversized) startDiscarding(c);
  else drop(c);
}

void NetLoop::Loop::startDiscarding(Conn& c) {
  c.stage = Conn::Stage::Discarding;
  c.deadline = Clock::now() + kDiscardTime;
  c.writable = false;
  watch(c, EPOLLIN | EPOLLRDHUP);
}

void NetLoop::Loop::sweep(Clock::time_point now) {
  std::vector<int> quiet;
  for (auto& [fd, c] : conns_)
    if (c.stage == Conn::Stage::Reading && !c.request.empty() && now - c.lastRead >= kQuietEnd &&
        now - c.started < net_.limits_.requestDeadline)
      quiet.push_back(fd);
  for (int fd : quiet) requestRead(conns_.at(fd), false);
  dropAll([&](const Conn& c) {
    if (c.stage == Conn::Stage::Reading) return now - c.started >= net_.limits_.requestDeadline;
    return c.stage != Conn::Stage::Held && now >= c.deadline;
  });
}

void NetLoop::Loop::watch(Conn& c, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = c.fd;
  epoll_ctl(epoll_, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.watched = true;
}

void NetLoop::Loop::unwatch(Conn& c) {
  if (c.watched) epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.watched = false;
}

void NetLoop::Loop::drop(Conn& c) {
  unwatch(c);
  if (c.stage == Conn::Stage::Held) {
    for (auto it = held_.find(c.out.group); it != held_.end() && it->first == c.out.group; ++it)
      if (it->second == c.fd) {
        held_.erase(it);
        --holding_;
        break;
      }
  }
  const int fd = c.fd;
  pendingBytes_ -= c.out.text.size();
  net_.release(fd, c.peer.block);
  conns_.erase(fd);
}

template <typename Pred>
void NetLoop::Loop::dropAll(Pred pred) {
  std::vector<int> going;
  for (auto& [fd, c] : conns_)
    if (pred(c)) going.push_back(fd);
  for (int fd : going) drop(conns_.at(fd));
}

NetLoop::NetLoop(Service& service, const std::string& host, const std::vector<int>& ports, LoopLimits limits)
    : service_(service), limits_(limits) {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ports_ = ports;
  try {
    const size_t loops = static_cast<size_t>(std::max(limits_.loops, 1));
    const size_t perSocket = static_cast<size_t>(std::max(limits_.loopsPerSocket, 1));
    const size_t sockets = (loops + perSocket - 1) / perSocket;
    for (size_t k = 0; k < ports.size(); ++k) {
      int ignored = 0;
      if (sockets > 1 && ports_[k] != 0) close(listenOn(host, ports_[k], ignored, false, true));
      listeners_.emplace_back();
      // The first socket settles a port asked for as 0.
      for (size_t i = 0; i < sockets; ++i) listeners_[k].push_back(listenOn(host, ports_[k], ports_[k], sockets > 1));
    }
    for (size_t i = 0; i < loops; ++i) loops_.push_back(std::make_unique<Loop>(*this, i));
  } catch (...) {
    for (auto& port : listeners_)
      for (int fd : port) close(fd);
    close(wake_);
    throw;
  }
}

NetLoop::~NetLoop() {
  loops_.clear();
  for (auto& port : listeners_)
    for (int fd : port) close(fd);
  close(wake_);
}

void NetLoop::wakeUp(int eventFd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

void NetLoop::stop() { wakeUp(wake_); }

void NetLoop::settled(uint64_t group, bool ok) {
  assert(group > settledUpTo_);  // groups settle in order
  if (!ok) {
    auto now = Clock::now();
    std::lock_guard<std::mutex> lock(lostMutex_);
    while (!lost_.empty() && now - lost_.front().at > kLostKept) lost_.pop_front();
    lost_.push_back({group, now});
  }
  settledUpTo_ = group;
  for (auto& loop : loops_) loop->groupsSettled();
}

bool NetLoop::isLost(uint64_t group) {
  std::lock_guard<std::mutex> lock(lostMutex_);
  return std::any_of(lost_.begin(), lost_.end(), [&](const Lost& l) { return l.group == group; });
}

void NetLoop::settle(Sending& out) {
  assert(isSettled(out.group));
  if (out.group != 0 && isLost(out.group)) out.text = kFailure;
  out.group = 0;
}

bool NetLoop::admit(const std::string& block) {
  if (open_ >= limits_.maxConnections) return false;
  Blocks& blocks = blocksOf(block);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  int& n = blocks.open[block];
  if (n >= limits_.maxPerAddress) return false;
  ++n;
  ++open_;
  return true;
}

void NetLoop::release(int fd, const std::string& block) {
  close(fd);
  Blocks& blocks = blocksOf(block);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  auto it = blocks.open.find(block);
  assert(it != blocks.open.end() && it->second > 0);  // admitted before
  if (--it->second == 0) blocks.open.erase(it);
  --open_;
}

void NetLoop::dispatch(Job job, Pool pool) {
  Workers& workers = *pools_[static_cast<size_t>(pool)];
  {
    std::lock_guard<std::mutex> lock(workers.mutex);
    workers.jobs.push_back(std::move(job));
  }
  workers.ready.notify_one();
}

bool NetLoop::sendSome(int fd, Sending& out) {
  while (out.sent < out.text.size()) {
    ssize_t n = send(fd, out.text.data() + out.sent, out.text.size() - out.sent, MSG_NOSIGNAL);
    if (n > 0) out.sent += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    else {
      out.sent = out.text.size();  // the client is gone: nothing more to send
      break;
    }
  }
  // Closing ends the reply; the rest of an oversized request is read first.
  if (out.oversized) shutdown(fd, SHUT_WR);
  return true;
}

void NetLoop::work(Workers& workers) {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(workers.mutex);
      if (workers.jobs.empty()) {
        lock.unlock();
        idle();
        lock.lock();
      }
      workers.ready.wait(lock, [&] { return !workers.jobs.empty() || draining_; });
      if (workers.jobs.empty()) return;
      job = std::move(workers.jobs.front());
      workers.jobs.pop_front();
    }
    Answer answer = service_.answer(job.call);
    Outgoing out{job.fd, std::move(job.block), job.loop, {std::move(answer.reply), 0, answer.group, false}};
    // The rest, and those waiting for their commit, the loop finishes.
    if (!sentAtOnce(out)) loops_[out.loop]->handOff(std::move(out));
  }
}

bool NetLoop::sentAtOnce(Outgoing& out) {
  if (!isSettled(out.reply.group)) return false;
  settle(out.reply);
  if (!sendSome(out.fd, out.reply) || out.reply.oversized) return false;
  release(out.fd, out.block);
  return true;
}

void NetLoop::run() {
  stopping_ = draining_ = poolsDone_ = false;
  loopsStopped_ = 0;
  for (const LoopLimits::PoolSize& size : limits_.pools) {
    pools_.push_back(std::make_unique<Workers>());
    Workers& workers = *pools_.back();
    for (int i = 0; i < std::max(size.workers, 1); ++i)
      workers.threads.emplace_back([this, &workers, nice = size.yielding] {
        if (nice > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        work(workers);
      });
  }
  for (auto& loop : loops_) loop->start();
  pollfd p{wake_, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  uint64_t count;
  [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
  stopping_ = true;
  for (auto& loop : loops_) loop->wake();
  while (loopsStopped_ < loops_.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  draining_ = true;
  for (auto& pool : pools_) {
    { std::lock_guard<std::mutex> lock(pool->mutex); }  // no worker misses the change
    pool->ready.notify_all();
  }
  for (auto& pool : pools_)
    for (auto& t : pool->threads) t.join();
  pools_.clear();
  poolsDone_ = true;
  for (auto& loop : loops_) loop->wake();
  for (auto& loop : loops_) loop->join();
}

}  // namespace qm::server
