// A real server on free loopback ports with a fresh data directory, and a
// client that speaks to it the way the game does: one request per
// connection, sending side shut down, reply read until the server closes.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/dictionary.h"
#include "server/program/server.h"

namespace qm::test {

std::string resourceFile(const char* name);
std::filesystem::path freshDataDir();
std::string ask(int port, const std::string& request);
// The server's metrics as Prometheus scrapes them (the HTTP reply whole),
// and the sum of the samples of `name` whose labels hold all of `labels`.
std::string scrapeMetrics(int port);
double metricSum(const std::string& scraped, const std::string& name, const std::vector<std::string>& labels = {});
// "DATE TIME" as the server writes it, for n seconds from now.
std::string dateTimeIn(int64_t seconds);
// The processor time of the server's check of a password on this machine
// (the least of a few), which no check takes less than however loaded the
// machine is: for tests of what must take as long as a check.
double passwordCheckSeconds();

// The word list the test servers read, as a value of the tests' own.
const WordList& testWords();
// A legal game of letters a server dealt: their first five (a start word's
// letters) laid across as one word. Its turn record and its word score.
struct LegalGame {
  std::string turns;
  int score = 0;
};
LegalGame firstWordGame(const std::string& letters);
// A legal game that scores more than the first-word game: the two letters
// dealt after the word laid beside it, or else the house player's game.
LegalGame secondTurnGame(const std::string& letters);

// Holds the server's clock at a second of the test's choosing while it lives.
class HeldClock {
 public:
  explicit HeldClock(int64_t at) { hold(at); }
  ~HeldClock();
  void hold(int64_t at);
};

// The warnings a server logs, for tests of what it refuses and why.
class Warnings {
 public:
  // A configuration step: the server logs warnings only, and into this.
  std::function<void(server::Config&)> sink();
  size_t count();
  std::string last();

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

class TestServer {
 public:
  explicit TestServer(std::filesystem::path dir = freshDataDir(),
                      std::function<void(server::Config&)> adjust = nullptr);
  ~TestServer();

  std::string game(const std::string& request) { return ask(server_->gamePort(), request); }
  // Fields joined by the word server's separator.
  std::string word(const std::string& code, std::initializer_list<std::string> fields);
  // The payload of a reply that must carry this code, as JSON.
  nlohmann::json json(const std::string& reply, const std::string& code);
  void signIn(const std::string& uid, const std::string& password = "pw");

  const std::filesystem::path& dir() const { return dir_; }
  // Leaves the data directory in place for a server started after this one.
  void keepData() { keep_ = true; }
  server::Server& server() { return *server_; }

 private:
  std::filesystem::path dir_;
  bool keep_ = false;
  std::unique_ptr<server::Server> server_;
  std::thread thread_;
};

}  // namespace qm::test
