// Moving up: an SQLite data directory copied into an empty PostgreSQL
// database holds exactly its rows and serves the same players, with the
// same passwords, games, archives and daily letters, and the copy goes into
// nothing but an empty database.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "harness.h"
#include "base/clock.h"
#include "server/handlers/games.h"
#include "server/store/pg_store.h"
#include "server/store/store.h"
#include "servers.h"

namespace qm::test {
namespace {

bool copyTo(const std::string& url, const std::string& dir) {
  return runProgram({QM_SERVER_PROGRAM, "--copy-to", url, "--data", dir});
}

TEST(CopyTo, TheCopiedDatabaseServesTheSamePlayers) {
  auto dir = freshDataDir();
  std::vector<std::string> reads;
  std::string letters;
  {
    TestServer s(dir);
    s.keepData();
    s.signIn("ann");
    s.signIn("bob");
    auto offer = s.json(s.game("018 ann bob 121"), "024");
    std::string id = offer["gameName"];
    letters = offer["game"];
    const LegalGame bobs = firstWordGame(letters);
    ASSERT_EQ(s.game("022 ann 0 " + id + " []"), "025bob");
    ASSERT_EQ(s.game("019 " + id), "019");
    ASSERT_EQ(s.game("022 bob " + std::to_string(bobs.score) + " " + id + " " + bobs.turns).substr(0, 3), "011");
    ASSERT_EQ(s.game("041 ann club 25 121"), "041");
    ASSERT_EQ(s.game("042 ann club bob 121"), "042");
    std::string gameTime = s.json(s.game("026 bob top top 9"), "026").begin().key();
    reads = {"026 ann top top 9", "026 bob top top 9", "069 99999999 ZZZZ", "030 CH bob " + gameTime,
             "051 ann club 121", "048 ann 121", "001 bob"};
    for (std::string& r : reads) r += "\n" + s.game(r);
  }
  PgCluster cluster;
  const std::string url = cluster.freshDatabase();
  ASSERT_TRUE(copyTo(url, dir.string()));
  {
    ServerOverDatabase pg(url, "/dev/null");
    for (const std::string& r : reads) {
      std::string request = r.substr(0, r.find('\n'));
      EXPECT_EQ(request + "\n" + pg.game(request, "127.0.0.1"), r);
    }
    EXPECT_EQ(pg.game("002 ann pw 1.682", "127.0.0.7"), "002");
    EXPECT_EQ(pg.game("002 ann nope 1.682", "127.0.0.7"), "003");
    // New games take ids of their own after the copied ones.
    EXPECT_EQ(pg.game("018 ann bob 181", "127.0.0.1").substr(0, 3), "024");
  }
  // Once is all: a database that holds anything is refused.
  EXPECT_FALSE(copyTo(url, dir.string()));
  std::filesystem::remove_all(dir);
}

// Each of the store's tables with its count of rows.
std::map<std::string, int64_t> rowsOf(server::Connection& c, const std::vector<std::string>& tables) {
  std::map<std::string, int64_t> out;
  for (const std::string& table : tables) {
    auto& q = c.prepare("SELECT count(*) FROM " + table);
    out[table] = q.step() ? q.integer(0) : -1;
    q.run();
  }
  return out;
}

TEST(CopyTo, TheCopyHoldsTheSourcesRowsAndSecretsAndDealsEveryDayTheSameLetters) {
  auto dir = freshDataDir();
  // A directory whose players played before the daily secret came in: the
  // days before its first day keep the letters drawn from the date alone.
  constexpr int64_t kDay = 86400, kFirstSecretDay = 1718000000 / kDay * kDay;
  std::vector<std::string> tables;
  std::map<std::string, int64_t> rows;
  server::DailyKey source;
  std::string pushKey;
  {
    auto store = server::openStore(dir.string(), "");
    server::writeToStore(*store, [&](server::Connection& c) {
      c.prepare("UPDATE daily_secret_since SET day = ?").bind(1, qm::dateText(kFirstSecretDay)).run();
    });
    auto& q = store->connection().prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (q.step()) tables.push_back(q.text(0));
    rows = rowsOf(store->connection(), tables);
    source = server::readDailyKey(store->dailySecret(), store->connection());
    pushKey = store->pushKey();
    store->endRead();
  }
  ASSERT_EQ(source.since, qm::dateText(kFirstSecretDay));
  PgCluster cluster;
  const std::string url = cluster.freshDatabase();
  ASSERT_TRUE(copyTo(url, dir.string()));
  server::PgStore copy(url);
  EXPECT_EQ(rowsOf(copy.connection(), tables), rows);
  // The browsers subscribed to the source's key take the copy's messages.
  EXPECT_EQ(copy.pushKey(), pushKey);
  const server::DailyKey copied = server::readDailyKey(copy.dailySecret(), copy.connection());
  for (int64_t at = kFirstSecretDay - 5 * kDay; at <= kFirstSecretDay + 5 * kDay; at += kDay) {
    const std::string day = qm::dateText(at);
    EXPECT_EQ(server::dailyLetters(copied, day), server::dailyLetters(source, day)) << day;
  }
  // A copy made by an earlier server: the schema's own row, then the copied one.
  copy.connection().exec("DELETE FROM daily_secret_since");
  copy.connection().exec("INSERT INTO daily_secret_since VALUES ('0000-00-00')");
  copy.connection().exec("INSERT INTO daily_secret_since VALUES ('" + source.since + "')");
  EXPECT_EQ(server::readDailyKey(copy.dailySecret(), copy.connection()).since, source.since);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm::test
