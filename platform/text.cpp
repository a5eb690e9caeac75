#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/fonts.h"
#include "platform/internal.h"

namespace pf::detail {

std::string fontPath(bool bold) {
  std::string name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
  std::string own = resourcePath(name);
  if (std::filesystem::exists(own)) return own;
  return "/usr/share/fonts/truetype/dejavu/" + name;
}

TTF_Font* font(int pixelSize, bool bold) {
  // Open for the whole run, never destroyed, so that the fonts stay reachable to the end.
  static auto& open = *new std::map<std::pair<int, bool>, TTF_Font*>;
  static bool warned = false;
  pixelSize = std::max(1, pixelSize);
  auto key = std::make_pair(pixelSize, bold);
  auto it = open.find(key);
  if (it != open.end()) return it->second;
  if (!TTF_WasInit() && TTF_Init() != 0) return open[key] = nullptr;
  TTF_Font* f = TTF_OpenFont(fontPath(bold).c_str(), pixelSize);
  if (!f && !warned) {
    std::printf("font %s not found\n", fontPath(bold).c_str());
    warned = true;
  }
  return open[key] = f;
}

namespace {

float lineWidth(TTF_Font* f, const std::string& s, float fontSize) {
  if (s.empty()) return 0;
  int w = 0, h = 0;
  if (f && TTF_SizeUTF8(f, s.c_str(), &w, &h) == 0) return static_cast<float>(w);
  size_t chars = 0;  // estimate: code points at a typical advance
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  return 0.6f * fontSize * static_cast<float>(chars);
}

// The length of the longest start of s that fits into the width, in whole
// code points and never less than one.
size_t fittingStart(TTF_Font* f, const std::string& s, float fontSize, float wrap) {
  size_t fit = 0;
  for (size_t i = 1; i <= s.size(); ++i) {
    if (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (fit > 0 && lineWidth(f, s.substr(0, i), fontSize) > wrap) break;
    fit = i;
  }
  return fit;
}

void wrapInto(TTF_Font* f, const std::string& para, float fontSize, float wrap,
              std::vector<std::string>& lines) {
  std::string line;
  size_t i = 0;
  while (i <= para.size()) {
    size_t sp = para.find(' ', i);
    if (sp == std::string::npos) sp = para.size();
    std::string word = para.substr(i, sp - i);
    std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && lineWidth(f, candidate, fontSize) > wrap) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    // A word wider than a whole line (a long run typed without blanks) is
    // broken between characters rather than left to run past the width.
    while (lineWidth(f, line, fontSize) > wrap) {
      size_t cut = fittingStart(f, line, fontSize, wrap);
      if (cut >= line.size()) break;
      lines.push_back(line.substr(0, cut));
      line.erase(0, cut);
    }
    i = sp + 1;
  }
  lines.push_back(line);
}

}  // namespace

TextLayout layoutText(const std::string& text, float fontSize, bool bold, float wrapWidth) {
  TextLayout out;
  int px = static_cast<int>(std::lround(fontSize));
  TTF_Font* f = font(px, bold);
  out.lineHeight = f ? static_cast<float>(TTF_FontLineSkip(f)) : std::ceil(fontSize * 1.17f);
  std::vector<std::string> paragraphs;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      paragraphs.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  paragraphs.push_back(cur);
  for (auto& p : paragraphs) {
    if (wrapWidth > 0)
      wrapInto(f, p, fontSize, wrapWidth, out.lines);
    else
      out.lines.push_back(p);
  }
  for (auto& l : out.lines) out.width = std::max(out.width, lineWidth(f, l, fontSize));
  if (wrapWidth > 0) out.width = wrapWidth;
  return out;
}

void measure(Text& t) {
  TextLayout l = layoutText(t.text(), t.fontSize, t.bold, t.wrapWidth);
  t.width = l.width;
  t.height = l.lineHeight * static_cast<float>(l.lines.size());
}

}  // namespace pf::detail
