// A scripted stand-in for the servers on a loopback port: it records every
// request and answers each from a table keyed by the request's code.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  int port() const { return port_; }
  // The reply to requests with this code; a code without one gets no answer.
  void answer(const std::string& code, const std::string& reply);
  void silence(const std::string& code);
  std::vector<std::string> requests();
  // Requests whose code is `code`.
  std::vector<std::string> requests(const std::string& code);

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> requests_;
  std::vector<int> held_;  // connections left without an answer
  std::thread thread_;
};

}  // namespace qm::test
