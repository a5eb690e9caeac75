#include "server/program/server.h"

#include <algorithm>
#include <thread>

namespace qm::server {

namespace {

bool isLoopbackHost(const std::string& host) {
  return host.starts_with("127.") || host == "::1" || host == "localhost";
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
  limits.pools[static_cast<size_t>(Pool::Search)] = {c.wordWorkers, kYielding};
  limits.pools[static_cast<size_t>(Pool::Hash)] = {std::clamp(c.hashWorkers, 1, cores), 0};
  // Writes take turns on the one writing connection, so they have workers
  // of their own; what a write can check first the loop checks, beside
  // the other writes.
  const int writers = c.writeWorkers > 0 ? c.writeWorkers : c.databaseUrl.empty() ? 1 : 32;
  limits.pools[static_cast<size_t>(Pool::Write)] = {writers, 0};
  limits.maxPerAddress = c.maxPerAddress;
  limits.requestDeadline = std::chrono::milliseconds(c.requestDeadlineMs);
  limits.webSocketIdle = std::chrono::milliseconds(c.webSocketIdleMs);
  limits.balancers = {c.proxyFrom.begin(), c.proxyFrom.end()};
  limits.drain = std::chrono::seconds(c.drainSeconds);
  std::vector<int> ports{c.gamePort, c.wordPort};
  if (c.webPort >= 0) ports.push_back(c.webPort);
  loop_ = std::make_unique<NetLoop>(*service_, c.host, ports, limits);
  if (c.webPort >= 0) loop_->serveWeb(c.webRoot, c.webOrigins);
  if (!c.tlsCert.empty()) {
    tls_ = std::make_unique<TlsContext>(c.tlsCert, c.tlsKey);
    loop_->useTls(tls_.get(), c.plainToo);
  }
  service_->notices().deliverToOpenPages = [this](const std::string& uid, const std::string& message) {
    return loop_->toOpenPages(uid, message);
  };
  service_->db().onSettled([this](uint64_t group, bool ok) {
    loop_->settled(group, ok);
    service_->notices().settled(group, ok);
  });
  Metrics& metrics = service_->metrics();
  service_->db().onSynced([&metrics](size_t writes, std::chrono::nanoseconds took, bool ok) {
    metrics.committed(writes);
    metrics.synced(took, ok);
  });
  metrics.gauge("quipmoor_connections_open", "Connections open now, in any stage",
                [this] { return static_cast<double>(loop_->openConnections()); });
  if (!c.metrics.empty()) {
    metrics.serve(c.metrics);
    service_->log().write(Level::Info, "metrics for Prometheus on " + c.metrics + " (port " +
                                           std::to_string(metrics.port()) + ")");
  }
  service_->onRestart = [this] { loop_->stop(); };
  service_->log().write(Level::Info, "listening on " + c.host + " game port " + std::to_string(gamePort()) +
                                         ", word port " + std::to_string(wordPort()) +
                                         (c.webPort >= 0 ? ", web port " + std::to_string(webPort()) : "") +
                                         ", data " + service_->db().where());
  if (tls_)
    service_->log().write(Level::Info, c.plainToo ? "TLS on every port, and plain requests too for old clients (--plain-too)"
                                                  : "TLS on every port, certificate " + c.tlsCert);
  else if (!isLoopbackHost(c.host))
    service_->log().write(Level::Warn, "no TLS: passwords cross the network in the clear (see --tls-cert)");
}

void Server::reloadTls() {
  if (!tls_) return;
  try {
    tls_->reload();
    service_->log().write(Level::Info, "TLS certificate read again from " + service_->config().tlsCert);
  } catch (const TlsError& e) {
    service_->log().write(Level::Error, std::string("TLS certificate not renewed, the old one stays: ") + e.what());
  }
}

Server::~Server() {
  service_->metrics().stopServing();
  service_->db().onSettled(nullptr);
  service_->db().onSynced(nullptr);
}

void Server::run() { loop_->run(); }

}  // namespace qm::server
