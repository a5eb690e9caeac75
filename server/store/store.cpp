/*
 * Turns the configuration into one opened store, which the caller owns; a non-empty URL wins and
 * leaves dataDir untouched here.
 */
#include "server/store/store.h"

#include "server/store/datadir.h"
#include "server/store/sqlite_store.h"
#include "server/store/pg_store.h"

namespace qm::server {

std::unique_ptr<Store> openStore(const std::string& dataDir, const std::string& databaseUrl) {
  if (!databaseUrl.empty()) return std::make_unique<PgStore>(databaseUrl);
  const std::string database = dataDir + "/quipmoor.db";
  // Comes before the store is made, because SqliteStore's constructor already opens the file and
  // migrates its schema.
  prepareDataDir(dataDir, database);
  return std::make_unique<SqliteStore>(database);
}

}  // namespace qm::server
