// quipmoor-server: the game server and the word and chat server in one
// process, over one database.
#pragma once
#include <memory>

#include "server/loop/netloop.h"
#include "server/handlers/service.h"

namespace qm::server {

class Server {
 public:
  explicit Server(Config config);
  ~Server();

  int gamePort() const { return loop_->port(Channel::game); }
  int wordPort() const { return loop_->port(Channel::word); }
  // -1 without a web port.
  int webPort() const { return loop_->webPort(); }
  Service& service() { return *service_; }
  int metricsPort() const { return service_->metrics().port(); }

  // Serves until stop() (or an allowed restart request).
  void run();
  void stop() { loop_->stop(); }
  // Reads the certificate and key again (renewed ones); the old pair stays
  // when the new one does not load. Any thread.
  void reloadTls();

 private:
  std::unique_ptr<Service> service_;
  std::unique_ptr<TlsContext> tls_;
  std::unique_ptr<NetLoop> loop_;
};

}  // namespace qm::server
