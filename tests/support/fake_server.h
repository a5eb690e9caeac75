// A scripted stand-in for the servers on a loopback port. It reads each
// request to the client's end of sending, records it, and answers from a
// script: the reply for the request's code, or else the reply for every
// request; a request with neither gets no answer and its connection is held
// open until the server goes.
#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

struct Piece {
  std::chrono::milliseconds delay;
  std::string bytes;
};

// What the server sends on one connection: its pieces, each after its delay,
// and then it closes or holds the connection open until the server goes.
struct Reply {
  std::vector<Piece> pieces;
  bool close = true;
};

class FakeServer {
 public:
  // Answers nothing until told.
  FakeServer();
  // Answers every request with these bytes at once.
  explicit FakeServer(std::string reply);
  // Answers every request with these pieces.
  FakeServer(std::vector<Piece> pieces, bool closeAfter);
  ~FakeServer();

  int port() const { return port_; }
  // The reply to requests with this code, before the reply to every request.
  void answer(const std::string& code, const std::string& reply);
  // Requests with this code get no answer.
  void silence(const std::string& code);
  std::vector<std::string> requests();
  // Requests whose code is `code`.
  std::vector<std::string> requests(const std::string& code);
  // The first request, once it has been read whole.
  std::string request();

 private:
  void serve();
  std::optional<Reply> replyTo(const std::string& request);
  void send(int fd, const Reply& reply);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::optional<Reply> every_;
  std::map<std::string, std::optional<Reply>> byCode_;  // none: silenced
  std::vector<std::string> requests_;
  std::vector<int> held_;  // connections left open
  std::thread thread_;
};

}  // namespace qm::test
