// Every button label, the letters-remaining count and the clock stay inside
// their places on the phone, the small phone and the tablet shapes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/transport.h"
#include "base/paths.h"
#include "platform/platform.h"
#include "shell/launch.h"

namespace qm {
namespace {

using nlohmann::json;

struct Shape {
  int w, h;
};
const Shape kShapes[] = {{320, 570}, {720, 1280}, {768, 1024}};

class LabelFit : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-qa-XXXXXX";
    docs_ = ::mkdtemp(pattern);
    setDocumentsDir(docs_);
    transportTiming().unit = std::chrono::milliseconds(20);
  }
  void TearDown() override {
    if (started_) pf::stopHeadless();
    transportTiming() = TransportTiming{};
    std::filesystem::remove_all(docs_);
  }

  void open(const std::string& scene) {
    pf::Options o;
    o.headless = true;
    o.screenW = GetParam().w;
    o.screenH = GetParam().h;
    o.docsDir = docs_;
    // Nothing listens there: every request answers "999" at once.
    o.overrides = {"serverHost=127.0.0.1", "gamePort=1", "wordPort=1"};
    if (started_) pf::stopHeadless();
    installDriverHooks();
    pf::startHeadless(o, [scene] { launch(scene); });
    started_ = true;
    cmd("wait 800");
  }

  json cmd(const std::string& line) {
    json answer = pf::driverCommand(line);
    EXPECT_TRUE(answer.value("ok", false)) << line << ": " << answer.dump();
    return answer;
  }

  // Labels that run into the rounded ends of their buttons, as "label (scene)".
  std::vector<std::string> crowdedLabels(const std::string& scene) {
    std::vector<std::string> crowded;
    walk(pf::stage(), [&](const pf::Object& obj) {
      if (obj.kind != pf::Kind::Button) return;
      auto& b = static_cast<const pf::Button&>(obj);
      if (b.label.empty()) return;
      if (pf::textWidth(b.label, b.style.fontSize) > 0.9f * b.width)
        crowded.push_back(b.label + " (" + scene + ")");
    });
    return crowded;
  }

  template <class F>
  static void walk(const pf::Object& obj, const F& visit) {
    if (!obj.isVisible) return;
    visit(obj);
    if (obj.kind == pf::Kind::Group)
      for (auto& child : static_cast<const pf::Group&>(obj).children()) walk(*child, visit);
  }

  std::string docs_;
  bool started_ = false;
};

TEST_P(LabelFit, ButtonLabelsKeepClearOfTheEnds) {
  for (const char* scene : {"menu", "helpMenu", "gameSettings", "highScores", "highScoresThreeMin",
                            "sampleGames", "wordLookup", "onlineMenu", "challengeFriend",
                            "reviewChallenges", "Scene5", "scene6", "recentGames", "rank"}) {
    open(scene);
    ASSERT_EQ(cmd("scene")["scene"], scene);
    EXPECT_EQ(crowdedLabels(scene), std::vector<std::string>{});
  }
}

TEST_P(LabelFit, DictionaryValueFitsAfterItsFlip) {
  open("gameSettings");
  // The choice is kept for the run: an earlier shape may have flipped it already.
  if (cmd("tree")["objects"].dump().find("\"Both\"") != std::string::npos) cmd("tap Both");
  cmd("wait 600");
  ASSERT_TRUE(cmd("tree")["objects"].dump().find("NASPA") != std::string::npos);
  EXPECT_EQ(crowdedLabels("gameSettings"), std::vector<std::string>{});
}

// A long custom challenge name shrinks its own archives button, not the
// Main Menu button beside it.
TEST_P(LabelFit, LongChallengeNameShrinksOnlyItsOwnButton) {
  auto mainMenuSize = [&](const std::string& name) {
    open("menu");
    cmd("set gameName \"" + name + "\"");
    cmd("set challengeGameOwner \"olga\"");
    cmd("goto DCresults");
    cmd("wait 800");
    float size = 0;
    walk(pf::stage(), [&](const pf::Object& obj) {
      if (obj.kind == pf::Kind::Button && static_cast<const pf::Button&>(obj).label == "Main Menu")
        size = static_cast<const pf::Button&>(obj).style.fontSize;
    });
    EXPECT_EQ(crowdedLabels("DCresults"), std::vector<std::string>{}) << name;
    return size;
  };
  float usual = mainMenuSize("fam");
  ASSERT_GT(usual, 0);
  EXPECT_EQ(mainMenuSize("WWWWWWWWWWWWWWWWWWWW"), usual);
}

// The counter sits on its blank tile and the clock to the right of it, with
// the two-minute, the tutorial's ten-minute and the practice's hundred-minute clock.
TEST_P(LabelFit, CounterAndClockKeepToTheirPlaces) {
  struct Case {
    const char* menu;
    const char* button;
    const char* clock;
  } cases[] = {{"menu", "Standard Game", "2:00"},
               {"helpMenu", "Tutorial Game", "10:00"},
               {"helpMenu", "Practice Game", "99:59"}};
  for (const Case& c : cases) {
    open(c.menu);
    cmd(std::string("tap ") + c.button);
    cmd("wait 1500");
    ASSERT_EQ(cmd("scene")["scene"], "level1") << c.button;
    json tile, count, clock, tree = cmd("tree");
    for (auto& o : tree["objects"]) {
      if (o.value("file", "").rfind("BlnkLtr", 0) == 0) tile = o;
      if (o.value("text", "") == "10") count = o;
      if (o.value("text", "").find(':') != std::string::npos) clock = o;
    }
    ASSERT_FALSE(tile.is_null());
    ASSERT_FALSE(count.is_null());
    ASSERT_FALSE(clock.is_null());
    const double tileLeft = tile["x"], tileRight = tileLeft + tile["width"].get<double>();
    EXPECT_GE(count["x"].get<double>(), tileLeft) << c.button;
    EXPECT_LE(count["x"].get<double>() + count["width"].get<double>(), tileRight) << c.button;
    EXPECT_EQ(clock["text"], c.clock);
    EXPECT_GT(clock["x"].get<double>(), tileRight) << c.button;
    EXPECT_LE(clock["x"].get<double>() + clock["width"].get<double>(), GetParam().w) << c.button;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LabelFit, ::testing::ValuesIn(kShapes),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
}  // namespace qm
