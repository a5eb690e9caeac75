// The store on PostgreSQL, for any number of server processes over one
// database. Each thread has a connection of its own, the store's (it
// closes with it); reads run as single
// statements, each seeing every commit before it; a write is one
// serializable transaction, so that two processes acting on the same rows
// at once (pairing the same waiting player, deciding the same challenge)
// cannot both succeed: the loser gets StoreBusy and runs again. A write's
// COMMIT returning is its durability (synchronous_commit on).
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "server/store/pgconn.h"
#include "server/store/store.h"

namespace qm::server {

// Brings the database's schema up to date. Processes that start together
// take turns: one runs the steps, the others then find none left.
void migratePostgres(PgConnection& c);

// Copies every table of the store (SQLite's), its daily secret and its
// push key into the empty database at `url`, all or nothing; refuses a
// database that holds anything. What was copied, table by table.
std::string copyToPostgres(Store& from, const std::string& url);

class PgStore : public Store {
 public:
  // Connects, brings the schema up to date and makes the daily secret if
  // no process has.
  explicit PgStore(std::string url);
  ~PgStore() override;

  Connection& connection() override;
  void endRead() override {}
  // Nothing waits for a group: a write is durable once committed. Each
  // write's COMMIT is its group of one and its sync.
  void onSettled(OnSettled) override {}
  void onSynced(OnSynced f) override { onSynced_ = std::move(f); }
  std::string dailySecret() override { return secret_; }
  std::string pushKey() override { return pushKey_; }
  bool shared() const override { return true; }
  std::string where() const override { return withoutPassword(url_); }
  std::unique_ptr<Open> begin(bool write) override;
  // Listens on a connection of its own, on a thread of its own, which
  // connects again while it cannot hear.
  void onStatusChanged(StatusChanged f) override;
  bool hearsStatusChanges() const override { return hearing_; }

 private:
  PgConnection& mine();
  void listen();
  StatusChanged statusChanged_;  // set before any request is served
  std::atomic<bool> hearing_{false};
  std::atomic<bool> stopping_{false};
  std::thread listener_;
  std::string url_;
  std::string secret_;
  std::string pushKey_;
  OnSynced onSynced_;  // set before any request is served
  // Split so that threads seldom wait for each other to find theirs.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::unique_ptr<PgConnection>> of;
  };
  std::array<Shard, 16> connections_;
};

}  // namespace qm::server
