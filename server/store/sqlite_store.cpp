#include "server/store/sqlite_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <atomic>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "server/store/datadir.h"
#include "server/store/schema.h"

namespace qm::server {

namespace {

void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// SQLite's global memory statistics cost a lock on every allocation; they
// must be turned off before SQLite starts.
void configureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

Statement& SqliteStatement::bindText(int index, std::string_view text) {
  check(sqlite3_db_handle(stmt_),
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
        "bind");
  return *this;
}

Statement& SqliteStatement::bindInteger(int index, int64_t value) {
  check(sqlite3_db_handle(stmt_), sqlite3_bind_int64(stmt_, index, value), "bind");
  return *this;
}

Statement& SqliteStatement::bindReal(int index, double value) {
  check(sqlite3_db_handle(stmt_), sqlite3_bind_double(stmt_, index, value), "bind");
  return *this;
}

Statement& SqliteStatement::bindNothing(int index) {
  check(sqlite3_db_handle(stmt_), sqlite3_bind_null(stmt_, index), "bind");
  return *this;
}

bool SqliteStatement::step() {
  active_ = true;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  finish();
  if (rc != SQLITE_DONE) check(sqlite3_db_handle(stmt_), rc, "step");
  return false;
}

void SqliteStatement::finish() {
  active_ = false;
  sqlite3_reset(stmt_);
}

std::string SqliteStatement::text(int column) const {
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, column))
           : std::string();
}

int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

SqliteConnection::SqliteConnection(const std::string& path) {
  configureSqliteOnce();
  int rc = sqlite3_open_v2(path.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    throw DbError("open " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  // A commit only writes the log; the committer syncs it once for a whole
  // group before any reply of the group goes out, so that an acknowledged
  // write survives a crash of the machine, not only of the server.
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
}

SqliteConnection::~SqliteConnection() {
  cache_.clear();
  sqlite3_close(db_);
}

Statement& SqliteConnection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr), "prepare");
    it = cache_.emplace(std::string(sql), std::make_unique<SqliteStatement>(stmt)).first;
  }
  SqliteStatement& s = *it->second;
  if (s.active_) s.finish();
  sqlite3_clear_bindings(s.stmt_);
  return s;
}

void SqliteConnection::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "exec failed";
    sqlite3_free(err);
    throw DbError(msg);
  }
}

void SqliteConnection::resetAll() {
  for (auto& [sql, stmt] : cache_)
    if (stmt->active_) stmt->finish();
}

int64_t SqliteConnection::lastInsertId() { return sqlite3_last_insert_rowid(db_); }
int SqliteConnection::changes() { return sqlite3_changes(db_); }

SqliteStore::SqliteStore(std::string path) : path_(std::move(path)) {
  {
    SqliteConnection c(path_);
    migrate(c);
  }
  writer_ = std::make_unique<SqliteConnection>(path_);
  sqlite3_wal_hook(writer_->handle(), walFilled, this);  // in place of the automatic checkpoint
  for (auto& syncer : syncers_)
    syncer = std::thread([this] {
      pthread_setname_np(pthread_self(), "qm-sync");
      syncLoop();
    });
  // Opened here, not on its thread: opening reads the file, and a thread that
  // started late did so while a checkpoint from outside ran, which then found
  // a reader in its way.
  checkpointer_ = std::thread([this, c = std::make_unique<SqliteConnection>(path_)] {
    pthread_setname_np(pthread_self(), "qm-checkpoint");
    checkpointLoop(*c);
  });
}

int SqliteStore::walFilled(void* self, sqlite3*, const char*, int pages) {
  auto& db = *static_cast<SqliteStore*>(self);
  ++db.logCommits_;  // on the committing thread, which holds commitMutex_
  db.logPages_ = pages;
  if (pages >= kCheckpointPages) {
    std::lock_guard<std::mutex> lock(db.checkpointMutex_);
    db.logFull_ = true;
    db.checkpointDue_.notify_one();
  }
  return SQLITE_OK;
}

void SqliteStore::checkpointLoop(SqliteConnection& c) {
  std::unique_lock<std::mutex> lock(checkpointMutex_);
  while (true) {
    checkpointDue_.wait(lock, [&] { return logFull_ || stopping_; });
    if (stopping_) return;
    logFull_ = false;
    lock.unlock();
    // Passive: it copies what no reader still needs and never waits for a
    // writer; what it leaves is copied the next time.
    {
      std::lock_guard<std::mutex> copying(copyMutex_);
      if (!logCopiedWhole()) copyLog(c, SQLITE_CHECKPOINT_PASSIVE);
    }
    finishCheckpoint_ = true;
    lock.lock();
  }
}

void SqliteStore::copyLog(SqliteConnection& c, int mode) {
  int logged = -1, copied = -1;
  sqlite3_wal_checkpoint_v2(c.handle(), nullptr, mode, &logged, &copied);
  // Read after the copy: a commit counted before it was made may have been
  // missed by it, which only puts off its copy until the next commit.
  if (logged >= 0 && logged == copied) copiedWholeAt_ = logCommits();
}

bool SqliteStore::logCopiedWhole() { return logCommits() == copiedWholeAt_; }

uint64_t SqliteStore::logCommits() {
  std::lock_guard<std::mutex> committing(commitMutex_);
  return logCommits_;
}

SqliteStore::~SqliteStore() {
  {
    std::unique_lock<std::mutex> writing(writeMutex_);
    stopping_ = true;
    if (groupOpen_) commitGroup(writing);
  }
  { std::lock_guard<std::mutex> lock(syncMutex_); }  // the syncers see the stop
  syncReady_.notify_all();
  for (auto& syncer : syncers_) syncer.join();
  { std::lock_guard<std::mutex> lock(checkpointMutex_); }
  checkpointDue_.notify_all();
  checkpointer_.join();
  if (logFd_ >= 0) close(logFd_);
}

void SqliteStore::onSettled(OnSettled f) {
  std::lock_guard<std::mutex> lock(settleMutex_);
  onSettled_ = std::move(f);
}

void SqliteStore::onSynced(OnSynced f) {
  std::lock_guard<std::mutex> lock(settleMutex_);
  onSynced_ = std::move(f);
}

void SqliteStore::migrate(SqliteConnection& c) {
  Statement& v = c.prepare("PRAGMA user_version");
  int have = v.step() ? static_cast<int>(v.integer(0)) : 0;
  v.step();
  const int want = static_cast<int>(schemaSteps().size());
  for (int i = have; i < want; ++i) {
    c.exec("BEGIN IMMEDIATE");
    try {
      c.exec(schemaSteps()[i].sqlite);
      c.exec("PRAGMA user_version=" + std::to_string(i + 1));
      c.exec("COMMIT");
    } catch (...) {
      c.exec("ROLLBACK");
      throw;
    }
  }
}

// fsync works per file, so syncing our own descriptor of the log makes every
// commit already written to it durable. The log is made anew only when the
// last connection closes; a changed file is opened again.
bool SqliteStore::syncLog() {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::string log = path_ + "-wal";
    struct stat named {}, open {};
    if (stat(log.c_str(), &named) != 0) return false;
    if (logFd_ >= 0 && (fstat(logFd_, &open) != 0 || open.st_ino != named.st_ino || open.st_dev != named.st_dev)) {
      close(logFd_);
      logFd_ = -1;
    }
    if (logFd_ < 0) {
      logFd_ = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
      if (logFd_ < 0) return false;
      // A new log's name must survive a power loss as well as its contents.
      std::string dir = std::filesystem::path(path_).parent_path().string();
      int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      bool named = dirFd >= 0 && fsync(dirFd) == 0;
      if (dirFd >= 0) close(dirFd);
      if (!named) {
        close(logFd_);
        logFd_ = -1;
        return false;
      }
    }
    // Its own copy, so that the other syncer may open the log anew meanwhile.
    fd = fcntl(logFd_, F_DUPFD_CLOEXEC, 0);
  }
  bool synced = fd >= 0 && fdatasync(fd) == 0;
  if (fd >= 0) close(fd);
  return synced;
}

void SqliteStore::commitGroup(const std::unique_lock<std::mutex>& writing) {
  assert(writing.owns_lock() && writing.mutex() == &writeMutex_);
  assert(groupOpen_);
  uint64_t group = group_++;
  bool ok = !groupBroken_;
  if (ok) {
    try {
      writer_->resetAll();
      std::lock_guard<std::mutex> committing(commitMutex_);
      writer_->prepare("COMMIT").run();
    } catch (const DbError&) {
      ok = false;
    }
  }
  if (!ok && !sqlite3_get_autocommit(writer_->handle())) {
    try {
      writer_->prepare("ROLLBACK").run();
    } catch (const DbError&) {
    }
  }
  ++commits_;  // before any reply of the group goes out, so its readers look again
  // Past the most, the copy also waits for the readers (none keeps a
  // snapshot now, so only for moments) for the log to start again for sure.
  // SQLite runs one checkpoint at a time and refuses a second at once.
  if (logPages_ >= kMostLogPages) {
    std::lock_guard<std::mutex> copying(copyMutex_);
    copyLog(*writer_, SQLITE_CHECKPOINT_RESTART);
  } else if (finishCheckpoint_.exchange(false)) {
    std::lock_guard<std::mutex> copying(copyMutex_);
    copyLog(*writer_, SQLITE_CHECKPOINT_PASSIVE);
  }
  Committed done{group, lastCommitted_, ok, groupHasWrites_, groupWrites_};
  lastCommitted_ = group;
  groupOpen_ = groupHasWrites_ = groupBroken_ = false;
  groupWrites_ = 0;
  ++syncing_;
  {
    std::lock_guard<std::mutex> lock(syncMutex_);
    toSync_.push_back(done);
  }
  syncReady_.notify_one();
}

void SqliteStore::syncLoop() {
  std::unique_lock<std::mutex> lock(syncMutex_);
  while (true) {
    syncReady_.wait(lock, [&] { return !toSync_.empty() || stopping_; });
    if (toSync_.empty()) return;
    Committed c = toSync_.front();
    toSync_.pop_front();
    lock.unlock();
    auto began = std::chrono::steady_clock::now();
    bool ok = c.ok && (!c.wrote || syncLog());
    if (c.wrote) {
      std::lock_guard<std::mutex> settling(settleMutex_);
      if (onSynced_) onSynced_(c.writes, std::chrono::steady_clock::now() - began, ok);
    }
    settle(c, ok);
    {
      // What came in while both syncers were busy is the next group, unless
      // more writes are queued to join it: then the last of them commits it.
      std::unique_lock<std::mutex> writing(writeMutex_);
      --syncing_;
      if (groupOpen_ && groupDue()) commitGroup(writing);
    }
    syncerFreed_.notify_all();
    lock.lock();
  }
}

void SqliteStore::settle(const Committed& c, bool ok) {
  std::unique_lock<std::mutex> lock(settleMutex_);
  // A sync that ends first waits for the one begun before it.
  settleTurn_.wait(lock, [&] { return lastSettled_ == c.after; });
  assert(c.group > lastSettled_);
  if (onSettled_) onSettled_(c.group, ok);
  lastSettled_ = c.group;
  settleTurn_.notify_all();
}

SqliteStore::Reader& SqliteStore::reader() {
  const std::thread::id me = std::this_thread::get_id();
  ReaderShard& shard = readers_[std::hash<std::thread::id>{}(me) % readers_.size()];
  std::lock_guard<std::mutex> lock(shard.mutex);
  std::unique_ptr<Reader>& r = shard.of[me];
  if (!r) {
    r = std::make_unique<Reader>();
    r->conn = std::make_unique<SqliteConnection>(path_);
  }
  return *r;
}

Connection& SqliteStore::connection() { return *reader().conn; }

void SqliteStore::Reader::end() {
  if (!open) return;
  open = false;
  conn->resetAll();
  conn->prepare("COMMIT").run();
}

void SqliteStore::endRead() {
  try {
    reader().end();
  } catch (const DbError&) {
  }
}

// A reading one runs on this thread's connection; a writing one holds the
// writer for its savepoint in the open group.
class SqliteStore::Tx : public Store::Open {
 public:
  Tx(SqliteStore& db, bool write);
  ~Tx() override;
  uint64_t commit() override;
  Connection& conn() override { return conn_; }

 private:
  SqliteStore& db_;
  std::unique_lock<std::mutex> lock_;
  SqliteStore::Reader* reader_;  // of a reading one
  SqliteConnection& conn_;
  bool open_ = true;
};

std::unique_ptr<Store::Open> SqliteStore::begin(bool write) { return std::make_unique<Tx>(*this, write); }

std::string SqliteStore::dailySecret() {
  return serverSecret(std::filesystem::path(path_).parent_path().string());
}

std::string SqliteStore::pushKey() { return serverPushKey(std::filesystem::path(path_).parent_path().string()); }

SqliteStore::Tx::Tx(SqliteStore& db, bool write)
    : db_(db),
      lock_(write ? std::unique_lock<std::mutex>(db.writeMutex_) : std::unique_lock<std::mutex>()),
      reader_(write ? nullptr : &db.reader()),
      conn_(write ? *db.writer_ : *reader_->conn) {
  if (!write) {
    // Changes from outside the server show within this long.
    constexpr auto kFreshFor = std::chrono::milliseconds(10);
    auto now = std::chrono::steady_clock::now();
    SqliteStore::Reader& r = *reader_;
    if (r.open && r.commits == db_.commits_ && now - r.began < kFreshFor && db_.keepReads()) return;
    r.end();
    r.commits = db_.commits_;
    r.began = now;
    conn_.prepare("BEGIN").run();
    r.open = true;
    return;
  }
  // Between savepoints, so that a syncer may commit the group meanwhile.
  db_.syncerFreed_.wait(lock_, [&] {
    return !db_.groupOpen_ || db_.groupWrites_ < kMostOpenWrites || db_.syncerFree();
  });
  if (!db_.groupOpen_) {
    conn_.prepare("BEGIN IMMEDIATE").run();
    db_.groupOpen_ = true;
  }
  conn_.prepare("SAVEPOINT request").run();
}

SqliteStore::Tx::~Tx() {
  if (!open_) return;
  try {
    conn_.resetAll();
    if (!lock_.owns_lock()) {
      reader_->open = false;
      conn_.prepare("ROLLBACK").run();
    } else if (sqlite3_get_autocommit(conn_.handle())) {
      // An error rolled back the whole group: its writes are lost and their
      // replies must not go out as successes.
      db_.groupBroken_ = true;
      if (db_.syncerFree()) db_.commitGroup(lock_);
    } else {
      conn_.prepare("ROLLBACK TO request").run();
      conn_.prepare("RELEASE request").run();
    }
  } catch (...) {
    if (lock_.owns_lock()) db_.groupBroken_ = true;
  }
}

uint64_t SqliteStore::Tx::commit() {
  assert(open_);  // once
  conn_.resetAll();
  if (!lock_.owns_lock()) {
    open_ = false;  // left open for the next (see SqliteStore::Reader)
    if (!db_.keepReads()) db_.endRead();
    return 0;
  }
  assert(db_.groupOpen_);
  conn_.prepare("RELEASE request").run();
  open_ = false;
  db_.groupHasWrites_ = true;
  ++db_.groupWrites_;
  const uint64_t joined = db_.group_;
  if (db_.syncerFree() && db_.groupDue()) db_.commitGroup(lock_);
  return joined;
}

void SqliteStore::flush() {
  std::unique_lock<std::mutex> writing(writeMutex_);
  if (groupOpen_ && syncerFree()) commitGroup(writing);
}

}  // namespace qm::server
