// The database's schema, one list of steps for both stores: each step as
// SQLite and as PostgreSQL write it, apart only where the dialects are.
// Either store counts the steps it has run, so that a database of either
// kind is brought to the same version by the same step.
#pragma once
#include <span>

namespace qm::server {

struct SchemaStep {
  const char* sqlite;
  const char* postgres;
};

std::span<const SchemaStep> schemaSteps();

}  // namespace qm::server
