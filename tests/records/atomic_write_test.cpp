// A write that is cut off, by a crash or a failing disk, must leave the
// previous file whole, and whatever it leaves behind must not disturb the
// next read or write.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "docs_fixture.h"
#include "base/credentials.h"
#include "records/fileio.h"

namespace qm::test {
namespace {

using nlohmann::json;
using Interrupted = DocsDir;

TEST_F(Interrupted, LeftoverTemporaryFilesNeverBreakReadsOrWrites) {
  ASSERT_TRUE(saveScore(88, "2Min", "ABCDE", "[]"));
  ASSERT_TRUE(writeUser("ann", "pw"));
  std::vector<Friend> friends{{"bob", 7}};
  ASSERT_TRUE(saveFriends(friends));
  getSysDict();
  const char* files[] = {"2Minscores.txt", "QPMUserData.txt", "friends.txt", "sysDict.txt",
                         "QPMCredentials.json"};
  for (const char* f : files) put(std::string(f) + ".tmp", "[{\"half a wri");

  EXPECT_EQ(readHighScores("2Min").at(0).score, 88);
  EXPECT_EQ(getUser().password, "pw");
  EXPECT_EQ(getFriends().at(0).friendId, "bob");
  EXPECT_EQ(getSysDict()["qpmVersion"], "1.329");

  ASSERT_TRUE(saveScore(99, "2Min", "FGHIJ", "[]"));
  ASSERT_TRUE(writeUser("ann", "pw2"));
  ASSERT_TRUE(saveFriends(friends));
  for (const char* f : files) EXPECT_FALSE(exists(std::string(f) + ".tmp")) << f;
  EXPECT_EQ(readHighScores("2Min").size(), 2u);
  EXPECT_EQ(getUser().password, "pw2");
}

TEST_F(Interrupted, ProcessDyingMidWriteLeavesThePreviousVersionWhole) {
  const json before = {{"dateLastReviewed", "2020-01-01 00:00:00"}};
  const json after = {{"dateLastReviewed", "2030-01-01 00:00:00"},
                      {"pad", std::string(256 * 1024, 'x')}};
  ASSERT_TRUE(saveSysDict(before));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit kills the writer (SIGXFSZ) part-way through its write.
    rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    saveSysDict(after);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the write was not cut off";

  EXPECT_EQ(json::parse(get("sysDict.txt")), before);
  EXPECT_EQ(getSysDict()["dateLastReviewed"], "2020-01-01 00:00:00");
  ASSERT_TRUE(saveSysDict(after));
  EXPECT_EQ(json::parse(get("sysDict.txt")), after);
}

TEST_F(Interrupted, FailedWriteKeepsTheOldFileAndSaysSo) {
  ASSERT_TRUE(saveScore(50, "3Min", "ABC", "[]"));
  const std::string before = get("3Minscores.txt");
  // A directory in the temporary file's place: the write cannot even begin.
  std::filesystem::create_directories(path("3Minscores.txt.tmp/blocker"));
  EXPECT_FALSE(saveScore(60, "3Min", "DEF", "[]"));
  EXPECT_EQ(get("3Minscores.txt"), before);
}

TEST_F(Interrupted, PlantedLinkInPlaceOfTheTemporaryFileIsNotFollowed) {
  const std::string outside = path("outside.txt");
  put("outside.txt", "untouched");
  ASSERT_EQ(symlink(outside.c_str(), (credentialsPath() + ".tmp").c_str()), 0);
  ASSERT_TRUE(storePassword("ann", "secret"));
  EXPECT_EQ(get("outside.txt"), "untouched");
  EXPECT_EQ(storedPassword("ann"), "secret");
}

}  // namespace
}  // namespace qm::test
