// quipmoor-load: N concurrent clients over loopback against a running
// quipmoor-server, each request on a fresh connection, for the status request
// "027", solo results "061", word searches "213" and whole friend-challenge
// exchanges. In the same run it measures a floor server of its own (accept,
// read to the end, reply, close) and prints our figures as ratios of it.
//
//   quipmoor-load [--host 127.0.0.1] [--game-port 8888] [--word-port 8808]
//                 [--seconds 3] [--runs status:64,words:1,words:64,solo:64,friend:16]
//                 [--letters QUIZERSTAEONLID] [--max-length 12] [--data DIR]
//
// With --data (the server's data directory) the tool checks afterwards that
// every solo result the server acknowledged is stored.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "net/word_messages.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int gamePort = 8888;
  int wordPort = 8808;
  double seconds = 3;
  std::string runs = "status:64,words:1,words:64,solo:64,friend:16";
  std::string letters = "QUIZERSTAEONLID";
  int maxLength = 12;
  std::string dataDir;
};

sockaddr_in addressOf(const std::string& host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  return a;
}

// One request on a fresh connection, through the game's own transport.
struct Endpoint {
  std::string host;
  int port;
  std::string ask(const std::string& request) const { return qm::exchange(host, port, request); }
};

// The floor: the least a server can do per connection, on as many threads
// as the machine has, all accepting on one socket.
class FloorServer {
 public:
  FloorServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = addressOf("127.0.0.1", 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, SOMAXCONN);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~FloorServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    for (auto& t : threads_) t.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    static const std::string reply = "027NN{\"message\":\"none\",\"messageDate\":\"2001-01-01 13:00:00\"}";
    char buf[65536];
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      while (recv(c, buf, sizeof buf, 0) > 0) {
      }
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  int fd_;
  int port_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

struct Figures {
  std::string name;
  int clients = 0;
  long long done = 0;
  long long failed = 0;
  double seconds = 0;
  double p50 = 0, p99 = 0;  // milliseconds
  double rate() const { return done / seconds; }
};

// Runs `step` on each client thread until the time is up; a step is one
// timed unit (a request, or a whole exchange) and says whether it succeeded.
template <typename Step>
Figures measure(const std::string& name, int clients, double seconds, Step step) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<long long> failed{0};
  auto start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      for (long long k = 0; Clock::now() < end; ++k) {
        auto t0 = Clock::now();
        bool ok = step(c, k);
        auto ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ok) latencies[c].push_back(ms);
        else ++failed;
      }
    });
  for (auto& t : threads) t.join();
  Figures f;
  f.name = name;
  f.clients = clients;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  f.done = static_cast<long long>(all.size());
  f.failed = failed;
  if (!all.empty()) {
    f.p50 = all[all.size() / 2];
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return f;
}

void print(const Figures& f, const Figures* floor) {
  std::printf("%-22s %4d clients %9lld ok %6lld failed %10.0f /s   p50 %7.3f ms   p99 %7.3f ms", f.name.c_str(),
              f.clients, f.done, f.failed, f.rate(), f.p50, f.p99);
  if (floor && floor->done > 0)
    std::printf("   throughput %.2f x floor, p99 %.2f x floor", f.rate() / floor->rate(), f.p99 / floor->p99);
  std::printf("\n");
  std::fflush(stdout);
}

std::string statusRequest(const std::string& uid) {
  return qm::statusRequest(uid, qm::defaultDateLastReviewed, qm::defaultDateLastSystemMessage);
}

const std::string kTurns = "[[0,0,24,[[1,0,0],[2,1,0],[3,2,0],[4,3,0],[5,4,0]]]]";

// Accounts for the clients, signed in once before the timed runs.
bool signIn(const Endpoint& game, const std::vector<std::string>& users) {
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  const size_t parallel = 8;
  for (size_t t = 0; t < parallel; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < users.size(); i += parallel)
        if (!qm::readSignIn(game.ask(qm::signInRequest(users[i], "loadpw", 1.682))).signedIn) ok = false;
    });
  for (auto& th : threads) th.join();
  return ok;
}

bool checkStored(const std::string& dataDir, const std::string& uid, const std::set<long long>& scores,
                 long long& missing) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dataDir + "/quipmoor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return false;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT score FROM solo_games WHERE uid = ?", -1, &q, nullptr);
  sqlite3_bind_text(q, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
  std::set<long long> stored;
  while (sqlite3_step(q) == SQLITE_ROW) stored.insert(sqlite3_column_int64(q, 0));
  sqlite3_finalize(q);
  sqlite3_close(db);
  missing = 0;
  for (long long s : scores) missing += stored.count(s) ? 0 : 1;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: quipmoor-load [--host 127.0.0.1] [--game-port 8888] [--word-port 8808] [--seconds 3]\n"
               "                     [--runs status:64,words:1,words:64,solo:64,friend:16]\n"
               "                     [--letters QUIZERSTAEONLID] [--max-length 12] [--data DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--host") o.host = v;
    else if (a == "--game-port") o.gamePort = std::stoi(v);
    else if (a == "--word-port") o.wordPort = std::stoi(v);
    else if (a == "--seconds") o.seconds = std::clamp(std::stod(v), 0.2, 60.0);
    else if (a == "--runs") o.runs = v;
    else if (a == "--letters") o.letters = v;
    else if (a == "--max-length") o.maxLength = std::stoi(v);
    else if (a == "--data") o.dataDir = v;
    else return usage();
  }
  const Endpoint game{o.host, o.gamePort};
  const Endpoint words{o.host, o.wordPort};
  if (!qm::readAddFriend(game.ask(qm::addFriendRequest("theMoor"))).found) {
    std::fprintf(stderr, "quipmoor-load: no game server at %s:%d\n", o.host.c_str(), o.gamePort);
    return 1;
  }
  // A fresh tag per run keeps this run's accounts and results apart.
  std::string tag = std::to_string(std::random_device{}() % 100000);

  std::vector<std::pair<std::string, int>> runs;
  std::stringstream list(o.runs);
  for (std::string item; std::getline(list, item, ',');) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) return usage();
    runs.emplace_back(item.substr(0, colon), std::max(1, std::stoi(item.substr(colon + 1))));
  }

  Figures floor;
  {
    FloorServer f;
    const Endpoint to{"127.0.0.1", f.port()};
    int clients = 64;
    for (auto& [name, n] : runs)
      if (name == "status") clients = n;
    std::string request = statusRequest("anyone");
    floor = measure("floor (027 reply)", clients, o.seconds,
                    [&](int, long long) { return qm::replyCode(to.ask(request)) == "027"; });
    print(floor, nullptr);
  }

  bool allStored = true;
  for (auto& [name, clients] : runs) {
    std::vector<std::string> users;
    for (int c = 0; c < clients * (name == "friend" ? 2 : 1); ++c)
      users.push_back("ld" + tag + name.substr(0, 1) + std::to_string(c));
    if (name != "words" && !signIn(game, users)) {
      std::fprintf(stderr, "quipmoor-load: cannot sign in the load accounts\n");
      return 1;
    }
    if (name == "status") {
      print(measure("027 status", clients, o.seconds,
                    [&](int c, long long) { return qm::replyCode(game.ask(statusRequest(users[c]))) == "027"; }),
            &floor);
    } else if (name == "words") {
      std::string request = qm::wordListRequest(o.letters, std::to_string(o.maxLength));
      print(measure("213 " + std::to_string(o.letters.size()) + " letters max " + std::to_string(o.maxLength),
                    clients, o.seconds, [&](int, long long) { return qm::replyCode(words.ask(request)) == "213"; }),
            &floor);
    } else if (name == "solo") {
      // Each client keeps its own acknowledged scores, so no lock is needed.
      std::vector<std::set<long long>> acknowledged(clients);
      auto f = measure("061 solo result", clients, o.seconds, [&](int c, long long k) {
        int score = static_cast<int>(k);
        bool ok = game.ask(qm::soloResultRequest(users[c], score, kTurns, "QUIZERSTAEONLID")) == "061";
        if (ok) acknowledged[c].insert(score);
        return ok;
      });
      print(f, &floor);
      if (!o.dataDir.empty()) {
        long long missing = 0, checked = 0;
        for (int c = 0; c < clients; ++c) {
          long long lost = 0;
          if (!checkStored(o.dataDir, users[c], acknowledged[c], lost)) {
            std::fprintf(stderr, "quipmoor-load: cannot open %s/quipmoor.db\n", o.dataDir.c_str());
            return 1;
          }
          missing += lost;
          checked += static_cast<long long>(acknowledged[c].size());
        }
        std::printf("061 check: %lld acknowledged results, %lld missing from the database\n", checked, missing);
        allStored = allStored && missing == 0;
      }
    } else if (name == "friend") {
      // 018, 022 (challenger), 020, 019, 022 (friend) -> 011, 026: one exchange.
      auto f = measure("friend exchange (6 req)", clients, o.seconds, [&](int c, long long) {
        const std::string& a = users[2 * c];
        const std::string& b = users[2 * c + 1];
        using Result = qm::ChallengeResultReply::Outcome;
        qm::FriendChallengeReply offer = qm::readFriendChallenge(game.ask(qm::friendChallengeRequest(a, b, 121)));
        const std::string& id = offer.gameName;
        if (offer.outcome != qm::FriendChallengeReply::Outcome::created) return false;
        if (qm::readChallengeResult(game.ask(qm::friendResultRequest(a, 30, id, kTurns))).outcome != Result::otherNotIn)
          return false;
        auto pending = qm::readPendingChallenges(game.ask(qm::pendingChallengesRequest(b, qm::firstPageKey)));
        if (std::none_of(pending.rows.begin(), pending.rows.end(),
                         [&](const qm::PendingChallenge& p) { return p.gameName == id; }))
          return false;
        if (!qm::readAcceptChallenge(game.ask(qm::acceptChallengeRequest(id)))) return false;
        if (qm::readChallengeResult(game.ask(qm::friendResultRequest(b, 40, id, kTurns))).outcome != Result::complete)
          return false;
        return qm::readRecentGames(game.ask(qm::recentGamesRequest(a, qm::firstPageKey))).ok;
      });
      print(f, nullptr);
      std::printf("%-22s %4d clients %9lld requests            %10.0f /s\n", "  as requests", clients, f.done * 6,
                  f.done * 6 / f.seconds);
    } else {
      std::fprintf(stderr, "quipmoor-load: unknown run %s\n", name.c_str());
      return usage();
    }
  }
  return allStored ? 0 : 1;
}
