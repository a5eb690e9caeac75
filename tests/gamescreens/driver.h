// Plays the game screens through the in-process driver, as a player would:
// tiles are found by their picture in the display tree and dragged.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game/board.h"
#include "screen.h"

namespace qm::test {

struct TileSeen {
  char letter;
  double x, y;  // top-left on screen
  bool onRack;
};

class Driver : public ::testing::Test, public Screen {
 protected:
  void SetUp() override { start(720, 1280); }
  void TearDown() override;
  // A safe area of the given top and height; negative: the whole screen.
  void start(int width, int height, float safeTop = -1, float safeHeight = -1);

  json run(const std::string& line) override;
  json globals() { return cmd("globals"); }
  json params() { return globalParams(); }

  // Sets the fields of globalParams and enters the game screen.
  void startGame(const json& fields);

  std::vector<TileSeen> tiles();
  // Drags a rack tile of this letter onto a visible square (column, row from 0).
  void layTile(char letter, int col, int row);
  void layWord(const std::string& word, int col, int row, bool across);
  // True when a drawn object's text (a text or a field) reads exactly `text`.
  bool hasText(const std::string& text);
  // Presses the object (a picture button) with this name.
  void press(const std::string& name) { tapNamed(name); }
  // The letters on the board by visible square: (col, row) -> letter.
  std::map<std::pair<int, int>, char> boardLetters();

  Geometry geo;
  std::filesystem::path docs;
  bool running = false;
};

}  // namespace qm::test
