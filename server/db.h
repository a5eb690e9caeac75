// SQLite access for the game server. Each thread gets its own connection to
// the one database file (WAL lets readers run beside the single writer);
// statements are prepared once per connection and always take bound values.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm::server {

class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, long long value) { return bind(index, static_cast<int64_t>(value)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, double value);
  Statement& bindNull(int index);

  // Advances to the next row; false when there is none. Errors throw DbError.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::string text(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  bool isNull(int column) const;

 private:
  void finish();
  sqlite3_stmt* stmt_;
  bool active_ = false;
  friend class Connection;
};

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The cached statement for this SQL, reset and with its bindings cleared.
  Statement& prepare(const std::string& sql);
  void exec(const std::string& sql);
  // Resets every statement still stepping, so that no read outlives its transaction.
  void resetAll();
  int64_t lastInsertId() const;
  int changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> cache_;
};

class Database {
 public:
  // Opens (creating when needed) the file and brings its schema up to date.
  explicit Database(std::string path);

  // This thread's connection.
  Connection& connection();
  // Writers hold this while they run their transaction, so that writes never
  // wait on SQLite's busy lock.
  std::mutex& writeLock() { return writeMutex_; }
  const std::string& path() const { return path_; }

 private:
  void migrate(Connection& c);
  std::string path_;
  uint64_t id_;
  std::mutex writeMutex_;
};

// A transaction on this thread's connection: committed by commit(), rolled
// back when left without it. A writing transaction holds the write lock.
class Transaction {
 public:
  Transaction(Database& db, bool write);
  ~Transaction();
  void commit();
  Connection& conn() { return conn_; }

 private:
  Database& db_;
  Connection& conn_;
  std::unique_lock<std::mutex> lock_;
  bool open_ = true;
};

}  // namespace qm::server
