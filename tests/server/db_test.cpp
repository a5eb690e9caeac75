// A thread's read transaction outlives the request that began it: what it
// must still see, and what it must not hold up.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "harness.h"
#include "server/store/sqlite_store.h"
#include "server/handlers/service.h"

namespace qm::test {
namespace {

using server::SqliteStore;
using server::Transaction;

std::filesystem::path madeDir() {
  auto dir = freshDataDir();
  std::filesystem::create_directories(dir);
  return dir;
}

class KeptReads : public ::testing::Test {
 protected:
  KeptReads() : dir_{madeDir()}, db_((dir_.path / "quipmoor.db").string()) {
    db_.onSettled([this](uint64_t group, bool) {
      std::lock_guard<std::mutex> lock(m_);
      settled_ = group;
      cv_.notify_all();
    });
  }
  ~KeptReads() override {
    db_.onSettled(nullptr);
    db_.endRead();
  }

  int64_t players() {
    Transaction tx(db_, false);
    auto& q = tx.conn().prepare("SELECT COUNT(*) FROM users");
    int64_t n = q.step() ? q.integer(0) : -1;
    tx.commit();
    return n;
  }
  // Adds a player and waits until the write is durable, as a client waits for its reply.
  void addPlayer(const std::string& uid) {
    uint64_t group;
    {
      Transaction tx(db_, true);
      tx.conn().prepare("INSERT INTO users(uid, pwhash, created) VALUES (?, 'x', '2026-01-01 00:00:00')")
          .bind(1, uid).run();
      group = tx.commit();
    }
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return settled_ >= group; });
  }

  // Removed once the database after it has closed: members go in reverse order.
  struct RemovedDir {
    std::filesystem::path path;
    ~RemovedDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } dir_;
  SqliteStore db_;
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t settled_ = 0;
};

TEST_F(KeptReads, EveryDurableWriteIsSeenByTheNextRead) {
  EXPECT_EQ(players(), 0);
  for (int i = 1; i <= 3; ++i) {
    addPlayer("p" + std::to_string(i));
    EXPECT_EQ(players(), i);
  }
}

TEST_F(KeptReads, AReaderWaitingForWorkLetsTheLogBeEmptied) {
  players();
  addPlayer("anna");
  auto checkpoint = [&] {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open((dir_.path / "quipmoor.db").c_str(), &other), SQLITE_OK);
    int busy = -1;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(other, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) busy = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(other);
    return busy;
  };
  players();  // a snapshot that includes anna, kept open
  addPlayer("bob");
  EXPECT_EQ(checkpoint(), 1) << "the kept snapshot still needs the log";
  db_.endRead();
  EXPECT_EQ(checkpoint(), 0);
  EXPECT_EQ(players(), 2);
}

TEST_F(KeptReads, TheLogStaysSmallWhileWritesPourIn) {
  // 60 MB of rows, written faster than they can be copied into the database
  // file, beside a reader that keeps its snapshots as a busy loop does; the
  // log starts again once copied, so it stays a small part of that.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      players();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    db_.endRead();
  });
  const std::string bulk(1000, 'x');
  uint64_t last = 0;
  for (int i = 0; i < 60000; ++i) {
    Transaction tx(db_, true);
    tx.conn().prepare("INSERT INTO users(uid, pwhash, created) VALUES (?, ?, '2026-01-01 00:00:00')")
        .bind(1, "p" + std::to_string(i)).bind(2, bulk).run();
    last = tx.commit();
  }
  {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return settled_ >= last; });
  }
  done = true;
  reader.join();
  EXPECT_EQ(players(), 60000);
  EXPECT_LT(std::filesystem::file_size(dir_.path / "quipmoor.db-wal"), 16u << 20);
}

TEST(DatabaseGroups, WritesThatOutrunTheSyncsWaitRatherThanPileIntoOneGroup) {
  // Both syncs held up, as by a slow disk, while a thread writes on: a group
  // reaches the log whole at its commit, so the writes behind the syncs must
  // not all join the one open group.
  const auto dir = madeDir();
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  size_t largest = 0;
  constexpr int kWrites = 3000;
  std::atomic<int> written{0};
  {
    std::unique_ptr<server::Store> store = server::openStore(dir.string(), "");
    server::Store& db = *store;
    db.onSynced([&](size_t writes, std::chrono::nanoseconds, bool) {
      std::unique_lock<std::mutex> lock(m);
      largest = std::max(largest, writes);
      cv.wait(lock, [&] { return released; });
    });
    std::thread writer([&] {
      for (int i = 0; i < kWrites; ++i) {
        Transaction tx(db, true);
        tx.conn().prepare("INSERT INTO users(uid, pwhash, created) VALUES (?, 'x', '2026-01-01 00:00:00')")
            .bind(1, "p" + std::to_string(i)).run();
        tx.commit();
        ++written;
      }
    });
    // Until the writer is done or stands still.
    for (int seen = -1; written < kWrites && written != seen;) {
      seen = written;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(written, kWrites);
    {
      std::lock_guard<std::mutex> lock(m);
      released = true;
    }
    cv.notify_all();
    writer.join();
  }
  EXPECT_EQ(written, kWrites);
  EXPECT_LE(largest, 1024u);
  std::filesystem::remove_all(dir);
}

// What /proc/self/fd holds now: each open descriptor's target.
std::vector<std::string> openFiles() {
  std::vector<std::string> targets;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    targets.push_back(std::filesystem::read_symlink(fd.path(), ec).string());
  }
  return targets;
}

TEST(DatabaseLifetime, ServicesComingAndGoingOnOneThreadLeaveNoFileOpen) {
  const size_t before = openFiles().size();
  for (int i = 0; i < 8; ++i) {
    server::Config c;
    c.dataDir = madeDir().string();
    c.logLevel = server::Level::Off;
    c.wordFile = resourceFile("enable2k.txt");
    c.startFile = resourceFile("StartLetters.txt");
    {
      server::Service service(c);
      // A read and a write on this thread, as a loop does them.
      EXPECT_EQ(service.handle(Channel::game, "013 theMoor", true, "127.0.0.1"), "002theMoor");
      EXPECT_EQ(service.handle(Channel::game, "102 anna pw 1.682", true, "127.0.0.1").substr(0, 3), "102");
    }
    std::filesystem::remove_all(c.dataDir);
  }
  std::vector<std::string> after = openFiles();
  EXPECT_LE(after.size(), before);
  for (const std::string& target : after) EXPECT_EQ(target.find("(deleted)"), std::string::npos) << target;
}

}  // namespace
}  // namespace qm::test
