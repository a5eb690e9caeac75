#include "server/server.h"

namespace qm::server {

Server::Server(Config config) {
  service_ = std::make_unique<Service>(std::move(config));
  const Config& c = service_->config();
  loop_ = std::make_unique<NetLoop>(c.host, std::vector<int>{c.gamePort, c.wordPort}, c.workers,
                                    [this](const Job& job) {
                                      Port port = job.listener == 0 ? Port::Game : Port::Word;
                                      return job.oversized ? service_->oversized(port)
                                                           : service_->handle(port, job.request, job.loopback);
                                    });
  service_->onRestart = [this] { loop_->stop(); };
  service_->log().write(Level::Info, "listening on " + c.host + " game port " + std::to_string(gamePort()) +
                                         ", word port " + std::to_string(wordPort()) + ", data " + c.dataDir);
}

void Server::run() { loop_->run(); }

}  // namespace qm::server
