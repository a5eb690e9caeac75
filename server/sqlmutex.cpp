#include "server/sqlmutex.h"

#include <pthread.h>
#include <sqlite3.h>

#include <new>

namespace qm::server {

namespace {

struct Mutex {
  pthread_mutex_t m;
};

// One for each static mutex number SQLite may ask for, and some to spare.
constexpr int kStatics = 16;
Mutex statics[kStatics];

void initAs(Mutex* x, bool recursive) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  // glibc cannot make a recursive mutex spin; SQLite rarely asks for one.
  pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&x->m, &a);
  pthread_mutexattr_destroy(&a);
}

int init() {
  for (Mutex& x : statics) initAs(&x, false);
  return SQLITE_OK;
}

int end() { return SQLITE_OK; }

sqlite3_mutex* alloc(int type) {
  Mutex* x = nullptr;
  if (type == SQLITE_MUTEX_FAST || type == SQLITE_MUTEX_RECURSIVE) {
    x = new (std::nothrow) Mutex;
    if (x) initAs(x, type == SQLITE_MUTEX_RECURSIVE);
  } else if (type >= 2 && type - 2 < kStatics) {
    x = &statics[type - 2];
  }
  return reinterpret_cast<sqlite3_mutex*>(x);
}

Mutex* of(sqlite3_mutex* p) { return reinterpret_cast<Mutex*>(p); }

void release(sqlite3_mutex* p) {
  pthread_mutex_destroy(&of(p)->m);
  delete of(p);
}

void enter(sqlite3_mutex* p) { pthread_mutex_lock(&of(p)->m); }
int attempt(sqlite3_mutex* p) { return pthread_mutex_trylock(&of(p)->m) == 0 ? SQLITE_OK : SQLITE_BUSY; }
void leave(sqlite3_mutex* p) { pthread_mutex_unlock(&of(p)->m); }
// Only SQLite's own checks in debugging builds ask these; "cannot tell" is 1.
int held(sqlite3_mutex*) { return 1; }
int notHeld(sqlite3_mutex*) { return 1; }

}  // namespace

void useSpinningSqliteMutexes() {
  static const sqlite3_mutex_methods methods = {init, end, alloc, release, enter, attempt, leave, held, notHeld};
  sqlite3_config(SQLITE_CONFIG_MUTEX, &methods);
}

}  // namespace qm::server
