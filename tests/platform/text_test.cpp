// Wrapped text stays within its width, breaking between words and, for a word
// wider than a whole line, between characters.
#include <gtest/gtest.h>

#include "headless.h"
#include "platform/internal.h"

namespace {

// Checks line breaking by laying text out to a width and then measuring the resulting lines one by
// one without wrapping. Joining the lines again shows that nothing was lost or repeated. The
// engine is started first through the base fixture, and nothing is drawn.
class WrappedText : public HeadlessTest {
 protected:
  void SetUp() override { startHeadless({}); }
};

std::string withoutBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

TEST_F(WrappedText, EveryLineFitsAndNoCharacterIsLost) {
  const float size = 24, wrap = 200;
  const struct {
    const char* text;
    size_t atLeastLines;
  } cases[] = {
      {"the quick brown fox jumps over the lazy dog", 2},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 3},
      {"hi abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz there", 3},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    pf::detail::TextLayout l = pf::detail::layoutText(c.text, size, false, wrap);
    EXPECT_GE(l.lines.size(), c.atLeastLines);
    std::string joined;
    for (const std::string& line : l.lines) {
      EXPECT_LE(pf::detail::layoutText(line, size, false, 0).width, wrap) << line;
      joined += line;
    }
    // Blanks are left out on both sides, because a break between words may drop the space it
    // replaces.
    EXPECT_EQ(withoutBlanks(joined), withoutBlanks(c.text));
  }
}

TEST_F(WrappedText, OneCharacterWiderThanTheWidthStaysOnItsLine) {
  // No break can make the letter fit into 5, so it must come back as one line, with no empty line
  // before it.
  pf::detail::TextLayout l = pf::detail::layoutText("W", 48, false, 5);
  EXPECT_EQ(l.lines, std::vector<std::string>{"W"});
}

}  // namespace
