// The texts, orders and colours of the daily screens and the chat, without screens.
#include "screens/daily/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "screens/online/chat_text.h"

namespace qm {
namespace {

// The blanks before the number shrink by two for each further digit (7, 5, 3, 1), so the text is
// not padded to a fixed character count; four blanks always part number and name.
TEST(DailyRules, ResultRowTexts) {
  struct Case {
    int number;
    const char* left;
  } cases[] = {
      {1, "       1    anna"}, {21, "     21    anna"}, {100, "   100    anna"}, {1000, " 1000    anna"}};
  for (const Case& c : cases) EXPECT_EQ(resultLeftText(c.number, "anna"), c.left);
  // The fields are name, total and word score. When both scores agree the total stands alone;
  // otherwise the difference is spelled out, here 249 - 212 = 37.
  EXPECT_EQ(resultRightText({"anna", 180, 180}), "180");
  EXPECT_EQ(resultRightText({"anna", 249, 212}), "212 + 37     249");
}

TEST(DailyRules, ResultsRankByTotalThenWordScore) {
  // b and c tie on a total of 120, so the word score decides: c with 110 goes before b with 90.
  std::vector<ResultRow> rows = {{"a", 100, 100}, {"b", 120, 90}, {"c", 120, 110}, {"d", 50, 50}};
  sortResults(rows);
  std::string order;
  for (auto& r : rows) order += r.uid;
  EXPECT_EQ(order, "cbad");
}

TEST(DailyRules, ArchiveOrders) {
  // The dates start out of order, so only a real sort, newest first, passes.
  std::vector<DailyArchiveRow> days = {
      {"2026-12-20", "a", 1}, {"2026-12-22", "b", 2}, {"2026-12-21", "c", 3}};
  sortDailyArchive(days);
  EXPECT_EQ(days[0].theDate, "2026-12-22");
  EXPECT_EQ(days[2].theDate, "2026-12-20");

  // Three keys take part: date, then game number, then score, each descending. Both g2 rows share
  // date and number, so 90 puts m before n.
  std::vector<CustomArchiveRow> games = {{"g1", "m", 50, "2026-12-21", 1},
                                         {"g2", "n", 40, "2026-12-21", 2},
                                         {"g2", "m", 90, "2026-12-21", 2},
                                         {"g0", "n", 70, "2026-12-20", 1}};
  sortCustomArchive(games);
  std::string order;
  for (auto& r : games) order += r.gameId + r.theUser + " ";
  EXPECT_EQ(order, "g2m g2n g1m g0n ");
  EXPECT_EQ(customArchiveLeftText(games[0]), "2026-12-21 - 2    m");
}

TEST(DailyRules, ArchiveGamesAlternateColoursAcrossPages) {
  // Three games of two members; a page boundary falls inside the second game.
  std::vector<CustomArchiveRow> rows = {{"g3", "m", 9, "2026-12-22", 1}, {"g3", "n", 8, "2026-12-22", 1},
                                        {"g2", "m", 9, "2026-12-21", 2}, {"g2", "n", 8, "2026-12-21", 2},
                                        {"g1", "m", 9, "2026-12-21", 1}, {"g1", "n", 8, "2026-12-21", 1}};
  ArchiveColouring colouring;
  // Before the first row the key holds a placeholder date that matches none of the rows.
  EXPECT_EQ(colouring.key().date, "2050-01-01");
  std::vector<bool> orange;
  for (size_t k = 0; k < 3; ++k) orange.push_back(colouring.next(rows[k]));
  EXPECT_EQ(colouring.key().date, "2026-12-21");  // the next page's key
  EXPECT_EQ(colouring.key().gameNumber, 2);
  EXPECT_EQ(colouring.key().score, 9);
  // The fourth row still belongs to g2 and keeps its colour because the key outlives the page. g1
  // has the same date as g2, so the game number must bring the change.
  for (size_t k = 3; k < rows.size(); ++k) orange.push_back(colouring.next(rows[k]));
  EXPECT_EQ(orange, (std::vector<bool>{false, false, true, true, false, false}));
}

TEST(DailyRules, ChallengeNames) {
  for (const char* good : {"abc_1.x-y", "a", "ABCDEFGHIJ0123456789"}) EXPECT_TRUE(checkName(good)) << good;
  // One character over the limit of 20, a blank, punctuation other than dot, dash and underscore,
  // and a non-ASCII letter in UTF-8 are each refused.
  for (const char* bad : {"", "ABCDEFGHIJ0123456789x", "two words", "hey!", "caf\xc3\xa9"})
    EXPECT_FALSE(checkName(bad)) << bad;
}

TEST(DailyRules, UtcOffsetValue) {
  const char* saved = std::getenv("TZ");
  // Copied before the loop, because setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  struct Case {
    const char* zone;
    double value;
  } cases[] = {{"UTC0", 24}, {"XST5", 19}, {"XST-2", 26}, {"XST-3", 27}, {"IST-5:30", 29.5}};
  // The value is 24 plus the hours east of UTC. POSIX zone strings count westward, so XST5 gives
  // 24 - 5 = 19 and IST-5:30 gives 29.5.
  for (const Case& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    EXPECT_DOUBLE_EQ(utcOffsetValue(1766000000), c.value) << c.zone;
  }
  // An unset TZ is restored as unset, since an empty one means something else to the C library.
  if (saved)
    ::setenv("TZ", keep.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(ChatText, AgesAndGaps) {
  struct Age {
    long long secs;
    // From 3600 seconds on, hours replace seconds and never roll into days: 90061 seconds show as
    // 25h 1m.
    const char* text;
  } ages[] = {{0, "0m 0s ago"},    {59, "0m 59s ago"},  {60, "1m 0s ago"},     {3599, "59m 59s ago"},
              {3600, "1h 0m ago"}, {3900, "1h 5m ago"}, {90061, "25h 1m ago"}, {108000, "30h 0m ago"}};
  for (const Age& a : ages) EXPECT_EQ(chatAge(a.secs), a.text) << a.secs;
  struct Gap {
    long long length;
    // These values fit one and a half blanks per character short of 20, rounded up: length 19
    // gives 1.5, so 2. From 20 on there is no gap.
    size_t blanks;
  } gaps[] = {{25, 0}, {20, 0}, {19, 2}, {18, 3}, {10, 15}, {1, 29}};
  for (const Gap& g : gaps) {
    std::string gap = chatGap(g.length);
    EXPECT_EQ(gap, std::string(g.blanks, ' ')) << g.length;
  }
}

TEST(ChatText, LinesOldestFirstAndHeading) {
  // The messages go in newest first and come out oldest first; the gap depends on the name's
  // length.
  std::string text = chatLinesText({{5, "bob", "hi"}, {65, "anna", "hello"}});
  EXPECT_EQ(text,
            "\r\nanna:" + chatGap(4) + "1m 5s ago\r\nhello\r\n\r\nbob:" + chatGap(3) + "0m 5s ago\r\nhi\r\n");
  EXPECT_EQ(chatLinesText({}), "");
  ChatReply reply;
  reply.currentLeader = "anna";
  reply.leadScore = "180";
  reply.bestWord = "QUIZ";
  reply.bestWordPlayer = "bob";
  EXPECT_EQ(chatHeading(reply), "Leader anna : 180\r\nBest Word: QUIZ - bob");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(DailyShare, TheTextTellsTheDayTheTotalAndLengthsButNoLetters) {
  EXPECT_EQ(dailyNumber("2026-01-01 00:00:00"), 1);
  // Day 1 is 1 January 2026, so 2 March is 31 + 28 + 2 = 61.
  EXPECT_EQ(dailyNumber("2026-03-02"), 61);
  EXPECT_EQ(dailyNumber("2027-01-01"), 366);
  // Only the first turn carries a list of tiles, five of them; the second has 0 in that place and
  // adds nothing.
  EXPECT_EQ(lettersPlaced("[[0,0,24,[[1,2,6],[3,3,6],[2,4,6],[5,5,6],[4,6,6]]],[0,0,0,0]]"), 5);
  EXPECT_EQ(lettersPlaced("[[0,0,0,0]]"), 0);
  EXPECT_EQ(lettersPlaced("not a record"), 0);
  EXPECT_EQ(dailyShareText(61, 245, 15, 15, 7), "Quipmoor Daily #61: 245 points, 15/15 letters placed, best word 7 letters");
  // With a best word length of 0 the last phrase is dropped.
  EXPECT_EQ(dailyShareText(61, 0, 0, 15, 0), "Quipmoor Daily #61: 0 points, 0/15 letters placed");
}

}  // namespace
}  // namespace qm
