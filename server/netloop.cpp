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
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

namespace qm::server {

namespace {

using Clock = std::chrono::steady_clock;

// A client that sends no more for this long has sent its whole request
// (clients that do not shut down their sending side).
constexpr auto kQuietEnd = std::chrono::milliseconds(200);
// A connection that brings nothing for this long is dropped.
constexpr auto kIdleLimit = std::chrono::seconds(5);
constexpr int kReplyTimeoutMs = 5000;
constexpr size_t kMaxConnections = 8192;

int listenOn(const std::string& host, int port, int& actualPort) {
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
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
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

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, kReplyTimeoutMs) <= 0) return;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Closing with unread bytes would reset the connection and lose the reply,
// so what is left of an oversized request is read and dropped first.
void discardRest(int fd) {
  char buf[16384];
  auto until = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) < 0) return;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

struct Pending {
  int listener;
  bool loopback;
  std::string data;
  Clock::time_point last;
};

}  // namespace

NetLoop::NetLoop(const std::string& host, const std::vector<int>& ports, int workers, Answer answer)
    : workerCount_(std::max(workers, 1)), answer_(std::move(answer)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  try {
    for (size_t i = 0; i < ports.size(); ++i) {
      int actual = 0;
      listeners_.push_back(listenOn(host, ports[i], actual));
      ports_.push_back(actual);
    }
  } catch (...) {
    for (int fd : listeners_) close(fd);
    close(wake_);
    close(epoll_);
    throw;
  }
}

NetLoop::~NetLoop() {
  for (int fd : listeners_) close(fd);
  close(wake_);
  close(epoll_);
}

void NetLoop::stop() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

void NetLoop::dispatch(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void NetLoop::work() {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !jobs_.empty() || draining_; });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::string reply = answer_(job);
    sendAll(job.fd, reply);
    shutdown(job.fd, SHUT_WR);
    if (job.oversized) discardRest(job.fd);
    close(job.fd);
  }
}

void NetLoop::run() {
  draining_ = false;
  for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { work(); });
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  for (int fd : listeners_) {
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  std::unordered_map<int, Pending> open;
  auto finish = [&](int fd, bool oversized) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    auto it = open.find(fd);
    Job job{fd, it->second.listener, std::move(it->second.data), it->second.loopback, oversized};
    open.erase(it);
    dispatch(std::move(job));
  };
  auto drop = [&](int fd) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    open.erase(fd);
  };
  epoll_event events[256];
  auto lastSweep = Clock::now();
  bool running = true;
  while (running) {
    int n = epoll_wait(epoll_, events, 256, 50);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        running = false;
        continue;
      }
      int listener = -1;
      for (size_t k = 0; k < listeners_.size(); ++k)
        if (listeners_[k] == fd) listener = static_cast<int>(k);
      if (listener >= 0) {
        while (true) {
          sockaddr_storage peer{};
          socklen_t len = sizeof peer;
          int c = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) {
            // Out of descriptors: give the workers a moment to close some
            // rather than spin on a listener that stays readable.
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            break;
          }
          if (open.size() >= kMaxConnections) {
            close(c);
            continue;
          }
          open[c] = Pending{listener, isLoopback(peer), {}, Clock::now()};
          epoll_event cev{};
          cev.events = EPOLLIN | EPOLLRDHUP;
          cev.data.fd = c;
          epoll_ctl(epoll_, EPOLL_CTL_ADD, c, &cev);
        }
        continue;
      }
      auto it = open.find(fd);
      if (it == open.end()) continue;
      Pending& p = it->second;
      char buf[16384];
      bool ended = false, failed = false;
      while (true) {
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got > 0) {
          p.data.append(buf, static_cast<size_t>(got));
          if (p.data.size() > kMaxRequestBytes) break;
          continue;
        }
        if (got == 0) ended = true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failed = true;
        break;
      }
      p.last = Clock::now();
      if (p.data.size() > kMaxRequestBytes) finish(fd, true);
      else if (failed) drop(fd);
      else if (ended) finish(fd, false);  // an empty request still gets its failure reply
    }
    auto now = Clock::now();
    if (now - lastSweep >= std::chrono::milliseconds(50)) {
      lastSweep = now;
      std::vector<int> quiet, idle;
      for (auto& [fd, p] : open) {
        if (!p.data.empty() && now - p.last >= kQuietEnd) quiet.push_back(fd);
        else if (p.data.empty() && now - p.last >= kIdleLimit) idle.push_back(fd);
      }
      for (int fd : quiet) finish(fd, false);
      for (int fd : idle) drop(fd);
    }
  }
  // Stop: requests that were read in full are still answered.
  for (auto& [fd, p] : open) close(fd);
  open.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
  workers_.clear();
  uint64_t drain;
  [[maybe_unused]] ssize_t r = read(wake_, &drain, sizeof drain);
}

}  // namespace qm::server
