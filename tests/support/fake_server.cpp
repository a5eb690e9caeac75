/*
 * Serves one connection at a time on a thread of its own: it reads the request, records it, looks
 * up the scripted reply and sends it. The mutex guards the script and the recorded requests, which
 * tests use from their own thread. The held connections need no lock, as the destructor touches
 * them only after joining the thread.
 */
#include "fake_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ports.h"

namespace qm::test {

using namespace std::chrono_literals;

FakeServer::FakeServer() {
  listener_ = listenOn(0);
  // The port is known before the thread starts, so port() is valid as soon as the constructor
  // returns.
  port_ = portOf(listener_);
  thread_ = std::thread([this] { serve(); });
}

FakeServer::FakeServer(std::string reply) : FakeServer({{0ms, std::move(reply)}}, true) {}

FakeServer::FakeServer(std::vector<Piece> pieces, bool closeAfter) : FakeServer() {
  std::lock_guard<std::mutex> lock(mutex_);
  every_ = Reply{std::move(pieces), closeAfter};
}

FakeServer::~FakeServer() {
  stop_ = true;
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listener_);
}

void FakeServer::answer(const std::string& code, const std::string& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  byCode_[code] = Reply{{{0ms, reply}}, true};
}

void FakeServer::silence(const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An entry without a reply is still found by the lookup, so it wins over the reply for every
  // request.
  byCode_[code] = std::nullopt;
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

std::string FakeServer::request() {
  for (auto waited = 0ms; waited < 5s && !stop_; waited += 1ms) {
    if (auto all = requests(); !all.empty()) return all.front();
    std::this_thread::sleep_for(1ms);
  }
  return "";
}

namespace {

// The request up to the client's end of sending; a client silent for two
// seconds has sent all it will.
std::string readRequest(int fd, const std::atomic<bool>& stop) {
  std::string request;
  char buf[4096];
  for (auto silent = 0ms; silent < 2s && !stop;) {
    pollfd p{fd, POLLIN, 0};
    // Only unbroken silence adds up: 100 empty polls of 20 ms end the request, and any bytes start
    // the count again.
    if (::poll(&p, 1, 20) <= 0) {
      silent += 20ms;
      continue;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
    silent = 0ms;
  }
  return request;
}

}  // namespace

std::optional<Reply> FakeServer::replyTo(const std::string& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the reply goes out, so a client that has its answer can count on finding its
  // request here.
  requests_.push_back(request);
  auto it = byCode_.find(request.substr(0, 3));
  return it != byCode_.end() ? it->second : every_;
}

void FakeServer::send(int fd, const Reply& reply) {
  for (const Piece& p : reply.pieces) {
    // The delay runs on the serving thread, so the next connection waits as well.
    std::this_thread::sleep_for(p.delay);
    ::send(fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
  }
  if (reply.close)
    ::close(fd);
  else
    held_.push_back(fd);
}

void FakeServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::optional<Reply> reply = replyTo(readRequest(fd, stop_));
    if (reply)
      send(fd, *reply);
    else
      held_.push_back(fd);
  }
}

}  // namespace qm::test
