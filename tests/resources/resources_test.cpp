/*
 * Checks the game's data files in two places: word lists and help pages in the source tree, and
 * pictures, sounds, fonts and copied pages in the build directory. The helpers return empty data
 * for a missing file, which the size and content checks then report. Word lookups use binary
 * search, so they rely on the sorted order that the first test proves. Pictures, sounds and icons
 * are judged by their header bytes, without decoding them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kSource = QM_SOURCE_RESOURCE_DIR;
const std::string kBuilt = std::string(QM_BINARY_DIR) + "/resources";

std::vector<std::string> lines(const std::string& path) {
  // getline removes just the line feed; a carriage return left at the end would fail the letter
  // checks.
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool allOf(const std::string& s, char lo, char hi) {
  // An empty string is refused explicitly, since all_of accepts an empty range and a blank line
  // would pass.
  return !s.empty() && std::all_of(s.begin(), s.end(), [=](char c) { return c >= lo && c <= hi; });
}

const std::vector<std::string>& words() {
  static const std::vector<std::string> w = lines(kSource + "/enable2k.txt");
  return w;
}

TEST(WordList, IsLowercaseSortedAndHoldsTheKnownWords) {
  const auto& w = words();
  ASSERT_GT(w.size(), 200000u);
  for (const auto& word : w) ASSERT_TRUE(allOf(word, 'a', 'z')) << "bad entry '" << word << "'";
  // Searches for a neighbouring pair whose left word is greater or equal. Finding none proves
  // strict order, so duplicates fail too.
  EXPECT_TRUE(std::adjacent_find(w.begin(), w.end(), std::greater_equal<>()) == w.end())
      << "not strictly ascending in byte order";
  for (const char* known : {"qi", "za", "quiz", "words"})
    EXPECT_TRUE(std::binary_search(w.begin(), w.end(), known)) << known;
  EXPECT_FALSE(std::binary_search(w.begin(), w.end(), "xq"));
}

TEST(StartLetters, FiveLetterWordsOfTheListWithDistinctPopularHead) {
  auto start = lines(kSource + "/StartLetters.txt");
  ASSERT_GE(start.size(), 23946u);
  std::set<std::string> head;
  for (size_t i = 0; i < start.size(); ++i) {
    const std::string& s = start[i];
    ASSERT_EQ(s.size(), 5u) << "line " << i + 1;
    ASSERT_TRUE(allOf(s, 'A', 'Z')) << "line " << i + 1 << ": " << s;
    std::string lower = s;
    for (char& c : lower) c = char(c - 'A' + 'a');
    ASSERT_TRUE(std::binary_search(words().begin(), words().end(), lower)) << s;
    // The set absorbs a repeated line, which leaves fewer than 7000 entries. Repeats after the
    // first 7000 lines are not looked for.
    if (i < 7000) head.insert(s);
  }
  EXPECT_EQ(head.size(), 7000u) << "the lines games draw from repeat";
}

// Width and height from a PNG header, or {0, 0} when the file is no PNG.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path) {
  std::string b = bytes(path);
  // The width starts at byte 16, after the 8-byte signature and the first chunk's length and type,
  // and the height ends with byte 23, hence the minimum of 24.
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    // The cast keeps bytes above 127 from being sign-extended. A height of 2200 ends in the bytes
    // 0x08 and 0x98: 8 * 256 + 152.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(b[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(BuiltResources, PicturesAreGenerated) {
  struct Case { const char* name; bool square; };
  const Case cases[] = {{"letterA.png", true},     {"letterQ2.png", true},     {"letterZ2.png", true},
                        {"square.png", true},      {"square2.png", true},      {"BlnkLtr2.png", true},
                        {"rack2.png", false},      {"stdButton.png", false},   {"stdButton-over2.png", false},
                        {"loserButton2.png", false}, {"unReviewedButton.png", false},
                        {"displayBar.png", false}, {"more-over.png", false},   {"twoLetter72.png", true},
                        {"NASPA.png", true},       {"2more72-over.png", false}, {"Help-over.png", false},
                        {"next72-over.png", false}, {"replay.png", false},     {"ot6.png", false},
                        {"ot172.png", false},      {"countDown3.png", true}};
  for (const Case& c : cases) {
    auto [w, h] = pngSize(kBuilt + "/" + c.name);
    // The square check alone would let a missing file through, as 0 equals 0.
    EXPECT_GT(w, 0u) << c.name << " missing or not a PNG";
    if (c.square) {
      EXPECT_EQ(w, h) << c.name;
    }
  }
  auto bg = pngSize(kBuilt + "/backGroundiX2.png");
  EXPECT_EQ(bg, std::make_pair(1041u, 2200u)) << "the screen metrics assume this shape";
  // The large sets must really be larger, or big screens would look blurred.
  EXPECT_GT(pngSize(kBuilt + "/letterA2.png").first, pngSize(kBuilt + "/letterA.png").first);
  EXPECT_GT(pngSize(kBuilt + "/mail72.png").first, pngSize(kBuilt + "/mail.png").first);
}

TEST(BuiltResources, SoundsFontsAndPagesAreInPlace) {
  for (const char* s : {"bzzzz.wav", "quip.wav", "goodSubmit.wav", "QPMmusic.wav", "Success.wav", "tada.wav",
                        "pickUp.wav", "drop.wav", "tick.wav", "flourish.wav", "timeUp.wav"}) {
    std::string b = bytes(kBuilt + "/" + s);
    // The size test comes first because comparing at offset 8 would throw on an empty string.
    // Bytes 4 to 7 hold a length and are skipped.
    EXPECT_TRUE(b.size() > 1000 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0) << s;
  }
  for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "enable2k.txt", "StartLetters.txt"})
    EXPECT_FALSE(bytes(kBuilt + "/" + f).empty()) << f;
  // A page missing from both places would compare equal, but the tag test below requires the same
  // seven sources to hold text.
  for (const char* p : {"howToPlay.htm", "twoLetters.htm", "credits.htm", "soundHelp.htm",
                        "sendEmailHelp.htm", "defaultDictionary.htm", "ThankYou.htm"})
    EXPECT_EQ(bytes(kBuilt + "/web/" + p), bytes(kSource + "/web/" + p)) << p;
}

// The page view renders only a small subset of HTML; anything else would
// show up as stray text.
TEST(HelpPages, UseOnlyTheTagsThePageViewRenders) {
  const std::set<std::string> allowed = {"html", "body", "p", "br", "h1", "h2", "h3", "b"};
  // Group 1 captures the name in opening and closing tags alike. The allowed names are lowercase,
  // so an uppercase tag fails.
  const std::regex tag("<\\s*/?\\s*([A-Za-z0-9]+)[^>]*>");
  for (const char* p : {"howToPlay.htm", "twoLetters.htm", "credits.htm", "soundHelp.htm",
                        "sendEmailHelp.htm", "defaultDictionary.htm", "ThankYou.htm"}) {
    std::string page = bytes(kSource + "/web/" + p);
    ASSERT_FALSE(page.empty()) << p;
    EXPECT_NE(page.find("<body bgcolor=\"#"), std::string::npos) << p;
    for (std::sregex_iterator it(page.begin(), page.end(), tag), end; it != end; ++it)
      EXPECT_TRUE(allowed.count((*it)[1].str())) << p << ": " << it->str();
    EXPECT_EQ(page.find('&'), std::string::npos) << p << ": entities are not rendered";
  }
}

TEST(HelpPages, TwoLetterPageListsEveryTwoLetterWord) {
  std::string page = bytes(kSource + "/web/twoLetters.htm");
  for (const auto& w : words()) {
    if (w.size() != 2) continue;
    // The pattern below wants a space or bracket on both sides, so AT does not match inside CAT.
    std::string upper = {char(w[0] - 'a' + 'A'), char(w[1] - 'a' + 'A')};
    EXPECT_TRUE(std::regex_search(page, std::regex("[ >]" + upper + "[ <]"))) << upper;
  }
}

}  // namespace

// The installed page's icons have the sizes its manifest and links name, and
// the favicon holds each of its sizes as a whole PNG.
TEST(BuiltResources, TheAppIconsHaveTheirNamedSizes) {
  const std::pair<const char*, uint32_t> icons[] = {{"icon-192.png", 192}, {"icon-512.png", 512},
                                                    {"icon-maskable-512.png", 512}, {"apple-touch-icon.png", 180}};
  for (const auto& [name, size] : icons)
    EXPECT_EQ(pngSize(kBuilt + "/app/" + name), std::make_pair(size, size)) << name;
  std::string ico = bytes(kBuilt + "/app/favicon.ico");
  ASSERT_GE(ico.size(), 6u);
  // Reads little-endian numbers from the highest byte down: the bytes 00 00 01 00 give 0x10000.
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(ico[at + i]);
    return v;
  };
  EXPECT_EQ(le(0, 4), 0x10000u) << "an icon file";
  const uint8_t sides[] = {16, 32, 48};
  ASSERT_EQ(le(4, 2), std::size(sides));
  for (size_t i = 0; i < std::size(sides); ++i) {
    // Directory entries of 16 bytes follow a 6-byte header. The second starts at 22, with its
    // image size at 30 and its file offset at 34.
    const size_t entry = 6 + 16 * i, size = le(entry + 8, 4), at = le(entry + 12, 4);
    EXPECT_EQ(uint8_t(ico[entry]), sides[i]);
    // The image has to lie inside the file before compare uses its offset, which would throw
    // beyond the end.
    ASSERT_LE(at + size, ico.size());
    EXPECT_EQ(ico.compare(at, 8, "\x89PNG\r\n\x1a\n"), 0) << "image " << i;
  }
}
