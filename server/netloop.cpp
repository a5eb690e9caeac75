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

// Whose share of the connections a client uses: its address (as text), or
// for IPv6 its /64, which one subscriber commonly holds whole.
std::string shareOf(const sockaddr_storage& addr, const std::string& address) {
  if (addr.ss_family != AF_INET6) return address;
  in6_addr a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) return address;
  std::fill(a.s6_addr + 8, a.s6_addr + 16, 0);
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace

struct NetLoop::Conn {
  enum class Stage { Reading, Held, Writing, Discarding } stage = Stage::Reading;
  int listener = 0;
  bool loopback = false;
  std::string address;
  std::string share;  // see shareOf
  std::string data;
  Clock::time_point started, last;
  Outgoing out;
  Clock::time_point deadline;  // of the reply, or of the discarding
  bool watched = false;        // in the loop's epoll set
  bool writable = false;       // watched for room to write
};

NetLoop::NetLoop(const std::string& host, const std::vector<int>& ports, LoopLimits limits, PoolOf poolOf,
                 Answer answer)
    : limits_(std::move(limits)), poolOf_(std::move(poolOf)), answer_(std::move(answer)) {
  if (limits_.pools.empty()) limits_.pools.push_back({});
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
    for (int i = 0; i < std::max(limits_.loops, 1); ++i) {
      loops_.push_back(std::make_unique<Loop>());
      Loop& loop = *loops_.back();
      loop.epoll = epoll_create1(EPOLL_CLOEXEC);
      loop.notify = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
  } catch (...) {
    for (auto& port : listeners_)
      for (int fd : port) close(fd);
    close(wake_);
    throw;
  }
}

NetLoop::~NetLoop() {
  for (auto& port : listeners_)
    for (int fd : port) close(fd);
  for (auto& loop : loops_) {
    close(loop->notify);
    close(loop->epoll);
  }
  close(wake_);
}

void NetLoop::poke(int eventFd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

void NetLoop::stop() { poke(wake_); }

void NetLoop::settled(uint64_t group, bool ok) {
  if (!ok) {
    std::lock_guard<std::mutex> lock(lostMutex_);
    lost_.insert(group);
  }
  settledUpTo_ = group;
  // Only loops holding replies care; a loop that starts to hold one after
  // this looks at settledUpTo_ itself.
  for (auto& loop : loops_)
    if (loop->holding > 0) poke(loop->notify);
}

bool NetLoop::isLost(uint64_t group) {
  std::lock_guard<std::mutex> lock(lostMutex_);
  return lost_.count(group) != 0;
}

bool NetLoop::admit(const std::string& share) {
  if (open_ >= limits_.maxConnections) return false;
  Shares& shares = sharesOf(share);
  std::lock_guard<std::mutex> lock(shares.mutex);
  int& n = shares.open[share];
  if (n >= limits_.maxPerAddress) return false;
  ++n;
  ++open_;
  return true;
}

void NetLoop::release(int fd, const std::string& share) {
  close(fd);
  Shares& shares = sharesOf(share);
  std::lock_guard<std::mutex> lock(shares.mutex);
  auto it = shares.open.find(share);
  if (it != shares.open.end() && --it->second == 0) shares.open.erase(it);
  --open_;
}

bool NetLoop::passOn(Job& job, Reply& reply) {
  if (!reply.rest) return false;
  job.rest = std::move(reply.rest);
  dispatch(std::move(job), reply.restPool);
  return true;
}

void NetLoop::dispatch(Job job, size_t index) {
  Pool& pool = *pools_[std::min(index, pools_.size() - 1)];
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.jobs.push_back(std::move(job));
  }
  pool.ready.notify_one();
}

bool NetLoop::sendSome(Outgoing& out) {
  while (out.sent < out.text.size()) {
    ssize_t n = send(out.fd, out.text.data() + out.sent, out.text.size() - out.sent, MSG_NOSIGNAL);
    if (n > 0) out.sent += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    else {
      out.sent = out.text.size();  // the client is gone: nothing more to send
      break;
    }
  }
  // Closing ends the reply; the rest of an oversized request is read first.
  if (out.oversized) shutdown(out.fd, SHUT_WR);
  return true;
}

void NetLoop::handOff(Outgoing out) {
  Loop& loop = *loops_[out.loop];
  bool first;
  {
    std::lock_guard<std::mutex> lock(loop.handOffMutex);
    first = loop.handOffs.empty();
    loop.handOffs.push_back(std::move(out));
  }
  // The loop takes all it was handed at once; one wake-up is enough.
  if (first) poke(loop.notify);
}

void NetLoop::work(Pool& pool) {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(pool.mutex);
      if (pool.jobs.empty() && idle_) {
        lock.unlock();
        idle_();
        lock.lock();
      }
      pool.ready.wait(lock, [&] { return !pool.jobs.empty() || draining_; });
      if (pool.jobs.empty()) return;
      job = std::move(pool.jobs.front());
      pool.jobs.pop_front();
    }
    Reply reply = job.rest ? job.rest() : answer_(job);
    if (passOn(job, reply)) continue;
    Outgoing out{job.fd, std::move(job.share), std::move(reply.text), 0, reply.group, job.oversized, job.loop};
    // The rest, and those waiting for their commit, the loop finishes.
    if (!sentAtOnce(out)) handOff(std::move(out));
  }
}

bool NetLoop::sentAtOnce(Outgoing& out) {
  if (out.group != 0 && !isSettled(out.group)) return false;
  if (out.group != 0 && isLost(out.group)) out.text = limits_.lostReply;
  out.group = 0;
  if (!sendSome(out) || out.oversized) return false;
  release(out.fd, out.share);
  return true;
}

void NetLoop::run() {
  stopping_ = draining_ = poolsDone_ = false;
  loopsStopped_ = 0;
  for (const LoopLimits::PoolSize& size : limits_.pools) {
    pools_.push_back(std::make_unique<Pool>());
    Pool& pool = *pools_.back();
    for (int i = 0; i < std::max(size.workers, 1); ++i)
      pool.threads.emplace_back([this, &pool, nice = size.yielding] {
        if (nice > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        work(pool);
      });
  }
  for (size_t i = 0; i < loops_.size(); ++i) loops_[i]->thread = std::thread([this, i] { serve(i); });
  pollfd p{wake_, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  uint64_t count;
  [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
  stopping_ = true;
  for (auto& loop : loops_) poke(loop->notify);
  // Stop: requests that were read in full are still answered, and their
  // replies sent while the clients take them.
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
  for (auto& loop : loops_) poke(loop->notify);
  for (auto& loop : loops_) loop->thread.join();
}

void NetLoop::serve(size_t index) {
  Loop& L = *loops_[index];
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = L.notify;
  epoll_ctl(L.epoll, EPOLL_CTL_ADD, L.notify, &ev);
  std::vector<int> listening;  // of each port, this loop's socket
  for (auto& port : listeners_) listening.push_back(port[index % port.size()]);
  for (int fd : listening) {
    epoll_event lev{};
    lev.events = EPOLLIN | EPOLLEXCLUSIVE;
    lev.data.fd = fd;
    epoll_ctl(L.epoll, EPOLL_CTL_ADD, fd, &lev);
  }
  std::unordered_map<int, Conn> conns;
  size_t pendingBytes = 0;
  auto watch = [&](int fd, uint32_t events) {
    Conn& c = conns.at(fd);
    epoll_event cev{};
    cev.events = events;
    cev.data.fd = fd;
    epoll_ctl(L.epoll, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &cev);
    c.watched = true;
  };
  auto drop = [&](int fd) {
    auto it = conns.find(fd);
    if (it->second.watched) epoll_ctl(L.epoll, EPOLL_CTL_DEL, fd, nullptr);
    pendingBytes -= it->second.out.text.size();
    release(fd, it->second.share);
    conns.erase(it);
  };
  std::function<void(Outgoing)> take;  // a reply to finish here
  std::function<void()> sendSettled;   // the held replies whose group is durable
  auto finish = [&](int fd, bool oversized) {
    auto it = conns.find(fd);
    Conn& c = it->second;
    if (c.watched) epoll_ctl(L.epoll, EPOLL_CTL_DEL, fd, nullptr);
    Job job{fd, c.listener, std::move(c.data), c.loopback, oversized, std::move(c.address),
            std::move(c.share), index, nullptr};
    conns.erase(it);
    size_t pool = poolOf_(job);
    if (pool != kOnLoop) {
      dispatch(std::move(job), pool);
      return;
    }
    Reply reply = answer_(job);
    if (passOn(job, reply)) return;
    Outgoing out{job.fd, std::move(job.share), std::move(reply.text), 0, reply.group, job.oversized, index};
    if (sentAtOnce(out)) return;
    take(std::move(out));
    sendSettled();
  };
  // Sends more of a reply; a finished one closes, or discards the rest of an
  // oversized request first (closing with unread bytes would reset the
  // connection and lose the reply).
  auto write = [&](int fd) {
    Conn& c = conns.at(fd);
    if (!sendSome(c.out)) {
      if (!c.writable) watch(fd, EPOLLOUT);
      c.writable = true;
      return;
    }
    if (!c.out.oversized) {
      drop(fd);
      return;
    }
    c.stage = Conn::Stage::Discarding;
    c.deadline = Clock::now() + kDiscardTime;
    c.writable = false;
    watch(fd, EPOLLIN | EPOLLRDHUP);
  };
  // Most replies fit the socket at once; only the rest wait for it.
  auto startWriting = [&](int fd) {
    Conn& c = conns.at(fd);
    if (c.out.group != 0 && isLost(c.out.group)) {
      pendingBytes -= c.out.text.size();
      c.out.text = limits_.lostReply;
      pendingBytes += c.out.text.size();
    }
    c.out.group = 0;
    c.stage = Conn::Stage::Writing;
    c.deadline = Clock::now() + limits_.replyDeadline;
    write(fd);
  };
  std::multimap<uint64_t, int> held;  // by group
  sendSettled = [&] {
    uint64_t upTo = settledUpTo_;
    while (!held.empty() && held.begin()->first <= upTo) {
      int fd = held.begin()->second;
      held.erase(held.begin());
      --L.holding;
      startWriting(fd);
    }
  };
  auto adopt = [&] {
    std::vector<Outgoing> taken;
    {
      std::lock_guard<std::mutex> lock(L.handOffMutex);
      taken.swap(L.handOffs);
    }
    for (Outgoing& out : taken) take(std::move(out));
    sendSettled();
  };
  take = [&](Outgoing out) {
    int fd = out.fd;
    // Counted before the look at settledUpTo_, so that either settled()
    // sees the count or sendSettled() sees the group settled.
    bool hold = false;
    if (out.group != 0) {
      ++L.holding;
      hold = !isSettled(out.group);
      if (!hold) --L.holding;
    }
    // Past the budget a slow reader loses its reply rather than the
    // server its memory; replies waiting for their commit are small.
    if (!hold && pendingBytes + out.text.size() > limits_.maxPendingBytes) {
      release(fd, out.share);
      return;
    }
    pendingBytes += out.text.size();
    Conn& c = conns[fd];
    c.share = out.share;
    c.out = std::move(out);
    if (hold) {
      c.stage = Conn::Stage::Held;
      held.emplace(c.out.group, fd);
    } else if (c.out.sent >= c.out.text.size()) {  // only the discarding is left
      c.stage = Conn::Stage::Discarding;
      c.deadline = Clock::now() + kDiscardTime;
      watch(fd, EPOLLIN | EPOLLRDHUP);
    } else {
      startWriting(fd);
    }
  };
  auto read = [&](int fd) {
    Conn& c = conns.at(fd);
    char buf[16384];
    bool ended = false, failed = false;
    while (true) {
      ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got > 0) {
        if (c.stage == Conn::Stage::Discarding) continue;
        c.data.append(buf, static_cast<size_t>(got));
        if (c.data.size() > kMaxRequestBytes) break;
        continue;
      }
      if (got == 0) ended = true;
      else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failed = true;
      break;
    }
    if (c.stage == Conn::Stage::Discarding) {
      if (ended || failed) drop(fd);
      return;
    }
    c.last = Clock::now();
    if (c.data.size() > kMaxRequestBytes) finish(fd, true);
    else if (failed) drop(fd);
    else if (ended) finish(fd, false);  // an empty request still gets its failure reply
  };
  // One connection a wake-up: the rest are for loops that are free now
  // (the listener stays readable and wakes the next).
  auto accept = [&](int fd, int listener) {
    while (true) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      int c = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) {
        // Out of descriptors: give the workers a moment to close some
        // rather than spin on a listener that stays readable.
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      std::string address = addressText(peer);
      std::string share = shareOf(peer, address);
      if (!admit(share)) {
        close(c);
        continue;
      }
      auto now = Clock::now();
      Conn& conn = conns[c];
      conn = Conn{};
      conn.listener = listener;
      conn.loopback = isLoopback(peer);
      conn.address = std::move(address);
      conn.share = std::move(share);
      conn.started = conn.last = now;
      conn.out.fd = c;
      // The request has often arrived with the connection.
      read(c);
      auto it = conns.find(c);
      if (it != conns.end() && !it->second.watched) watch(c, EPOLLIN | EPOLLRDHUP);
      return;
    }
  };
  auto sweep = [&](Clock::time_point now) {
    std::vector<int> quiet, late;
    for (auto& [fd, c] : conns) {
      if (c.stage == Conn::Stage::Reading) {
        if (now - c.started >= limits_.requestDeadline) late.push_back(fd);
        else if (!c.data.empty() && now - c.last >= kQuietEnd) quiet.push_back(fd);
      } else if (c.stage != Conn::Stage::Held && now >= c.deadline) {
        late.push_back(fd);
      }
    }
    for (int fd : quiet) finish(fd, false);
    for (int fd : late) drop(fd);
  };

  epoll_event events[256];
  auto lastSweep = Clock::now();
  auto pump = [&](int timeoutMs) {
    int n = epoll_wait(L.epoll, events, 256, 0);
    if (n == 0) {
      if (idle_) idle_();
      n = epoll_wait(L.epoll, events, 256, timeoutMs);
    }
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == L.notify) {
        uint64_t count;
        [[maybe_unused]] ssize_t r = ::read(L.notify, &count, sizeof count);
        adopt();
        continue;
      }
      int listener = -1;
      for (size_t k = 0; k < listening.size(); ++k)
        if (listening[k] == fd) listener = static_cast<int>(k);
      if (listener >= 0) {
        accept(fd, listener);
        continue;
      }
      auto it = conns.find(fd);
      if (it == conns.end()) continue;
      if (it->second.stage == Conn::Stage::Writing) write(fd);
      else read(fd);
    }
    auto now = Clock::now();
    if (now - lastSweep >= kSweepEvery) {
      lastSweep = now;
      sweep(now);
    }
  };
  while (!stopping_) pump(50);

  for (int fd : listening) epoll_ctl(L.epoll, EPOLL_CTL_DEL, fd, nullptr);
  std::vector<int> reading;
  for (auto& [fd, c] : conns)
    if (c.stage == Conn::Stage::Reading) reading.push_back(fd);
  for (int fd : reading) drop(fd);
  ++loopsStopped_;
  // Replies still come from the workers until the pools are done; then
  // each client has the reply deadline to take what is left.
  while (!poolsDone_) pump(10);
  adopt();
  auto until = Clock::now() + limits_.replyDeadline;
  while (!conns.empty() && Clock::now() < until) pump(10);
  std::vector<int> left;
  for (auto& [fd, c] : conns) left.push_back(fd);
  for (int fd : left) drop(fd);
  epoll_ctl(L.epoll, EPOLL_CTL_DEL, L.notify, nullptr);
}

}  // namespace qm::server
