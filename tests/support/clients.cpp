/*
 * Plays the game from outside by sending the program text commands such as tap, type, drag and
 * wait, then reading back its scene and visible objects as JSON. Both public constructors delegate
 * to the private one, which hands a per-name documents directory to the base class and keeps the
 * screen size for layWord. signUp has to come before play for a new name, as it creates the
 * account and ends on the main menu. layWord asks the word server which words the rack can make,
 * while playAndQuit needs no server and looks its word up in the start word list.
 */
#include "clients.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "game/board.h"
#include "shell/globals.h"

namespace qm::test {

namespace fs = std::filesystem;

namespace {

// The same documents directory for every client of one name.
fs::path deviceDocs(const std::string& name) {
  // The process id keeps test processes that run at the same time out of each other's directories.
  // Two clients of one name in the same process get the same path, and with it the same stored
  // files.
  fs::path docs = fs::temp_directory_path() / ("qm-client-" + std::to_string(::getpid()) + "-" + name);
  fs::create_directories(docs);
  return docs;
}

// The five-letter words of the start word list, by their sorted letters.
const std::map<std::string, std::string>& startWords() {
  // Read from the file on the first call and kept for the rest of the process.
  static const std::map<std::string, std::string> words = [] {
    std::map<std::string, std::string> m;
    std::ifstream in(std::string(QM_SOURCE_RESOURCE_DIR) + "/StartLetters.txt");
    std::string w;
    while (in >> w) {
      if (w.size() != 5) continue;
      std::string key = w;
      std::sort(key.begin(), key.end());
      // emplace keeps the first word for a key, so of two anagrams such as STARE and TEARS, both
      // under AERST, the one earlier in the file wins.
      m.emplace(key, w);
    }
    return m;
  }();
  return words;
}

}  // namespace

Client::Client(const std::string& name, int gamePort, int wordPort, const std::string& time,
               const std::string& screen)
    : Program({deviceDocs(name), gamePort, wordPort, time, screen}), uid(name) {
  // "720x1280" sets 720 and 1280. Text that does not match leaves the defaults from the class in
  // place.
  std::sscanf(screen.c_str(), "%dx%d", &width_, &height_);
}

Client::Client(const std::string& name, TestServer& server, const std::string& time, const std::string& screen)
    : Client(name, server.server().gamePort(), server.server().wordPort(), time, screen) {}

Client::Client(const std::string& name, const ServerProcess& server)
    : Client(name, server.gamePort, server.wordPort, "", "720x1280") {}

std::vector<std::string> Client::textsStarting(const std::string& start) {
  std::vector<std::string> found;
  for (auto& o : objects())
    if (o["kind"] == "text" && o["text"].get<std::string>().rfind(start, 0) == 0) found.push_back(o["text"]);
  return found;
}

void Client::tap(const std::string& text) {
  cmd("tap " + text);
  cmd("wait 600");
}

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

// The ASSERT lines leave signUp alone on a failure; the calling test runs on unless it checks for
// that itself.
void Client::signUp() {
  cmd("alert OK");
  cmd("type User Id " + uid);
  cmd("type Password pw");
  cmd("tap Submit");
  wait(600);
  ASSERT_EQ(scene(), "helpMenu") << uid;
  cmd("alert OK");
  tap("Main Menu");
  ASSERT_EQ(scene(), "menu") << uid;
}

std::string Client::layWord(TestServer& server, bool longest) {
  // This comes before computeGeometry, whose arguments are the globals for the screen's metrics.
  // The layout is worked out here in the test, from the size the client was given.
  computeMetrics({width_, height_, static_cast<double>(width_), static_cast<double>(height_), 0,
                  static_cast<double>(height_), "android", "13"});
  Geometry geo = computeGeometry(static_cast<int>(xRange), static_cast<int>(yRange),
                                 static_cast<int>(absoluteYtop), aspectRatio);
  struct Tile {
    char letter;
    double x, y;
  };
  auto rack = [&] {
    std::vector<Tile> tiles;
    for (const json& o : objects()) {
      std::string file = o.value("file", "");
      // "letter" fills positions 0 to 5 of the file name, so file[6] is the tile's own letter: A
      // in "letterA.png". The size check makes sure that there is one.
      if (o["kind"] != "image" || file.rfind("letter", 0) != 0 || file.size() < 8) continue;
      // y grows downwards, so a tile above rackYvalue lies on the board and is left out.
      if (o["y"].get<double>() >= geo.rackYvalue) tiles.push_back({file[6], o["x"], o["y"]});
    }
    return tiles;
  };
  std::string letters;
  for (const Tile& t : rack()) letters += t.letter;
  json words = server.json(server.word("213", {letters, "5"}), "213");
  std::string word;
  // The comparisons are strict, so among words of equal length the first key stays. From "at",
  // "eat" and "tea" the longest is "eat" and the shortest "at".
  for (auto& [w, score] : words.items())
    if (w.size() >= 2 && (word.empty() || (longest ? w.size() > word.size() : w.size() < word.size())))
      word = w;
  // The tile letters come from file names in capitals, and the match below is exact.
  std::transform(word.begin(), word.end(), word.begin(), ::toupper);
  double half = geo.letterSize / 2.0;
  // The rack is read again for each letter. A tile already dragged up no longer counts, so a word
  // with a repeated letter takes a second tile for it.
  for (size_t i = 0; i < word.size(); ++i)
    for (const Tile& t : rack())
      if (t.letter == word[i]) {
        // Aims at the centre of a square in row 2, starting from column 1. With letterSize 100 and
        // boardX 10 the first letter goes to x = 10 + 100 + 50 = 160.
        double toX = geo.boardX + (1 + i) * geo.letterSize + half,
               toY = geo.boardY + 2 * geo.letterSize + half;
        cmd("drag " + std::to_string(t.x + half) + " " + std::to_string(t.y + half) + " " +
            std::to_string(toX) + " " + std::to_string(toY));
        break;
      }
  return word;
}

// The wait is in milliseconds and runs 15 seconds past the game: 120 seconds become 135000.
void Client::playOut(int seconds) { cmd("wait " + std::to_string((seconds + 15) * 1000)); }

void Client::playAndQuit(bool withWord) {
  ASSERT_EQ(scene(), "level1") << uid;
  wait(1500);  // the first letters are dealt
  std::string letters = globalParams()["theGame"];
  // The first five letters, sorted, have the same form as the keys of startWords().
  std::string key = letters.substr(0, 5);
  std::sort(key.begin(), key.end());
  auto word = startWords().find(key);
  if (withWord && word != startWords().end()) {
    json all = objects();
    std::vector<json> squares;
    std::set<double> rows;
    for (auto& o : all)
      if (o["kind"] == "image" && o.value("file", "").rfind("square", 0) == 0) {
        squares.push_back(o);
        rows.insert(o["y"].get<double>());
      }
    // The set is ordered from the top down, so size / 2 picks the middle row: index 2, the third,
    // when there are five.
    double rowY = *std::next(rows.begin(), static_cast<long>(rows.size() / 2));
    std::vector<json> row;
    for (auto& s : squares)
      if (s["y"].get<double>() == rowY) row.push_back(s);
    std::sort(row.begin(), row.end(),
              [](const json& a, const json& b) { return a["x"].get<double>() < b["x"].get<double>(); });
    double rackTop = rowY;
    for (auto& o : all)
      if (o.value("file", "").rfind("rack", 0) == 0) rackTop = o["y"].get<double>();
    // Letter i goes to square i + 1, which leaves the row's first square free. The second
    // condition stops the word at the end of a short row.
    for (size_t i = 0; i < 5 && i + 1 < row.size(); ++i) {
      std::string file = std::string("letter") + word->second[i];
      // Fetched anew for each letter, because the last drag moved a tile; old positions would pick
      // up the same tile twice.
      for (auto& o : objects()) {
        if (o["kind"] != "image" || o.value("file", "").rfind(file, 0) != 0) continue;
        if (o["y"].get<double>() < rackTop) continue;  // already on the board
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
  // Reached with or without a word laid. The alert that follows the tap has to be answered before
  // the scene can change.
  tapAt(named("button3"));
  cmd("alert Yes");
  wait(1000);
  ASSERT_EQ(scene(), "scene6") << uid;
}

}  // namespace qm::test
