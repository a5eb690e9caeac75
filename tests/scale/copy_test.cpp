// Moving up: an SQLite data directory copied into an empty PostgreSQL
// database serves the same players, with the same passwords, games and
// archives, and the copy goes into nothing but an empty database.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.h"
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

}  // namespace
}  // namespace qm::test
