/*
 * Answers loopback connections one at a time on its own thread. The port is known before the
 * thread starts, so only the list of requests needs the mutex.
 */
#include "tests/gamescreens/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::testing {

FakeServer::FakeServer(std::string reply) : reply_(std::move(reply)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one, and getsockname reads it back.
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 4);
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
  stop_ = true;
  // The loop looks at stop_ after at most 20 ms of idle polling. The listener is closed after the
  // join because serve still uses it.
  thread_.join();
  close(listener_);
}

std::vector<std::string> FakeServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) continue;
    // The client closes its sending side once the request is out.
    std::string request;
    char buf[4096];
    for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) request.append(buf, static_cast<size_t>(n));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stored before the reply is sent, so a client that has its answer finds its request in the
      // list.
      requests_.push_back(request);
    }
    ssize_t sent = write(c, reply_.data(), reply_.size());
    (void)sent;
    close(c);
  }
}

}  // namespace qm::testing
