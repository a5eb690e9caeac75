#include "server/server.h"

#include <algorithm>
#include <thread>

namespace qm::server {

namespace {

enum Pool : size_t { kWordPool, kHashPool, kWritePool };

bool hashesPassword(const std::string& request) {
  return request.starts_with("102 ") || request.starts_with("002 ");
}

}  // namespace

Server::Server(Config config) {
  service_ = std::make_unique<Service>(std::move(config));
  const Config& c = service_->config();
  LoopLimits limits;
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The loops answer game requests themselves (all but writes and
  // sign-ins): handing such short work to a worker cost more than the work.
  // Two for every three cores leave the rest to the pools and the system's
  // own network work.
  limits.loops = c.workers > 0 ? c.workers : std::clamp(cores * 2 / 3, 1, 32);
  limits.loopsPerSocket = 5;
  // Searches are long and may wait; a game request may not wait for them.
  // (Sign-ins may not wait either: a player who cannot sign in cannot play.)
  constexpr int kYielding = 10;
  limits.pools = {{c.wordWorkers, kYielding}, {std::clamp(c.hashWorkers, 1, cores), 0}, {c.writeWorkers, 0}};
  limits.maxPerAddress = c.maxPerAddress;
  limits.requestDeadline = std::chrono::milliseconds(c.requestDeadlineMs);
  limits.lostReply = kFailure;
  // Writes take turns on the one writing connection, so they have workers
  // of their own; what a write can check first the loop checks, beside
  // the other writes.
  auto poolOf = [this](const Job& job) -> size_t {
    Port port = job.listener == 0 ? Port::Game : Port::Word;
    if (job.oversized) return NetLoop::kOnLoop;
    const Route* route = service_->routeOf(port, job.request);
    if (route && route->access == Access::Write) return route->check ? NetLoop::kOnLoop : kWritePool;
    if (port == Port::Word) return kWordPool;
    return hashesPassword(job.request) ? kHashPool : NetLoop::kOnLoop;
  };
  auto written = [](std::string text) {
    Reply r;
    r.text = std::move(text);
    r.group = Database::takeWrittenGroup();
    return r;
  };
  loop_ = std::make_unique<NetLoop>(c.host, std::vector<int>{c.gamePort, c.wordPort}, limits, poolOf,
                                    [this, written](const Job& job) {
                                      Port port = job.listener == 0 ? Port::Game : Port::Word;
                                      if (job.oversized) return written(service_->oversized(port));
                                      Service::Answer a = service_->begin(port, job.request, job.peer.loopback, job.peer.address);
                                      if (!a.rest) return written(std::move(a.reply));
                                      Reply r;
                                      r.rest = [written, rest = std::move(a.rest)] { return written(rest()); };
                                      r.restPool = kWritePool;
                                      return r;
                                    });
  loop_->onIdle([this] { service_->db().endRead(); });
  service_->db().onSettled([this](uint64_t group, bool ok) { loop_->settled(group, ok); });
  service_->onRestart = [this] { loop_->stop(); };
  service_->log().write(Level::Info, "listening on " + c.host + " game port " + std::to_string(gamePort()) +
                                         ", word port " + std::to_string(wordPort()) + ", data " + c.dataDir);
}

Server::~Server() { service_->db().onSettled(nullptr); }

void Server::run() { loop_->run(); }

}  // namespace qm::server
