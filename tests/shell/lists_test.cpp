/*
 * Checks the score lists and the sample games, which are read from JSON files and replayed by
 * tapping a row. A test writes its files before the visit that should show them, since the list is
 * filled from the file on entry. A tapped row copies its score and recording into the global
 * parameters and opens the animate overlay, which the back key closes without leaving the list.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include "screen_fixture.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const json& content) { std::ofstream(path) << content.dump(); }

// Builds one stored game. The score is also worked into theGame and theAnimation, so a replay
// shows which row it came from: 400 gives "ABCDEFGHIJKLMNO400" and a turn of 400. With recorded
// false both keys are absent, which makes a row that can't be replayed.
json record(int score, const std::string& date, bool recorded = true) {
  json r = {{"score", score}, {"gameDate", date}};
  if (recorded) {
    r["theGame"] = "ABCDEFGHIJKLMNO" + std::to_string(score);
    r["theAnimation"] = "[{\"turn\":" + std::to_string(score) + "}]";
  }
  return r;
}

// Returns the first list on the screen, or null when there is none.
json listOf(ScreenTest& t) {
  for (auto& o : t.objects())
    if (o["kind"] == "list") return o;
  return nullptr;
}

using HighScores = ScreenTest;

TEST_F(HighScores, ListsTheStoredGamesOfEachLengthAndReplaysThem) {
  json two = json::array(), three = json::array();
  // Scores fall from 400 to 210 while the seconds rise from 10 to 29, so each row has its own
  // score and date and can be tapped by either text.
  for (int i = 0; i < 20; ++i) two.push_back(record(400 - i * 10, "Mon Dec  1 10:00:" + std::to_string(10 + i) + " 2026"));
  three.push_back(record(333, "Tue Dec  2 11:00:00 2026"));
  three.push_back(record(111, "Tue Dec  2 12:00:00 2026", false));
  writeFile(docs + "/2Minscores.txt", two);
  writeFile(docs + "/3Minscores.txt", three);
  signIn();
  cmd("tap Display High Scores");
  cmd("wait 600");
  ASSERT_EQ(scene(), "highScores");
  EXPECT_TRUE(shows("2 Minute High Scores"));
  EXPECT_EQ(listOf(*this)["rows"], 20);
  EXPECT_EQ(globalParams()["gameType"], "2Min");

  cmd("tap Mon Dec  1 10:00:10 2026");
  json g = globalParams();
  EXPECT_EQ(g["wordScoreTotal"], 400);
  EXPECT_EQ(g["theGame"], "ABCDEFGHIJKLMNO400");
  EXPECT_EQ(g["gameAnimate"], "[{\"turn\":400}]");
  cmd("wait 600");
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  // The back key ends the replay and leaves the list where it is.
  back();
  EXPECT_EQ(cmd("scene")["overlay"], "");
  EXPECT_EQ(scene(), "highScores");

  cmd("tap Ranking");
  cmd("wait 300");
  EXPECT_EQ(scene(), "rank");
  cmd("tap High Scores");
  cmd("wait 300");
  ASSERT_EQ(scene(), "highScores");

  cmd("tap 3 Min Scores");
  cmd("wait 300");
  ASSERT_EQ(scene(), "highScoresThreeMin");
  EXPECT_TRUE(shows("3 Minute High Scores"));
  EXPECT_EQ(listOf(*this)["rows"], 2);
  EXPECT_EQ(globalParams()["gameType"], "3Min");
  cmd("tap Tue Dec  2 12:00:00 2026");  // not recorded: nothing happens
  // Still 400 from the replay above, which shows that the tap on the unrecorded row changed
  // nothing.
  EXPECT_EQ(globalParams()["wordScoreTotal"], 400);
  cmd("tap 333");
  EXPECT_EQ(globalParams()["wordScoreTotal"], 333);
  cmd("wait 600");
  back();

  cmd("tap 2 Min Scores");
  cmd("wait 300");
  EXPECT_EQ(globalParams()["gameType"], "2Min");
  back();
  EXPECT_EQ(scene(), "menu");
}

TEST_F(HighScores, AGameStoredMeanwhileIsListedOnTheNextVisitAndNoFileMeansNoRows) {
  signIn();
  cmd("goto highScores");
  EXPECT_EQ(listOf(*this)["rows"], 0);
  cmd("tap Main Menu");
  cmd("wait 600");
  writeFile(docs + "/2Minscores.txt", json::array({record(250, "Wed Dec  3 09:00:00 2026")}));
  cmd("goto highScores");
  EXPECT_EQ(listOf(*this)["rows"], 1);
  EXPECT_TRUE(shows("250"));
}

class SampleGames : public ScreenTest {
 protected:
  // A resource directory like the build's, with our own sample games.
  void useSamples(const json& samples) {
    // A sibling of the documents directory, not a child, so the fixture's clean-up doesn't reach
    // it and TearDown has to remove it.
    resources = docs + "-res";
    fs::create_directories(resources);
    // The other resources are linked rather than copied. sampleGames.txt must not be linked,
    // because writing through the link would overwrite the build's own file.
    for (auto& e : fs::directory_iterator(QM_BUILD_RESOURCE_DIR))
      if (e.path().filename() != "sampleGames.txt")
        fs::create_symlink(e.path(), resources + "/" + e.path().filename().string());
    // A null argument writes nothing, which is how a test gets a missing file.
    if (!samples.is_null()) writeFile(resources + "/sampleGames.txt", samples);
  }
  void TearDown() override {
    // The base class goes first because it stops the program, which may still be using the
    // resource directory. Removing the directory afterwards deletes the links, not the files they
    // point to.
    ScreenTest::TearDown();
    if (!resources.empty()) fs::remove_all(resources);
  }
};

TEST_F(SampleGames, ListsTheFileInItsOrderAndReplaysWithThreeMinutes) {
  useSamples(json::array({record(120, "Careful"), record(310, "Greedy"), record(90, "Untimed", false)}));
  signIn();
  cmd("tap Practice and Help");
  cmd("wait 300");
  cmd("tap Sample Games");
  cmd("wait 300");
  ASSERT_EQ(scene(), "sampleGames");
  EXPECT_EQ(listOf(*this)["rows"], 3);
  // The rows are gathered in tree order; the y comparisons then show that they also stand in file
  // order from top to bottom.
  json rows = json::array();
  for (auto& o : objects())
    if (o.value("text", "") == "Careful" || o.value("text", "") == "Greedy" || o.value("text", "") == "Untimed")
      rows.push_back(o);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["text"], "Careful");
  EXPECT_LT(rows[0]["y"].get<double>(), rows[1]["y"].get<double>());
  EXPECT_LT(rows[1]["y"].get<double>(), rows[2]["y"].get<double>());

  // A different value is planted first, so that finding 3Min afterwards proves that entering the
  // list sets it. Going through helpMenu makes the next goto a fresh visit.
  cmd("set gameType 2Min");
  cmd("goto helpMenu");
  cmd("goto sampleGames");
  EXPECT_EQ(globalParams()["gameType"], "3Min");
  cmd("tap Untimed");
  // No replay has run in this test yet, so an empty theGame means that the unrecorded row was
  // ignored.
  EXPECT_EQ(globalParams()["theGame"], "");
  cmd("tap Greedy");
  EXPECT_EQ(globalParams()["wordScoreTotal"], 310);
  EXPECT_EQ(globalParams()["theGame"], "ABCDEFGHIJKLMNO310");
  cmd("wait 600");
  EXPECT_EQ(cmd("scene")["overlay"], "animate");
  back();
  EXPECT_EQ(scene(), "sampleGames");
  back();
  EXPECT_EQ(scene(), "helpMenu");
}

TEST_F(SampleGames, MissingFileGivesAnEmptyList) {
  useSamples(nullptr);
  signIn();
  cmd("goto sampleGames");
  EXPECT_EQ(listOf(*this)["rows"], 0);
  EXPECT_EQ(alertTitle(), "");
  cmd("tap Help Menu");
  cmd("wait 600");
  EXPECT_EQ(scene(), "helpMenu");
}

}  // namespace
}  // namespace qm::test
