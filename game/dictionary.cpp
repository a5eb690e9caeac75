#include "game/dictionary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/paths.h"

namespace qm {

namespace {

constexpr int kCommonStartWords = 7000;
constexpr int kAllStartWords = 23946;

// The start words' text and its lines as views into it.
std::string startText;
std::vector<std::string_view> starts;
// Owned copies are made on demand, so that loading only splits the file.
std::vector<std::string> ownedStarts;
bool ownedBuilt = false;
// Guards the load and the owned copies. pickStartLetters reads starts without it, so loading must
// be finished before other threads draw.
std::mutex ownedMutex;

std::string_view stripControlView(std::string_view line) {
  if (line >= "A" && line <= "Z") return line;
  if (!line.empty()) line.remove_suffix(1);
  return line;
}

bool readWhole(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size > 0) out.resize(static_cast<size_t>(size));
    std::rewind(f);
  }
  // The size is only a hint: the text is cut to what was really read, and the loop below finds
  // nothing more in an ordinary file.
  size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  out.resize(got);
  // Files whose size is not known up front (pipes) are read in chunks.
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
  std::fclose(f);
  return true;
}

// Splits at line feeds; the first line decides whether every line ends in a
// carriage return (its length is crLength when it does).
std::vector<std::string_view> splitLines(const std::string& text, size_t crLength) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 8 + 1);
  const char* p = text.data();
  const char* end = p + text.size();
  bool cleaning = false;
  bool first = true;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* stop = nl ? nl : end;
    std::string_view line(p, stop - p);
    if (first) {
      // Only the length is tested: with crLength 3, a first line "aa\r" turns cleaning on and is
      // itself cut to "aa".
      cleaning = line.size() == crLength;
      first = false;
    }
    lines.push_back(cleaning ? stripControlView(line) : line);
    // A line feed at the very end leaves p at end, so it adds no empty last line.
    p = nl ? nl + 1 : end;
  }
  return lines;
}

bool readText(const std::string& path, std::string& text) {
  if (readWhole(path, text)) return true;
  text.clear();
  std::fprintf(stderr, "cannot open %s\n", path.c_str());
  return false;
}

bool loadLines(const std::string& path, size_t crLength, std::string& text,
               std::vector<std::string_view>& lines) {
  lines.clear();
  if (!readText(path, text)) return false;
  lines = splitLines(text, crLength);
  return true;
}

// A front-coded list (the browser build's): each line one digit, how many
// letters it shares with the word before, then the rest of its word.
bool frontCoded(const std::string& text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front()));
}

// Expands a front-coded list into text, a word a line, and the lines as
// views into it. The size is found first, so that the text is written once
// and the views stay put: the browser build does this at every start.
void expandFrontCoded(const std::string& coded, std::string& text, std::vector<std::string_view>& lines) {
  auto eachLine = [&coded](auto&& take) {
    const char* p = coded.data();
    const char* end = p + coded.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* stop = nl ? nl : end;
      if (stop > p) take(static_cast<size_t>(*p - '0'), p + 1, static_cast<size_t>(stop - p - 1));
      p = nl ? nl + 1 : end;
    }
  };
  size_t size = 0, count = 0, word = 0;
  eachLine([&](size_t shared, const char*, size_t rest) {
    word = std::min(word, shared) + rest;
    size += word + 1;
    ++count;
  });
  text.resize(size);
  lines.clear();
  lines.reserve(count);
  char* out = text.data();
  const char* previous = out;
  size_t previousLength = 0;
  eachLine([&](size_t shared, const char* rest, size_t restLength) {
    shared = std::min(shared, previousLength);
    std::memcpy(out, previous, shared);
    std::memcpy(out + shared, rest, restLength);
    previous = out;
    previousLength = shared + restLength;
    lines.emplace_back(out, previousLength);
    out[previousLength] = '\n';
    out += previousLength + 1;
  });
}

}  // namespace

std::string stripControl(const std::string& line) { return std::string(stripControlView(line)); }

WordList::WordList() : text_(std::make_unique<std::string>()) {}
WordList::~WordList() = default;
// A moved-from list has no text behind it and must be assigned a new list before read is called on
// it.
WordList::WordList(WordList&&) noexcept = default;
WordList& WordList::operator=(WordList&&) noexcept = default;

bool WordList::read(const std::string& path) {
  lines_.clear();
  if (!readText(path, *text_)) return false;
  if (frontCoded(*text_)) {
    const std::string coded = std::move(*text_);
    expandFrontCoded(coded, *text_, lines_);
  } else {
    lines_ = splitLines(*text_, 3);
  }
  return true;
}

WordList WordList::of(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  WordList list;
  for (const auto& w : entries) *list.text_ += w + '\n';
  // Its lines end in a line feed alone, whatever the length of the first.
  list.lines_ = splitLines(*list.text_, std::string::npos);
  return list;
}

// Only the query is lowercased and the order is never checked here, so the entries must already be
// lowercase and ascending by byte.
bool WordList::contains(std::string_view word) const {
  std::string w(word);
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::binary_search(lines_.begin(), lines_.end(), std::string_view(w));
}

bool loadStartLetters(const std::string& startFile) {
  std::lock_guard<std::mutex> lock(ownedMutex);
  ownedStarts.clear();
  ownedBuilt = false;
  // Five letters and a carriage return make a first line of 6.
  return loadLines(startFile, 6, startText, starts);
}

bool loadDictionary(WordList& words) {
  bool ok = words.read(resourcePath("enable2k.txt"));
  // The start words are loaded on the left of &&, so that they are read even when the word file
  // failed.
  return loadStartLetters(resourcePath("StartLetters.txt")) && ok;
}

std::string letterSwap(const std::string& text, Random& rng) {
  std::string five = text.substr(0, 5);
  // Returns before any draw, so the generator is never asked for a range without numbers.
  if (five.empty()) return five;
  int last = static_cast<int>(five.size());
  for (int i = 0; i < 10; ++i) {
    int x = rng.uniform(1, last);
    int y = rng.uniform(1, last);
    std::swap(five[x - 1], five[y - 1]);
  }
  return five;
}

std::string letterSwap(const std::string& text) { return letterSwap(text, programRandom()); }

std::string pickStartLetters(int selector, Random& rng) {
  int range = selector == 1 ? kCommonStartWords : kAllStartWords;
  // A shorter list narrows the draw: with 500 lines either selector picks from 1 to 500.
  range = std::min(range, static_cast<int>(starts.size()));
  if (range == 0) return "";
  std::string entry(starts[rng.uniform(1, range) - 1]);
  for (char& c : entry) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return letterSwap(entry, rng);
}

std::string getStartLetters(int selector) {
  // Reseeding affects everyone who shares programRandom(), and two calls within one second with
  // the same selector give the same letters.
  programRandom().seed(static_cast<uint64_t>(wallClockSeconds()));
  return pickStartLetters(selector, programRandom());
}

const std::vector<std::string>& startLetterList() {
  // The lock ends with the call but the reference lives on; a later loadStartLetters empties the
  // vector it refers to.
  std::lock_guard<std::mutex> lock(ownedMutex);
  if (!ownedBuilt) ownedStarts.assign(starts.begin(), starts.end());
  ownedBuilt = true;
  return ownedStarts;
}

}  // namespace qm
