// The game server's store on PostgreSQL, for several server processes over
// one database.
#pragma once
#include "server/pgconn.h"

namespace qm::server {

// Brings the database's schema up to date. Processes that start together
// take turns: one runs the steps, the others then find none left.
void migratePostgres(PgConnection& c);

}  // namespace qm::server
