// SQLite's own mutexes, made to spin a moment before they sleep. Every read
// transaction takes the one mutex that all connections to a file share, for
// a few instructions; with many threads reading, the default mutex put a
// thread to sleep and woke it again on most requests.
#pragma once

namespace qm::server {

// Must run before SQLite starts; later calls change nothing.
void useSpinningSqliteMutexes();

}  // namespace qm::server
