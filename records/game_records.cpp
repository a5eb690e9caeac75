/*
 * Turns stored JSON into rows for the game lists and keeps a best-of list per game type. Decoded
 * data from a file or a text goes through isGameRecord first, and the conversions after it rely on
 * the types it has checked. Saving reads the list, adds the game, sorts, cuts and replaces the
 * file.
 */
#include "records/game_records.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/paths.h"
#include "records/posix_time.h"
#include "records/textfile.h"

namespace qm {
namespace {

using nlohmann::json;

// A missing key is fine because toGameRecord substitutes an empty text; a present value of another
// type would make that lookup throw.
bool textOrAbsent(const json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() || it->is_string();
}

// The stored array with its malformed elements left out, so that one bad entry
// costs that entry and not the whole list.
json storedRecords(const json& decoded) {
  json kept = json::array();
  if (!decoded.is_array()) return kept;
  for (const auto& element : decoded)
    if (isGameRecord(element)) kept.push_back(element);
  return kept;
}

int scoreOf(const json& record) {
  // Clamped before rounding so the result fits an int: 1e12 becomes 1000000000, and 2.5 rounds to
  // 3.
  return static_cast<int>(std::lround(std::clamp(record.at("score").get<double>(), -1e9, 1e9)));
}

GameRecord toGameRecord(const json& record) {
  GameRecord r;
  r.score = scoreOf(record);
  r.gameDate = record.value("gameDate", "");
  r.theGame = record.value("theGame", "");
  r.theAnimation = record.value("theAnimation", "");
  r.replayable = !r.theGame.empty() && record.contains("theAnimation");
  return r;
}

std::vector<GameRecord> toGameRecords(const json& decoded) {
  std::vector<GameRecord> rows;
  for (const auto& record : storedRecords(decoded)) rows.push_back(toGameRecord(record));
  return rows;
}

}  // namespace

bool isGameRecord(const json& element) {
  if (!element.is_object()) return false;
  auto score = element.find("score");
  if (score == element.end() || !score->is_number()) return false;
  return textOrAbsent(element, "gameDate") && textOrAbsent(element, "theGame") &&
         textOrAbsent(element, "theAnimation");
}

std::vector<GameRecord> parseGameRecords(const std::string& text) {
  return toGameRecords(json::parse(text, nullptr, false));
}

bool entersHighScores(const std::string& gameType, int gameSeconds) {
  return (gameType == "2Min" && gameSeconds == 121) || (gameType == "3Min" && gameSeconds == 181);
}

std::string scoresFileName(const std::string& gameType) { return gameType + "scores.txt"; }

std::vector<GameRecord> readHighScores(const std::string& gameType) {
  return toGameRecords(readJsonFile(documentsPath(scoresFileName(gameType))));
}

bool saveScore(int score, const std::string& gameType, const std::string& theGame,
               const std::string& gameAnimate) {
  const std::string path = documentsPath(scoresFileName(gameType));
  // Malformed entries are dropped here, so scoreOf can read every element during the sort; the
  // rewrite then removes them from the file as well.
  json list = storedRecords(readJsonFile(path));
  list.push_back({{"score", score},
                  {"gameDate", posixDateTime(wallClockSeconds())},
                  {"theGame", theGame},
                  {"theAnimation", gameAnimate}});
  auto& games = list.get_ref<json::array_t&>();
  // Stable, so that of equal scores the one stored earlier stays.
  std::stable_sort(games.begin(), games.end(),
                   [](const json& a, const json& b) { return scoreOf(a) > scoreOf(b); });
  // The cut follows the sort, so the lowest scores go. With 20 games stored, a new one that ties
  // with the last lands 21st and is dropped, yet the call still reports the result of the write.
  if (games.size() > kHighScoreListSize) games.resize(kHighScoreListSize);
  return replaceTextFile(path, jsonText(list));
}

std::vector<GameRecord> readSampleGames() {
  return toGameRecords(readJsonFile(resourcePath("sampleGames.txt")));
}

}  // namespace qm
