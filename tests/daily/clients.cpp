#include "clients.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "game/board.h"
#include "shell/globals.h"

namespace qm::test {

namespace fs = std::filesystem;

namespace {

// The same documents directory for every client of one name.
fs::path deviceDocs(const std::string& name) {
  fs::path docs = fs::temp_directory_path() / ("qm-daily-" + std::to_string(::getpid()) + "-" + name);
  fs::create_directories(docs);
  return docs;
}

}  // namespace

Client::Client(const std::string& name, TestServer& server, const std::string& time,
               const std::string& screen)
    : Program({deviceDocs(name), server.server().gamePort(), server.server().wordPort(), time, screen}),
      uid(name) {
  std::sscanf(screen.c_str(), "%dx%d", &width_, &height_);
}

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

void Client::signUp(const std::string& id, const std::string& password) {
  cmd("alert OK");
  cmd("type User Id " + id);
  cmd("type Password " + password);
  cmd("tap Submit");
  cmd("wait 600");
  ASSERT_EQ(scene(), "helpMenu") << id;
  cmd("alert OK");
  tap("Main Menu");
  ASSERT_EQ(scene(), "menu") << id;
}

std::string Client::layWord(TestServer& server, bool longest) {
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
      if (o["kind"] != "image" || file.rfind("letter", 0) != 0 || file.size() < 8) continue;
      if (o["y"].get<double>() >= geo.rackYvalue) tiles.push_back({file[6], o["x"], o["y"]});
    }
    return tiles;
  };
  std::string letters;
  for (const Tile& t : rack()) letters += t.letter;
  json words = server.json(server.word("213", {letters, "5"}), "213");
  std::string word;
  for (auto& [w, score] : words.items())
    if (w.size() >= 2 && (word.empty() || (longest ? w.size() > word.size() : w.size() < word.size())))
      word = w;
  std::transform(word.begin(), word.end(), word.begin(), ::toupper);
  double half = geo.letterSize / 2.0;
  for (size_t i = 0; i < word.size(); ++i)
    for (const Tile& t : rack())
      if (t.letter == word[i]) {
        double toX = geo.boardX + (1 + i) * geo.letterSize + half,
               toY = geo.boardY + 2 * geo.letterSize + half;
        cmd("drag " + std::to_string(t.x + half) + " " + std::to_string(t.y + half) + " " +
            std::to_string(toX) + " " + std::to_string(toY));
        break;
      }
  return word;
}

void Client::playOut(int seconds) { cmd("wait " + std::to_string((seconds + 15) * 1000)); }

}  // namespace qm::test
