// Every finished game with a result, kept on the device apart from the
// high-score lists (which keep only the best): what the statistics, the
// personal best and the daily share are read from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

inline constexpr const char* kHistoryFile = "QPMHistory.txt";
// The newest games kept; older ones are dropped as new ones come.
constexpr size_t kHistoryKept = 1000;

struct PlayedGame {
  std::string date;  // local "YYYY-MM-DD HH:MM:SS"
  std::string gameType;
  int total = 0;
  std::string longestWord;
};

// Oldest first; entries that are not such games are left out.
std::vector<PlayedGame> readHistory();
// Appends a game played now. False only when the file could not be written.
bool recordPlayed(const std::string& gameType, int total, const std::vector<std::string>& wordsUsed);

// The first of the longest words.
std::string longestWord(const std::vector<std::string>& words);

// Days since 1970-01-01 of the date a "YYYY-MM-DD..." text begins with.
int64_t dayNumber(const std::string& dateText);

struct Statistics {
  int gamesPlayed = 0;
  double averageLast10 = 0, averageLast100 = 0;  // of as many as there are, when fewer
  int best = 0;
  std::string longestWord;
  // Days in a row with a game, up to the latest, which must be today or yesterday.
  int dayStreak = 0;
  std::vector<int> totals;  // oldest first
};
Statistics statisticsOf(const std::vector<PlayedGame>& games, const std::string& today);

// Whether `total` beats every earlier game of this type on the device, the
// high-score list's included; a first game beats nothing.
bool personalBest(int total, const std::string& gameType, const std::vector<PlayedGame>& games);

}  // namespace qm
