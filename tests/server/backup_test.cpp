// A backup made while players sign up and send results restores into a new
// data directory that serves the same players; a restore never overwrites.
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "harness.h"
#include "server/store/backup.h"

namespace qm::test {
namespace {

// A file that can't be opened reads as an empty string, not as an error.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the database file through its own read-only connection, without a server, so it shows what
// is stored and not what a server would answer. Results with the same letters collapse into one
// entry.
std::set<std::string> storedLetters(const std::filesystem::path& dir, const std::string& uid) {
  sqlite3* db = nullptr;
  std::set<std::string> letters;
  sqlite3_open_v2((dir / "quipmoor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT letters FROM solo_games WHERE uid = ?", -1, &q, nullptr);
  sqlite3_bind_text(q, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(q) == SQLITE_ROW) letters.insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return letters;
}

// Fifteen letters that tell result k apart.
std::string lettersOf(int k) {
  std::string letters(15, 'A');
  // Writes k in base 26 from the right, with A as zero: 27 ends in BB and 1 << 20 ends in CHRDW.
  // Different k therefore give different letters.
  for (int i = 14; i >= 0 && k > 0; --i, k /= 26) letters[i] = static_cast<char>('A' + k % 26);
  return letters;
}

TEST(Backup, ACopyMadeUnderLoadServesTheSamePlayers) {
  auto backup = freshDataDir().string() + ".backup";
  auto restored = freshDataDir();
  std::set<std::string> before;  // acknowledged before the backup began
  std::string secret;
  {
    // Nine players sign up from this one process, so the hourly allowance is set far above that.
    TestServer s(freshDataDir(), [](server::Config& c) { c.accountsPerHour = 1000; });
    for (int p = 0; p < 8; ++p) s.signIn("keeper" + std::to_string(p), "pw" + std::to_string(p));
    s.signIn("loader");
    // Guards acknowledged, which four writers fill while the main thread copies it.
    std::mutex m;
    std::set<std::string> acknowledged;
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&] {
        while (!stop) {
          // The atomic counter gives each number to one writer only, so a set of letters
          // identifies one result.
          std::string letters = lettersOf(next++);
          // Only an acknowledged result counts as a promise; one with another reply may or may not
          // have been stored.
          if (s.game("061 loader 0 [] " + letters) != "061") continue;
          std::lock_guard<std::mutex> lock(m);
          acknowledged.insert(letters);
        }
      });
    while (next < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      // The copy must be taken before backupTo starts. A result acknowledged later may miss the
      // backup without being lost.
      std::lock_guard<std::mutex> lock(m);
      before = acknowledged;
    }
    server::backupTo(s.dir().string(), backup);
    // The server went on writing meanwhile, and still does.
    int during = next;
    while (next < during + 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (auto& w : writers) w.join();
    EXPECT_EQ(s.game("061 loader 0 [] " + lettersOf(1 << 20)), "061");
    // Read while the server and its directory are still there.
    secret = fileText(s.dir() / "server-secret");
  }
  // Owner read and write, and nothing for anyone else: the server secret is restored from this one
  // file, so whoever reads the backup has it.
  EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  server::restoreFrom(backup, restored.string());
  EXPECT_EQ(fileText(restored / "server-secret"), secret);
  // Looked up before a server opens the directory, so these are the rows the restore itself wrote.
  std::set<std::string> stored = storedLetters(restored, "loader");
  // Checked in one direction only, since the backup may also hold results acknowledged after the
  // set was copied.
  for (const std::string& letters : before) EXPECT_TRUE(stored.count(letters)) << "lost result " << letters;
  TestServer again(restored);
  for (int p = 0; p < 8; ++p) {
    std::string uid = "keeper" + std::to_string(p);
    EXPECT_EQ(again.game("002 " + uid + " pw" + std::to_string(p) + " 1.682").substr(0, 3), "002") << uid;
    // The wrong password must still fail, which shows that the restored accounts kept their own
    // passwords.
    EXPECT_EQ(again.game("002 " + uid + " wrong 1.682").substr(0, 3), "003") << uid;
  }
  std::filesystem::remove(backup);
}

TEST(Backup, RestoreRefusesAnythingButAnEmptyDirectoryAndABackup) {
  auto base = freshDataDir();
  std::filesystem::create_directories(base);
  auto backup = base / "copy.db";
  {
    TestServer s;
    s.signIn("anna");
    server::backupTo(s.dir().string(), backup.string());
  }
  auto holding = base / "holding";
  std::filesystem::create_directories(holding);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // restore looks.
  std::ofstream(holding / "notes.txt") << "mine";
  EXPECT_THROW(server::restoreFrom(backup.string(), holding.string()), std::runtime_error);
  EXPECT_EQ(fileText(holding / "notes.txt"), "mine");

  // A sound SQLite database that is no backup: being readable by SQLite must not be enough.
  auto plain = base / "plain.db";
  sqlite3* db = nullptr;
  sqlite3_open(plain.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto fresh = base / "fresh";
  EXPECT_THROW(server::restoreFrom(plain.string(), fresh.string()), std::runtime_error);
  // The refusal has to come before the target is created, or must clean it up.
  EXPECT_FALSE(std::filesystem::exists(fresh));

  auto empty = base / "empty";
  std::filesystem::create_directories(empty);
  server::restoreFrom(backup.string(), empty.string());
  {
    TestServer again(empty);
    // The directory lies inside base, which is removed as a whole below.
    again.keepData();
    EXPECT_EQ(again.game("002 anna pw 1.682").substr(0, 3), "002");
  }
  std::filesystem::remove_all(base);
}

TEST(Backup, WhatStandsAtThePartFileIsNeitherFollowedNorTruncated) {
  namespace fs = std::filesystem;
  auto base = freshDataDir();
  fs::create_directories(base);
  TestServer s;
  s.signIn("anna");
  struct Case {
    const char* what;
    // With link, the part file's name is a symlink to the planted path; fileThere says whether
    // that path holds a file beforehand.
    bool link, fileThere;
  } cases[] = {
      {"a link to a file", true, true},
      {"a link to no file yet", true, false},
      {"a file left from before", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path dir = base / std::to_string(++n);
    fs::create_directories(dir);
    const fs::path file = dir / "copy.db", part = dir / "copy.db.part";
    // A link's target lies outside dir, so it doesn't disturb the count of entries below.
    const fs::path planted = c.link ? base / ("elsewhere" + std::to_string(n)) : part;
    if (c.fileThere) std::ofstream(planted) << "mine";
    if (c.link) fs::create_symlink(planted, part);
    server::backupTo(s.dir().string(), file.string());
    EXPECT_EQ(fs::is_symlink(part), c.link) << c.what;
    // For the link to no file, this catches a backup that creates the target by writing through
    // the link.
    EXPECT_EQ(fs::exists(planted), c.fileThere) << c.what;
    if (c.fileThere) {
      EXPECT_TRUE(fileText(planted) == "mine") << c.what << ": overwritten";
    }
    // Beside it, the whole copy and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << c.what;
    EXPECT_NO_THROW(server::restoreFrom(file.string(), (base / ("restored" + std::to_string(n))).string())) << c.what;
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace qm::test
