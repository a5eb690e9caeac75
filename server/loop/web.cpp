/*
 * Turns received bytes into HTTP requests and WebSocket messages, and builds the bytes that answer
 * them; it reads files but touches no socket. A request head goes through parseRequest, then
 * upgradeChannel decides whether it becomes a WebSocket: if so, originAllowed and handshakeReply
 * serve its opening, and if not, fileReply answers it. On an open WebSocket, decodeFrame takes one
 * frame at a time off the front of the buffer, Message joins the fragments, and encodeFrame wraps
 * what goes back. Both parsers work on whatever has arrived so far and are called again with more
 * bytes after Incomplete. The only state kept between calls is the half-built text in a Message.
 */
#include "server/loop/web.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace qm::server::web {
namespace {

// tolower is undefined for negative values, so each byte passes through unsigned char first.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The items of a comma-separated header, trimmed.
std::vector<std::string_view> items(const std::string& header) {
  // The items are views into the header, so the string passed in must outlive them. Empty items
  // are dropped: "a,,b" gives two.
  std::vector<std::string_view> out;
  std::string_view rest = header;
  for (;;) {
    size_t comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 1);
  }
}

// Whether a comma-separated header holds the token, in any case, and not
// refused by a weight of 0 ("gzip;q=0").
bool hasToken(const std::string& header, std::string_view token) {
  // Only the item is lowered, so the token must be given in lower case. The first item that
  // matches decides: for "gzip;q=0.5" the number after "q=" is 0.5, so gzip is taken.
  for (std::string_view item : items(header)) {
    size_t semi = item.find(';');
    if (lower(trim(item.substr(0, semi))) != token) continue;
    if (semi == std::string_view::npos) return true;
    std::string params = lower(item.substr(semi));
    size_t q = params.find("q=");
    return q == std::string::npos || std::strtod(params.c_str() + q + 2, nullptr) > 0;
  }
  return false;
}

// The characters HTTP allows in a method or header name. Blank and colon are not among them, so
// parseRequest refuses "Host : x".
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string base64(const unsigned char* bytes, size_t n) {
  // EVP_EncodeBlock ends its text with a NUL, hence the extra byte, which the resize drops again.
  // For 20 bytes: 4 * 7 + 1 = 29 allotted, 28 kept.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  out.resize(static_cast<size_t>(written));
  return out;
}

// Works out the length from the character count and the padding, without decoding. A key of 24
// characters ending in "==" gives 24 / 4 * 3 - 2 = 16; a length that is no multiple of 4, or a
// foreign character, gives 0.
size_t base64DecodedLength(std::string_view s) {
  if (s.size() % 4 != 0) return 0;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return 0;
  size_t pad = s.size() >= 1 && s.back() == '=' ? (s.size() >= 2 && s[s.size() - 2] == '=' ? 2 : 1) : 0;
  return s.size() / 4 * 3 - pad;
}

const char* contentType(const std::string& extension) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},          {".data", "application/octet-stream"},
      {".css", "text/css; charset=utf-8"},    {".json", "application/json"},
      {".png", "image/png"},                  {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},              {".txt", "text/plain; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},   {".wav", "audio/wav"},
      {".webmanifest", "application/manifest+json"}};
  auto it = types.find(lower(extension));
  return it == types.end() ? "application/octet-stream" : it->second;
}

// The target's path, percent-decoded, without its query; false when it is
// not an absolute path or holds what no file name of ours has.
bool decodePath(std::string_view target, std::string& path) {
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path instead of
  // starting a query.
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return false;
  path.clear();
  for (size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      // Both digits must lie inside the target: "/a%2" has 4 characters and its "%" at 2, so 2 + 2
      // >= 4 refuses it.
      if (i + 2 >= target.size() || !std::isxdigit(static_cast<unsigned char>(target[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(target[i + 2])))
        return false;
      c = static_cast<char>(std::stoi(std::string(target.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    }
    // Tested after decoding, so that "%00" and "%5C" are refused like the bare characters.
    if (c == '\0' || c == '\\') return false;
    path += c;
  }
  return true;
}

// The regular file below root that path names; empty when there is none.
std::filesystem::path fileBelow(const std::string& root, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The root's own links are resolved too, since it is compared below with a path whose links are
  // resolved.
  fs::path base = fs::canonical(root, ec);
  if (ec) return {};
  // The leading slash goes because joining an absolute path would replace the base instead of
  // extending it.
  fs::path wanted = base / fs::path(path.substr(1));
  // Any ".." is refused outright, before the file system is asked.
  for (const auto& part : fs::path(path)) if (part == "..") return {};
  fs::path real = fs::canonical(wanted, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  // Compares whole path components, so a sibling "/srv/www2" does not count as inside "/srv/www".
  // This also turns away links that lead out of the root, and a path such as "//x", whose
  // remainder is still absolute and has replaced the base above.
  auto [rootEnd, realAt] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (rootEnd != base.end()) return {};
  return real;
}

// What goes out for a file: itself, or a pre-compressed copy beside it.
struct Copy {
  std::filesystem::path file;
  std::string encoding;  // its Content-Encoding: br, gzip, or "" for the file itself
  std::string tagSuffix;  // so that each copy has an ETag of its own
};

// The smallest copy the client takes: FILE.br, then FILE.gz, then FILE. A
// copy is found as any file asked for, so that it too lies inside the root;
// one older than its file is stale and is passed over.
Copy copyToSend(const std::string& root, const std::string& path, const std::filesystem::path& file,
                const std::string& acceptEncoding) {
  namespace fs = std::filesystem;
  static const std::pair<const char*, const char*> kEncodings[] = {{"br", "br"}, {"gz", "gzip"}};
  std::error_code ec;
  // The order of this table is the preference. The client's weights count only as zero or not:
  // "gzip, br;q=0.1" still gets the br copy if there is a fresh one.
  for (const auto& [extension, encoding] : kEncodings) {
    if (!hasToken(acceptEncoding, encoding)) continue;
    fs::path copy = fileBelow(root, path + "." + extension);
    if (!copy.empty() && fs::last_write_time(copy, ec) >= fs::last_write_time(file, ec))
      return {copy, encoding, std::string("-") + extension};
  }
  return {file, "", ""};
}

bool readWhole(const std::filesystem::path& file, std::string& into) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // For an empty file this sets the stream's fail bit, which is deliberately not taken as an
  // error: the body is then empty and the read succeeds.
  s << in.rdbuf();
  into = s.str();
  return true;
}

// Each header line passed in must bring its own CRLF. Content-Length counts the body even when it
// is left out, as a reply to HEAD needs.
std::string reply(const std::string& status, const std::string& headers, const std::string& body, bool withBody) {
  std::string out = "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n";
  if (withBody) out += body;
  return out;
}

}  // namespace

// Names are stored in lower case by parseRequest, so ask in lower case. An absent header and an
// empty one read alike here; where the difference matters, look in the map itself.
std::string HttpRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

Parse parseRequest(std::string_view data, HttpRequest& out, size_t& used) {
  size_t end = data.find("\r\n\r\n");
  // Without the blank line the head may still be growing, but only up to the limit; the next check
  // holds a complete head to the same limit, however much data follows it.
  if (end == std::string_view::npos) return data.size() > kMaxHeadBytes ? Parse::Bad : Parse::Incomplete;
  if (end + 4 > kMaxHeadBytes) return Parse::Bad;
  used = end + 4;
  std::string_view head = data.substr(0, end);
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  // Splits at the first and the last blank. "GET /" has only one and is refused here; a further
  // blank between them lands in the target and is refused below.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return Parse::Bad;
  // Clears what an earlier request left, as headers would otherwise be merged into the old ones.
  // After Bad, the fields may be partly filled.
  out = HttpRequest{};
  out.method = std::string(line.substr(0, sp1));
  out.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  out.version = std::string(line.substr(sp2 + 1));
  if (out.method.empty() || !std::all_of(out.method.begin(), out.method.end(), isTokenChar) ||
      out.target.empty() || out.target.find(' ') != std::string::npos ||
      (out.version != "HTTP/1.1" && out.version != "HTTP/1.0"))
    return Parse::Bad;
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t next = rest.find("\r\n");
    std::string_view field = rest.substr(0, next);
    size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos) return Parse::Bad;
    std::string_view name = field.substr(0, colon);
    // This also refuses a folded header line, since that starts with a blank.
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return Parse::Bad;
    std::string key = lower(name);
    std::string value(trim(field.substr(colon + 1)));
    auto [it, fresh] = out.headers.emplace(key, value);
    // Repeated headers become one list, which items() splits again. Where a single value is
    // expected the joined text fails its test: two version headers give "13, 13", which is not
    // "13".
    if (!fresh) it->second += ", " + value;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 2);
  }
  return Parse::Done;
}

// An empty result means the request is not a WebSocket opening we serve. Origin is not looked at
// here; that is for originAllowed.
std::string upgradeChannel(const HttpRequest& req) {
  if (req.method != "GET" || req.version != "HTTP/1.1") return "";
  if (!hasToken(req.header("upgrade"), "websocket") || !hasToken(req.header("connection"), "upgrade")) return "";
  if (req.header("sec-websocket-version") != "13") return "";
  if (base64DecodedLength(req.header("sec-websocket-key")) != 16) return "";
  if (req.target == "/game" || takesNotices(req)) return "game";
  if (req.target == "/word") return "word";
  return "";
}

// The whole target is compared, so "/game?notices=1" does not match, and upgradeChannel then finds
// no channel for it either.
bool takesNotices(const HttpRequest& req) { return req.target == "/game?notices"; }

std::string acceptKey(std::string_view key) {
  // The WebSocket standard fixes this text; the client does the same sum and drops the connection
  // if the result differs. The key is joined as sent, not decoded.
  std::string joined = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base64(digest, sizeof digest);
}

// Checks nothing itself, so upgradeChannel must have accepted the request first. What follows the
// blank line on the connection is frames.
std::string handshakeReply(const HttpRequest& req) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " + acceptKey(req.header("sec-websocket-key")) + "\r\n\r\n";
}

bool originAllowed(const HttpRequest& req, const std::vector<std::string>& listed) {
  auto sent = req.headers.find("origin");
  // Browsers send Origin whenever a page opens a WebSocket, so a request without one does not come
  // from a page.
  if (sent == req.headers.end()) return true;
  const std::string origin = lower(sent->second);
  // Only the sent origin is lowered, so the listed ones must already be in lower case to match.
  if (std::find(listed.begin(), listed.end(), origin) != listed.end()) return true;
  if (!isOrigin(origin)) return false;  // "null", or several
  const size_t sep = origin.find("://");
  const std::string authority = origin.substr(sep + 3);
  const std::string host = lower(req.header("host"));
  // Host leaves out the default port of the page's scheme, as Origin does.
  const char* defaultPort = origin.compare(0, sep, "https") == 0 ? ":443" : ":80";
  return !host.empty() && (authority == host || authority + defaultPort == host);
}

bool isOrigin(std::string_view text) {
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) return false;
  std::string scheme = lower(text.substr(0, sep));
  std::string_view authority = text.substr(sep + 3);
  if ((scheme != "http" && scheme != "https") || authority.empty()) return false;
  return std::all_of(authority.begin(), authority.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

// Leaves out and used untouched unless it returns Done, so the caller can keep its buffer and try
// again with more bytes.
Parse decodeFrame(std::string_view data, size_t maxPayload, Frame& out, size_t& used) {
  if (data.size() < 2) return Parse::Incomplete;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  bool fin = byte(0) & 0x80;
  uint8_t opcode = byte(0) & 0x0f;
  if (byte(0) & 0x70) return Parse::Bad;  // no extension was agreed
  bool control = opcode >= 8;
  if (opcode > kBinary && !control) return Parse::Bad;
  if (opcode > kPong) return Parse::Bad;
  if (!(byte(1) & 0x80)) return Parse::Bad;  // clients must mask
  uint64_t length = byte(1) & 0x7f;
  size_t at = 2;
  // 126 and 127 are not lengths but say that 2 or 8 bytes of length follow, highest byte first.
  // With 126 and the bytes 1 and 0 the length is 256, and the whole frame is 4 + 4 + 256 = 264
  // bytes.
  if (length == 126) {
    if (data.size() < 4) return Parse::Incomplete;
    length = (uint64_t{byte(2)} << 8) | byte(3);
    at = 4;
  } else if (length == 127) {
    if (data.size() < 10) return Parse::Incomplete;
    length = 0;
    for (size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
    at = 10;
  }
  if (control && (length > 125 || !fin)) return Parse::Bad;
  // Must come before the sum below: a 64-bit length near its maximum would wrap around there. It
  // also refuses a long frame before its payload has been buffered.
  if (length > maxPayload) return Parse::Bad;
  if (data.size() < at + 4 + length) return Parse::Incomplete;
  const size_t n = static_cast<size_t>(length);
  const uint8_t* mask = reinterpret_cast<const uint8_t*>(data.data() + at);
  out.fin = fin;
  out.opcode = opcode;
  out.payload.assign(data.data() + at + 4, n);
  // The four mask bytes repeat along the payload, so byte 5 is undone with mask[1].
  for (size_t i = 0; i < n; ++i) out.payload[i] = static_cast<char>(out.payload[i] ^ mask[i % 4]);
  used = at + 4 + n;
  return Parse::Done;
}

std::string encodeFrame(uint8_t opcode, std::string_view payload) {
  std::string out;
  // The high bit marks the final fragment: each message goes out as a single frame. The length
  // byte after it keeps its mask bit clear, since a server does not mask.
  out += static_cast<char>(0x80 | opcode);
  const uint64_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n <= 0xffff) {
    // 300 bytes, for instance, are written as 126, 1, 44, since 256 + 44 = 300.
    out += static_cast<char>(126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  }
  out.append(payload);
  return out;
}

Parse Message::add(const Frame& frame, size_t maxBytes) {
  bool continuation = frame.opcode == kContinuation;
  // Refuses a continuation with no message begun, and a new message inside an unfinished one.
  // Control frames may arrive between fragments and would be misread here, so the caller must
  // handle them apart.
  if (continuation != open_) return Parse::Bad;
  // decodeFrame limits each frame only; this limits their sum, so that many small fragments cannot
  // grow a message without end.
  if (text_.size() + frame.payload.size() > maxBytes) return Parse::Bad;
  text_ += frame.payload;
  open_ = !frame.fin;
  return open_ ? Parse::Incomplete : Parse::Done;
}

// Call after each Done: the text stays until it is taken, and the next message would be appended
// to it.
std::string Message::take() {
  std::string out;
  out.swap(text_);
  open_ = false;
  return out;
}

std::string errorReply(const std::string& status) {
  return reply(status, "Content-Type: text/plain; charset=utf-8\r\n", status + "\n", true);
}

std::string fileReply(const std::string& root, const HttpRequest& req) {
  namespace fs = std::filesystem;
  bool head = req.method == "HEAD";
  if (req.method != "GET" && !head)
    return reply("405 Method Not Allowed", "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n",
                 "405 Method Not Allowed\n", true);
  std::string path;
  if (!decodePath(req.target, path)) return errorReply("400 Bad Request");
  // decodePath lets no empty path through, so back() has a character to read. A directory named
  // without its final slash is not a regular file and gets a 404.
  if (path.back() == '/') path += "index.html";
  fs::path file = fileBelow(root, path);
  if (file.empty()) return errorReply("404 Not Found");
  std::error_code ec;
  Copy sent = copyToSend(root, path, file, req.header("accept-encoding"));
  // Size and time are those of the copy sent, so that a rebuilt copy gets a new tag even if its
  // file is unchanged.
  auto size = fs::file_size(sent.file, ec);
  auto stamp = fs::last_write_time(sent.file, ec).time_since_epoch().count();
  std::ostringstream tag;
  tag << '"' << std::hex << size << '-' << stamp << sent.tagSuffix << '"';
  // The type comes from the file asked for, not the copy: "app.wasm.br" goes out as
  // application/wasm with Content-Encoding br. Content-Type must stay first, because the 304 reply
  // keeps the headers from Cache-Control on.
  std::string headers = std::string("Content-Type: ") + contentType(file.extension().string()) +
                        "\r\nCache-Control: no-cache\r\nETag: " + tag.str() + "\r\nVary: Accept-Encoding\r\n";
  if (!sent.encoding.empty()) headers += "Content-Encoding: " + sent.encoding + "\r\n";
  // Held in a variable because the items below are views into it.
  const std::string ifNoneMatch = req.header("if-none-match");
  auto known = items(ifNoneMatch);
  // Tags are compared exactly, so a "*" or a weak "W/" tag does not match and the whole file is
  // sent.
  if (std::find(known.begin(), known.end(), tag.str()) != known.end())
    return "HTTP/1.1 304 Not Modified\r\n" + headers.substr(headers.find("Cache-Control")) + "Connection: close\r\n\r\n";
  std::string body;
  // The file may have gone since it was found. HEAD reads it as well, because the length is taken
  // from the body.
  if (!readWhole(sent.file, body)) return errorReply("404 Not Found");
  return reply("200 OK", headers, body, !head);
}

}  // namespace qm::server::web
