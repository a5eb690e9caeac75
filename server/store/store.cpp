#include "server/store/store.h"

#include "server/store/datadir.h"
#include "server/store/db.h"
#include "server/store/pgstore.h"

namespace qm::server {

std::unique_ptr<Store> openStore(const std::string& dataDir, const std::string& databaseUrl) {
  if (!databaseUrl.empty()) return std::make_unique<PgDatabase>(databaseUrl);
  const std::string database = dataDir + "/quipmoor.db";
  prepareDataDir(dataDir, database);
  return std::make_unique<Database>(database);
}

}  // namespace qm::server
