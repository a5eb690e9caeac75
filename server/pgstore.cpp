#include "server/pgstore.h"

#include <sodium.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/schema.h"
#include "server/webpush.h"

namespace qm::server {

namespace {

// Any number, the same in every process: the lock that the migrating
// process holds until its transaction ends.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7243001)";
constexpr size_t kSecretBytes = 32;

// Reads and writes on one connection; only a write is a transaction of its own.
class PgTx : public Store::Open {
 public:
  PgTx(PgConnection& c, bool write, const Store::OnSynced& synced) : c_(c), write_(write), synced_(synced) {
    if (write_) c_.exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
  }
  ~PgTx() override {
    if (!open_ || !write_ || c_.broken()) return;
    try {
      c_.exec("ROLLBACK");
    } catch (const DbError&) {
    }
  }
  Connection& conn() override { return c_; }
  uint64_t commit() override {
    open_ = false;
    if (!write_) return 0;
    const auto began = std::chrono::steady_clock::now();
    try {
      c_.exec("COMMIT");
    } catch (const StoreBusy&) {
      throw;  // a lost race, run again: the database did not fail
    } catch (const DbError&) {
      if (synced_) synced_(1, std::chrono::steady_clock::now() - began, false);
      throw;
    }
    if (synced_) synced_(1, std::chrono::steady_clock::now() - began, true);
    return 0;
  }

 private:
  PgConnection& c_;
  bool write_;
  const Store::OnSynced& synced_;
  bool open_ = true;
};

// The first process makes it; every process reads the one that stands.
std::string ensureSecret(PgConnection& c) {
  unsigned char raw[kSecretBytes];
  randombytes_buf(raw, sizeof raw);
  char hex[2 * kSecretBytes + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  c.prepare("INSERT INTO server_secret(id, secret) VALUES (1, ?) ON CONFLICT DO NOTHING").bind(1, hex).run();
  Statement& q = c.prepare("SELECT secret FROM server_secret WHERE id = 1");
  std::string stored = q.step() ? q.text(0) : "";
  q.run();
  std::string secret(kSecretBytes, '\0');
  size_t length = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(secret.data()), secret.size(), stored.c_str(), stored.size(),
                     nullptr, &length, nullptr) != 0 ||
      length != kSecretBytes)
    throw DbError("the daily secret in the database is damaged");
  return secret;
}

// The first process makes it; every process reads the one that stands.
std::string ensurePushKey(PgConnection& c) {
  c.prepare("INSERT INTO push_key(id, pem) VALUES (1, ?) ON CONFLICT DO NOTHING").bind(1, webpush::newKey()).run();
  Statement& q = c.prepare("SELECT pem FROM push_key WHERE id = 1");
  std::string stored = q.step() ? q.text(0) : "";
  q.run();
  webpush::VapidKey check(stored);
  return stored;
}

}  // namespace

namespace {

// The steps not yet run, inside the caller's transaction.
void runSteps(PgConnection& c) {
  c.exec(kMigrationLock);
  // The store's own: how many steps have run, the daily secret and the push
  // key (which SQLite keeps in files beside its database).
  c.exec("CREATE TABLE IF NOT EXISTS schema_version(steps INTEGER NOT NULL)");
  c.exec("CREATE TABLE IF NOT EXISTS server_secret(id INTEGER PRIMARY KEY CHECK (id = 1), secret TEXT NOT NULL)");
  c.exec("CREATE TABLE IF NOT EXISTS push_key(id INTEGER PRIMARY KEY CHECK (id = 1), pem TEXT NOT NULL)");
  Statement& v = c.prepare("SELECT steps FROM schema_version");
  int have = v.step() ? static_cast<int>(v.integer(0)) : -1;
  v.run();
  if (have < 0) {
    c.exec("INSERT INTO schema_version VALUES (0)");
    have = 0;
  }
  const auto steps = schemaSteps();
  for (size_t i = static_cast<size_t>(have); i < steps.size(); ++i) {
    c.exec(steps[i].postgres);
    c.exec("UPDATE schema_version SET steps = " + std::to_string(i + 1));
  }
}

template <typename Work>
void inTransaction(PgConnection& c, Work work) {
  c.exec("BEGIN");
  try {
    work();
    c.exec("COMMIT");
  } catch (...) {
    if (!c.broken()) c.exec("ROLLBACK");
    throw;
  }
}

// Every row of a table of the SQLite store into the same table here, by
// column names; the values go as text, which PostgreSQL reads by the
// column's type. The rows the schema's steps made here (its defaults) give
// way first: the copy holds the source's rows and no others.
int64_t copyTable(Connection& from, PgConnection& to, const std::string& table) {
  to.exec("DELETE FROM " + table);
  std::vector<std::string> columns;
  Statement& info = from.prepare("SELECT name FROM pragma_table_info(?)");
  info.bind(1, table);
  while (info.step()) columns.push_back(info.text(0));
  std::string names, marks;
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + columns[i];
    marks += (i ? ", ?" : "?");
  }
  Statement& insert = to.prepare("INSERT INTO " + table + "(" + names + ") VALUES (" + marks + ")");
  Statement& rows = from.prepare("SELECT " + names + " FROM " + table);
  int64_t copied = 0;
  while (rows.step()) {
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
      if (rows.isNull(i)) insert.bindNull(i + 1);
      else insert.bind(i + 1, rows.text(i));
    }
    insert.run();
    ++copied;
  }
  // Ids made here from now on follow the copied ones.
  Statement& identity = to.prepare(
      "SELECT 1 FROM information_schema.columns WHERE table_schema = 'public' AND table_name = ? "
      "AND column_name = 'id' AND is_identity = 'YES'");
  identity.bind(1, table);
  bool hasIdentity = identity.step();
  identity.run();
  if (hasIdentity)
    to.exec("SELECT setval(pg_get_serial_sequence('" + table + "', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM " +
            table);
  return copied;
}

}  // namespace

void migratePostgres(PgConnection& c) {
  inTransaction(c, [&] { runSteps(c); });
}

std::string copyToPostgres(Store& from, const std::string& url) {
  PgConnection to(url);
  std::string report;
  inTransaction(to, [&] {
    to.exec(kMigrationLock);
    Statement& tables = to.prepare("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'");
    bool empty = tables.step() && tables.integer(0) == 0;
    tables.run();
    if (!empty) throw DbError(withoutPassword(url) + " is not empty: the copy goes only into an empty database");
    runSteps(to);
    Transaction tx(from, false);
    std::vector<std::string> names;
    Statement& q = tx.conn().prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (q.step()) names.push_back(q.text(0));
    for (const std::string& table : names) {
      if (table.starts_with("sqlite_")) continue;
      report += " " + table + " " + std::to_string(copyTable(tx.conn(), to, table));
    }
    tx.commit();
    const std::string secret = from.dailySecret();
    std::string hex(2 * secret.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    hex.pop_back();
    to.prepare("INSERT INTO server_secret(id, secret) VALUES (1, ?)").bind(1, hex).run();
    to.prepare("INSERT INTO push_key(id, pem) VALUES (1, ?)").bind(1, from.pushKey()).run();
  });
  return "copied to " + withoutPassword(url) + ":" + report + ", the daily secret, the push key";
}

PgDatabase::PgDatabase(std::string url) : url_(std::move(url)) {
  PgConnection& c = mine();
  migratePostgres(c);
  secret_ = ensureSecret(c);
  pushKey_ = ensurePushKey(c);
}

PgConnection& PgDatabase::mine() {
  const std::thread::id me = std::this_thread::get_id();
  Shard& shard = connections_[std::hash<std::thread::id>{}(me) % connections_.size()];
  std::lock_guard<std::mutex> lock(shard.mutex);
  std::unique_ptr<PgConnection>& c = shard.of[me];
  if (!c) c = std::make_unique<PgConnection>(url_);
  return *c;
}

Connection& PgDatabase::connection() { return mine(); }

std::unique_ptr<Store::Open> PgDatabase::begin(bool write) {
  return std::make_unique<PgTx>(mine(), write, onSynced_);
}

}  // namespace qm::server
