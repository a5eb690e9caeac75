#include "server/store/pg_store.h"

#include <poll.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/store/schema.h"
#include "server/push/webpush.h"

namespace qm::server {

namespace {

// Any number, the same in every process: the lock that the migrating
// process holds until its transaction ends.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7243001)";
constexpr size_t kSecretBytes = 32;

// Where the database tells of changes to what a status reads: the channel
// every process listens on, and the setting that gathers them within the
// transaction that makes them, read back just before its COMMIT.
constexpr const char* kStatusChannel = "quipmoor_status";
constexpr const char* kStatusChanges = "quipmoor.status_changes";
// The triggers that tell, by the players' ids in lower case ("*" for the
// operator's message). A challenge's players, when it was made and whether
// it is open or finished are what a status reads of it.
constexpr const char* kStatusTriggers = R"(
CREATE OR REPLACE FUNCTION quipmoor_status_changed() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  keys TEXT[];
  k TEXT;
BEGIN
  IF TG_TABLE_NAME = 'system_message' THEN
    keys := ARRAY['*'];
  ELSIF TG_OP = 'DELETE' THEN
    keys := ARRAY[lower(OLD.player1), lower(OLD.player2)];
  ELSIF TG_OP = 'UPDATE' THEN
    keys := ARRAY[lower(OLD.player1), lower(OLD.player2), lower(NEW.player1), lower(NEW.player2)];
  ELSE
    keys := ARRAY[lower(NEW.player1), lower(NEW.player2)];
  END IF;
  FOREACH k IN ARRAY keys LOOP
    PERFORM pg_notify('quipmoor_status', k);
    PERFORM set_config('quipmoor.status_changes',
                       COALESCE(current_setting('quipmoor.status_changes', true), '') || ' ' || k, true);
  END LOOP;
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER challenges_status_changed AFTER INSERT OR DELETE ON challenges
  FOR EACH ROW EXECUTE FUNCTION quipmoor_status_changed();
CREATE OR REPLACE TRIGGER challenges_status_updated AFTER UPDATE ON challenges FOR EACH ROW
  WHEN (OLD.state IS DISTINCT FROM NEW.state OR OLD.finished IS DISTINCT FROM NEW.finished OR
        OLD.created IS DISTINCT FROM NEW.created OR OLD.player1 IS DISTINCT FROM NEW.player1 OR
        OLD.player2 IS DISTINCT FROM NEW.player2)
  EXECUTE FUNCTION quipmoor_status_changed();
CREATE OR REPLACE TRIGGER system_message_status_changed AFTER INSERT OR UPDATE OR DELETE ON system_message
  FOR EACH ROW EXECUTE FUNCTION quipmoor_status_changed();
)";

// How long the listener waits before it connects again, and at most for a
// notification before it looks whether the store is closing.
constexpr auto kListenerPause = std::chrono::milliseconds(200);
constexpr int kListenerPollMs = 100;

// The keys in a gathered setting: separated by blanks, each once.
std::vector<std::string> statusKeys(const std::string& gathered) {
  std::vector<std::string> keys;
  size_t at = 0;
  while (at < gathered.size()) {
    size_t end = gathered.find(' ', at);
    if (end == std::string::npos) end = gathered.size();
    if (end > at) {
      std::string key = gathered.substr(at, end - at);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    at = end + 1;
  }
  return keys;
}

// Reads and writes on one connection; only a write is a transaction of its own.
class PgTx : public Store::Open {
 public:
  PgTx(PgConnection& c, bool write, const Store::OnSynced& synced, const Store::StatusChanged& statusChanged)
      : c_(c), write_(write), synced_(synced), statusChanged_(statusChanged) {
    if (write_) c_.beginWrite();
  }
  ~PgTx() override {
    if (open_ && write_) c_.rollbackWrite();
  }
  Connection& conn() override { return c_; }
  uint64_t commit() override {
    open_ = false;
    if (!write_) return 0;
    const auto began = std::chrono::steady_clock::now();
    std::string changed;
    try {
      changed = c_.commitWrite(statusChanged_ ? kStatusChanges : nullptr);
    } catch (const StoreBusy&) {
      throw;  // a lost race, run again: the database did not fail
    } catch (const DbError&) {
      if (synced_) synced_(1, std::chrono::steady_clock::now() - began, false);
      throw;
    }
    if (synced_) synced_(1, std::chrono::steady_clock::now() - began, true);
    // Before the reply: this process's next status sees what this write changed.
    for (const std::string& key : statusKeys(changed)) statusChanged_(&key);
    return 0;
  }

 private:
  PgConnection& c_;
  bool write_;
  const Store::OnSynced& synced_;
  const Store::StatusChanged& statusChanged_;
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
  c.exec(kStatusTriggers);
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
  // Nobody listens yet, and each row would lengthen what the transaction gathers.
  to.exec("ALTER TABLE " + table + " DISABLE TRIGGER USER");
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
  to.exec("ALTER TABLE " + table + " ENABLE TRIGGER USER");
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

PgStore::PgStore(std::string url) : url_(std::move(url)) {
  PgConnection& c = mine();
  migratePostgres(c);
  secret_ = ensureSecret(c);
  pushKey_ = ensurePushKey(c);
}

PgStore::~PgStore() {
  stopping_ = true;
  if (listener_.joinable()) listener_.join();
}

void PgStore::onStatusChanged(StatusChanged f) {
  statusChanged_ = std::move(f);
  listener_ = std::thread([this] { listen(); });
}

void PgStore::listen() {
  while (!stopping_) {
    try {
      PgConnection c(url_);
      c.exec(std::string("LISTEN ") + kStatusChannel);
      // What was kept may have changed while nobody heard.
      statusChanged_(nullptr);
      hearing_ = true;
      while (!stopping_) {
        pollfd p{c.socket(), POLLIN, 0};
        if (::poll(&p, 1, kListenerPollMs) < 0 && errno != EINTR) break;
        for (const std::string& key : c.notifications()) statusChanged_(&key);
      }
    } catch (const DbError&) {
    }
    hearing_ = false;
    statusChanged_(nullptr);
    if (!stopping_) std::this_thread::sleep_for(kListenerPause);
  }
}

PgConnection& PgStore::mine() {
  const std::thread::id me = std::this_thread::get_id();
  Shard& shard = connections_[std::hash<std::thread::id>{}(me) % connections_.size()];
  std::lock_guard<std::mutex> lock(shard.mutex);
  std::unique_ptr<PgConnection>& c = shard.of[me];
  if (!c) c = std::make_unique<PgConnection>(url_);
  return *c;
}

Connection& PgStore::connection() { return mine(); }

std::unique_ptr<Store::Open> PgStore::begin(bool write) {
  return std::make_unique<PgTx>(mine(), write, onSynced_, statusChanged_);
}

}  // namespace qm::server
