// The server's PostgreSQL statements on a real cluster: values come back
// as the handlers read them on SQLite, a lost race is told apart from a
// fault, and a connection outlives the database going away.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "pgcluster.h"
#include "server/store/pgconn.h"

namespace qm::test {
namespace {

using server::DbError;
using server::PgConnection;
using server::Statement;
using server::StoreBusy;

TEST(PgConnection, ValuesComeBackAsTheHandlersReadThem) {
  PgCluster cluster;
  PgConnection c(cluster.freshDatabase());
  c.exec("CREATE TABLE t(id BIGINT PRIMARY KEY, name TEXT, v DOUBLE PRECISION, n BIGINT)");
  const std::string odd = "it's \"quoted\"; \xc3\xa9\t--";
  c.prepare("INSERT INTO t VALUES (?, ?, ?, ?)").bind(1, 1).bind(2, odd).bind(3, 1.682).bindNull(4).run();
  c.prepare("INSERT INTO t VALUES (?, ?, ?, ?)").bind(1, 2).bind(2, "b").bind(3, 0.1).bind(4, int64_t{1} << 62).run();
  auto& q = c.prepare("SELECT name, v, n, n IS NULL, EXISTS(SELECT 1 FROM t WHERE id = ?1) FROM t ORDER BY id");
  q.bind(1, 2);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), odd);
  EXPECT_EQ(q.real(1), 1.682);
  EXPECT_TRUE(q.isNull(2));
  EXPECT_EQ(q.integer(3), 1);
  EXPECT_EQ(q.integer(4), 1);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.real(1), 0.1);
  EXPECT_EQ(q.integer(2), int64_t{1} << 62);
  EXPECT_EQ(q.integer(3), 0);
  EXPECT_FALSE(q.step());
  c.prepare("UPDATE t SET n = 7 WHERE id <= ?").bind(1, 2).run();
  EXPECT_EQ(c.changes(), 2);
  // A statement prepared again starts afresh, its bindings NULL.
  const char* sql = "SELECT count(*) FROM t WHERE name = ? OR id = ?";
  auto& first = c.prepare(sql);
  first.bind(1, "b");
  ASSERT_TRUE(first.step());
  EXPECT_EQ(first.integer(0), 1);
  auto& again = c.prepare(sql);
  again.bind(2, 1);
  ASSERT_TRUE(again.step());
  EXPECT_EQ(again.integer(0), 1);
  // Once done, a statement runs again with the values bound since, as on SQLite.
  auto& insert = c.prepare("INSERT INTO t(id, name) VALUES (?, ?)");
  for (int id : {3, 4, 5}) insert.bind(1, id).bind(2, "again").run();
  auto& count = c.prepare("SELECT count(*) FROM t WHERE name = 'again'");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), 3);
  EXPECT_THROW(c.prepare("SELECT nothing FROM t").step(), DbError);
}

TEST(PgConnection, ALostRaceIsToldApartFromAFault) {
  PgCluster cluster;
  std::string url = cluster.freshDatabase();
  PgConnection a(url), b(url);
  a.exec("CREATE TABLE waiting(uid TEXT, paired TEXT)");
  a.exec("INSERT INTO waiting VALUES ('ann', NULL), ('bob', NULL)");
  // Both pair with the same waiting player, each unaware of the other.
  for (PgConnection* c : {&a, &b}) {
    c->exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
    c->prepare("SELECT uid FROM waiting WHERE paired IS NULL ORDER BY uid").run();
  }
  a.prepare("UPDATE waiting SET paired = 'x' WHERE uid = 'ann'").run();
  b.prepare("UPDATE waiting SET paired = 'y' WHERE uid = 'bob'").run();
  a.exec("COMMIT");
  EXPECT_THROW(b.exec("COMMIT"), StoreBusy);
  b.exec("ROLLBACK");
}

TEST(PgConnection, FailsWhileTheDatabaseIsAwayAndServesAgainWhenItIsBack) {
  PgCluster cluster;
  PgConnection c(cluster.freshDatabase());
  auto ask = [&] {
    auto& q = c.prepare("SELECT 42");
    return q.step() ? q.integer(0) : 0;
  };
  EXPECT_EQ(ask(), 42);
  cluster.stop();
  EXPECT_THROW(ask(), DbError);
  EXPECT_THROW(ask(), DbError);
  cluster.start();
  int64_t answer = 0;
  for (int i = 0; i < 300 && answer != 42; ++i) {
    try {
      answer = ask();
    } catch (const DbError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(answer, 42);
}

// What a server's workers do after a restart of the database: each of their
// connections, idle all the while or cut off in a transaction, serves its
// next unit of work at once, whether it begins with a statement or a BEGIN.
TEST(PgConnection, ServesItsNextWorkAtOnceAfterTheDatabaseRestarted) {
  PgCluster cluster;
  const std::string url = cluster.freshDatabase();
  PgConnection idle(url), reader(url), cut(url);
  // A handler may hold a statement while the next one it prepares finds the
  // connection gone: the one held runs again on the new connection.
  Statement& held = reader.prepare("SELECT 7");
  cut.exec("CREATE TABLE t(n INTEGER)");
  cut.exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
  cut.prepare("INSERT INTO t VALUES (1)").run();
  cluster.stop();
  EXPECT_THROW(cut.prepare("INSERT INTO t VALUES (2)").run(), DbError);
  cluster.start();
  // A transaction that lost its connection kept nothing, and says so.
  EXPECT_THROW(cut.exec("COMMIT"), DbError);
  auto count = [](PgConnection& c) {
    auto& q = c.prepare("SELECT count(*) FROM t");
    return q.step() ? q.integer(0) : -1;
  };
  EXPECT_NO_THROW(EXPECT_EQ(count(reader), 0));
  EXPECT_NO_THROW({
    ASSERT_TRUE(held.step());
    EXPECT_EQ(held.integer(0), 7);
  });
  for (PgConnection* c : {&idle, &cut}) {
    EXPECT_NO_THROW({
      c->exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
      c->prepare("INSERT INTO t VALUES (3)").run();
      c->exec("COMMIT");
    });
  }
  EXPECT_EQ(count(reader), 2);
}

// A write sends its BEGIN with its first read and its other statements with
// the next read or the COMMIT: all of it is kept or none, whichever of them
// fails and wherever the connection is lost.
TEST(PgConnection, AWriteInFewRoundTripsIsKeptWholeOrNotAtAll) {
  PgCluster cluster;
  const std::string url = cluster.freshDatabase();
  PgConnection c(url), other(url);
  c.exec("CREATE TABLE t(n INTEGER PRIMARY KEY)");
  auto count = [&] {
    auto& q = other.prepare("SELECT count(*) FROM t");
    return q.step() ? q.integer(0) : -1;
  };
  auto insert = [&](int n) { c.prepare("INSERT INTO t VALUES (?) ON CONFLICT DO NOTHING").bind(1, n).run(); };
  c.beginWrite();
  insert(1);
  insert(1);
  EXPECT_EQ(c.changes(), 0);  // the last one's, once both went
  insert(2);
  auto& inside = c.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(inside.step());
  EXPECT_EQ(inside.integer(0), 2);
  inside.run();
  EXPECT_EQ(count(), 0);
  c.prepare("SELECT set_config('quipmoor.test', 'told', true)").run();
  EXPECT_EQ(c.commitWrite("quipmoor.test"), "told");
  EXPECT_EQ(count(), 2);

  // A statement that fails while it waits fails the commit, and the rest goes with it.
  c.beginWrite();
  insert(3);
  c.prepare("INSERT INTO t VALUES (1)").run();
  EXPECT_THROW(c.commitWrite(), DbError);
  EXPECT_EQ(count(), 2);

  // Lost after its BEGIN went: what waited is not sent alone on a new connection.
  c.beginWrite();
  ASSERT_TRUE(c.prepare("SELECT 1").step());
  cluster.stop();
  cluster.start();
  insert(4);
  EXPECT_THROW(c.commitWrite(), DbError);
  EXPECT_EQ(count(), 2);

  // Lost before anything went: the write simply runs on a new connection.
  cluster.stop();
  cluster.start();
  c.beginWrite();
  insert(5);
  EXPECT_NO_THROW(c.commitWrite());
  EXPECT_EQ(count(), 3);
}

// A loopback port that takes connections and never serves them: the kernel
// either drops every attempt (the queue of those not yet taken is full) or
// completes the handshake, after which nobody reads or writes.
class SilentHost {
 public:
  explicit SilentHost(bool handshakes) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), size), 0);
    EXPECT_EQ(listen(listener_, handshakes ? 16 : 0), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    // A queue of none holds one connection: with it taken up, the next is dropped.
    if (!handshakes) {
      filler_ = socket(AF_INET, SOCK_STREAM, 0);
      EXPECT_EQ(connect(filler_, reinterpret_cast<sockaddr*>(&a), size), 0);
    }
  }
  // Connections still waiting on it are refused from now on.
  ~SilentHost() {
    close(listener_);
    if (filler_ >= 0) close(filler_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, filler_ = -1, port_ = 0;
};

// A database host that stops answering would otherwise hold the thread that
// connects for the kernel's TCP timeout (minutes), or for ever once the
// handshake is through; the address's own bound wins over the default.
TEST(PgConnection, AHostThatNeverAnswersIsGivenUpOnWithinSeconds) {
  struct Case {
    const char* what;
    bool handshakes;
    const char* options;
    std::chrono::seconds within;
  };
  const Case cases[] = {
      {"no handshake", false, "", std::chrono::seconds(15)},
      {"no reply to the startup", true, "", std::chrono::seconds(15)},
      {"the address's own bound", true, "?connect_timeout=2", std::chrono::seconds(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = std::make_unique<SilentHost>(c.handshakes);
    const std::string url = "postgresql://nobody@127.0.0.1:" + std::to_string(host->port()) + "/none" + c.options;
    auto connecting = std::async(std::launch::async, [&] {
      try {
        PgConnection conn(url);
      } catch (const DbError&) {
        return true;
      }
      return false;
    });
    const bool gaveUp = connecting.wait_for(c.within) == std::future_status::ready;
    EXPECT_TRUE(gaveUp) << "still connecting after " << c.within.count() << " s";
    host.reset();  // unblocks a connect that did not give up
    EXPECT_TRUE(connecting.get());
  }
}

}  // namespace
}  // namespace qm::test
