/*
 * Drives the game program as a player would, by sending text commands, waiting out fixed times and
 * checking which scene is on show. signUp comes first in a test: it sets the userId that later
 * assertions print and leaves the game on the main menu. playAndQuit expects the game scene to be
 * open already and ends on the results scene. An ASSERT_ in these helpers returns only from the
 * helper itself, so the calling test runs on after a failed step.
 */
#include "clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace qm::test {

namespace {

// The five-letter words of the start word list, by their sorted letters.
const std::map<std::string, std::string>& startWords() {
  // Read on the first call and kept for the rest of the run. If the file can't be opened the map
  // is empty, and playAndQuit then quits without laying a word.
  static const std::map<std::string, std::string> words = [] {
    std::map<std::string, std::string> m;
    std::ifstream in(std::string(QM_SOURCE_RESOURCE_DIR) + "/StartLetters.txt");
    std::string w;
    while (in >> w) {
      if (w.size() != 5) continue;
      std::string key = w;
      std::sort(key.begin(), key.end());
      // emplace keeps the first word read for a key. STARE and TEARS both sort to AERST, so
      // whichever stands first in the file is the one played.
      m.emplace(key, w);
    }
    return m;
  }();
  return words;
}

}  // namespace

Client::Client(const ServerProcess& server, const std::string& name)
    : Program({scratchDir(name), server.gamePort, server.wordPort, ""}) {}

json Client::buttonStartingWith(const std::string& prefix) {
  for (auto& o : objects())
    if (o["kind"] == "button" && o.value("label", "").rfind(prefix, 0) == 0) return o;
  return nullptr;
}

json Client::pushPosts() {
  json posts = json::array(), calls = cmd("services")["calls"];
  for (auto& c : calls)
    if (c["service"] == "push" && c["args"]["call"] == "post") posts.push_back(c["args"]);
  return posts;
}

void Client::signUp(const std::string& id) {
  userId = id;
  if (!alertTitle().empty()) cmd("alert OK");
  cmd("type User Id " + id);
  cmd("type Password pw-" + id);
  cmd("tap Submit");
  wait(600);
  ASSERT_EQ(scene(), "helpMenu") << id;
  if (!alertTitle().empty()) cmd("alert OK");
  cmd("tap Main Menu");
  wait(600);
  ASSERT_EQ(scene(), "menu") << id;
}

void Client::playAndQuit(bool layWord) {
  ASSERT_EQ(scene(), "level1") << userId;
  wait(1500);  // the first letters are dealt
  std::string letters = globalParams()["theGame"];
  std::string key = letters.substr(0, 5);
  std::sort(key.begin(), key.end());
  auto word = startWords().find(key);
  if (layWord && word != startWords().end()) {
    json all = objects();
    std::vector<json> squares;
    std::set<double> rows;
    for (auto& o : all)
      if (o["kind"] == "image" && o.value("file", "").rfind("square", 0) == 0) {
        squares.push_back(o);
        rows.insert(o["y"].get<double>());
      }
    // The set holds each y once, in ascending order, so this is the middle row: with 15 rows,
    // index 7. There must be at least one square on screen.
    double rowY = *std::next(rows.begin(), static_cast<long>(rows.size() / 2));
    std::vector<json> row;
    for (auto& s : squares)
      if (s["y"].get<double>() == rowY) row.push_back(s);
    // Left to right, so that an index into the row is a column.
    std::sort(row.begin(), row.end(),
              [](const json& a, const json& b) { return a["x"].get<double>() < b["x"].get<double>(); });
    double rackTop = rowY;
    for (auto& o : all)
      if (o.value("file", "").rfind("rack", 0) == 0) rackTop = o["y"].get<double>();
    // Letter i goes to square i + 1, which leaves the first square of the row empty.
    for (size_t i = 0; i < 5 && i + 1 < row.size(); ++i) {
      std::string file = std::string("letter") + word->second[i];
      // The objects are fetched again for each letter, because the drag before has moved a tile.
      for (auto& o : objects()) {
        if (o["kind"] != "image" || o.value("file", "").rfind(file, 0) != 0) continue;
        // Without this a word with a double letter could pick up the tile it has just laid.
        if (o["y"].get<double>() < rackTop) continue;  // already on the board
        // Half the width serves for both directions, so the drag runs from the centre of a square
        // tile to the centre of its target.
        double half = o["width"].get<double>() / 2;
        const json& to = row[i + 1];
        double side = to["width"].get<double>() / 2;
        cmd("drag " + std::to_string(o["x"].get<double>() + half) + " " +
            std::to_string(o["y"].get<double>() + half) + " " +
            std::to_string(to["x"].get<double>() + side) + " " +
            std::to_string(to["y"].get<double>() + side));
        break;
      }
    }
    tapAt(named("button1"));
    wait(1500);
  }
  tapAt(named("button3"));
  cmd("alert Yes");
  wait(1000);
  ASSERT_EQ(scene(), "scene6") << userId;
}

}  // namespace qm::test
