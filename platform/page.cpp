// The page view: fetching an address and laying out a small HTML subset.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>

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

struct Word {
  std::string text;
  bool bold;
  float size;
  bool breakBefore;  // a line break or a new block starts here
  float gapBefore;   // extra space above a new block
};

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

PageLayout layoutPage(const Page& page) {
  PageLayout out;
  float base = std::max(12.f, page.width / 24);
  const std::string& h = page.html;
  std::vector<Word> words;
  bool bold = false, skip = false, pendingBreak = true;
  float size = base, pendingGap = 0;
  int heading = 0;
  for (size_t i = 0; i < h.size();) {
    if (h[i] == '<') {
      size_t e = h.find('>', i);
      if (e == std::string::npos) break;
      std::string tag = h.substr(i + 1, e - i - 1);
      if (tag.empty()) {
        i = e + 1;
        continue;
      }
      std::string name = lower(tag.substr(0, tag.find_first_of(" /\t\n", tag[0] == '/' ? 1 : 0)));
      bool closing = !name.empty() && name[0] == '/';
      if (closing) name = name.substr(1);
      if (name == "b" || name == "strong") bold = !closing;
      if (name == "script" || name == "style" || name == "title" || name == "head") skip = !closing;
      if (name == "body" && !closing) {
        std::string bg = attribute(tag, "bgcolor");
        std::string style = lower(attribute(tag, "style"));
        if (auto p = style.find("background"); bg.empty() && p != std::string::npos)
          bg = style.substr(style.find(':', p) + 1);
        parseColor(bg, out.background);
      }
      if (name == "br") pendingBreak = true;
      if (name == "p" || name == "div" || (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')) {
        pendingBreak = true;
        pendingGap = std::max(pendingGap, base * 0.6f);
      }
      if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '3') {
        heading = closing ? 0 : name[1] - '0';
        size = heading ? base * (heading == 1 ? 1.8f : heading == 2 ? 1.5f : 1.25f) : base;
      }
      i = e + 1;
      continue;
    }
    size_t e = h.find('<', i);
    std::string text = decodeEntities(h.substr(i, e == std::string::npos ? std::string::npos : e - i));
    i = e == std::string::npos ? h.size() : e;
    if (skip) continue;
    std::istringstream ws(text);
    std::string w;
    while (ws >> w) {
      words.push_back({w, bold || heading > 0, size, pendingBreak, pendingGap});
      pendingBreak = false;
      pendingGap = 0;
    }
  }
  float pad = page.width * 0.04f, right = page.width - pad;
  float x = pad, y = pad, lineH = 0;
  bool first = true;
  for (auto& w : words) {
    TextLayout m = layoutText(w.text, w.size, w.bold, 0);
    float space = layoutText(" ", w.size, w.bold, 0).width;
    bool wrap = !first && x + space + m.width > right;
    if (first || w.breakBefore || wrap) {
      if (!first) y += lineH + (w.breakBefore ? w.gapBefore : 0);
      x = pad;
      lineH = 0;
    } else {
      x += space;
    }
    first = false;
    lineH = std::max(lineH, m.lineHeight);
    out.runs.push_back({x, y, w.text, w.bold, w.size});
    x += m.width;
  }
  out.height = y + lineH + pad;
  return out;
}

float pageContentHeight(Page& page) { return layoutPage(page).height; }

}  // namespace pf::detail
