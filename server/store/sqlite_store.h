// The store in one SQLite file. Each thread reads on a connection of its
// own to the file (WAL lets readers run beside the writer); all writes go
// through one writing connection and are committed in groups.
#pragma once
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "server/store/store.h"

namespace qm::server {

class SqliteStatement : public Statement {
 public:
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool step() override;
  std::string text(int column) const override;
  int64_t integer(int column) const override;
  double real(int column) const override;
  bool isNull(int column) const override;

 protected:
  Statement& bindText(int index, std::string_view text) override;
  Statement& bindInteger(int index, int64_t value) override;
  Statement& bindReal(int index, double value) override;
  Statement& bindNothing(int index) override;

 private:
  void finish();
  sqlite3_stmt* stmt_;
  bool active_ = false;
  friend class SqliteConnection;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(const std::string& path);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Statement& prepare(std::string_view sql) override;
  void exec(const std::string& sql) override;
  // Resets every statement still stepping, so that no read outlives its transaction.
  void resetAll();
  int64_t lastInsertId() override;
  int changes() override;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>, Hash, std::equal_to<>> cache_;
};

// Writes that arrive together share one SQLite transaction (a group), each
// in a savepoint of its own. A group is committed as soon as a syncer is
// free (by the writer that finds one so, or by a syncer when it is done),
// and that syncer thread then syncs the write-ahead log; only then is the
// group durable, and the replies of its writes may go out. Two syncers take
// turns, so that the next group commits and starts its sync while the one
// before is still syncing, rather than waiting for it whole; the writes that
// come in while both are busy make the next group. Groups settle in order.
class SqliteStore : public Store {
 public:
  // Opens (creating when needed) the file and brings its schema up to date.
  explicit SqliteStore(std::string path);
  // Commits and syncs what is still open.
  ~SqliteStore() override;

  // This thread's reading connection, the database's own: it closes with it.
  Connection& connection() override;
  // Ends this thread's read transaction, if one was left open for the next
  // request; a thread that waits for work calls it, so that no old snapshot
  // keeps the log from being checkpointed.
  void endRead() override;
  const std::string& path() const { return path_; }
  // Both called on a syncer thread; they must not write, as a write may
  // wait for a syncer.
  void onSettled(OnSettled f) override;
  void onSynced(OnSynced f) override;
  // Kept beside the database, in the data directory (datadir.h).
  std::string dailySecret() override;
  std::string pushKey() override;
  bool shared() const override { return false; }
  std::string where() const override { return path_; }
  std::unique_ptr<Open> begin(bool write) override;
  void writesQueued(size_t n) override { writesQueued_ = n; }
  void flush() override;

 private:
  class Tx;
  // A thread's reading connection. A read transaction is left open after
  // it is done and taken again by the next one on the thread while nothing
  // was committed since (and it is young): beginning and ending one costs
  // the locks that all readers share, which at many thousands of reads a
  // second cost more than the reading. Not while the log is due to be copied
  // (keepReads): it can start again from its beginning only at a moment
  // when no reader holds a snapshot in it, and would otherwise grow.
  struct Reader {
    std::unique_ptr<SqliteConnection> conn;
    bool open = false;
    uint64_t commits = 0;  // commits_ before it began: its snapshot is no older
    std::chrono::steady_clock::time_point began;
    void end();  // commits the open one, if any
  };
  Reader& reader();
  bool keepReads() const { return logPages_ < kCheckpointPages; }
  // The size at which SQLite would checkpoint by itself, and the size at
  // which writes wait for it.
  static constexpr int kCheckpointPages = 1000;
  static constexpr int kMostLogPages = 2 * kCheckpointPages;
  void migrate(SqliteConnection& c);
  // Commits the open group and hands it to a syncer. `writing` holds writeMutex_.
  void commitGroup(const std::unique_lock<std::mutex>& writing);
  bool syncerFree() const { return syncing_ < kSyncers; }
  // Whether the open group should be committed now that a syncer is free:
  // not while writes wait to join it, unless it is already big enough that
  // its writers have waited long.
  bool groupDue() const { return writesQueued_ == 0 || groupWrites_ >= kMostGroupWrites; }
  static constexpr size_t kMostGroupWrites = 64;
  // A write waits for a syncer rather than join a group this big: a group
  // reaches the log whole at its commit, so writes that outrun the syncs
  // would otherwise grow it (and the log, and the next sync) without end.
  static constexpr size_t kMostOpenWrites = 1024;
  void syncLoop();
  bool syncLog();
  struct Committed {
    uint64_t group;
    uint64_t after;  // the group committed before it
    bool ok, wrote;
    size_t writes;
  };
  // Reports a group durable or lost, after the one before it.
  void settle(const Committed& c, bool ok);
  // Copies the log into the database file on a thread of its own, rather
  // than in the commit that fills it, where it held up every write and reply.
  // Writes go on meanwhile, so the few pages they added are copied after the
  // next commit (finishCheckpoint_), when no write is under way: only a log
  // copied whole starts again from its beginning instead of growing. Writes
  // that outrun the thread wait for a whole copy in the commit, as SQLite's
  // own checkpoint would make them.
  void checkpointLoop(SqliteConnection& c);
  static int walFilled(void* db, sqlite3*, const char*, int pages);
  // A checkpoint on the checkpoint thread's own connection that begins on a
  // log already copied whole can, in SQLite 3.40, be overtaken by the writer
  // starting the log anew and committing into it, and then copies stale and
  // uncommitted pages into the database file: "database disk image is
  // malformed" to the readers after. So that thread begins one only once a
  // commit was made into the log since it was last seen copied whole. Only
  // a checkpoint makes it so, and they take turns on copyMutex_, which the
  // callers of these two hold.
  void copyLog(SqliteConnection& c, int mode);
  bool logCopiedWhole();
  uint64_t logCommits();
  std::string path_;
  std::mutex writeMutex_;  // guards the writer and the group fields
  std::unique_ptr<SqliteConnection> writer_;
  bool groupOpen_ = false;
  bool groupHasWrites_ = false;
  size_t groupWrites_ = 0;
  bool groupBroken_ = false;  // SQLite rolled the whole group back
  uint64_t group_ = 1;        // the group being filled
  std::atomic<uint64_t> commits_{0};  // groups committed or rolled back
  static constexpr int kSyncers = 2;
  int syncing_ = 0;           // committed groups being synced
  std::atomic<size_t> writesQueued_{0};
  uint64_t lastCommitted_ = 0;
  std::mutex syncMutex_;  // guards the hand-over to the syncers
  std::condition_variable syncReady_;
  std::condition_variable syncerFreed_;  // with writeMutex_
  std::deque<Committed> toSync_;
  std::atomic<bool> stopping_{false};
  std::mutex settleMutex_;  // held while the callback runs, so that it can be changed safely
  std::condition_variable settleTurn_;
  uint64_t lastSettled_ = 0;
  OnSettled onSettled_;
  OnSynced onSynced_;
  std::mutex logMutex_;  // guards logFd_
  int logFd_ = -1;
  std::array<std::thread, kSyncers> syncers_;
  std::mutex checkpointMutex_;  // guards logFull_
  std::mutex copyMutex_;        // held by whoever checkpoints
  std::condition_variable checkpointDue_;
  bool logFull_ = false;
  std::atomic<bool> finishCheckpoint_{false};
  std::atomic<int> logPages_{0};  // after the last commit
  std::mutex commitMutex_;        // held across a commit, so that it is counted before it can be copied
  uint64_t logCommits_ = 0;       // commits that wrote to the log; guarded by commitMutex_
  uint64_t copiedWholeAt_ = 0;    // logCommits_ when the log was last seen copied whole; guarded by copyMutex_
  std::thread checkpointer_;
  // The reading connection of each thread that read, found by the thread's
  // id; split so that threads seldom wait for each other to find theirs.
  struct ReaderShard {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::unique_ptr<Reader>> of;
  };
  std::array<ReaderShard, 16> readers_;
};

}  // namespace qm::server
