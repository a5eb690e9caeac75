// A throwaway PostgreSQL cluster for one test process: made by initdb in a
// private temporary directory (as the postgres user when the test runs as
// root), served on a free loopback port, and stopped and removed with the
// object, or stopped by the system if the test dies first.
#pragma once
#include <memory>
#include <string>

#include "process.h"

namespace qm::test {

class PgCluster {
 public:
  PgCluster();
  ~PgCluster();

  int port() const { return port_; }
  // The address of one of its databases, as `--database` takes it. The
  // password travels apart, in PGPASSWORD, which this sets for the test
  // process and every program it starts.
  std::string url(const std::string& database) const;
  // A new empty database; its address.
  std::string freshDatabase();
  // Runs SQL on a database as the cluster's owner and returns the first
  // column of the first row ("" for none); a failure throws.
  std::string query(const std::string& database, const std::string& sql) const;

  // The cluster goes away (a fast shutdown: its clients are cut off) and
  // comes back on the same port with the same data.
  void stop();
  void start();
  // Comes back (once stopped) as a replica does before it is promoted: it
  // answers reads and refuses every write, until promote().
  void startAsStandby();
  void promote();

 private:
  std::string bin(const char* program) const;
  std::string binDir_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ChildProcess> postgres_;
  int port_ = 0;
  int databases_ = 0;
};

}  // namespace qm::test
