#include "pgcluster.h"

#include <libpq-fe.h>
#include <signal.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ports.h"

namespace qm::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOwner = "quipmoor";
constexpr const char* kSystemUser = "postgres";

// Debian keeps each version's programs in a directory of its own; the
// newest is taken.
std::string findBinDir() {
  fs::path newest;
  // With the error code a missing parent directory gives an empty loop instead of an exception, so
  // that case also ends in the message below.
  std::error_code ec;
  for (const auto& v : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(v.path() / "bin" / "postgres") && v.path() > newest) newest = v.path();
  if (newest.empty()) throw std::runtime_error("PostgreSQL is not installed (tools/setup.sh installs it)");
  return (newest / "bin").string();
}

// One password for every cluster of the process, so that PGPASSWORD is set
// once, before any thread that reads the environment runs.
const std::string& password() {
  static const std::string pw = [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed");
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    // Two hex digits for each byte and the terminator: 16 bytes need 33 characters. Hex also needs
    // no quoting in the password file or the environment.
    char hex[2 * sizeof raw + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    ::setenv("PGPASSWORD", hex, 1);
    return std::string(hex);
  }();
  return pw;
}

}  // namespace

PgCluster::PgCluster() : binDir_(findBinDir()), dir_(std::make_unique<TempDir>("qm-pg-", kSystemUser)) {
  std::string pwFile = dir_->path() + "/pw";
  {
    // The unnamed stream is closed at the end of this statement, so the password is in the file
    // before initdb opens it.
    std::ofstream(pwFile) << password() << "\n";
  }
  // Without syncing: the cluster lives as long as the test.
  bool made = runProgram({bin("initdb"), "--no-sync", "-D", dir_->path() + "/data", "-U", kOwner, "-E", "UTF8",
                          "--locale=C", "--auth-local=trust", "--auth-host=scram-sha-256", "--pwfile=" + pwFile},
                         ProcessOptions{kSystemUser, dir_->path() + "/initdb.log", {}});
  // Removed before the result is checked, so the password file goes whether initdb succeeded or
  // not.
  fs::remove(pwFile);
  if (!made) throw std::runtime_error("initdb failed; see " + dir_->path() + "/initdb.log");
  start();
}

PgCluster::~PgCluster() { stop(); }

std::string PgCluster::bin(const char* program) const { return binDir_ + "/" + program; }

void PgCluster::start() {
  // A port found free may be taken before the server binds it; another is tried then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The first attempt keeps the port of an earlier run, so addresses handed out before a stop
    // stay valid after it; 0 means there has been no run yet.
    if (port_ == 0 || attempt > 0) port_ = freePort();
    postgres_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{bin("postgres"), "-D", dir_->path() + "/data", "-p", std::to_string(port_), "-k",
                                 dir_->path(), "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c",
                                 "shared_buffers=32MB", "-c", "max_connections=300"},
        ProcessOptions{kSystemUser, dir_->path() + "/postgres.log", {}});
    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres user=" + kOwner;
    // At most 1000 pauses of 10 ms, about 10 seconds, for each attempt. A server that exits early,
    // as when its port is taken, ends the loop at once.
    for (int i = 0; i < 1000 && postgres_->running(); ++i) {
      if (PQping(conninfo.c_str()) == PQPING_OK) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    postgres_->stop(SIGQUIT);
  }
  throw std::runtime_error("postgres did not start; see " + dir_->path() + "/postgres.log");
}

void PgCluster::startAsStandby() {
  // A standby with no primary to follow: it replays what it has and serves reads.
  std::ofstream(dir_->path() + "/data/standby.signal");
  start();
}

void PgCluster::promote() { query("postgres", "SELECT pg_promote()"); }

// The port and the directory are kept for a later start. A second call finds no process and does
// nothing, so the destructor may follow an explicit stop.
void PgCluster::stop() {
  // SIGINT is PostgreSQL's fast shutdown.
  if (postgres_) postgres_->stop(SIGINT);
  postgres_.reset();
}

std::string PgCluster::url(const std::string& database) const {
  return std::string("postgresql://") + kOwner + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PgCluster::freshDatabase() {
  // The counter only grows, so one cluster gives qm1, qm2 and so on without repeating a name.
  std::string name = "qm" + std::to_string(++databases_);
  query("postgres", "CREATE DATABASE " + name);
  return url(name);
}

// Each call has a connection of its own. The message and the value are copied into strings because
// libpq frees its own with the result and the connection, and the throw waits until both are
// released. An SQL NULL reads as "" too.
std::string PgCluster::query(const std::string& database, const std::string& sql) const {
  PGconn* c = PQconnectdb(url(database).c_str());
  std::string error, value;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    else if (PQntuples(r) > 0 && PQnfields(r) > 0) value = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  if (!error.empty()) throw std::runtime_error(sql + ": " + error);
  return value;
}

}  // namespace qm::test
