/*
 * Runs a small TCP server on its own thread, one connection after another. Each request is read to
 * its end, recorded, and answered from the table by its first three characters. The test's thread
 * fills the table and reads the record while serve() uses both, so they share a mutex.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {

FakeServer::FakeServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 has the system pick a free port, which getsockname then reads back.
  a.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 16);
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
  // serve() looks at the flag at least every 20 ms while idle. The join comes before the closing,
  // since that thread uses these sockets without a lock.
  stop_ = true;
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
}

void FakeServer::answer(const std::string& code, const std::string& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[code] = reply;
}

void FakeServer::silence(const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.erase(code);
}

std::vector<std::string> FakeServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeServer::requests(const std::string& code) {
  std::vector<std::string> out;
  for (auto& r : requests())
    if (r.compare(0, 3, code) == 0) out.push_back(r);
  return out;
}

void FakeServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    // The client sends its request and then shuts its sending side.
    std::string request;
    char buf[4096];
    while (true) {
      pollfd q{fd, POLLIN, 0};
      // Two seconds of silence also end a request, so a client that never shuts its side cannot
      // block the thread.
      if (::poll(&q, 1, 2000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::optional<std::string> reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      auto it = replies_.find(request.substr(0, 3));
      if (it != replies_.end()) reply = it->second;
    }
    if (!reply) {
      // Kept open, so the client meets silence and not a closed connection.
      held_.push_back(fd);
      continue;
    }
    ::send(fd, reply->data(), reply->size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

}  // namespace qm::test
