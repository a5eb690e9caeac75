// Stored games as the lists show them: the local high-score lists of the two
// game lengths and the sample games that ship with the program. Both files
// hold a JSON array of the same records.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qm {

constexpr size_t kHighScoreListSize = 20;

struct GameRecord {
  int score = 0;
  std::string gameDate;      // shown as stored
  std::string theGame;       // the letters
  std::string theAnimation;  // the turn record as JSON text
  // Only a record with both the letters and the turn record can be replayed.
  bool replayable = false;
};

// True for an element that a list can show: an object with a numeric score
// whose other members, when present, are texts.
bool isGameRecord(const nlohmann::json& element);
// The records of a JSON array in array order; anything that is not a game
// record is left out, and text that is not such an array gives no records.
std::vector<GameRecord> parseGameRecords(const std::string& text);

// Whether a finished solo game counts for the high scores, the device's lists
// and the two-minute results the server keeps: a game of either length played
// on that length's own clock. The tutorial's runs on ten minutes and stays out.
bool entersHighScores(const std::string& gameType, int gameSeconds);

// "2Minscores.txt" for "2Min", "3Minscores.txt" for "3Min".
std::string scoresFileName(const std::string& gameType);
// The high-score list of the game type, best first as the file keeps it;
// empty when no game of that length was stored yet.
std::vector<GameRecord> readHighScores(const std::string& gameType);
// Adds one finished game, stamped with the current local date and time, to the
// high-score list of its game type, which keeps the best kHighScoreListSize
// games. False only when the file could not be written.
bool saveScore(int score, const std::string& gameType, const std::string& theGame,
               const std::string& gameAnimate);

// The sample games of the resource file "sampleGames.txt", in file order.
std::vector<GameRecord> readSampleGames();

}  // namespace qm
