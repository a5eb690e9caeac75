// The data directory and what it keeps private: the directory is its
// owner's alone (0700), and so are the database, its log, the daily
// secret and the push key (0600), whatever the umask.
#pragma once
#include <string>

namespace qm::server {

// The database's file name in the data directory.
inline constexpr const char* kDatabaseFile = "quipmoor.db";

// Creates the directory when missing and narrows its modes, and those of the
// database files already in it; a shared directory (sticky, as /tmp) is
// refused rather than narrowed. The database file is made here when
// missing, so that SQLite's log and shared-memory files, which take its
// mode, are private from the start.
void prepareDataDir(const std::string& dir, const std::string& database);

// The server's secret (32 random bytes), made at the first start.
std::string serverSecret(const std::string& dir);
// Keeps this secret as the server's (a restored one).
void storeServerSecret(const std::string& dir, const std::string& secret);
// The server's Web Push key (PEM), made at the first start, kept as the
// secret is; and a restored one kept.
std::string serverPushKey(const std::string& dir);
void storeServerPushKey(const std::string& dir, const std::string& pem);

}  // namespace qm::server
