// quipmoor-load: concurrent clients over loopback against a running
// quipmoor-server, each request on a fresh connection (or, in the run kept,
// on the client's own kept WebSocket), each client signed in as its own
// player. In the same run it measures a floor server of its own
// (accept, read to the end, reply, close) and prints every figure as a ratio
// of it; the solo results' against a durable floor (the same, with the
// request appended to a log with group commit and synced before the reply).
// The clients come from many loopback source addresses (127.0.0.x), as
// players on many machines would, so that the client's kernel hunting for a
// free local port is not what is measured.
//
//   quipmoor-load [--host 127.0.0.1] [--game-port 8888[,PORT...]] [--word-port 8808]
//                 [--seconds 3] [--sources 60] [--server-pid PID] [--data DIR]
//                 [--runs status:64,solo:64,words:64,...] [--letters QUIZERSTAEONLID]
//                 [--max-length 12] [--tls-ca FILE] [--web-port PORT]
//
// Runs (name:clients):
//   status, solo, words, friend   the requests "027", "061", "213" (the
//                                 letters) and whole friend-challenge exchanges
//   daily                         "014" with the house player's game on the
//                                 day's letters, each client's player having
//                                 fetched them ("001"); the first result of
//                                 each stands, the rest are answered as it
//   durable-floor                 the durable floor again (it is measured at
//                                 the start when there is a solo run), for
//                                 runs that alternate it with solo ones
//   beside-words, beside-including  16 "027" clients beside that many clients
//                                 of "213", or of "214" with the letter "E"
//                                 (the biggest reply there is)
//   slow-readers, tricklers, sign-ins, idle   floods of that many: clients
//                                 that ask for the biggest reply and never
//                                 read it, that send a byte every 50 ms, that
//                                 sign in over and over, that connect and
//                                 say nothing; each beside 16 "027" clients
//   kept                          "027" as the window build sends it to a
//                                 server with a web port (--web-port): each
//                                 client on a WebSocket of its own, signed in
//                                 on it, one request after another
//   pauses                        a guesser's wrong sign-ins from one address,
//                                 that many one after another in its pause
//                                 (the server's processor time for them), and
//                                 before them 80 paused ones in turns with 80
//                                 checked ones (the medians of both)
//   day-mix                       that many players arriving a second, each
//                                 making a session's requests as players
//                                 make them over a day (the p99 of all, and
//                                 of each code)
//
// With several game ports (server processes over one database) the game
// requests go to them in turn, as a balancer's round robin sends them.
// Floods come from addresses of their own (127.0.2.x). With --server-pid the
// tool reports the server's peak memory and processor time per request in
// each run; with --data (the server's data directory) it checks that every
// acknowledged solo result is stored; the durable floor's log is kept
// there too while it runs (on the server's disk), else in the current
// directory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/kept_connections.h"
#include "net/transport.h"
#include "net/word_messages.h"
#include "game/dictionary.h"
#include "game/houseplayer.h"
#include "game/layoutsearch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int gamePort = 8888;  // the first of gamePorts, where the floods go
  std::vector<int> gamePorts{8888};
  int wordPort = 8808;
  double seconds = 3;
  int sources = 60;
  int serverPid = 0;
  std::string runs =
      "status:64,solo:64,words:1,words:64,beside-words:64,beside-including:16,friend:16,"
      "slow-readers:16,tricklers:2000,sign-ins:300,idle:2000";
  std::string letters = "QUIZERSTAEONLID";
  int maxLength = 12;
  std::string dataDir;
  // The clients of both servers speak TLS, trusting this authority; the
  // floods and the floor stay plain.
  std::string tlsCa;
  int webPort = 0;  // for the run kept: the server's, or a balancer's before it
};

constexpr int kFloodSources = 8;
constexpr int kBesideClients = 16;

// The well-behaved clients' addresses, 127.0.0.10 on; floods' 127.0.2.1 on.
std::string clientSource(const Options& o, int client) {
  return "127.0.0." + std::to_string(10 + client % std::clamp(o.sources, 1, 240));
}
std::string floodSource(int client) { return "127.0.2." + std::to_string(1 + client % kFloodSources); }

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
  std::vector<int> ports;  // in turn, one request after another
  qm::TlsUse tls{};
  std::shared_ptr<std::atomic<size_t>> next = std::make_shared<std::atomic<size_t>>(0);
  std::string ask(const std::string& request, const std::string& source) const {
    return qm::exchange(host, ports[(*next)++ % ports.size()], request, source, tls);
  }
};

// A log that records are appended to with group commit: whoever finds no
// sync under way writes and syncs everything gathered so far, its own
// record among it, while the records that come meanwhile gather for the
// next. The least a server that stores each request before its reply can
// do: the file is written whole and synced before the first record, and
// the records go over it from its start again when they reach its end, so
// that a sync carries the records alone, never the file's new size.
class GroupLog {
 public:
  explicit GroupLog(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string zeros(1 << 20, '\0');
    for (size_t written = 0; fd_ >= 0 && written < kBytes; written += zeros.size())
      if (!writeAll(zeros)) {
        close(fd_);
        fd_ = -1;
      }
    if (fd_ >= 0 && fsync(fd_) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~GroupLog() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  bool opened() const { return fd_ >= 0; }
  // Returns once the record is on the disk; false if it may not be.
  bool append(std::string_view record) {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.append(record);
    ++records_;
    const uint64_t mine = gathering_;
    while (durable_ < mine) {
      if (mine == gathering_ && !syncing_) lead(lock);
      else waiters(mine).wait(lock);
    }
    return !failed_;
  }
  // Records and groups synced so far.
  uint64_t records() const { return records_; }
  uint64_t groups() const { return durable_; }
  // The time its writes and syncs took, all told.
  Clock::duration syncTime() const { return syncTime_; }

 private:
  static constexpr size_t kBytes = 32 << 20;
  // Each waits on its group's own, so that a sync wakes only the writers it
  // made durable, and one writer of the next group to sync it.
  std::condition_variable& waiters(uint64_t group) { return waiters_[group % waiters_.size()]; }
  // Writes and syncs the gathered records as a group of their own.
  void lead(std::unique_lock<std::mutex>& lock) {
    std::string batch;
    batch.swap(pending_);
    const uint64_t group = gathering_++;
    if (end_ + batch.size() > kBytes) end_ = 0;
    const off_t at = static_cast<off_t>(end_);
    end_ += batch.size();
    syncing_ = true;
    lock.unlock();
    const auto began = Clock::now();
    bool ok = batch.size() <= kBytes && writeAll(batch, at) && fdatasync(fd_) == 0;
    const auto took = Clock::now() - began;
    lock.lock();
    syncTime_ += took;
    syncing_ = false;
    failed_ = failed_ || !ok;
    durable_ = group;
    waiters(group).notify_all();
    waiters(gathering_).notify_one();
  }
  // At `at`, or at the end of the file when negative.
  bool writeAll(std::string_view data, off_t at = -1) {
    while (!data.empty()) {
      ssize_t n = at < 0 ? ::write(fd_, data.data(), data.size()) : ::pwrite(fd_, data.data(), data.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
      if (at >= 0) at += n;
    }
    return true;
  }
  std::string path_;
  int fd_ = -1;
  size_t end_ = 0;  // where the next group goes
  std::mutex mutex_;
  std::array<std::condition_variable, 2> waiters_;  // the group syncing, and the one gathering
  std::string pending_;
  uint64_t gathering_ = 1, durable_ = 0;
  std::atomic<uint64_t> records_{0};
  Clock::duration syncTime_{};
  bool syncing_ = false, failed_ = false;
};

// The floor: the least a server can do per connection, on as many threads
// as the machine has, all accepting on one socket: read, reply, close. With
// a log, the request is appended to it and synced before the reply ("061"),
// on a thread for each client, so that every client's request can wait for
// a sync at once, as they can in a server that does not block on them. Its
// threads add the processor time they took to `cpuNs` when they end.
class FloorServer {
 public:
  explicit FloorServer(std::atomic<long long>& cpuNs, GroupLog* log = nullptr, unsigned clients = 0)
      : cpuNs_(cpuNs), log_(log) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = addressOf("127.0.0.1", 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, SOMAXCONN);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    unsigned n = std::max({2u, std::thread::hardware_concurrency(), log ? clients : 0u});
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
    static const std::string status = "027NN{\"message\":\"none\",\"messageDate\":\"2001-01-01 13:00:00\"}";
    const std::string reply = log_ ? "061" : status;
    char buf[65536];
    std::string request;
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      request.clear();
      for (ssize_t n; (n = recv(c, buf, sizeof buf, 0)) > 0;) request.append(buf, static_cast<size_t>(n));
      request += '\n';
      if (!log_ || log_->append(request)) send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    }
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    cpuNs_ += used.tv_sec * 1000000000LL + used.tv_nsec;
  }
  std::atomic<long long>& cpuNs_;
  GroupLog* log_;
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
  double rate() const { return seconds > 0 ? done / seconds : 0; }
};

// A group of clients that run `step` until the time is up; a step is one
// timed unit (a request, or a whole exchange) and says whether it succeeded.
using Step = std::function<bool(int client, long long k)>;
struct Group {
  std::string name;
  int clients;
  Step step;
};

// Runs the groups side by side, with the floods (plain threads that run
// until told to stop) beside them.
std::vector<Figures> measure(double seconds, const std::vector<Group>& groups,
                             std::function<void(const std::atomic<bool>& stop)> flood = nullptr) {
  std::atomic<bool> stop{false};
  std::thread flooding;
  if (flood) {
    flooding = std::thread([&] { flood(stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the flood takes hold first
  }
  std::vector<std::vector<std::vector<double>>> latencies(groups.size());
  std::vector<std::atomic<long long>> failed(groups.size());
  auto start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (size_t g = 0; g < groups.size(); ++g) {
    latencies[g].resize(groups[g].clients);
    for (int c = 0; c < groups[g].clients; ++c)
      threads.emplace_back([&, g, c] {
        for (long long k = 0; Clock::now() < end; ++k) {
          auto t0 = Clock::now();
          bool ok = groups[g].step(c, k);
          auto ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          if (ok) latencies[g][c].push_back(ms);
          else ++failed[g];
        }
      });
  }
  for (auto& t : threads) t.join();
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  if (flooding.joinable()) flooding.join();
  std::vector<Figures> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    Figures f;
    f.name = groups[g].name;
    f.clients = groups[g].clients;
    f.seconds = took;
    std::vector<double> all;
    for (auto& l : latencies[g]) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    f.done = static_cast<long long>(all.size());
    f.failed = failed[g];
    if (!all.empty()) {
      f.p50 = all[all.size() / 2];
      f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    out.push_back(f);
  }
  return out;
}

// What the server used in one run: its peak resident memory (reset at the
// start of the run) and its processor time per request served.
class ServerUse {
 public:
  explicit ServerUse(int pid) : pid_(pid) {
    if (pid_ <= 0) return;
    std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
    cpu_ = cpuSeconds();
  }
  double peakMb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
  }
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
      if (i >= 14) ticks += std::stod(f);  // user and system time
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Since the start of the run.
  double cpuUsed() const { return cpuSeconds() - cpu_; }
  // " peak 53.1 MB, 61 us a request" for the requests of the run.
  std::string text(long long requests) const {
    if (pid_ <= 0) return "";
    char out[96];
    std::snprintf(out, sizeof out, "  peak %6.1f MB, %4.0f us a request", peakMb(),
                  requests > 0 ? cpuUsed() * 1e6 / static_cast<double>(requests) : 0.0);
    return out;
  }

 private:
  int pid_;
  double cpu_ = 0;
};

void print(const Figures& f, const Figures* floor, const std::string& use = "", const char* floorName = "floor") {
  std::printf("%-26s %5d clients %9lld ok %6lld failed %9.0f /s  p50 %7.3f ms  p99 %8.3f ms", f.name.c_str(),
              f.clients, f.done, f.failed, f.rate(), f.p50, f.p99);
  if (floor && floor->done > 0)
    std::printf("  %5.2fx %s, p99 %5.2fx", f.rate() / floor->rate(), floorName, f.p99 / floor->p99);
  std::printf("%s\n", use.c_str());
  std::fflush(stdout);
}

std::string statusRequest(const std::string& uid) {
  return qm::statusRequest(uid, qm::defaultDateLastReviewed, qm::defaultDateLastSystemMessage);
}

// A legal solo game: "WORDS" laid across in the first turn, for 24 points.
const std::string kSoloTurns = "[[0,0,24,[[1,0,0],[2,1,0],[3,2,0],[4,3,0],[5,4,0]]],[0,0,0,0]]";
const std::string kSoloLetters = "WORDSFGHIJKLMNO";
constexpr int kSoloScore = 24;
// A challenge game given up at once: legal whatever letters were dealt.
const std::string kNoTurns = "[]";

// Accounts for the clients, signed in from each client's own address before
// the timed runs.
bool signIn(const Endpoint& game, const std::vector<std::string>& users,
            const std::function<std::string(int)>& source) {
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  const size_t parallel = 8;
  for (size_t t = 0; t < parallel; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = t; i < users.size(); i += parallel)
        if (!qm::readSignIn(game.ask(qm::signInRequest(users[i], "loadpw", 1.682), source(static_cast<int>(i))))
                 .signedIn)
          ok = false;
    });
  for (auto& th : threads) th.join();
  return ok;
}

// How many solo results of the player the database holds.
bool countStored(const std::string& dataDir, const std::string& uid, long long& stored) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((dataDir + "/quipmoor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return false;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM solo_games WHERE uid = ?", -1, &q, nullptr);
  sqlite3_bind_text(q, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
  stored = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
  sqlite3_finalize(q);
  sqlite3_close(db);
  return true;
}

// A non-blocking connection from a flood address; -1 when none is to be had.
// A small receive buffer makes a client that reads slowly, as over a poor
// mobile link; 0 leaves the system's.
int openFrom(const std::string& source, int port, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in from = addressOf(source, 0);
  sockaddr_in to = addressOf("127.0.0.1", port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request of a flood, read to the end however long it takes (the
// transport would give up and say so on the console).
void floodAsk(const std::string& source, int port, const std::string& request) {
  int fd = openFrom(source, port);
  if (fd < 0) return;
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, 10000) > 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
    shutdown(fd, SHUT_WR);
    char buf[4096];
    p.events = POLLIN;
    while (poll(&p, 1, 10000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  close(fd);
}

// Holds `count` misbehaving connections open until stopped, opening a new
// one whenever the server closes one; `tick` runs on each every 50 ms.
void holdConnections(const std::atomic<bool>& stop, int count, int port, const std::string& first,
                     const std::function<void(int fd, long long tick)>& tick, int receiveBuffer = 0) {
  std::vector<int> fds(count, -1);
  std::vector<pollfd> polls(count);
  for (long long t = 0; !stop; ++t) {
    for (int i = 0; i < count; ++i) {
      if (fds[i] < 0) {
        fds[i] = openFrom(floodSource(i), port, receiveBuffer);
        if (fds[i] >= 0 && !first.empty()) send(fds[i], first.data(), first.size(), MSG_NOSIGNAL);
      }
      polls[i] = {fds[i], POLLRDHUP, 0};
    }
    poll(polls.data(), polls.size(), 0);
    for (int i = 0; i < count; ++i) {
      if (fds[i] < 0) continue;
      if (polls[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        close(fds[i]);
        fds[i] = -1;
      } else if (tick) {
        tick(fds[i], t);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

int usage() {
  std::fprintf(stderr,
               "usage: quipmoor-load [--host 127.0.0.1] [--game-port 8888] [--word-port 8808] [--seconds 3]\n"
               "                     [--sources 60] [--server-pid PID] [--data DIR] [--web-port PORT]\n"
               "                     [--runs status:64,kept:64,solo:64,words:64,beside-words:64,beside-including:16,\n"
               "                             friend:16,daily:64,slow-readers:16,tricklers:2000,sign-ins:300,idle:2000,\n"
               "                             pauses:400,durable-floor:64,day-mix:50]\n"
               "                     [--letters QUIZERSTAEONLID] [--max-length 12] [--tls-ca FILE]\n");
  return 2;
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--host") o.host = v;
    else if (a == "--game-port") {
      o.gamePorts.clear();
      std::stringstream list(v);
      for (std::string port; std::getline(list, port, ',');) o.gamePorts.push_back(std::stoi(port));
      if (o.gamePorts.empty()) return false;
      o.gamePort = o.gamePorts[0];
    }
    else if (a == "--word-port") o.wordPort = std::stoi(v);
    else if (a == "--seconds") o.seconds = std::clamp(std::stod(v), 0.2, 60.0);
    else if (a == "--sources") o.sources = std::clamp(std::stoi(v), 1, 240);
    else if (a == "--server-pid") o.serverPid = std::stoi(v);
    else if (a == "--runs") o.runs = v;
    else if (a == "--letters") o.letters = v;
    else if (a == "--max-length") o.maxLength = std::stoi(v);
    else if (a == "--data") o.dataDir = v;
    else if (a == "--tls-ca") o.tlsCa = v;
    else if (a == "--web-port") o.webPort = std::stoi(v);
    else return false;
  }
  return true;
}

// "name:clients,..." in order.
bool parseRuns(const std::string& text, std::vector<std::pair<std::string, int>>& runs) {
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    runs.emplace_back(item.substr(0, colon), std::max(1, std::stoi(item.substr(colon + 1))));
  }
  return true;
}

// What every run shares: the options, both servers, the floor, and the
// well-behaved clients beside the runs that need them.
struct Load {
  Options o;
  Endpoint game, words;
  // A fresh tag per run keeps this run's accounts and results apart.
  std::string tag = std::to_string(std::random_device{}() % 100000);
  Figures floor;
  Figures durableFloor;  // the solo runs' floor
  std::vector<std::string> beside;
  std::string biggest = qm::wordsWithRequest("E", "2", "15");
  bool allStored = true;

  std::string source(int c) const { return clientSource(o, c); }
  Group besideStatus() const {
    return {"  027 beside it", kBesideClients, [this](int c, long long) {
              return qm::replyCode(game.ask(statusRequest(beside[c]), source(c))) == "027";
            }};
  }
};

// One run: its name, its clients, the players they sign in as, and what the
// server used meanwhile.
struct Run {
  std::string name;
  int clients;
  std::vector<std::string> users;
  ServerUse use;
  std::string used(const std::vector<Figures>& f) const {
    long long requests = 0;
    for (const Figures& g : f) requests += g.done * (name == "friend" ? 6 : 1);
    return use.text(requests);
  }
};

// The floor server's processor time a request, in the style of ServerUse's.
std::string floorUse(const Load& load, long long cpuNs, long long requests) {
  if (load.o.serverPid <= 0) return "";
  char text[96];
  std::snprintf(text, sizeof text, "  %29s %4.0f us a request", "",
                requests > 0 ? static_cast<double>(cpuNs) / 1000.0 / static_cast<double>(requests) : 0.0);
  return text;
}

// The clients of the first run of that name, or 64.
int clientsOf(const std::vector<std::pair<std::string, int>>& runs, const std::string& name) {
  for (auto& [run, n] : runs)
    if (run == name) return n;
  return 64;
}

// The floor server's figures, at as many clients as the status run has.
void measureFloor(Load& load, const std::vector<std::pair<std::string, int>>& runs) {
  std::atomic<long long> floorCpuNs{0};
  {
    FloorServer f(floorCpuNs);
    const Endpoint to{"127.0.0.1", {f.port()}};
    std::string request = statusRequest("anyone");
    load.floor = measure(load.o.seconds, {{"floor (027 reply)", clientsOf(runs, "status"), [&](int c, long long) {
                                             return qm::replyCode(to.ask(request, load.source(c))) == "027";
                                           }}})[0];
  }
  print(load.floor, nullptr, floorUse(load, floorCpuNs, load.floor.done));
}

// The durable floor's figures: solo results stored by the floor server in
// a log of its own, beside the server's data (on the same disk).
bool measureDurableFloor(Load& load, int clients) {
  std::atomic<long long> floorCpuNs{0};
  uint64_t records = 0, groups = 0;
  double syncMs = 0;
  {
    GroupLog log((load.o.dataDir.empty() ? std::string(".") : load.o.dataDir) + "/load-floor.log");
    if (!log.opened()) {
      std::fprintf(stderr, "quipmoor-load: cannot make the durable floor's log\n");
      return false;
    }
    FloorServer f(floorCpuNs, &log, static_cast<unsigned>(clients));
    const Endpoint to{"127.0.0.1", {f.port()}};
    const std::string request = qm::soloResultRequest("anyone", kSoloScore, kSoloTurns, kSoloLetters);
    load.durableFloor = measure(load.o.seconds, {{"durable floor (061)", clients, [&](int c, long long) {
                                                   return to.ask(request, load.source(c)) == "061";
                                                 }}})[0];
    records = log.records();
    groups = log.groups();
    syncMs = std::chrono::duration<double, std::milli>(log.syncTime()).count();
  }
  const double perGroup = static_cast<double>(std::max<uint64_t>(groups, 1));
  char grouped[96];
  std::snprintf(grouped, sizeof grouped, "  %.1f writes a group, %.0f groups/s, %.3f ms a sync",
                static_cast<double>(records) / perGroup, static_cast<double>(groups) / load.durableFloor.seconds,
                syncMs / perGroup);
  print(load.durableFloor, &load.floor, floorUse(load, floorCpuNs, load.durableFloor.done) + grouped);
  return true;
}

// Each run answers false when the tool cannot go on.
bool statusRun(Load& load, const Run& run) {
  auto f = measure(load.o.seconds, {{"027 status", run.clients, [&](int c, long long) {
                                       return qm::replyCode(load.game.ask(statusRequest(run.users[c]),
                                                                          load.source(c))) == "027";
                                     }}});
  print(f[0], &load.floor, run.used(f));
  return true;
}

bool keptRun(Load& load, const Run& run) {
  if (load.o.webPort <= 0) {
    std::fprintf(stderr, "quipmoor-load: the run kept needs --web-port\n");
    return false;
  }
  using Channel = qm::KeptConnections::Channel;
  std::vector<std::unique_ptr<qm::KeptConnections>> kept;
  for (int c = 0; c < run.clients; ++c)
    kept.push_back(std::make_unique<qm::KeptConnections>(load.o.host, load.o.webPort, load.game.tls, load.source(c)));
  // Each signs in on its own connection first, as the game does.
  std::atomic<bool> signedIn{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      int waited = 0;
      for (int c = t; c < run.clients; c += 8) {
        auto reply = kept[c]->exchange(Channel::game, qm::signInRequest(run.users[c], "loadpw", 1.682), waited);
        if (!reply || !qm::readSignIn(*reply).signedIn) signedIn = false;
      }
    });
  for (auto& th : threads) th.join();
  if (!signedIn) {
    std::fprintf(stderr, "quipmoor-load: cannot sign in on the kept connections of port %d\n", load.o.webPort);
    return false;
  }
  auto f = measure(load.o.seconds, {{"027 kept connections", run.clients, [&](int c, long long) {
                                       int waited = 0;
                                       auto reply = kept[c]->exchange(Channel::game, statusRequest(run.users[c]),
                                                                      waited);
                                       return reply && qm::replyCode(*reply) == "027";
                                     }}});
  print(f[0], &load.floor, run.used(f));
  return true;
}

bool wordsRun(Load& load, const Run& run) {
  const Options& o = load.o;
  std::string request = qm::wordListRequest(o.letters, std::to_string(o.maxLength));
  auto f = measure(o.seconds,
                   {{"213 " + std::to_string(o.letters.size()) + " letters max " + std::to_string(o.maxLength),
                     run.clients, [&](int c, long long) {
                       return qm::replyCode(load.words.ask(request, load.source(c))) == "213";
                     }}});
  print(f[0], &load.floor, run.used(f));
  return true;
}

bool besideRun(Load& load, const Run& run) {
  bool including = run.name == "beside-including";
  std::string request = including ? load.biggest : qm::wordListRequest(load.o.letters, "15");
  std::string label =
      including ? "214 E (biggest reply)" : "213 " + std::to_string(load.o.letters.size()) + " letters";
  Figures alone = measure(load.o.seconds, {load.besideStatus()})[0];
  alone.name = "027 alone";
  print(alone, &load.floor);
  auto f = measure(load.o.seconds, {{label, run.clients, [&](int c, long long) {
                                       return qm::replyCode(load.words.ask(request, load.source(c + kBesideClients))) ==
                                              "213";
                                     }},
                                    load.besideStatus()});
  print(f[0], &load.floor, run.used(f));
  f[1].name = including ? "027 beside 214 E" : "027 beside 213";
  print(f[1], &load.floor);
  std::printf("%-26s p99 %.2fx its p99 alone\n", "", alone.p99 > 0 ? f[1].p99 / alone.p99 : 0);
  return true;
}

bool soloRun(Load& load, const Run& run) {
  // Each client counts its own acknowledged results, so no lock is needed.
  std::vector<long long> acknowledged(run.clients);
  auto f = measure(load.o.seconds, {{"061 solo result", run.clients, [&](int c, long long) {
                                       bool ok = load.game.ask(qm::soloResultRequest(run.users[c], kSoloScore,
                                                                                     kSoloTurns, kSoloLetters),
                                                               load.source(c)) == "061";
                                       if (ok) ++acknowledged[c];
                                       return ok;
                                     }}});
  print(f[0], &load.durableFloor, run.used(f), "durable floor");
  if (load.o.dataDir.empty()) return true;
  long long missing = 0, checked = 0;
  for (int c = 0; c < run.clients; ++c) {
    long long stored = 0;
    if (!countStored(load.o.dataDir, run.users[c], stored)) {
      std::fprintf(stderr, "quipmoor-load: cannot open %s/quipmoor.db\n", load.o.dataDir.c_str());
      return false;
    }
    missing += std::max(0LL, acknowledged[c] - stored);
    checked += acknowledged[c];
  }
  std::printf("061 check: %lld acknowledged results, %lld missing from the database\n", checked, missing);
  load.allStored = load.allStored && missing == 0;
  return true;
}

// The day's letters as each player fetches them, and the house player's game
// on them: a game as a player reports it, which the server replays. Its
// words come from the word server, which reads the game server's list.
std::optional<qm::HouseGame> dailyGame(const Load& load, const Run& run, std::string& letters) {
  for (int c = 0; c < run.clients; ++c) {
    auto start = qm::readChallengeStart(load.game.ask(qm::dailyChallengeRequest(run.users[c]), load.source(c)));
    if (start.outcome != qm::ChallengeStartReply::Outcome::bareLetters) return std::nullopt;
    letters = start.letters;
  }
  auto found = qm::readWordList(load.words.ask(qm::wordListRequest(letters, "15"), load.source(0)));
  if (!found.ok) return std::nullopt;
  std::vector<std::string> words;
  for (const auto& w : found.words) words.push_back(w.word);
  const qm::WordList list = qm::WordList::of(std::move(words));
  const qm::LayoutSearch search(list.words(), qm::phoneBoardSize());
  return qm::playHouseGame(search, list, letters, qm::Mode::Daily, 121);
}

bool dailyRun(Load& load, const Run& run) {
  std::string letters;
  auto played = dailyGame(load, run, letters);
  if (!played) {
    std::fprintf(stderr, "quipmoor-load: cannot fetch the daily letters and play them\n");
    return false;
  }
  const std::string best = played->wordsUsed.empty() ? "" : played->wordsUsed.front();
  auto f = measure(load.o.seconds, {{"014 daily result", run.clients, [&](int c, long long) {
                                       return qm::readDailyResult(load.game.ask(
                                                  qm::dailyResultRequest(run.users[c], played->wordScore,
                                                                         played->record, best, 0),
                                                  load.source(c)))
                                           .ok;
                                     }}});
  print(f[0], &load.floor, run.used(f));
  std::printf("%-26s %zu turns, %d points on %s\n", "  its game", played->boards.size(), played->wordScore,
              letters.c_str());
  return true;
}

// 018, 022 (challenger), 020, 019, 022 (friend) -> 011, 026: one exchange.
bool friendExchange(const Load& load, const std::string& a, const std::string& b, const std::string& from) {
  const Endpoint& game = load.game;
  using Result = qm::ChallengeResultReply::Outcome;
  qm::FriendChallengeReply offer = qm::readFriendChallenge(game.ask(qm::friendChallengeRequest(a, b, 121), from));
  const std::string& id = offer.gameName;
  if (offer.outcome != qm::FriendChallengeReply::Outcome::created) return false;
  if (qm::readChallengeResult(game.ask(qm::friendResultRequest(a, 0, id, kNoTurns), from)).outcome !=
      Result::otherNotIn)
    return false;
  auto pending = qm::readPendingChallenges(game.ask(qm::pendingChallengesRequest(b, qm::firstPageKey), from));
  if (std::none_of(pending.rows.begin(), pending.rows.end(),
                   [&](const qm::PendingChallenge& p) { return p.gameName == id; }))
    return false;
  if (!qm::readAcceptChallenge(game.ask(qm::acceptChallengeRequest(id), from))) return false;
  if (qm::readChallengeResult(game.ask(qm::friendResultRequest(b, 0, id, kNoTurns), from)).outcome !=
      Result::complete)
    return false;
  return qm::readRecentGames(game.ask(qm::recentGamesRequest(a, qm::firstPageKey), from)).ok;
}

bool durableFloorRun(Load& load, const Run& run) { return measureDurableFloor(load, run.clients); }

bool friendRun(Load& load, const Run& run) {
  auto f = measure(load.o.seconds, {{"friend exchange (6 req)", run.clients, [&](int c, long long) {
                                       return friendExchange(load, run.users[2 * c], run.users[2 * c + 1],
                                                             load.source(c));
                                     }}});
  print(f[0], nullptr, run.used(f));
  std::printf("%-26s %5d clients %9lld requests            %9.0f /s\n", "  as requests", run.clients,
              f[0].done * 6, f[0].done * 6 / f[0].seconds);
  return true;
}

// The flood of the run's name, held until stopped.
std::function<void(const std::atomic<bool>&)> flood(const Load& load, const Run& run) {
  if (run.name == "slow-readers")
    return [&load, &run](const std::atomic<bool>& stop) {
      holdConnections(stop, run.clients, load.o.wordPort, load.biggest, nullptr, 4096);
    };
  if (run.name == "tricklers")
    return [&load, &run, request = statusRequest(load.beside[0])](const std::atomic<bool>& stop) {
      holdConnections(stop, run.clients, load.o.gamePort, "", [&](int fd, long long t) {
        send(fd, &request[static_cast<size_t>(t) % request.size()], 1, MSG_NOSIGNAL);
      });
    };
  if (run.name == "idle")
    return [&load, &run](const std::atomic<bool>& stop) {
      holdConnections(stop, run.clients, load.o.gamePort, "", nullptr);
    };
  return [&load, &run](const std::atomic<bool>& stop) {
    std::vector<std::thread> signers;
    for (int c = 0; c < run.clients; ++c)
      signers.emplace_back([&, c] {
        while (!stop) floodAsk(floodSource(c), load.o.gamePort, qm::signInRequest(run.users[c], "loadpw", 1.682));
      });
    for (auto& t : signers) t.join();
  };
}

bool floodRun(Load& load, const Run& run) {
  auto f = measure(load.o.seconds, {load.besideStatus()}, flood(load, run));
  f[0].name = "027 beside " + std::to_string(run.clients) + " " + run.name;
  print(f[0], &load.floor, run.used(f));
  return true;
}

// The guesser's address, and those of the checked guesses: one for each
// player, whose first few failures pause nobody.
const std::string kGuesser = "127.0.3.1";
std::string checkedGuesser(int player) { return "127.0.4." + std::to_string(1 + player); }
constexpr int kFreeGuesses = 5;  // per address and player, before the first pause
constexpr int kCheckedGuesses = 80;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The last of the run's players is the guesser's; the others take the
// checked guesses, each as many as pause nobody.
bool pausesRun(Load& load, const Run& run) {
  const std::string& victim = run.users.back();
  auto guess = [&](const std::string& uid, const std::string& from) {
    const auto start = Clock::now();
    bool refused = qm::readSignIn(load.game.ask(qm::signInRequest(uid, "wrong", 1.682), from)).mismatch;
    if (!refused) std::fprintf(stderr, "quipmoor-load: a wrong password was not refused\n");
    return refused ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1.0;
  };
  // The free failures and the one that starts the pause.
  for (int i = 0; i <= kFreeGuesses; ++i)
    if (guess(victim, kGuesser) < 0) return false;
  std::vector<double> checked, paused;
  for (int i = 0; i < kCheckedGuesses; ++i) {
    checked.push_back(guess(run.users[static_cast<size_t>(i / kFreeGuesses)], checkedGuesser(i / kFreeGuesses)));
    paused.push_back(guess(victim, kGuesser));
  }
  std::printf("%-26s %5d each  median %7.3f ms paused, %7.3f ms checked (%.2fx)\n", "sign-ins refused",
              kCheckedGuesses, median(paused), median(checked),
              median(checked) > 0 ? median(paused) / median(checked) : 0);
  const ServerUse use(load.o.serverPid);
  std::vector<double> times;
  const auto start = Clock::now();
  for (int i = 0; i < run.clients; ++i) times.push_back(guess(victim, kGuesser));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-26s %5d tries %6.2f s  median %7.3f ms", "sign-ins in a pause", run.clients, took, median(times));
  if (load.o.serverPid > 0) std::printf("  server processor %.3f s", use.cpuUsed());
  std::printf("\n");
  return std::none_of(times.begin(), times.end(), [](double t) { return t < 0; });
}

// ---- The day's mix: players arrive at a steady rate (open loop: a late
// reply holds up nobody's arrival), and each makes, in a few compressed
// moments, the requests of about a quarter hour's play: sign in, the menu's
// status, a solo game, the daily challenge with its chat and a search of
// its letters, a friend challenge, recent games, a random challenge,
// another solo game, the rankings, the status again. Each address
// has a friend of its own, signed in before the run, whom its players
// challenge and who answers from the same address.

constexpr auto kDayThink = std::chrono::milliseconds(5);  // between a player's requests
constexpr auto kDayPoll = std::chrono::milliseconds(250);  // between polls for an opponent
constexpr int kDayPolls = 40;
constexpr double kDaySessionMinutes = 15;  // of real play that a session stands for

// One player's session: the time each request took, by its code.
struct DaySession {
  const Load& load;
  std::string me, pal, from;
  std::vector<std::pair<std::string, double>> timed{};
  std::vector<std::string> failed{};

  // The reply, or nothing (and the request counted as failed) unless `good`.
  std::optional<std::string> ask(const Endpoint& to, const std::string& request,
                                 const std::function<bool(const std::string&)>& good) {
    std::this_thread::sleep_for(kDayThink);
    const auto start = Clock::now();
    std::string reply = to.ask(request, from);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::string code = request.substr(0, 3);
    if (!good(reply)) {
      failed.push_back(code);
      return std::nullopt;
    }
    timed.emplace_back(code, ms);
    return reply;
  }
  std::optional<std::string> game(const std::string& request, std::string_view code) {
    return ask(load.game, request, [code](const std::string& r) { return qm::replyCode(r) == code; });
  }

  void play() {
    if (!ask(load.game, qm::signInRequest(me, "loadpw", 1.682),
             [](const std::string& r) { return qm::readSignIn(r).signedIn; }))
      return;
    game(statusRequest(me), "027");
    game(qm::soloResultRequest(me, kSoloScore, kSoloTurns, kSoloLetters), "061");
    daily();
    friendGame();
    ask(load.game, qm::recentGamesRequest(me, qm::firstPageKey),
        [](const std::string& r) { return qm::readRecentGames(r).ok; });
    randomGame();
    game(qm::soloResultRequest(me, kSoloScore, kSoloTurns, kSoloLetters), "061");
    ask(load.game, qm::rankingsRequest(qm::firstRankKey, qm::firstRankUserKey),
        [](const std::string& r) { return qm::readRankings(r).ok; });
    game(statusRequest(me), "027");
  }

  // 074, 001 (the letters), 014 given up, then 203, 201 and 213 on the
  // word port, and 203, 201 once more.
  void daily() {
    game(qm::dailyPlayedRequest(me), "074");
    std::string letters;
    if (!ask(load.game, qm::dailyChallengeRequest(me), [&](const std::string& r) {
          auto start = qm::readChallengeStart(r);
          letters = start.letters;
          return start.outcome == qm::ChallengeStartReply::Outcome::bareLetters;
        }))
      return;
    std::string id;
    if (!ask(load.game, qm::dailyResultRequest(me, 0, kNoTurns, "", 0), [&](const std::string& r) {
          auto result = qm::readDailyResult(r);
          id = result.challengeGameId;
          return result.ok;
        }))
      return;
    chat(id, std::string(qm::firstChatCursor));
    ask(load.words, qm::wordListRequest(letters, "12"),
        [](const std::string& r) { return qm::replyCode(r) == "213"; });
    chat(id, std::string(qm::firstChatCursor));
  }
  void chat(const std::string& id, const std::string& cursor) {
    auto lines = ask(load.words, qm::chatRequest(id, cursor, "DC"),
                     [](const std::string& r) { return qm::readChat(r).ok; });
    const std::string next = lines ? qm::readChat(*lines).nextDate : cursor;
    ask(load.words, qm::postChatRequest(id, me, "good game " + me, next, "DC"),
        [](const std::string& r) { return qm::readPostChat(r).ok; });
  }

  // 018, 022 (the player), 020, 019, 022 (the friend): as friendExchange,
  // each request timed.
  void friendGame() {
    using Result = qm::ChallengeResultReply::Outcome;
    std::string id;
    if (!ask(load.game, qm::friendChallengeRequest(me, pal, 121), [&](const std::string& r) {
          auto offer = qm::readFriendChallenge(r);
          id = offer.gameName;
          return offer.outcome == qm::FriendChallengeReply::Outcome::created;
        }))
      return;
    ask(load.game, qm::friendResultRequest(me, 0, id, kNoTurns),
        [](const std::string& r) { return qm::readChallengeResult(r).outcome == Result::otherNotIn; });
    ask(load.game, qm::pendingChallengesRequest(pal, qm::firstPageKey),
        [](const std::string& r) { return qm::readPendingChallenges(r).ok; });
    ask(load.game, qm::acceptChallengeRequest(id), [](const std::string& r) { return qm::readAcceptChallenge(r); });
    ask(load.game, qm::friendResultRequest(pal, 0, id, kNoTurns),
        [](const std::string& r) { return qm::readChallengeResult(r).outcome == Result::complete; });
  }

  // 006, 012 until paired (with another player, or the house player after
  // the server's --house-wait), 008.
  void randomGame() {
    using Match = qm::RandomMatchReply::Outcome;
    qm::RandomMatchReply match;
    auto read = [&](const std::string& r) {
      match = qm::readRandomMatch(r);
      return match.outcome == Match::queued || match.outcome == Match::waiting || match.outcome == Match::matched;
    };
    if (!ask(load.game, qm::randomChallengeRequest(me, 121), read)) return;
    for (int i = 0; i < kDayPolls && match.outcome != Match::matched; ++i) {
      std::this_thread::sleep_for(kDayPoll);
      if (!ask(load.game, qm::randomPollRequest(me, 121), read)) return;
    }
    if (match.outcome != Match::matched) {
      failed.push_back("012");
      return;
    }
    // "008" when the opponent's result is still to come.
    ask(load.game, qm::randomResultRequest(me, 0, match.gameName, kNoTurns), [](const std::string& r) {
      return r == qm::randomResultFiled || qm::readChallengeResult(r).outcome == qm::ChallengeResultReply::Outcome::complete;
    });
  }
};

// The 50th and 99th centiles of the times, in place.
std::pair<double, double> centiles(std::vector<double>& ms) {
  if (ms.empty()) return {0, 0};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// The run's clients are the players that arrive each second, for --seconds;
// the sessions still under way then are waited for and counted.
bool dayMixRun(Load& load, const Run& run) {
  const int addresses = load.o.sources;
  std::vector<std::string> pals;
  for (int a = 0; a < addresses; ++a) pals.push_back("ld" + load.tag + "dp" + std::to_string(a));
  if (!signIn(load.game, pals, [&load](int a) { return load.source(a); })) {
    std::fprintf(stderr, "quipmoor-load: cannot sign in the load accounts\n");
    return false;
  }
  // Said before the first player arrives, for whoever measures the servers from outside.
  std::printf("day mix: %d friends signed in, players arriving\n", addresses);
  std::fflush(stdout);
  const int players = std::max(1, static_cast<int>(run.clients * load.o.seconds));
  // Players new to the server in each run, each of whom has a daily game to play.
  const std::string prefix = "ld" + load.tag + "d" + std::to_string(std::random_device{}() % 10000) + "p";
  std::vector<std::unique_ptr<DaySession>> sessions;
  for (int i = 0; i < players; ++i)
    sessions.push_back(std::make_unique<DaySession>(
        DaySession{load, prefix + std::to_string(i), pals[static_cast<size_t>(i % addresses)], load.source(i)}));
  const ServerUse use(load.o.serverPid);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < players; ++i) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(static_cast<double>(i) / run.clients)));
    threads.emplace_back([s = sessions[static_cast<size_t>(i)].get()] { s->play(); });
  }
  for (auto& t : threads) t.join();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  std::vector<std::pair<std::string, std::vector<double>>> byCode;
  std::vector<std::pair<std::string, long long>> failedByCode;
  long long failed = 0;
  for (const auto& s : sessions) {
    for (const auto& timed : s->timed) {
      const auto& [code, ms] = timed;
      all.push_back(ms);
      auto it = std::find_if(byCode.begin(), byCode.end(), [&](auto& c) { return c.first == timed.first; });
      if (it == byCode.end()) it = byCode.insert(byCode.end(), {code, {}});
      it->second.push_back(ms);
    }
    for (const auto& code : s->failed) {
      ++failed;
      auto it = std::find_if(failedByCode.begin(), failedByCode.end(), [&](auto& c) { return c.first == code; });
      if (it == failedByCode.end()) it = failedByCode.insert(failedByCode.end(), {code, 0});
      ++it->second;
    }
  }
  const long long done = static_cast<long long>(all.size());
  auto [p50, p99] = centiles(all);
  std::printf("%-26s %5d players/s %6d players %8lld ok %6lld failed %7.0f /s  p50 %7.3f ms  p99 %8.3f ms%s\n",
              "day mix", run.clients, players, done, failed, static_cast<double>(done) / took, p50, p99,
              use.text(done + failed).c_str());
  std::printf("%-26s %.1f requests a player, %.1f a minute for one in a %.0f-minute session\n", "",
              static_cast<double>(done + failed) / players,
              static_cast<double>(done + failed) / players / kDaySessionMinutes, kDaySessionMinutes);
  std::sort(byCode.begin(), byCode.end());
  for (auto& [code, ms] : byCode) {
    const size_t count = ms.size();
    auto [c50, c99] = centiles(ms);
    std::printf("%-26s %8zu ok  p50 %7.3f ms  p99 %8.3f ms\n", ("  " + code).c_str(), count, c50, c99);
  }
  for (auto& [code, n] : failedByCode) std::printf("  %s failed %lld times\n", code.c_str(), n);
  std::fflush(stdout);
  return true;
}

const std::pair<std::string_view, bool (*)(Load&, const Run&)> kRuns[] = {
    {"status", statusRun},
    {"kept", keptRun},
    {"words", wordsRun},
    {"beside-words", besideRun},
    {"beside-including", besideRun},
    {"solo", soloRun},
    {"durable-floor", durableFloorRun},
    {"friend", friendRun},
    {"daily", dailyRun},
    {"slow-readers", floodRun},
    {"tricklers", floodRun},
    {"sign-ins", floodRun},
    {"idle", floodRun},
    {"pauses", pausesRun},
    {"day-mix", dayMixRun},
};

// The players a run signs in as, if any.
std::vector<std::string> runUsers(const Load& load, const std::string& name, int clients) {
  std::vector<std::string> users;
  if (name == "status" || name == "kept" || name == "solo" || name == "friend" || name == "daily" ||
      name == "sign-ins")
    for (int c = 0; c < clients * (name == "friend" ? 2 : 1); ++c)
      users.push_back("ld" + load.tag + name.substr(0, 2) + std::to_string(c));
  if (name == "pauses")
    for (int c = 0; c <= kCheckedGuesses / kFreeGuesses; ++c) users.push_back("ld" + load.tag + "pa" + std::to_string(c));
  return users;
}

// Each player signs in from the address its requests come from.
std::function<std::string(int)> runSources(const Load& load, const std::string& name) {
  if (name == "sign-ins") return floodSource;
  if (name == "friend") return [&load](int i) { return load.source(i / 2); };
  return [&load](int c) { return load.source(c); };
}

}  // namespace

int main(int argc, char** argv) {
  Load load;
  if (!parseOptions(argc, argv, load.o)) return usage();
  const Options& o = load.o;
  const qm::TlsUse tls{!o.tlsCa.empty(), o.tlsCa};
  load.game = {o.host, o.gamePorts, tls};
  load.words = {o.host, {o.wordPort}, tls};
  if (!qm::readAddFriend(load.game.ask(qm::addFriendRequest("theMoor"), "")).found) {
    std::fprintf(stderr, "quipmoor-load: no game server at %s:%d\n", o.host.c_str(), o.gamePort);
    return 1;
  }
  std::vector<std::pair<std::string, int>> runs;
  if (!parseRuns(o.runs, runs)) return usage();
  measureFloor(load, runs);
  if (std::any_of(runs.begin(), runs.end(), [](auto& r) { return r.first == "solo"; }) &&
      !measureDurableFloor(load, clientsOf(runs, "solo")))
    return 1;

  auto source = [&](int c) { return load.source(c); };
  for (int c = 0; c < kBesideClients; ++c) load.beside.push_back("ld" + load.tag + "b" + std::to_string(c));
  if (!signIn(load.game, load.beside, source)) {
    std::fprintf(stderr, "quipmoor-load: cannot sign in the load accounts\n");
    return 1;
  }
  for (const auto& run : runs) {
    // Plain names, not a structured binding: a lambda captures them.
    const std::string& name = run.first;
    const int clients = run.second;
    std::vector<std::string> users = runUsers(load, name, clients);
    if (!users.empty() && !signIn(load.game, users, runSources(load, name))) {
      std::fprintf(stderr, "quipmoor-load: cannot sign in the load accounts\n");
      return 1;
    }
    const Run measured{name, clients, users, ServerUse(o.serverPid)};
    auto known = std::find_if(std::begin(kRuns), std::end(kRuns), [&](auto& r) { return r.first == name; });
    if (known == std::end(kRuns)) {
      std::fprintf(stderr, "quipmoor-load: unknown run %s\n", name.c_str());
      return usage();
    }
    if (!known->second(load, measured)) return 1;
  }
  return load.allStored ? 0 : 1;
}
