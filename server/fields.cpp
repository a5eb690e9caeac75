#include "server/fields.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "net/challenge_messages.h"

namespace qm::server {

namespace {

bool allOf(std::string_view s, bool (*ok)(unsigned char)) {
  for (unsigned char c : s)
    if (!ok(c)) return false;
  return true;
}

bool idChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}
bool upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool letter(unsigned char c) { return upper(c) || (c >= 'a' && c <= 'z'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool printable(unsigned char c) { return c > 32 && c < 127; }

bool digitsAt(std::string_view s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!digit(s[i])) return false;
  return true;
}

bool isWhole(std::string_view s) { return !s.empty() && s.size() <= 9 && allOf(s, digit); }

// Plain decimal: digits with at most one point, nothing else.
bool isDecimal(std::string_view s) {
  if (s.empty() || s.size() > 12) return false;
  int points = 0, digits = 0;
  for (char c : s) {
    if (c == '.') ++points;
    else if (digit(c)) ++digits;
    else return false;
  }
  return points <= 1 && digits > 0;
}

// Compact JSON array of arrays and numbers: what a turn record holds.
bool isTurnRecord(std::string_view s) {
  if (s.size() < 2 || s.front() != '[') return false;
  for (char c : s)
    if (!(digit(c) || c == '[' || c == ']' || c == ',' || c == '-')) return false;
  auto j = nlohmann::json::parse(s, nullptr, false);
  return !j.is_discarded() && j.is_array();
}

}  // namespace

bool isUserId(std::string_view s) { return !s.empty() && s.size() <= 20 && allOf(s, idChar); }

bool isDay(std::string_view s) {
  if (s.size() != 10 || !digitsAt(s, 0, 4) || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-' ||
      !digitsAt(s, 8, 2))
    return false;
  int month = (s[5] - '0') * 10 + (s[6] - '0');
  int day = (s[8] - '0') * 10 + (s[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool isDateTime(std::string_view s) {
  if (s.size() != 19 || !isDay(s.substr(0, 10)) || s[10] != ' ') return false;
  std::string_view t = s.substr(11);
  if (!digitsAt(t, 0, 2) || t[2] != ':' || !digitsAt(t, 3, 2) || t[5] != ':' || !digitsAt(t, 6, 2))
    return false;
  return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6' && t[6] < '6';
}

bool isPrintableAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

bool isPlainText(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 32 || c == 127) return false;
      ++i;
      continue;
    }
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) return false;
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
    i += extra + 1;
  }
  return true;
}

int positions(Field f) { return f == Field::DateTime || f == Field::PageKey ? 2 : 1; }

std::optional<std::string> checkField(Field f, std::string_view v) {
  auto bad = [](const char* why) { return std::optional<std::string>(why); };
  switch (f) {
    case Field::Uid:
      return isUserId(v) ? std::nullopt : bad("bad user id");
    case Field::Password:
      return isUserId(v) ? std::nullopt : bad("bad password form");
    case Field::Name:
      return isUserId(v) ? std::nullopt : bad("bad challenge name");
    case Field::Version:
      return isDecimal(v) && numberValue(v) <= 1000 ? std::nullopt : bad("bad version");
    case Field::Whole:
      return isWhole(v) ? std::nullopt : bad("bad number");
    case Field::Seconds:
      return v == "121" || v == "181" ? std::nullopt : bad("bad game length");
    case Field::Offset:
      return isDecimal(v) && numberValue(v) <= 48 ? std::nullopt : bad("bad UTC offset");
    case Field::DateTime:
      return isDateTime(v) ? std::nullopt : bad("bad date-time");
    case Field::PageKey:
      return v == qm::firstPageKey || isDateTime(v) ? std::nullopt : bad("bad page key");
    case Field::Day:
      return isDay(v) ? std::nullopt : bad("bad date");
    case Field::Token:
      return !v.empty() && v.size() <= 64 && allOf(v, printable) ? std::nullopt : bad("bad token");
    case Field::OptToken:
      return v.size() <= 64 && allOf(v, printable) ? std::nullopt : bad("bad token");
    case Field::Turns:
      return v.size() <= 32768 && isTurnRecord(v) ? std::nullopt : bad("bad turn record");
    case Field::Letters:
      return !v.empty() && v.size() <= 30 && allOf(v, upper) ? std::nullopt : bad("bad letters");
    case Field::OptWord:
      return v.size() <= 30 && allOf(v, letter) ? std::nullopt : bad("bad word");
    case Field::Kind:
      return v == "CH" || v == "DC" || v == "DCA" ? std::nullopt : bad("bad kind");
    case Field::Email:
      return v == "None" || (v.size() >= 3 && v.size() <= 254 && allOf(v, printable) &&
                             v.find('@') != std::string_view::npos)
                 ? std::nullopt
                 : bad("bad e-mail address");
    case Field::YesNo:
      return v == "Yes" || v == "No" ? std::nullopt : bad("bad yes/no");
    case Field::Dictionary:
      return v == "Collins" || v == "NASPA" || v == "Both" ? std::nullopt : bad("bad dictionary");
    case Field::Empty:
      return v.empty() ? std::nullopt : bad("unexpected field");
    case Field::ChatText:
      return !v.empty() && v.size() <= 500 && isPlainText(v) ? std::nullopt : bad("bad chat text");
    case Field::SearchLetters:
      return !v.empty() && v.size() <= 30 && allOf(v, letter) ? std::nullopt : bad("bad letters");
  }
  return bad("unknown field kind");
}

long long wholeValue(std::string_view s) {
  long long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

double numberValue(std::string_view s) { return std::strtod(std::string(s).c_str(), nullptr); }

long long wordPointsOf(std::string_view turns, long long total) {
  auto j = nlohmann::json::parse(turns, nullptr, false);
  long long best = 0;
  if (j.is_array())
    for (const auto& turn : j)
      if (turn.is_array() && turn.size() >= 3 && turn[2].is_number_integer())
        best = std::max<long long>(best, turn[2].get<long long>());
  return std::min(best, total);
}

}  // namespace qm::server
