#include "server/pgstore.h"

#include <string>

#include "server/schema.h"

namespace qm::server {

namespace {

// Any number, the same in every process: the lock that the migrating
// process holds until its transaction ends.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7243001)";

}  // namespace

void migratePostgres(PgConnection& c) {
  c.exec("BEGIN");
  try {
    c.exec(kMigrationLock);
    c.exec("CREATE TABLE IF NOT EXISTS schema_version(steps INTEGER NOT NULL)");
    PgStatement& v = c.prepare("SELECT steps FROM schema_version");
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
    c.exec("COMMIT");
  } catch (...) {
    if (!c.broken()) c.exec("ROLLBACK");
    throw;
  }
}

}  // namespace qm::server
