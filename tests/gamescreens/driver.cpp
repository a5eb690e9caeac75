/*
 * Runs the game headless inside the test process and plays it by text commands: a test starts it,
 * sets parameters, enters the level, then finds tiles among the drawn objects and drags them. No
 * tile positions are kept between calls; each lookup reads the display tree afresh. Squares are
 * worked out from the geometry that start computes, so start has to come before laying or reading
 * tiles.
 */
#include "driver.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/settings.h"
#include "platform/platform.h"
#include "shell/globals.h"
#include "shell/launch.h"

namespace qm::test {

namespace {

// Where the tests wait between games: a screen with nothing on it.
class Home : public pf::Scene {};
pf::SceneRegistration home("testHome", [] { return std::make_unique<Home>(); });

}  // namespace

void Driver::start(int width, int height, float safeTop, float safeHeight) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // A parameterised test's name ends in "/0", "/1" and so on; left in, the slash would add a
  // directory level.
  std::replace(name.begin(), name.end(), '/', '-');
  docs = std::filesystem::temp_directory_path() /
         ("gamescreens-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(docs);
  std::filesystem::create_directories(docs);
  pf::Options o;
  o.headless = true;
  o.screenW = width;
  o.screenH = height;
  o.safeTop = safeTop;
  o.safeHeight = safeHeight;
  o.docsDir = docs.string();
  // A fixed second gives the same letters every run.
  o.startTime = "2026-03-02 09:00:00";
  // Nothing listens on port 1: server calls answer "999" at once.
  o.overrides = {"gamePort=1", "wordPort=1"};
  pf::startHeadless(o, [] {
    launch("testHome");
    installDriverHooks();
  });
  running = true;
  currentMenu = "testHome";
  geo = computeGeometry(static_cast<int>(xRange), static_cast<int>(yRange),
                        static_cast<int>(absoluteYtop), aspectRatio);
}

void Driver::TearDown() {
  // The game stops before its documents folder is deleted below.
  if (running) pf::stopHeadless();
  running = false;
  std::filesystem::remove_all(docs);
}

json Driver::run(const std::string& line) { return pf::driverCommand(line); }

bool Driver::hasText(const std::string& text) {
  for (const json& o : objects())
    if (o.value("text", "") == text) return true;
  return false;
}

void Driver::startGame(const json& fields) {
  // dump() writes the value as JSON, so a string keeps its quotes: set gameType "2Min".
  for (auto& [k, v] : fields.items()) cmd("set " + k + " " + v.dump());
  cmd("goto level1");
  cmd("wait 10");
}

std::vector<TileSeen> Driver::tiles() {
  std::vector<TileSeen> out;
  for (const json& o : objects()) {
    const std::string file = o.value("file", "");
    // The length check makes file[6] valid: in "letterW2.png" that is the W.
    if (o["kind"] != "image" || file.size() < 8 || file.rfind("letter", 0) != 0) continue;
    const char letter = file[6];
    if (letter < 'A' || letter > 'Z') continue;
    const double y = o["y"];
    out.push_back({letter, o["x"], y, y >= geo.rackYvalue});
  }
  return out;
}

void Driver::layTile(char letter, int col, int row) {
  for (const TileSeen& t : tiles()) {
    if (t.letter != letter || !t.onRack) continue;
    const double half = geo.letterSize / 2.0;
    // Aims at the square's centre: with 80-pixel letters and boardX 0, column 2 gives 0 + 160 + 40
    // = 200.
    const double toX = geo.boardX + col * geo.letterSize + half;
    const double toY = geo.boardY + row * geo.letterSize + half;
    cmd("drag " + std::to_string(t.x + half) + " " + std::to_string(t.y + half) + " " +
        std::to_string(toX) + " " + std::to_string(toY));
    return;
  }
  ADD_FAILURE() << "no " << letter << " on the rack";
}

// Each letter searches the rack anew, so the second O of GROOF finds the other O, the first being
// on the board by then.
void Driver::layWord(const std::string& word, int col, int row, bool across) {
  for (size_t i = 0; i < word.size(); ++i)
    layTile(word[i], col + (across ? int(i) : 0), row + (across ? 0 : int(i)));
}

std::map<std::pair<int, int>, char> Driver::boardLetters() {
  std::map<std::pair<int, int>, char> out;
  for (const TileSeen& t : tiles()) {
    if (t.onRack) continue;
    // Rounds to the nearest square, so a board resting between squares still gives whole columns
    // and rows. Two tiles rounding to one square leave only the later one in the map.
    const int col = static_cast<int>(std::lround((t.x - geo.boardX) / geo.letterSize));
    const int row = static_cast<int>(std::lround((t.y - geo.boardY) / geo.letterSize));
    out[{col, row}] = t.letter;
  }
  return out;
}

}  // namespace qm::test
