/*
 * Exercises the small JSON and HTML files kept in the documents directory, from the daily score to
 * the achievement flags. Files are written through the code under test or planted with put, then
 * compared with what the reading functions return. Reading can also write: getUser and getSysDict
 * may rewrite their files, so the text on disk is checked after the call. A missing or damaged
 * file has to lead to a default or an empty result.
 */
#include "records/fileio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "docs_fixture.h"
#include "base/credentials.h"

namespace qm::test {
namespace {

using nlohmann::json;

using Files = DocsDir;

// ---------------------------------------------------------------- daily challenge score

TEST_F(Files, DailyChallengeFileIsReplacedNeverExtended) {
  ASSERT_TRUE(saveDC("ann", 140));
  // kNow falls on 2 January 2021, so 86400 seconds more must give 01/03/21. The second score is 0,
  // which shows that a higher old score does not block the replacement.
  setWallClockSource([] { return kNow + 86400; });
  ASSERT_TRUE(saveDC("ann", 0));
  EXPECT_EQ(json::parse(get("annDCscores.txt")), json::parse(R"([{"score":0,"gameDate":"01/03/21"}])"));
}

TEST_F(Files, DailyChallengeFileStaysInsideTheDocumentsDirectory) {
  // With sub in place a file sub/x could be created, so the refusal has to come from the check on
  // the name and not from a missing directory.
  std::filesystem::create_directory(path("sub"));
  EXPECT_FALSE(saveDC("sub/x", 5));
  EXPECT_FALSE(saveDC("../x", 5));
  EXPECT_TRUE(std::filesystem::is_empty(path("sub")));
}

// ---------------------------------------------------------------- word list page

TEST_F(Files, WordListPageHoldsTheWordsInOrderWithoutScores) {
  ASSERT_TRUE(saveWordList(json::parse(
      R"([{"word":"QUIP","score":14},{"score":3},"odd",{"word":"MOOR"},{"word":"<b>&"}])")));
  EXPECT_EQ(get("wordList.htm"),
            "<html><body bgcolor='FBD4B4'><p class=MsoTitle><span style='font-size:48.0pt'>"
            "Suggestions<o:p></o:p></span></p> <br><p class=MsoNoSpacing><span "
            "style='font-size:36.0pt'><o:p>QUIP<br>MOOR<br>&lt;b&gt;&amp;<br></p></body></html>");
}

// ---------------------------------------------------------------- stored login

mode_t modeOf(const std::string& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  // Drops the file type bits. If stat fails, st is still zero, so the caller's comparison with
  // 0600 fails as well.
  return st.st_mode & 07777;
}

TEST_F(Files, LoginRoundTripKeepsThePasswordOutOfTheUserFile) {
  StoredLogin none = getUser();
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.userId, "");
  EXPECT_EQ(none.password, "");

  ASSERT_TRUE(writeUser("ann", "first secret"));
  ASSERT_TRUE(writeUser("ann", "s3cr3t"));
  StoredLogin login = getUser();
  EXPECT_TRUE(login.found);
  EXPECT_EQ(login.userId, "ann");
  EXPECT_EQ(login.password, "s3cr3t");

  EXPECT_EQ(json::parse(get("QPMUserData.txt")), json::parse(R"([{"theUserID":"ann"}])"));
  EXPECT_EQ(get("QPMUserData.txt").find("s3cr3t"), std::string::npos);
  EXPECT_NE(credentialsPath(), path("QPMUserData.txt"));
}

TEST_F(Files, CredentialFileIsOwnerOnlyWhateverTheUmask) {
  // With no mask, 0600 can come only from the code itself; a mask of 077 would turn 0666 into 0600
  // and hide the difference. It is restored before the assertion, which may leave the test early.
  mode_t saved = umask(0);
  bool stored = storePassword("ann", "pw");
  umask(saved);
  ASSERT_TRUE(stored);
  EXPECT_EQ(modeOf(credentialsPath()), 0600u);

  // A wider file from elsewhere is replaced, not written into.
  chmod(credentialsPath().c_str(), 0644);
  ASSERT_TRUE(storePassword("bob", "pw2"));
  EXPECT_EQ(modeOf(credentialsPath()), 0600u);
  EXPECT_EQ(storedPassword("ann"), "pw");
  EXPECT_EQ(storedPassword("bob"), "pw2");
  EXPECT_EQ(storedPassword("carl"), "");
}

TEST_F(Files, OldLoginFileWithPasswordSignsInAndLosesThePassword) {
  put("QPMUserData.txt", R"([{"theUserID":"old.timer","thePassword":"clear pw"}])");
  // This read also moves the password into the credential storage and rewrites the user file
  // without it, so the last call below has to fetch it from the storage.
  StoredLogin login = getUser();
  EXPECT_TRUE(login.found);
  EXPECT_EQ(login.userId, "old.timer");
  EXPECT_EQ(login.password, "clear pw");

  EXPECT_EQ(json::parse(get("QPMUserData.txt")), json::parse(R"([{"theUserID":"old.timer"}])"));
  EXPECT_EQ(storedPassword("old.timer"), "clear pw");
  EXPECT_EQ(getUser().password, "clear pw");
}

TEST_F(Files, OldLoginFileKeepsItsPasswordWhileTheStorageCannotBeWritten) {
  put("QPMUserData.txt", R"([{"theUserID":"old","thePassword":"pw"}])");
  // A directory at the temporary name cannot be opened for writing, and the entry inside keeps it
  // from being removed as an empty one. This stops even root, whom permission bits would not.
  std::filesystem::create_directory(credentialsPath() + ".tmp");
  std::filesystem::create_directory(credentialsPath() + ".tmp/blocker");
  EXPECT_EQ(getUser().password, "pw");
  EXPECT_NE(get("QPMUserData.txt").find("thePassword"), std::string::npos);
}

// ---------------------------------------------------------------- friends

TEST_F(Files, FriendListIsSavedLatestFirstAndReadBack) {
  std::vector<Friend> list{{"bob", 100}, {"cat", 300}, {"dan", 200}};
  ASSERT_TRUE(saveFriends(list));
  ASSERT_EQ(list.size(), 3u);
  // saveFriends sorts the caller's own vector as well as the saved text: 300, 200, 100.
  EXPECT_EQ(list[0].friendId, "cat");
  EXPECT_EQ(list[2].friendId, "bob");
  EXPECT_EQ(json::parse(get("friends.txt")),
            json::parse(R"([{"friend":"cat","datePlayed":300},{"friend":"dan","datePlayed":200},
                            {"friend":"bob","datePlayed":100}])"));
  auto read = getFriends();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[1].friendId, "dan");
  EXPECT_EQ(read[1].datePlayed, 200);
}

TEST_F(Files, FriendListWithoutStoredFriendsIsTheHousePlayer) {
  // The case without a file has to run first, because the later rounds leave friends.txt behind.
  for (const char* text : {static_cast<const char*>(nullptr), "", "[]", "[ ]", "{\"friend\":\"x\"}", "not json at all", "12345"}) {
    SCOPED_TRACE(text ? text : "(no file)");
    if (text) put("friends.txt", text);
    auto list = getFriends();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].friendId, "theMoor");
    EXPECT_EQ(list[0].datePlayed, kNow);
  }
  EXPECT_EQ(get("friends.txt"), "12345");
}

TEST_F(Files, FriendEntriesOfAnotherShapeAreLeftOut) {
  // An entry needs a text name and a numeric date, and 9.0 is read as 9. The date 5 stays ahead of
  // 9, so reading keeps the file's order and does not sort latest first.
  put("friends.txt", R"([{"friend":"ok","datePlayed":5}, {"friend":7,"datePlayed":1},
                         {"friend":"nodate"}, "x", {"friend":"float","datePlayed":9.0}])");
  auto list = getFriends();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].friendId, "ok");
  EXPECT_EQ(list[1].datePlayed, 9);
}

// ---------------------------------------------------------------- system record

TEST_F(Files, SystemRecordIsCompletedRaisedAndWrittenBack) {
  const json defaults = {{"dateLastSystemMessage", "2001-01-01 13:00:00"},
                         {"dateLastReviewed", "2001-01-01 12:00:00"},
                         {"qpmVersion", "1.329"}};
  // Version 1.3 is raised to 1.329 while 1.4 stays, a number where text belongs gives way to the
  // default, and the unknown key mine survives.
  struct Case {
    const char* stored;  // nullptr: no file
    json expected;
  } cases[] = {
      {nullptr, defaults},
      {"{}", defaults},
      {"[1,2,3,4,5]", defaults},
      {"garbage text", defaults},
      {R"({"qpmVersion":1.5,"dateLastReviewed":null})", defaults},
      {R"({"qpmVersion":"1.3"})", defaults},
      {R"({"qpmVersion":"1.4","dateLastReviewed":"2024-05-06 07:08:09","mine":true})",
       {{"dateLastSystemMessage", "2001-01-01 13:00:00"},
        {"dateLastReviewed", "2024-05-06 07:08:09"},
        {"qpmVersion", "1.4"},
        {"mine", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(no file)");
    // Each round leaves a file behind, so removing it keeps the cases independent of their order.
    std::filesystem::remove(path("sysDict.txt"));
    if (c.stored) put("sysDict.txt", c.stored);
    EXPECT_EQ(getSysDict(), c.expected);
    EXPECT_EQ(json::parse(get("sysDict.txt")), c.expected);
  }
}

TEST_F(Files, SavedSystemRecordIsReadOnNextStart) {
  json record = getSysDict();
  record["dateLastReviewed"] = "2025-12-24 18:00:00";
  ASSERT_TRUE(saveSysDict(record));
  EXPECT_EQ(getSysDict()["dateLastReviewed"], "2025-12-24 18:00:00");
}

// ---------------------------------------------------------------- achievements

TEST_F(Files, AchievementFlags) {
  EXPECT_FALSE(checkChallenge("dailyChallenge"));

  // A stored true is not enough for DCwin and win1, which still report false, and the text yes
  // does not count as true.
  put("QPMAccomplishments.txt",
      R"({"dailyChallenge":true,"DCwin":true,"win1":true,"twoMin200":false,"threeMin300":"yes"})");
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {{"dailyChallenge", true}, {"DCwin", false},      {"win1", false},
               {"twoMin200", false},     {"threeMin300", false}, {"playerChallenge10", false},
               {"unknown", false}};
  for (const auto& c : cases) EXPECT_EQ(checkChallenge(c.name), c.expected) << c.name;

  for (const char* text : {"[true]", "true", "", "{\"dailyChallenge\":"}) {
    put("QPMAccomplishments.txt", text);
    EXPECT_FALSE(checkChallenge("dailyChallenge")) << text;
  }
}

TEST_F(Files, UnlockingAnAchievementGoesToTheInstalledGameServices) {
  unlockAchievement("nobody listens");  // no game services: nothing happens
  std::vector<std::string> asked;
  // The callback refers to the local vector, so it has to be uninstalled before the test returns.
  setAchievementUnlocker([&](const std::string& id) { asked.push_back(id); });
  unlockAchievement("CgkIabcdefghijklmn");
  setAchievementUnlocker(nullptr);
  EXPECT_EQ(asked, std::vector<std::string>{"CgkIabcdefghijklmn"});
  EXPECT_FALSE(exists("QPMAccomplishments.txt"));
}

// ---------------------------------------------------------------- login file of another shape

TEST_F(Files, LoginFileOfAnotherShapeMeansNoStoredLogin) {
  // Even an object with a valid id is refused, because the record has to sit inside an array.
  for (const char* text : {"", "[]", "{}", "[\"ann\"]", "[{}]", R"([{"theUserID":42}])",
                           R"({"theUserID":"ann"})", "[{\"theUserID\":"}) {
    SCOPED_TRACE(text);
    put("QPMUserData.txt", text);
    StoredLogin login = getUser();
    EXPECT_FALSE(login.found);
    EXPECT_EQ(login.userId, "");
    EXPECT_EQ(login.password, "");
  }
}

}  // namespace
}  // namespace qm::test
