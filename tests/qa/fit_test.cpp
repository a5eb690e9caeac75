// Every button label and the letters-remaining count stay inside their
// pictures on the phone, the small phone and the tablet shapes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "net/transport.h"
#include "platform/base/paths.h"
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
                            "sampleGames", "wordLookup"}) {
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

TEST_P(LabelFit, LettersRemainingStayOnTheirTile) {
  open("menu");
  cmd("tap Standard Game");
  cmd("wait 1500");
  ASSERT_EQ(cmd("scene")["scene"], "level1");
  json tile, count, tree = cmd("tree");
  for (auto& o : tree["objects"]) {
    if (o.value("file", "").rfind("BlnkLtr", 0) == 0) tile = o;
    if (o.value("text", "") == "10") count = o;
  }
  ASSERT_FALSE(tile.is_null());
  ASSERT_FALSE(count.is_null());
  EXPECT_GE(count["x"].get<double>(), tile["x"].get<double>());
  EXPECT_LE(count["x"].get<double>() + count["width"].get<double>(),
            tile["x"].get<double>() + tile["width"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Shapes, LabelFit, ::testing::ValuesIn(kShapes),
                         [](const auto& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
}  // namespace qm
