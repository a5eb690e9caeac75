// What the handlers ask of the database, whichever engine keeps it: SQLite
// in the data directory (sqlite_store.h) or PostgreSQL for several server processes
// (pg_store.h). Statements are prepared once per connection and always take
// bound values; the SQL is one text for both, in the forms both engines read.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace qm::server {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A write lost a race with another process's (PostgreSQL's serialization
// failure or deadlock): nothing of it was kept, and it may run again.
struct StoreBusy : DbError {
  using DbError::DbError;
};

class Statement {
 public:
  virtual ~Statement() = default;

  Statement& bind(int index, std::string_view text) { return bindText(index, text); }
  Statement& bind(int index, int64_t value) { return bindInteger(index, value); }
  Statement& bind(int index, int value) { return bindInteger(index, value); }
  Statement& bind(int index, long long value) { return bindInteger(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, const char* text) { return bindText(index, text); }
  Statement& bind(int index, const std::string& text) { return bindText(index, text); }
  Statement& bind(int index, double value) { return bindReal(index, value); }
  Statement& bindNull(int index) { return bindNothing(index); }

  // Advances to the next row; false when there is none. Errors throw DbError.
  virtual bool step() = 0;
  // Runs a statement whose rows are not read. Its errors may show only at
  // the next statement whose rows are read, or at the commit.
  virtual void run() {
    while (step()) {
    }
  }

  virtual std::string text(int column) const = 0;
  // Truth values read as 1 and 0.
  virtual int64_t integer(int column) const = 0;
  virtual double real(int column) const = 0;
  virtual bool isNull(int column) const = 0;

 protected:
  virtual Statement& bindText(int index, std::string_view text) = 0;
  virtual Statement& bindInteger(int index, int64_t value) = 0;
  virtual Statement& bindReal(int index, double value) = 0;
  virtual Statement& bindNothing(int index) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // The cached statement for this SQL, reset and with its bindings cleared.
  virtual Statement& prepare(std::string_view sql) = 0;
  virtual void exec(const std::string& sql) = 0;
  // The row id the last insert made, and the rows the last statement changed.
  virtual int64_t lastInsertId() = 0;
  virtual int changes() = 0;
};

class Store {
 public:
  // Called once a group of writes is durable (ok) or lost, for a store that
  // commits writes in groups.
  using OnSettled = std::function<void(uint64_t group, bool ok)>;

  virtual ~Store() = default;
  // This thread's reading connection.
  virtual Connection& connection() = 0;
  // Ends anything this thread's reading connection keeps open for its next
  // read; a thread that waits for work calls it.
  virtual void endRead() = 0;
  virtual void onSettled(OnSettled f) = 0;
  // Called for each group synced (or lost), with its writes and the sync's
  // time, for the operator's figures; never by a store without groups.
  using OnSynced = std::function<void(size_t writes, std::chrono::nanoseconds took, bool ok)>;
  virtual void onSynced(OnSynced f) = 0;
  // The secret the daily letters are drawn under, made at the first start:
  // the same for every process of the store.
  virtual std::string dailySecret() = 0;
  // The server's key for Web Push (VAPID, a P-256 key pair as PEM), made at
  // the first start and kept as privately, beside the daily secret.
  virtual std::string pushKey() = 0;
  // Whether other processes may serve the same store: then nothing that
  // players share may be kept in one process's memory.
  virtual bool shared() const = 0;
  // What the log tells of where the data lives.
  virtual std::string where() const = 0;

  // For a shared store that tells each process of the changes to what a
  // status request reads (a player's challenges, the operator's message),
  // whichever process made them: `changed` gets the key of each player
  // concerned (their id in lower case, or "*" for the message) once this
  // process committed the change, and again or first when the database
  // tells of it; and nullptr when changes may have been missed. Set once,
  // before any request is served; a store that cannot tell never calls it.
  using StatusChanged = std::function<void(const std::string* key)>;
  virtual void onStatusChanged(StatusChanged) {}
  // Whether the store hears of every such change now: only then may a
  // process keep what a status needs.
  virtual bool hearsStatusChanges() const { return false; }

  // A transaction's hold on a connection: rolled back when left without commit().
  class Open {
   public:
    virtual ~Open() = default;
    virtual Connection& conn() = 0;
    // The commit group it joined, whose replies wait until the group is
    // durable; 0 for none (a read, or a store whose commit is durable).
    virtual uint64_t commit() = 0;
  };
  virtual std::unique_ptr<Open> begin(bool write) = 0;

  // For a store that commits in groups: how many writes wait to run behind
  // the one running now. While some do, a group waits for them rather than
  // commit at once, so that one sync makes them all durable; the thread that
  // runs the last of them calls flush(), which commits what the group holds.
  virtual void writesQueued(size_t) {}
  virtual void flush() {}
};

// A transaction: committed by commit(), rolled back when left without it.
class Transaction {
 public:
  Transaction(Store& store, bool write) : open_(store.begin(write)) {}
  uint64_t commit() { return open_->commit(); }
  Connection& conn() { return open_->conn(); }

 private:
  std::unique_ptr<Store::Open> open_;
};

// How often a write that keeps losing races is run before it fails.
inline constexpr int kWriteAttempts = 20;

// Runs `write` (a function of the connection) in a write transaction, again
// when it loses a race with another process's, after a pause that grows and
// differs from one try to the next, so that the racers part; the commit
// group it joined.
template <typename Write>
uint64_t writeToStore(Store& store, Write write) {
  for (int attempt = 1;; ++attempt) {
    try {
      Transaction tx(store, true);
      write(tx.conn());
      return tx.commit();
    } catch (const StoreBusy&) {
      if (attempt == kWriteAttempts) throw;
      thread_local std::minstd_rand jitter{std::random_device{}()};
      std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (1000 * attempt)));
    }
  }
}

// The store the configuration names: PostgreSQL at `databaseUrl`, or else
// SQLite in the data directory.
std::unique_ptr<Store> openStore(const std::string& dataDir, const std::string& databaseUrl);

}  // namespace qm::server
