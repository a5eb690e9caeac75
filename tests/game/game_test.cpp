// One game under the rules: the deal schedule, the turns, the end and its
// bonus, and the replay of a turn record.
#include "game/game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fixture.h"

namespace qm {
namespace {

const WordList& words() { return test::fixtureWords(); }

Game gameOf(const std::string& letters, Mode mode = Mode::TwoMinutes, int seconds = 121,
            bool challenge = false, bool tutorial = false) {
  return Game({letters, mode, seconds, challenge, tutorial}, words());
}

// CATS across with a T under its A, then the sixth letter, an A, beside that
// T: TA across, and TA again down, which scores once.
const std::string kSixLetters = "CATSTA";
const std::vector<TurnTile> kFirstBoard = {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {5, 1, 1}};

// Plays kSixLetters to its last letter with `remaining` seconds left.
void playSix(Game& g, int remaining) {
  ASSERT_TRUE(g.arrange(kFirstBoard));
  TurnOutcome first = g.submit({0, 0}, remaining);
  ASSERT_TRUE(first.check.valid);
  EXPECT_EQ(g.wordScoreTotal(), 16);  // CATS 14, AT 2
  EXPECT_EQ(first.dealt, std::vector<int>{6});  // the one letter left
  ASSERT_TRUE(g.place(6, {2, 1}));
  TurnOutcome last = g.submit({0, 0}, remaining);
  ASSERT_TRUE(last.check.valid);
  EXPECT_TRUE(last.ended);
  EXPECT_EQ(g.wordScoreTotal(), 18);
}

// kSixLetters to its last letter, placed when the clock showed no time left:
// the game goes on to the clock's tick.
Game placedLate() {
  Game g = gameOf(kSixLetters, Mode::Friend, 121, true);
  EXPECT_TRUE(g.arrange(kFirstBoard));
  EXPECT_TRUE(g.submit({0, 0}, 50).check.valid);
  EXPECT_TRUE(g.place(6, {2, 1}));
  EXPECT_FALSE(g.submit({0, 0}, 0).ended);
  return g;
}

TEST(Mode, GameTypesRoundTrip) {
  for (const char* type : {"2Min", "3Min", "practice", "replay", "DC", "PDC", "FC", "RC", "PC"})
    EXPECT_STREQ(gameTypeOf(modeOf(type).value()), type);
  EXPECT_FALSE(modeOf("2min").has_value());
  EXPECT_TRUE(tutorialOn(true, Mode::Practice));
  EXPECT_FALSE(tutorialOn(true, Mode::Replay));
  EXPECT_FALSE(tutorialOn(true, Mode::Daily));
  EXPECT_FALSE(tutorialOn(false, Mode::TwoMinutes));
}

TEST(Dealing, FiveThenTwoOnRequestWhileTheRackHoldsFewerThanEight) {
  Game g = gameOf("CATSTAAAAAAAAAA");
  EXPECT_EQ(g.rack(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(g.undealt(), 10);
  EXPECT_EQ(g.requestLetters(), (std::vector<int>{6, 7}));
  EXPECT_EQ(g.requestLetters(), (std::vector<int>{8, 9}));
  EXPECT_TRUE(g.requestLetters().empty());  // nine on the rack
  ASSERT_TRUE(g.place(9, {0, 0}));
  EXPECT_TRUE(g.requestLetters().empty());  // eight on the rack
  ASSERT_TRUE(g.place(8, {1, 0}));
  EXPECT_EQ(g.requestLetters(), (std::vector<int>{10, 11}));
  // Every press is recorded, granted or not.
  EXPECT_EQ(g.turnRecord(), "[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]");
}

TEST(Dealing, ARequestNeedsTwoUndealtLetters) {
  Game g = gameOf("CATSTAA");
  EXPECT_EQ(g.requestLetters(), (std::vector<int>{6, 7}));
  Game odd = gameOf(kSixLetters);
  EXPECT_TRUE(odd.requestLetters().empty());
  EXPECT_EQ(odd.undealt(), 1);
}

TEST(Dealing, FewerThanFiveLettersAreAllDealt) {
  EXPECT_EQ(gameOf("CAT").rack(), (std::vector<int>{1, 2, 3}));
}

TEST(Moves, ASquareHoldsOneTileAndTheBoardKeepsTheOrderOfTouch) {
  Game g = gameOf(kSixLetters);
  ASSERT_TRUE(g.place(1, {0, 0}));
  ASSERT_TRUE(g.place(2, {1, 0}));
  EXPECT_FALSE(g.place(3, {1, 0}));
  EXPECT_FALSE(g.place(6, {5, 5}));  // not dealt
  EXPECT_TRUE(g.place(1, {0, 0}));   // its own square: it comes to the front
  ASSERT_EQ(g.placed().size(), 2u);
  EXPECT_EQ(g.placed().back().letterloc, 1);
  g.touch(2);
  EXPECT_EQ(g.placed().back().letterloc, 2);
  g.toRack(1);
  EXPECT_EQ(g.rack(), (std::vector<int>{3, 4, 5, 1}));
  EXPECT_FALSE(g.arrange({{2, 0, 0}, {2, 1, 0}}));  // one tile twice
  EXPECT_FALSE(g.arrange({{2, 0, 0}, {3, 0, 0}}));  // one square twice
  EXPECT_FALSE(g.arrange({{2, 0, 0}, {3, 0, 2000000000}}));  // too far apart to hang together
  EXPECT_FALSE(g.arrange({{2, -2000000000, 0}, {3, 2000000000, 0}}));
  EXPECT_EQ(g.placed().size(), 1u);
}

TEST(Turns, AFailedCheckRecordsNothingAndAValidOneDeals) {
  Game g = gameOf(kSixLetters);
  ASSERT_TRUE(g.place(1, {0, 0}));
  TurnOutcome rack = g.submit({0, 0}, 100);
  EXPECT_FALSE(rack.check.valid);
  EXPECT_TRUE(rack.check.rackNotEmpty);
  EXPECT_TRUE(g.turns().empty());
  ASSERT_TRUE(g.arrange(kFirstBoard));
  TurnOutcome ok = g.submit({2, -1}, 100);
  ASSERT_TRUE(ok.check.valid);
  EXPECT_EQ(g.turnRecord(), "[[2,-1,16,[[1,0,0],[2,1,0],[3,2,0],[4,3,0],[5,1,1]]]]");
  EXPECT_EQ(g.score().wordsUsed, (std::vector<std::string>{"CATS", "AT"}));
}

TEST(GameEnd, BonusAndTotalPerMode) {
  struct Case {
    Mode mode;
    int seconds;
    bool challenge, tutorial;
    int remaining;
    int bonus, total;
  };
  const Case cases[] = {
      {Mode::TwoMinutes, 121, false, false, 37, 37, 18},
      {Mode::Replay, 121, false, false, 12, 12, 18},
      {Mode::ThreeMinutes, 181, false, false, 50, 0, 18},
      {Mode::Practice, 6000, false, false, 5000, 0, 18},
      {Mode::TwoMinutes, 601, false, true, 500, 10, 18},
      {Mode::ThreeMinutes, 601, false, true, 500, 10, 18},
      {Mode::Practice, 601, false, true, 500, 0, 18},
      {Mode::Friend, 121, true, false, 20, 20, 38},
      {Mode::Friend, 181, true, false, 20, 0, 18},
      {Mode::Pro, 121, true, false, 3, 3, 21},
  };
  for (const Case& c : cases) {
    Game g = gameOf(kSixLetters, c.mode, c.seconds, c.challenge, c.tutorial);
    playSix(g, c.remaining);
    EXPECT_EQ(g.state(), GameState::LastLetter);
    EXPECT_EQ(g.bonus(), c.bonus) << gameTypeOf(c.mode) << c.seconds;
    EXPECT_EQ(g.finalTotal(), c.total) << gameTypeOf(c.mode) << c.seconds;
    EXPECT_TRUE(g.leavesResult());
    EXPECT_TRUE(g.requestLetters().empty());
    EXPECT_EQ(g.turns().size(), 2u);  // nothing is played after the end
  }
}

TEST(GameEnd, ByTimeAndByQuit) {
  // The last letters placed with no time left: the clock ends the game.
  Game late = placedLate();
  EXPECT_EQ(late.turns().size(), 2u);
  TurnOutcome out = late.timeOut({0, 0});
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(late.state(), GameState::Time);
  EXPECT_EQ(late.turns().size(), 3u);  // a valid board at time-out is one more turn
  EXPECT_EQ(late.bonus(), 0);
  EXPECT_EQ(late.finalTotal(), 18);

  // At time-out a board with tiles on the rack counts for nothing.
  Game rack = gameOf(kSixLetters);
  ASSERT_TRUE(rack.place(1, {0, 0}));
  EXPECT_FALSE(rack.timeOut({0, 0}).check.valid);
  EXPECT_TRUE(rack.turns().empty());
  EXPECT_EQ(rack.finalTotal(), 0);

  for (bool challenge : {true, false}) {
    Game quit = gameOf(kSixLetters, challenge ? Mode::Random : Mode::TwoMinutes, 121, challenge);
    ASSERT_TRUE(quit.arrange(kFirstBoard));
    ASSERT_TRUE(quit.submit({0, 0}, 90).check.valid);
    quit.quit();
    EXPECT_EQ(quit.leavesResult(), challenge);
    EXPECT_EQ(quit.finalTotal(), 16);
    EXPECT_EQ(quit.bonus(), 0);
  }
}

TEST(GameEnd, LargestBonusCountsTheClockAndEverySubmitButTheLast) {
  Game two = gameOf(kSixLetters, Mode::Friend, 121, true);
  playSix(two, 1);
  EXPECT_EQ(two.largestBonus(), 131);
  Game three = gameOf(kSixLetters, Mode::Friend, 181, true);
  playSix(three, 1);
  EXPECT_EQ(three.largestBonus(), 0);
  Game unfinished = gameOf(kSixLetters, Mode::Friend, 121, true);
  ASSERT_TRUE(unfinished.arrange(kFirstBoard));
  ASSERT_TRUE(unfinished.submit({0, 0}, 1).check.valid);
  EXPECT_EQ(unfinished.largestBonus(), 0);
}

TEST(Replay, ARecordPlaysBackToTheSameGame) {
  // An odd number of letters and a refused request: one letter is left undealt.
  Game played = gameOf(kSixLetters, Mode::Friend, 121, true);
  EXPECT_TRUE(played.requestLetters().empty());
  playSix(played, 60);
  auto back = Game::replay(played.setup(), words(), played.turnRecord());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->turnRecord(), played.turnRecord());
  EXPECT_EQ(back->state(), GameState::LastLetter);
  EXPECT_EQ(back->wordScoreTotal(), 18);
  EXPECT_TRUE(back->rack().empty());

  // Stepping turn by turn tells what each turn dealt.
  Game step = gameOf(kSixLetters);
  std::vector<std::vector<int>> dealt;
  for (const Turn& t : played.turns()) {
    TurnOutcome out;
    ASSERT_TRUE(step.play(t, &out));
    dealt.push_back(out.dealt);
  }
  EXPECT_EQ(dealt, (std::vector<std::vector<int>>{{}, {6}, {}}));
}

// The last letter placed in the second the clock ran out: the game went on
// to its tick, which checked the same board once more.
TEST(Replay, ALastLetterPlacedWithNoTimeLeftIsFollowedByTheTimeOut) {
  Game late = placedLate();
  EXPECT_TRUE(late.requestLetters().empty());
  EXPECT_TRUE(late.timeOut({0, 0}).ended);
  auto back = Game::replay(late.setup(), words(), late.turnRecord());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->turns().size(), 4u);
  EXPECT_EQ(back->wordScoreTotal(), 18);
  // Had the board been broken before the tick, the record would end on the
  // request: the clock ran out, so no bonus can be claimed.
  std::vector<Turn> turns = late.turns();
  turns.pop_back();
  auto unfinished = Game::replay(late.setup(), words(), turnRecordText(turns));
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->largestBonus(), 0);
  // Played live, a game over takes no more turns.
  EXPECT_TRUE(late.requestLetters().empty());
  EXPECT_EQ(late.turns().size(), 4u);
}

TEST(Replay, RefusesRecordsThatAreNotLegalGames) {
  // WORDS across, then A and T under its S make SAT down.
  const std::string letters = "WORDSAT";
  std::vector<TurnTile> first = {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {5, 4, 0}};
  std::vector<TurnTile> second = first;
  second.push_back({6, 4, 1});
  second.push_back({7, 4, 2});
  const std::vector<Turn> turns{{false, 0, 0, 24, first}, {false, 0, 0, 27, second}};
  // The recorded game played back on its letters: every turn legal, its word score.
  auto replayed = [&](const std::vector<Turn>& t) { return Game::replay({letters}, words(), turnRecordText(t)); };
  ASSERT_TRUE(replayed(turns).has_value());
  EXPECT_EQ(replayed(turns)->wordScoreTotal(), 27);

  auto with = [&](auto change) {
    std::vector<Turn> t = turns;
    change(t);
    return t;
  };
  struct Broken {
    const char* why;
    std::vector<Turn> turns;
  };
  const Broken broken[] = {
      {"wrong total", with([](auto& t) { t[1].total = 30; })},
      {"tile still on the rack", with([](auto& t) { t[0].tiles.pop_back(); })},
      {"a letter not yet dealt", with([](auto& t) { t[0].tiles[4].letterloc = 6; })},
      {"one tile laid twice", with([](auto& t) { t[0].tiles[4].letterloc = 1; })},
      {"two tiles on one square", with([](auto& t) { t[0].tiles[4].col = 0; })},
      {"a word not in the list", with([](auto& t) { std::swap(t[0].tiles[0].col, t[0].tiles[1].col); })},
  };
  for (const auto& b : broken) EXPECT_FALSE(replayed(b.turns).has_value()) << b.why;
  // Asking when only one letter remains deals nothing and leaves the next turn valid.
  EXPECT_TRUE(replayed(with([](auto& t) { t.insert(t.begin() + 1, letterRequestTurn()); })).has_value());
  EXPECT_FALSE(Game::replay({letters}, words(), "[[0,0,24,").has_value());
  EXPECT_TRUE(Game::replay({letters}, words(), "[]").has_value());
}

TEST(Replay, SampleGamesReplay) {
  const std::string wordFile = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
  const std::string samples = QM_SOURCE_RESOURCE_DIR "/sampleGames.txt";
  if (!std::filesystem::exists(wordFile) || !std::filesystem::exists(samples)) GTEST_SKIP();
  WordList full;
  ASSERT_TRUE(full.read(wordFile));
  std::ifstream in(samples);
  auto records = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(records.is_array());
  ASSERT_GE(records.size(), 2u);
  for (const auto& r : records) {
    auto g = Game::replay({r["theGame"].get<std::string>()}, full, r["theAnimation"].get<std::string>());
    ASSERT_TRUE(g.has_value()) << r["gameDate"];
    EXPECT_EQ(g->wordScoreTotal(), r["score"].get<int>()) << r["gameDate"];
  }
}

}  // namespace
}  // namespace qm
