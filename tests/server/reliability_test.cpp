// The server killed outright while results pour in: every result whose reply
// reached its client is stored, and the database opens clean afterwards.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

#include "harness.h"
#include "ports.h"

namespace qm::test {
namespace {

struct Child {
  pid_t pid;
  int gamePort;
};

Child startServer(const std::filesystem::path& dir, int gamePort, int wordPort) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string g = std::to_string(gamePort), w = std::to_string(wordPort);
    execl(QM_SERVER_PROGRAM, QM_SERVER_PROGRAM, "--data", dir.c_str(), "--game-port", g.c_str(), "--word-port",
          w.c_str(), "--log-level", "off", static_cast<char*>(nullptr));
    _exit(127);
  }
  return {pid, gamePort};
}

bool waitReady(int port) {
  for (int i = 0; i < 600; ++i) {
    if (ask(port, "013 theMoor") == "002theMoor") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// A game with no turns is a legal result only with a total of 0, so each
// result is told apart by its letters: the number in base 26, A for 0.
std::string lettersOf(int64_t n) {
  std::string letters(15, 'A');
  for (int i = 14; i >= 0 && n > 0; --i, n /= 26) letters[i] = static_cast<char>('A' + n % 26);
  return letters;
}

int64_t numberOf(const std::string& letters) {
  int64_t n = 0;
  for (char c : letters) n = n * 26 + (c - 'A');
  return n;
}

std::set<int64_t> storedScores(const std::filesystem::path& dir, std::string& integrity) {
  sqlite3* db = nullptr;
  std::set<int64_t> scores;
  EXPECT_EQ(sqlite3_open_v2((dir / "quipmoor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
  if (sqlite3_step(q) == SQLITE_ROW) integrity = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  sqlite3_finalize(q);
  sqlite3_prepare_v2(db, "SELECT letters FROM solo_games WHERE uid = 'loader'", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW)
    scores.insert(numberOf(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return scores;
}

TEST(Reliability, ResultsAcknowledgedBeforeAKillAreStored) {
  auto dir = freshDataDir();
  int gamePort = freePort(), wordPort = freePort();
  Child server = startServer(dir, gamePort, wordPort);
  ASSERT_TRUE(waitReady(gamePort));
  ASSERT_EQ(ask(gamePort, "102 loader pw 1.682").substr(0, 3), "102");

  std::atomic<bool> stop{false};
  std::mutex m;
  std::set<int64_t> acknowledged;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&, t] {
      for (int64_t k = 0; !stop; ++k) {
        int64_t score = t * 1000000 + k;
        if (ask(gamePort, "061 loader 0 [] " + lettersOf(score)) == "061") {
          std::lock_guard<std::mutex> lock(m);
          acknowledged.insert(score);
        } else {
          ++failures;
        }
      }
    });
  // Killed mid-stream, once a fair number of results went through.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (acknowledged.size() >= 40) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(server.pid, SIGKILL);
  waitpid(server.pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (auto& c : clients) c.join();
  ASSERT_GE(acknowledged.size(), 40u);
  EXPECT_GT(failures.load(), 0);

  // Started again over the same data, the server serves as before.
  // On fresh ports: the old ones may have gone to a server of a test running beside this one.
  Child again = startServer(dir, freePort(), freePort());
  ASSERT_TRUE(waitReady(again.gamePort));
  EXPECT_EQ(ask(again.gamePort, "102 loader pw 1.682").substr(0, 3), "102");
  kill(again.pid, SIGTERM);
  int status = 0;
  waitpid(again.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::string integrity;
  std::set<int64_t> stored = storedScores(dir, integrity);
  EXPECT_EQ(integrity, "ok");
  for (int64_t score : acknowledged) EXPECT_TRUE(stored.count(score)) << "lost result " << score;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qm::test
