// The two stores' schemas are one: every table and column SQLite has,
// PostgreSQL has, with the same names and the same NOT NULLs, after the
// same number of steps; and processes starting together migrate once.
#include <sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

#include "pgcluster.h"
#include "server/store/sqlite_store.h"
#include "server/store/pg_store.h"
#include "server/store/schema.h"

namespace qm::test {
namespace {

// "table.column" -> "NOT NULL" or "", of every table but the store's own
// (PostgreSQL's step count, daily secret and push key; SQLite keeps them
// elsewhere).
using Columns = std::map<std::string, std::string>;

// `sql` reads table, column and whether it is NOT NULL, a row each.
Columns columnsOf(server::Connection& c, const char* sql) {
  Columns out;
  auto& q = c.prepare(sql);
  while (q.step()) out[q.text(0) + "." + q.text(1)] = q.integer(2) ? "NOT NULL" : "";
  return out;
}

const char* const kSqliteColumns =
    "SELECT m.name, p.name, p.\"notnull\" OR p.pk FROM sqlite_master m, pragma_table_info(m.name) p "
    "WHERE m.type = 'table'";
const char* const kPostgresColumns =
    "SELECT table_name, column_name, is_nullable = 'NO' FROM information_schema.columns "
    "WHERE table_schema = 'public' AND table_name NOT IN ('schema_version', 'server_secret', 'push_key')";

TEST(Schema, BothStoresHaveTheSameTablesAndColumnsAfterTheSameSteps) {
  auto dir = std::filesystem::temp_directory_path() / ("qm-schema-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Columns lite;
  int64_t liteSteps = 0;
  {
    server::SqliteStore db((dir / "quipmoor.db").string());
    server::Transaction tx(db, false);
    lite = columnsOf(tx.conn(), kSqliteColumns);
    auto& v = tx.conn().prepare("PRAGMA user_version");
    liteSteps = v.step() ? v.integer(0) : -1;
    v.run();
    tx.commit();
    db.endRead();
  }
  std::filesystem::remove_all(dir);

  PgCluster cluster;
  server::PgConnection pg(cluster.freshDatabase());
  server::migratePostgres(pg);
  server::migratePostgres(pg);  // a second start finds nothing to do
  EXPECT_GT(lite.size(), 80u);
  EXPECT_EQ(columnsOf(pg, kPostgresColumns), lite);
  auto& v = pg.prepare("SELECT steps FROM schema_version");
  ASSERT_TRUE(v.step());
  EXPECT_EQ(v.integer(0), liteSteps);
  EXPECT_EQ(v.integer(0), static_cast<int64_t>(server::schemaSteps().size()));
}

TEST(Schema, ProcessesStartingTogetherMigrateOnce) {
  PgCluster cluster;
  const std::string url = cluster.freshDatabase();
  std::vector<std::thread> starts;
  std::atomic<int> failed{0};
  for (int i = 0; i < 4; ++i)
    starts.emplace_back([&] {
      try {
        server::PgConnection c(url);
        server::migratePostgres(c);
      } catch (const std::exception& e) {
        ++failed;
        ADD_FAILURE() << e.what();
      }
    });
  for (auto& t : starts) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(cluster.query(url.substr(url.rfind('/') + 1), "SELECT count(*) FROM system_message"), "1");
}

}  // namespace
}  // namespace qm::test
