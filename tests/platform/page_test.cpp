// The page view's layout of its HTML subset: background colours, text sizes
// and the generated word list.
#include <gtest/gtest.h>

#include "headless.h"
#include "platform/internal.h"

namespace {

class PageView : public HeadlessTest {
 protected:
  void SetUp() override { startHeadless({}); }

  pf::detail::PageLayout layout(const std::string& html, float width = 400) {
    pf::Page page;
    page.width = width;
    page.height = 600;
    page.html = html;
    return pf::detail::layoutPage(page);
  }
  const pf::detail::PageRun& run(const pf::detail::PageLayout& l, const std::string& text) {
    for (auto& r : l.runs)
      if (r.text == text) return r;
    ADD_FAILURE() << "no run " << text;
    static pf::detail::PageRun none{};
    return none;
  }
};

TEST_F(PageView, BackgroundColourWithOrWithoutHashAndQuotes) {
  const struct {
    const char* body;
    unsigned rgb;
  } cases[] = {
      {"<body bgcolor='FBD4B4'>", 0xFBD4B4},        {"<body bgcolor=\"FBD4B4\">", 0xFBD4B4},
      {"<BODY BGCOLOR=fbd4b4>", 0xFBD4B4},          {"<body bgcolor='#FBD4B4'>", 0xFBD4B4},
      {"<body bgcolor=\"#0f0\">", 0x00FF00},        {"<body style='background: navy'>", 0x000080},
      {"<body bgcolor='not a colour'>", 0xFFFFFF},  {"<body bgcolor='FBD4'>", 0xFFFFFF},
  };
  for (auto& c : cases) {
    pf::Color bg = layout(std::string(c.body) + "<p>x</p></body>").background;
    auto channel = [](float v) { return static_cast<unsigned>(v * 255 + 0.5f); };
    EXPECT_EQ(channel(bg.r) << 16 | channel(bg.g) << 8 | channel(bg.b), c.rgb) << c.body;
  }
}

TEST_F(PageView, TextSizesAreRelativeToATwentiethOfTheWidth) {
  const struct {
    const char* html;
    float times;  // the default size (20 on a page 400 wide)
  } cases[] = {
      {"<p>x</p>", 1},
      {"<font size=1>x</font>", 0.625f},
      {"<font size='7'>x</font>", 3},
      {"<font size=+2>x</font>", 1.5f},
      {"<font size=\"-1\">x</font>", 0.8125f},
      {"<h1>x</h1>", 2},
      {"<h2>x</h2>", 1.5f},
      {"<h3>x</h3>", 1.17f},
      {"<span style='font-size:24.0pt'>x</span>", 2},
      {"<span style=\"font-size: 8px\">x</span>", 0.5f},
      {"<font size=7>big <font size=1>small</font> x</font>", 3},  // a closed size gives the outer one back
      {"<font size=7>big</font> x", 1},
      {"<span style='font-size:24pt'><h1>big</h1>x</span>", 2},   // after a heading, the size around it
  };
  for (auto& c : cases) EXPECT_FLOAT_EQ(run(layout(c.html), "x").fontSize, 20 * c.times) << c.html;
  EXPECT_FLOAT_EQ(run(layout("<p>x</p>", 720), "x").fontSize, 36);
}

TEST_F(PageView, WordsOfOneLineShareABaselineAndPunctuationStaysAttached) {
  auto l = layout("<p><b>Quipmoor</b>, the <font size=7>big</font> game</p>");
  const auto &name = run(l, "Quipmoor"), &comma = run(l, ","), &the = run(l, "the");
  EXPECT_FLOAT_EQ(comma.x, name.x + pf::textWidth("Quipmoor", name.fontSize, true));
  EXPECT_GT(the.x, comma.x + pf::textWidth(",", comma.fontSize));
  EXPECT_GT(run(l, "game").y, run(l, "big").y);  // the smaller word sits lower, on the same line
  EXPECT_LT(run(l, "game").y, run(l, "big").y + 60);
}

// What the word list screen writes: a 48 pt title and 36 pt words, shown in a
// view half a phone's width.
TEST_F(PageView, WordListPageFitsItsViewWithTheTitleAboveLargerWords) {
  std::string html =
      "<html><body bgcolor='FBD4B4'><p class=MsoTitle><span style='font-size:48.0pt'>Suggestions<o:p></o:p>"
      "</span></p> <br><p class=MsoNoSpacing><span style='font-size:36.0pt'><o:p>";
  const std::vector<std::string> words = {"quixotic", "za", "qi", "jousting"};
  for (auto& w : words) html += w + "<br>";
  html += "</p></body></html>";
  const float width = 360;
  auto l = layout(html, width);
  ASSERT_EQ(l.runs.size(), words.size() + 1);
  EXPECT_EQ(l.runs[0].text, "Suggestions");
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(l.runs[i + 1].text, words[i]);
  const auto& title = l.runs[0];
  EXPECT_LE(title.x + pf::textWidth(title.text, title.fontSize), width);
  EXPECT_GT(title.fontSize, l.runs[1].fontSize * 1.2f);
  EXPECT_GE(l.runs[1].fontSize, width / 20);  // still readable
  // The break after the title leaves an empty line of body text before the words.
  float gap = l.runs[1].y - title.y - pf::detail::layoutText(title.text, title.fontSize, false, 0).lineHeight;
  EXPECT_GE(gap, pf::detail::layoutText(" ", l.runs[1].fontSize / 3, false, 0).lineHeight);
  for (size_t i = 2; i < l.runs.size(); ++i) {
    EXPECT_EQ(l.runs[i].x, l.runs[1].x);
    EXPECT_GT(l.runs[i].y, l.runs[i - 1].y + l.runs[i].fontSize);
  }
  EXPECT_EQ(l.background.b, 0xB4 / 255.f);
}

}  // namespace
