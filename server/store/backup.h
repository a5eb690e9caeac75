// Copies of a server's database that an operator keeps, made while the
// server runs, and put back into a new data directory.
#pragma once
#include <string>

namespace qm::server {

// Writes a consistent copy of the database in dataDir, with the daily
// secret, to `file` (owner-only; written aside under a fresh name and
// renamed, so that `file` is always whole). A running server keeps serving: the copy is read as one
// snapshot, which its writers in WAL never wait for.
void backupTo(const std::string& dataDir, const std::string& file);

// Makes dataDir from a copy written by backupTo. A data directory that holds
// anything is refused, so that no live database is ever overwritten.
void restoreFrom(const std::string& file, const std::string& dataDir);

}  // namespace qm::server
