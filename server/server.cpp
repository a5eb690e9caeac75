#include "server/server.h"

#include <algorithm>
#include <thread>

namespace qm::server {

namespace {

enum Pool : size_t { kGamePool, kWordPool, kHashPool, kWritePool };

bool hashesPassword(const std::string& request) {
  return request.starts_with("102 ") || request.starts_with("002 ");
}

}  // namespace

Server::Server(Config config) {
  service_ = std::make_unique<Service>(std::move(config));
  const Config& c = service_->config();
  LoopLimits limits;
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  limits.loops = std::clamp(cores / 3, 1, 8);
  limits.pools = {c.workers, c.wordWorkers, std::clamp(c.hashWorkers, 1, cores), c.writeWorkers};
  limits.maxPerAddress = c.maxPerAddress;
  limits.requestDeadline = std::chrono::milliseconds(c.requestDeadlineMs);
  limits.lostReply = kFailure;
  // Writes take turns on the one writing connection, so they have workers
  // of their own rather than queueing game workers behind each other.
  auto poolOf = [this](const Job& job) -> size_t {
    Port port = job.listener == 0 ? Port::Game : Port::Word;
    if (service_->writes(port, job.request)) return kWritePool;
    if (port == Port::Word) return kWordPool;
    return hashesPassword(job.request) ? kHashPool : kGamePool;
  };
  loop_ = std::make_unique<NetLoop>(c.host, std::vector<int>{c.gamePort, c.wordPort}, limits, poolOf,
                                    [this](const Job& job) {
                                      Port port = job.listener == 0 ? Port::Game : Port::Word;
                                      Reply r;
                                      r.text = job.oversized ? service_->oversized(port)
                                                             : service_->handle(port, job.request, job.loopback, job.address);
                                      r.group = Database::takeWrittenGroup();
                                      return r;
                                    });
  service_->db().onSettled([this](uint64_t group, bool ok) { loop_->settled(group, ok); });
  service_->onRestart = [this] { loop_->stop(); };
  service_->log().write(Level::Info, "listening on " + c.host + " game port " + std::to_string(gamePort()) +
                                         ", word port " + std::to_string(wordPort()) + ", data " + c.dataDir);
}

Server::~Server() { service_->db().onSettled(nullptr); }

void Server::run() { loop_->run(); }

}  // namespace qm::server
