// A server on loopback that answers every connection with one scripted reply
// and keeps the requests it was sent.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing {

class FakeServer {
 public:
  explicit FakeServer(std::string reply);
  ~FakeServer();
  int port() const { return port_; }
  std::vector<std::string> requests();

 private:
  void serve();

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace qm::testing
