// The page view: fetching an address and laying out a small HTML subset.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fonts.h"
#include "platform/internal.h"

namespace pf::detail {
namespace {

constexpr int kHttpTimeoutMs = 3000;
const char* kNotAvailable = "<html><body><p>Page not available</p></body></html>";

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, kHttpTimeoutMs) == 1 && (p.revents & events);
}

// Plain HTTP/1.0 GET; true with the body of a 200 answer.
bool httpGet(const std::string& address, std::string& body) {
  std::string rest = address.substr(7);
  size_t slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash), path = slash == std::string::npos ? "/" : rest.substr(slash);
  std::string host = hostPort, port = "80";
  if (auto colon = hostPort.rfind(':'); colon != std::string::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
  }
  addrinfo hints{}, *res = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (host.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return false;
  int fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
  bool ok = fd >= 0;
  if (ok) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
    ok = connect(fd, res->ai_addr, res->ai_addrlen) == 0 || (errno == EINPROGRESS && waitFor(fd, POLLOUT));
    int err = 0;
    socklen_t len = sizeof err;
    ok = ok && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
  }
  freeaddrinfo(res);
  std::string reply;
  if (ok) {
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    ok = waitFor(fd, POLLOUT) && send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    char buf[4096];
    while (ok && waitFor(fd, POLLIN)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
  }
  if (fd >= 0) close(fd);
  size_t headEnd = reply.find("\r\n\r\n");
  if (!ok || headEnd == std::string::npos) return false;
  std::istringstream status(reply.substr(0, reply.find("\r\n")));
  std::string version;
  int code = 0;
  status >> version >> code;
  if (code != 200) return false;
  body = reply.substr(headEnd + 4);
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool parseColor(std::string v, Color& out) {
  v = lower(v);
  v.erase(std::remove_if(v.begin(), v.end(), [](char c) { return c == '"' || c == '\'' || c == ' ' || c == ';'; }),
          v.end());
  static const std::map<std::string, std::string> named = {
      {"white", "#ffffff"}, {"black", "#000000"}, {"red", "#ff0000"},   {"green", "#008000"},
      {"blue", "#0000ff"},  {"yellow", "#ffff00"}, {"gray", "#808080"}, {"grey", "#808080"},
      {"silver", "#c0c0c0"}, {"navy", "#000080"}, {"orange", "#ffa500"}, {"beige", "#f5f5dc"}};
  if (auto it = named.find(v); it != named.end()) v = it->second;
  // Pages written for older browsers give hex colours without the '#'.
  if ((v.size() == 6 || v.size() == 3) && v.find_first_not_of("0123456789abcdef") == std::string::npos) v = "#" + v;
  if (v.size() == 4 && v[0] == '#') v = std::string("#") + v[1] + v[1] + v[2] + v[2] + v[3] + v[3];
  if (v.size() != 7 || v[0] != '#') return false;
  unsigned rgb = 0;
  if (std::sscanf(v.c_str() + 1, "%6x", &rgb) != 1) return false;
  out = {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, 1};
  return true;
}

// The value of attribute `name` in a tag's text, "" when absent.
std::string attribute(const std::string& tag, const std::string& name) {
  std::string l = lower(tag);
  size_t p = l.find(name + "=");
  if (p == std::string::npos) return "";
  p += name.size() + 1;
  char q = p < tag.size() ? tag[p] : 0;
  if (q == '"' || q == '\'') {
    size_t e = tag.find(q, p + 1);
    return tag.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
  }
  size_t e = tag.find_first_of(" >", p);
  return tag.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

std::string decodeEntities(const std::string& s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&#39;", "'"}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    bool done = false;
    if (s[i] == '&')
      for (auto [from, to] : entities)
        if (s.compare(i, std::strlen(from), from) == 0) {
          out += to;
          i += std::strlen(from) - 1;
          done = true;
          break;
        }
    if (!done) out += s[i];
  }
  return out;
}

// Sizes are relative to the page's default text size, as a browser's are to
// its 16 px (12 pt) default. `current` is the size in force around the tag.
float fontTagSize(const std::string& v, float current, float base) {
  static const float steps[] = {0.625f, 0.8125f, 1, 1.125f, 1.5f, 2, 3};  // sizes 1 to 7
  if (v.empty()) return current;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (end == v.c_str()) return current;
  if (v[0] == '+' || v[0] == '-') n += 3;
  return base * steps[std::clamp(n, 1L, 7L) - 1];
}

float cssFontSize(const std::string& style, float current, float base) {
  size_t p = style.find("font-size");
  if (p == std::string::npos) return current;
  p = style.find(':', p);
  if (p == std::string::npos) return current;
  const char* start = style.c_str() + p + 1;
  char* end = nullptr;
  float v = std::strtof(start, &end);
  if (end == start || v <= 0) return current;
  std::string unit = style.substr(static_cast<size_t>(end - style.c_str()), 2);
  if (unit == "pt") return base * v / 12;
  if (unit == "px") return base * v / 16;
  if (unit == "em") return current * v;
  if (!unit.empty() && unit[0] == '%') return current * v / 100;
  return current;
}

struct Word {
  std::string text;
  bool bold;
  float size;
  bool breakBefore;  // a line break or a new block starts here
  float gapBefore;   // extra space above a new block
  bool glued;        // no blank before it in the page, as in "<b>Quipmoor</b>,"
};

// Height of a font's letters above its baseline, in content units.
float ascent(float size, bool bold) {
  TTF_Font* f = font(static_cast<int>(std::lround(size)), bold);
  return f ? static_cast<float>(TTF_FontAscent(f)) : 0.8f * size;
}

}  // namespace

void loadPage(Page& page) {
  const std::string& a = page.address;
  std::string body;
  bool ok = false;
  if (a.rfind("http://", 0) == 0)
    ok = httpGet(a, body);
  else if (a.rfind("file://", 0) == 0)
    ok = readFile(a.substr(7), body);
  else if (!a.empty() && a[0] == '/')
    ok = readFile(a, body);
  else if (!a.empty() && a.find("://") == std::string::npos && a.find("..") == std::string::npos)
    ok = readFile(documentsPath(a), body);
  if (!ok) std::printf("page %s not available\n", a.c_str());
  page.html = ok ? body : kNotAvailable;
}

namespace {

// What the tags read so far make of the text that follows them.
struct TextState {
  explicit TextState(float base) : base(base), size(base), beforeHeading(base) {}
  float base;  // the page's default text size
  float size;
  bool bold = false, skip = false;
  bool pendingBreak = true, spaceBefore = true;
  float pendingGap = 0;
  std::vector<float> outer;  // sizes to restore when a <font> or <span> closes
  int heading = 0;
  float beforeHeading;
};

bool isHeading(const std::string& name, char deepest) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= deepest;
}

void bodyBackground(const std::string& tag, Color& background) {
  std::string bg = attribute(tag, "bgcolor");
  std::string style = lower(attribute(tag, "style"));
  if (auto p = style.find("background"); bg.empty() && p != std::string::npos)
    bg = style.substr(style.find(':', p) + 1);
  parseColor(bg, background);
}

// `tag` is the text between '<' and '>', not empty.
void applyTag(const std::string& tag, TextState& s, Color& background) {
  std::string name = lower(tag.substr(0, tag.find_first_of(" /\t\n", tag[0] == '/' ? 1 : 0)));
  bool closing = !name.empty() && name[0] == '/';
  if (closing) name = name.substr(1);
  if (name == "b" || name == "strong") s.bold = !closing;
  if (name == "script" || name == "style" || name == "title" || name == "head") s.skip = !closing;
  if (name == "body" && !closing) bodyBackground(tag, background);
  if (name == "font" || name == "span") {
    if (!closing) {
      s.outer.push_back(s.size);
      s.size = name == "font" ? fontTagSize(attribute(tag, "size"), s.size, s.base)
                              : cssFontSize(lower(attribute(tag, "style")), s.size, s.base);
    } else if (!s.outer.empty()) {
      s.size = s.outer.back();
      s.outer.pop_back();
    }
  }
  if (name == "br") {
    // A break on a line of its own leaves that line empty.
    if (s.pendingBreak) s.pendingGap += layoutText(" ", s.size, false, 0).lineHeight;
    s.pendingBreak = true;
  }
  if (name == "p" || name == "div" || isHeading(name, '6')) {
    s.pendingBreak = true;
    s.pendingGap = std::max(s.pendingGap, s.base * 0.6f);
  }
  if (isHeading(name, '3')) {
    if (!closing && !s.heading) s.beforeHeading = s.size;
    s.heading = closing ? 0 : name[1] - '0';
    s.size = s.heading ? s.base * (s.heading == 1 ? 2.f : s.heading == 2 ? 1.5f : 1.17f) : s.beforeHeading;
  }
}

void addWords(const std::string& text, TextState& s, std::vector<Word>& words) {
  std::istringstream ws(text);
  std::string w;
  bool glued = !s.spaceBefore && !std::isspace(static_cast<unsigned char>(text[0]));
  while (ws >> w) {
    words.push_back({w, s.bold || s.heading > 0, s.size, s.pendingBreak, s.pendingGap, glued && !s.pendingBreak});
    s.pendingBreak = false;
    s.pendingGap = 0;
    glued = false;
  }
  s.spaceBefore = std::isspace(static_cast<unsigned char>(text.back()));
}

// The words of the page in their order, each with the style in force there.
std::vector<Word> pageWords(const std::string& h, float base, Color& background) {
  std::vector<Word> words;
  TextState s(base);
  for (size_t i = 0; i < h.size();) {
    if (h[i] == '<') {
      size_t e = h.find('>', i);
      if (e == std::string::npos) break;
      std::string tag = h.substr(i + 1, e - i - 1);
      if (!tag.empty()) applyTag(tag, s, background);
      i = e + 1;
      continue;
    }
    size_t e = h.find('<', i);
    std::string text = decodeEntities(h.substr(i, e == std::string::npos ? std::string::npos : e - i));
    i = e == std::string::npos ? h.size() : e;
    if (!s.skip && !text.empty()) addWords(text, s, words);
  }
  return words;
}

// Like a phone's browser, the whole page is shown smaller when a word would
// not fit its width, down to half size.
float pageZoom(const std::vector<Word>& words, float room) {
  float widest = 0;
  for (auto& w : words) widest = std::max(widest, layoutText(w.text, w.size, w.bold, 0).width);
  return widest > room ? std::max(0.5f, room / widest) : 1;
}

// Words of one line share a baseline: the runs from `first` on are moved down
// to the line's largest ascent.
void shareBaseline(std::vector<PageRun>& runs, size_t first, float lineAscent) {
  for (size_t k = first; k < runs.size(); ++k) runs[k].y += lineAscent - ascent(runs[k].fontSize, runs[k].bold);
}

// Flows the words into lines within the page's padding.
void flowLines(std::vector<Word> words, float width, PageLayout& out) {
  float pad = width * 0.04f, right = width - pad;
  float zoom = pageZoom(words, right - pad);
  float x = pad, y = pad, lineH = 0, lineAscent = 0;
  size_t lineStart = 0;
  bool first = true;
  for (auto& w : words) {
    w.size *= zoom;
    w.gapBefore *= zoom;
    TextLayout m = layoutText(w.text, w.size, w.bold, 0);
    if (m.width > right - pad) {  // a word too wide even when zoomed is shrunk alone
      w.size = std::max(1.f, std::floor(w.size * (right - pad) / m.width));
      m = layoutText(w.text, w.size, w.bold, 0);
    }
    float space = w.glued ? 0 : layoutText(" ", w.size, w.bold, 0).width;
    bool wrap = !first && x + space + m.width > right;
    if (first || w.breakBefore || wrap) {
      shareBaseline(out.runs, lineStart, lineAscent);
      lineStart = out.runs.size();
      if (!first) y += lineH + (w.breakBefore ? w.gapBefore : 0);
      x = pad;
      lineH = lineAscent = 0;
    } else {
      x += space;
    }
    first = false;
    lineH = std::max(lineH, m.lineHeight);
    lineAscent = std::max(lineAscent, ascent(w.size, w.bold));
    out.runs.push_back({x, y, w.text, w.bold, w.size});
    x += m.width;
  }
  shareBaseline(out.runs, lineStart, lineAscent);
  out.height = y + lineH + pad;
}

PageLayout computeLayout(const Page& page) {
  PageLayout out;
  flowLines(pageWords(page.html, std::max(12.f, page.width / 20), out.background), page.width, out);
  return out;
}

}  // namespace

// Laying out a help page takes milliseconds and the page is drawn every frame.
PageLayout layoutPage(const Page& page) {
  struct Entry {
    std::string html;
    float width;
    PageLayout layout;
  };
  static std::deque<Entry> recent;  // pages seldom show more than one at a time
  for (auto& e : recent)
    if (e.width == page.width && e.html == page.html) return e.layout;
  if (recent.size() >= 4) recent.pop_front();
  recent.push_back({page.html, page.width, computeLayout(page)});
  return recent.back().layout;
}

float pageContentHeight(Page& page) { return layoutPage(page).height; }

}  // namespace pf::detail
