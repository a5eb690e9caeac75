// A real HAProxy in front of server processes on loopback, for one test:
// TCP mode, round robin, the PROXY protocol towards the servers, and a
// health check of each server that takes it out after two failures. A
// connection may stay open as long as the server keeps it (a WebSocket
// idle up to the server's 120 s).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace qm::test {

struct BalancerSetup {
  std::vector<int> servers;  // ports on 127.0.0.1
  int proxyVersion = 2;      // 1 or 2
  // The health check: what it sends after the PROXY header, and the start
  // of the reply that marks a server up.
  std::string checkSend;
  std::string checkExpect;
  int checkEveryMs = 200;
};

class Balancer {
 public:
  explicit Balancer(const BalancerSetup& setup);
  ~Balancer();

  int port() const { return port_; }
  // How many servers the health check holds up at the moment.
  int serversUp() const;
  // Waits until that many are up (or down to that many); false after ten seconds.
  bool waitServersUp(int n) const;
  // The connections the frontend has taken from that client address
  // (as "127.0.0.2") since HAProxy started. By address, since a total
  // would not say what one client opened: a connection from elsewhere
  // (another test's client, say) may reach the port, and HAProxy takes a
  // connection at some moment after its connect has returned.
  int connectionsFrom(const std::string& address) const;
  // What HAProxy has written, its servers going down and up among it.
  std::string log() const;

 private:
  std::string command(const std::string& line) const;
  // Whether the frontend listens, asked of HAProxy rather than tried with a
  // connection, which it would take and count at some later moment.
  bool listening() const;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ChildProcess> haproxy_;
  int port_ = 0;
};

}  // namespace qm::test
