#include "server/store/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "server/store/datadir.h"

namespace qm::server {

namespace {

// The copy carries the daily secret and the push key in tables of their
// own, so that one file restores everything; a restore takes them out again.
// (A backup of a server older than the push key has none: a new one is made.)
constexpr const char* kSecretTable = "backup_server_secret";
constexpr const char* kPushKeyTable = "backup_push_key";

struct Db {
  sqlite3* handle = nullptr;
  Db(const std::string& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(handle));
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
  }
  ~Db() { sqlite3_close_v2(handle); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string why = error ? error : sqlite3_errmsg(handle);
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + why);
    }
  }
  // The first column of the first row, as text ("" when there is none).
  std::string value(const std::string& sql) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(handle));
    std::string out;
    if (sqlite3_step(q) == SQLITE_ROW && sqlite3_column_type(q, 0) != SQLITE_NULL)
      out.assign(static_cast<const char*>(sqlite3_column_blob(q, 0)), static_cast<size_t>(sqlite3_column_bytes(q, 0)));
    sqlite3_finalize(q);
    return out;
  }
  void bindAndRun(const std::string& sql, const std::string& blob) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(handle));
    sqlite3_bind_blob(q, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(q);
    sqlite3_finalize(q);
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(handle));
  }
};

// The whole copy in one step: its read transaction is one snapshot of the
// source, and in WAL the server's writers go on beside it. (Copying in
// several steps would start again after every write of the server.)
void copyDatabase(Db& from, Db& to) {
  sqlite3_backup* b = sqlite3_backup_init(to.handle, "main", from.handle, "main");
  if (!b) throw std::runtime_error(std::string("cannot copy the database: ") + sqlite3_errmsg(to.handle));
  int rc;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw std::runtime_error(std::string("cannot copy the database: ") + sqlite3_errstr(rc));
}

void checkWhole(Db& db, const std::string& path) {
  std::string check = db.value("PRAGMA quick_check");
  if (check != "ok") throw std::runtime_error(path + " is damaged: " + check);
}

// A new empty file beside `file`, of the owner's alone, for SQLite to fill;
// its name. The name is fresh, so that nothing planted in the directory (a
// link to another file) is followed or truncated; and so is SQLite's log
// beside it, which takes its name.
std::string createPart(const std::string& file) {
  std::string path = file + ".part-XXXXXX";
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.c_str());
    }
    throw std::runtime_error("cannot write " + file + ".part: " + std::strerror(errno));
  }
  ::close(fd);
  return path;
}

void syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool holdsAnything(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return false;
  if (!std::filesystem::is_directory(dir, ec)) return true;
  return std::filesystem::directory_iterator(dir, ec) != std::filesystem::directory_iterator();
}

}  // namespace

void backupTo(const std::string& dataDir, const std::string& file) {
  const std::string source = dataDir + "/" + kDatabaseFile;
  if (!std::filesystem::exists(source)) throw std::runtime_error("no database in " + dataDir);
  const std::string part = createPart(file);
  try {
    {
      Db from(source, SQLITE_OPEN_READONLY);
      Db to(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
      copyDatabase(from, to);
      // One file, on its own: no log beside it.
      to.exec("PRAGMA journal_mode=DELETE");
      to.exec("PRAGMA synchronous=FULL");
      to.exec(std::string("CREATE TABLE ") + kSecretTable + "(secret BLOB NOT NULL)");
      to.bindAndRun(std::string("INSERT INTO ") + kSecretTable + " VALUES(?)", serverSecret(dataDir));
      to.exec(std::string("CREATE TABLE ") + kPushKeyTable + "(pem BLOB NOT NULL)");
      to.bindAndRun(std::string("INSERT INTO ") + kPushKeyTable + " VALUES(?)", serverPushKey(dataDir));
      checkWhole(to, part);
    }
    syncPath(part, O_RDONLY);
    if (::rename(part.c_str(), file.c_str()) != 0) throw std::runtime_error("cannot write " + file);
    std::filesystem::path dir = std::filesystem::absolute(file).parent_path();
    syncPath(dir.string(), O_RDONLY | O_DIRECTORY);
  } catch (...) {
    std::filesystem::remove(part);
    throw;
  }
}

void restoreFrom(const std::string& file, const std::string& dataDir) {
  if (holdsAnything(dataDir)) throw std::runtime_error("the data directory " + dataDir + " is not empty; restore into a new one");
  if (!std::filesystem::exists(file)) throw std::runtime_error("no backup " + file);
  const std::string database = dataDir + "/" + kDatabaseFile;
  bool made = !std::filesystem::exists(dataDir);
  try {
    Db from(file, SQLITE_OPEN_READONLY);
    checkWhole(from, file);
    if (from.value(std::string("SELECT count(*) FROM sqlite_schema WHERE name = '") + kSecretTable + "'") != "1")
      throw std::runtime_error(file + " is not a backup of quipmoor-server");
    std::string secret = from.value(std::string("SELECT secret FROM ") + kSecretTable);
    const bool hasPushKey =
        from.value(std::string("SELECT count(*) FROM sqlite_schema WHERE name = '") + kPushKeyTable + "'") == "1";
    std::string pushKey = hasPushKey ? from.value(std::string("SELECT pem FROM ") + kPushKeyTable) : "";
    prepareDataDir(dataDir, database);
    {
      Db to(database, SQLITE_OPEN_READWRITE);
      copyDatabase(from, to);
      to.exec(std::string("DROP TABLE ") + kSecretTable);
      if (hasPushKey) to.exec(std::string("DROP TABLE ") + kPushKeyTable);
      to.exec("PRAGMA journal_mode=WAL");
    }
    storeServerSecret(dataDir, secret);
    if (hasPushKey) storeServerPushKey(dataDir, pushKey);
  } catch (...) {
    // What this made goes again, so that a second try finds the directory empty.
    std::error_code ec;
    if (made) std::filesystem::remove_all(dataDir, ec);
    else
      for (auto& entry : std::filesystem::directory_iterator(dataDir, ec)) std::filesystem::remove_all(entry, ec);
    throw;
  }
}

}  // namespace qm::server
