// A scripted server on loopback for transport tests: accepts one connection,
// reads the request to its end, then sends its pieces, each after its delay,
// and either closes or holds the connection open until the test is done.
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

struct Piece {
  std::chrono::milliseconds delay;
  std::string bytes;
};

class FakeServer {
 public:
  FakeServer(std::vector<Piece> script, bool closeAfter)
      : script_(std::move(script)), closeAfter_(closeAfter) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  // The request as the server read it, up to the client's end of sending.
  std::string request() {
    waitForRequest();
    return request_;
  }

  // A port on which nothing listens: bound once, then released.
  static int refusingPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }

 private:
  void waitForRequest() {
    while (!requestRead_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  bool waitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) return true;
    }
    return false;
  }

  void serve() {
    if (!waitReadable(listener_)) return;
    int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    while (waitReadable(c)) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, static_cast<size_t>(n));
    }
    requestRead_ = true;
    for (const Piece& p : script_) {
      std::this_thread::sleep_for(p.delay);
      ::send(c, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
    }
    if (!closeAfter_)
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(c);
  }

  std::vector<Piece> script_;
  bool closeAfter_;
  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::atomic<bool> requestRead_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qm::test
