// Several real server programs over one PostgreSQL database, each on free
// loopback ports, as separate machines would run them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pgcluster.h"
#include "process.h"

namespace qm::test {

class ServerOverDatabase {
 public:
  // Starts the program and waits until it answers; `extra` are further options.
  ServerOverDatabase(const std::string& url, const std::string& logFile, std::vector<std::string> extra = {});
  int gamePort() const { return gamePort_; }
  int wordPort() const { return wordPort_; }
  // One exchange with the game port, from the loopback address given (by
  // default one that no test names a balancer).
  std::string game(const std::string& request, const std::string& from = "127.0.0.10") const;
  // Kills the program at once, as a crash of its machine would.
  void kill();
  bool running() { return program_->running(); }

 private:
  int gamePort_ = 0, wordPort_ = 0;
  std::unique_ptr<ChildProcess> program_;
};

// A cluster, a database in it, and `n` servers over that database, their
// warnings logged into files of a private directory.
class ServersOverOneDatabase {
 public:
  explicit ServersOverOneDatabase(int n, std::vector<std::string> extra = {});
  ServerOverDatabase& operator[](size_t i) { return *servers_[i]; }
  size_t size() const { return servers_.size(); }
  // The warnings all servers have logged so far.
  std::string warnings() const;
  PgCluster& cluster() { return cluster_; }
  const std::string& database() const { return database_; }
  const std::string& url() const { return url_; }
  // Runs SQL on the database; the first column of the first row.
  std::string query(const std::string& sql) { return cluster_.query(database_, sql); }

 private:
  PgCluster cluster_;
  std::string url_, database_;
  TempDir logs_{"qm-scale-logs-"};
  std::vector<std::unique_ptr<ServerOverDatabase>> servers_;
};

}  // namespace qm::test
