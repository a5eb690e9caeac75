// The device's record of played games and what is read from it: the
// statistics, and whether a total is a personal best.
#include "records/history.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "docs_fixture.h"
#include "records/game_records.h"

namespace qm::test {
namespace {

PlayedGame on(const std::string& day, int total, const std::string& word = "", const std::string& type = "2Min") {
  return {day + " 10:00:00", type, total, word};
}

TEST(Statistics, AveragesBestAndLongestWordFollowTheGames) {
  std::vector<PlayedGame> games;
  for (int i = 1; i <= 120; ++i) games.push_back(on("2020-12-01", i, std::string(static_cast<size_t>(i % 5 + 2), 'A')));
  games[40].longestWord = "QUIZZERS";  // eight letters, the first of that length
  games[41].longestWord = "ZYZZYVAS";
  Statistics s = statisticsOf(games, "2021-01-02");
  EXPECT_EQ(s.gamesPlayed, 120);
  EXPECT_DOUBLE_EQ(s.averageLast10, 115.5);  // 111 .. 120
  EXPECT_DOUBLE_EQ(s.averageLast100, 70.5);  // 21 .. 120
  EXPECT_EQ(s.best, 120);
  EXPECT_EQ(s.longestWord, "QUIZZERS");
  ASSERT_EQ(s.totals.size(), 120u);
  EXPECT_EQ(s.totals.front(), 1);

  Statistics few = statisticsOf({on("2021-01-02", 30), on("2021-01-02", 50)}, "2021-01-02");
  EXPECT_DOUBLE_EQ(few.averageLast10, 40);
  EXPECT_DOUBLE_EQ(few.averageLast100, 40);
  EXPECT_EQ(statisticsOf({}, "2021-01-02").gamesPlayed, 0);
}

TEST(Statistics, TheStreakCountsDaysInARowUpToTodayOrYesterday) {
  struct Case {
    std::vector<std::string> days;
    int streak;
  };
  const Case cases[] = {
      {{}, 0},
      {{"2021-01-02"}, 1},
      {{"2020-12-31", "2021-01-01", "2021-01-02", "2021-01-02"}, 3},  // over the new year, two games one day
      {{"2020-12-30", "2021-01-01"}, 1},                              // yesterday counts, the gap breaks it
      {{"2020-12-30", "2020-12-31"}, 0},                              // not played since the day before yesterday
      {{"2020-02-28", "2020-02-29", "2020-03-01"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<PlayedGame> games;
    for (const auto& d : c.days) games.push_back(on(d, 10));
    EXPECT_EQ(statisticsOf(games, "2021-01-02").dayStreak, c.streak) << ::testing::PrintToString(c.days);
  }
  EXPECT_EQ(statisticsOf({on("2020-02-28", 1), on("2020-02-29", 1), on("2020-03-01", 1)}, "2020-03-01").dayStreak,
            3);  // a leap day between
}

class History : public DocsDir {};

TEST_F(History, GamesAreKeptInOrderAndTheNewestThousand) {
  nlohmann::json full = nlohmann::json::array();
  for (int i = 0; i < 1000; ++i) full.push_back({{"date", "2020-01-01 00:00:00"}, {"gameType", "2Min"}, {"total", i}});
  std::ofstream(documentsPath(kHistoryFile)) << full.dump();
  for (int i = 1000; i < 1003; ++i) ASSERT_TRUE(recordPlayed("3Min", i, {"CAT", "QUIZ", "DOG"}));
  std::vector<PlayedGame> games = readHistory();
  ASSERT_EQ(games.size(), kHistoryKept);
  EXPECT_EQ(games.front().total, 3);
  EXPECT_EQ(games.back().total, 1002);
  EXPECT_EQ(games.back().date, "2021-01-02 03:04:05");
  EXPECT_EQ(games.back().gameType, "3Min");
  EXPECT_EQ(games.back().longestWord, "QUIZ");
}

TEST_F(History, ABrokenFileKeepsOnlyItsGoodEntries) {
  std::ofstream(documentsPath(kHistoryFile))
      << R"([{"date":"2021-01-01 10:00:00","gameType":"2Min","total":40},{"date":"yesterday","total":9},)"
      << R"({"total":"many"},7,{"date":"2021-01-02 09:00:00","gameType":"DC","total":55,"longestWord":"ZAX"}])";
  std::vector<PlayedGame> games = readHistory();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[1].longestWord, "ZAX");
}

TEST_F(History, APersonalBestBeatsEveryEarlierGameOfItsType) {
  EXPECT_FALSE(personalBest(50, "3Min", readHistory()));  // a first game beats nothing
  ASSERT_TRUE(recordPlayed("3Min", 50, {}));
  ASSERT_TRUE(recordPlayed("DC", 300, {}));
  EXPECT_TRUE(personalBest(51, "3Min", readHistory()));
  EXPECT_FALSE(personalBest(50, "3Min", readHistory()));  // a tie is no new best
  EXPECT_FALSE(personalBest(300, "DC", readHistory()));
  // Games kept in the high-score list before the record began count too.
  ASSERT_TRUE(saveScore(80, "3Min", "LETTERS", "[]"));
  EXPECT_FALSE(personalBest(70, "3Min", readHistory()));
  EXPECT_TRUE(personalBest(81, "3Min", readHistory()));
}

}  // namespace
}  // namespace qm::test
