/*
 * Holds the table of every request both servers take, and turns requests into wire text and back.
 * On the sending side buildRequest looks up a form and joins its code and values with the
 * channel's separator. On the receiving side parseRequest splits the raw text, picks the form by
 * code, channel and number of positions, and passes each value through checkField. Both sides read
 * the same table, so a change to a form changes what is sent and what is accepted together. The
 * only shared state is that table, built once and never changed afterwards.
 */
#include "net/protocol.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/framing.h"

namespace qm {

namespace {

using F = FieldKind;

// Forms may share a code only if they fill different numbers of positions, since parseRequest
// settles on the first form whose code, channel and position count fit. Code 030 has 4 positions
// with a date-time and 3 with a day, 014 has 5 or 2, and 017 has 1 (an empty field) or 0. The
// order of fields in a row is their order on the wire.
std::vector<RequestForm> makeForms() {
  using N = Field;
  const Channel g = Channel::game, w = Channel::word;
  return {
      // Sign-in, status, settings, push registration, solo results, restart.
      {Req::signIn, "102", g, {{F::Uid, N::user}, {F::Password, N::password}, {F::Version, N::version}}},
      {Req::signInCheck, "002", g, {{F::Uid, N::user}, {F::Password, N::password}, {F::Version, N::version}}},
      {Req::status, "027", g, {{F::Uid, N::user}, {F::DateTime, N::lastReviewed}, {F::DateTime, N::lastMessage}}},
      {Req::pushRegistration, "076", g, {{F::Uid, N::user}, {F::PushId, N::pushId}}},
      {Req::settings, "081", g, {{F::Uid, N::user}}},
      {Req::saveSettings, "082", g,
       {{F::Uid, N::user}, {F::Email, N::email}, {F::YesNo, N::sendResults}, {F::Dictionary, N::dictionary},
        {F::YesNo, N::sound}}},
      {Req::soloResult, "061", g,
       {{F::Uid, N::user}, {F::Whole, N::score}, {F::Turns, N::turns}, {F::Letters, N::letters}}},
      {Req::serverRestart, "017", g, {{F::Empty, N::nothing}}},
      {Req::serverRestartBare, "017", g, {}},
      // Friend, random and pro challenges, recorded games and lists.
      {Req::addFriend, "013", g, {{F::Uid, N::friendId}}},
      {Req::friendLookup, "079", g, {{F::Uid, N::friendId}}},
      {Req::friendChallenge, "018", g, {{F::Uid, N::user}, {F::Uid, N::friendId}, {F::Seconds, N::seconds}}},
      {Req::pendingChallenges, "020", g, {{F::Uid, N::user}, {F::PageKey, N::pageKey}, {F::Whole, N::rows}}},
      {Req::acceptChallenge, "019", g, {{F::Token, N::game}}},
      {Req::refuseChallenge, "080", g, {{F::Token, N::game}}},
      {Req::randomChallenge, "006", g, {{F::Uid, N::user}, {F::Seconds, N::seconds}}},
      {Req::randomPoll, "012", g, {{F::Uid, N::user}, {F::Seconds, N::seconds}}},
      {Req::cancelRandom, "005", g, {{F::Uid, N::user}, {F::OptToken, N::waitId}}},
      {Req::randomResult, "008", g,
       {{F::Uid, N::user}, {F::Whole, N::score}, {F::Token, N::game}, {F::Turns, N::turns}}},
      {Req::friendResult, "022", g,
       {{F::Uid, N::user}, {F::Whole, N::score}, {F::Token, N::game}, {F::Turns, N::turns}}},
      {Req::proOffer, "077", g, {}},
      {Req::newChampion, "078", g, {{F::Uid, N::user}, {F::Whole, N::score}, {F::Day, N::date}, {F::Turns, N::turns}}},
      {Req::recordedGameAt, "030", g, {{F::GameKind, N::kind}, {F::Uid, N::player}, {F::DateTime, N::date}}},
      {Req::recordedGameOfDay, "030", g, {{F::GameKind, N::kind}, {F::Uid, N::player}, {F::Day, N::date}}},
      {Req::challengeGame, "070", g, {{F::Token, N::game}, {F::Uid, N::player}}},
      {Req::recentGames, "026", g, {{F::Uid, N::user}, {F::PageKey, N::pageKey}, {F::Whole, N::rows}}},
      {Req::rankings, "069", g, {{F::Whole, N::rankKey}, {F::Uid, N::userKey}}},
      // Daily and custom challenges.
      {Req::dailyPlayed, "074", g, {{F::Uid, N::user}}},
      {Req::customList, "075", g,
       {{F::Uid, N::user}, {F::Token, N::listName}, {F::Whole, N::rows}, {F::Seconds, N::seconds}}},
      {Req::dailyChallenge, "001", g, {{F::Uid, N::user}}},
      {Req::customChallenge, "046", g,
       {{F::Name, N::challenge}, {F::Uid, N::owner}, {F::Uid, N::user}, {F::Seconds, N::seconds}}},
      {Req::dailyResult, "014", g,
       {{F::Uid, N::user}, {F::Whole, N::score}, {F::Turns, N::turns}, {F::OptWord, N::bestWord},
        {F::Whole, N::bestWordScore}}},
      {Req::dailyQuit, "014", g, {{F::Uid, N::user}, {F::Whole, N::score}}},
      {Req::customResult, "054", g,
       {{F::Uid, N::user}, {F::Token, N::game}, {F::Whole, N::score}, {F::Turns, N::turns}, {F::OptWord, N::bestWord},
        {F::Whole, N::bestWordScore}}},
      {Req::dailyResults, "115", g, {{F::Whole, N::startRow}, {F::Whole, N::pageSize}}},
      {Req::customResults, "155", g, {{F::Token, N::game}, {F::Whole, N::scoreKey}}},
      {Req::customGame, "056", g, {{F::Uid, N::player}, {F::Token, N::game}}},
      {Req::resetCustom, "058", g, {{F::Token, N::game}}},
      {Req::dailyArchive, "016", g, {{F::Whole, N::startRow}, {F::Whole, N::pageSize}}},
      {Req::customArchive, "057", g,
       {{F::Name, N::challenge}, {F::Uid, N::owner}, {F::Day, N::dateKey}, {F::Whole, N::numberKey},
        {F::Whole, N::scoreKey}}},
      {Req::archivedGame, "059", g, {{F::Uid, N::player}, {F::Token, N::game}}},
      {Req::ownChallenges, "048", g, {{F::Uid, N::user}, {F::Seconds, N::seconds}}},
      {Req::createCustom, "041", g,
       {{F::Uid, N::user}, {F::Name, N::challenge}, {F::Offset, N::offset}, {F::Seconds, N::seconds}}},
      {Req::deleteCustom, "044", g, {{F::Uid, N::user}, {F::Name, N::challenge}, {F::Seconds, N::seconds}}},
      {Req::members, "051", g, {{F::Uid, N::user}, {F::Name, N::challenge}, {F::Seconds, N::seconds}}},
      {Req::addMember, "042", g,
       {{F::Uid, N::user}, {F::Name, N::challenge}, {F::Uid, N::member}, {F::Seconds, N::seconds}}},
      {Req::removeMember, "043", g, {{F::Uid, N::user}, {F::Name, N::challenge}, {F::Uid, N::member}}},
      // The word and chat server.
      {Req::wordList, "213", w, {{F::SearchLetters, N::letters}, {F::Whole, N::maxLength}}},
      {Req::wordsWith, "214", w, {{F::SearchLetters, N::letters}, {F::Whole, N::minLength}, {F::Whole, N::maxLength}}},
      {Req::chat, "203", w, {{F::Token, N::game}, {F::Token, N::cursor}, {F::Token, N::gameType}}},
      {Req::postChat, "201", w,
       {{F::Token, N::game}, {F::Uid, N::user}, {F::ChatText, N::line}, {F::Token, N::cursor}, {F::Token, N::gameType}}},
      {Req::chatFlag, "202", w, {{F::Token, N::game}}},
  };
}

// True for empty text, which the optional kinds in checkField rely on; kinds that need a value
// test for emptiness themselves.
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
// Leaves out the blank (32), unlike isPrintableAscii, so a value made of these characters fills
// exactly one position in a game request.
bool printable(unsigned char c) { return c > 32 && c < 127; }
bool base64urlChar(unsigned char c) { return letter(c) || digit(c) || c == '-' || c == '_'; }

// The length is tested first, so the loop never reads past the end, and callers may index the
// digits once this returned true.
bool digitsAt(std::string_view s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!digit(s[i])) return false;
  return true;
}

// Nine digits at most, so the largest value is 999999999, which fits a 32-bit int. No sign is
// accepted; leading zeros are.
bool isWhole(std::string_view s) { return !s.empty() && s.size() <= 9 && allOf(s, digit); }

// Plain decimal no greater than `most`: digits with at most one point, nothing else.
bool isDecimalUpTo(std::string_view s, double most) {
  if (s.empty() || s.size() > 12) return false;
  int points = 0, digits = 0;
  for (char c : s) {
    if (c == '.') ++points;
    else if (digit(c)) ++digits;
    else return false;
  }
  // "5." and ".5" pass this test, "." and "1.2.3" do not. As a sign was already refused above, the
  // lower bound is 0 without a test of its own.
  if (points > 1 || digits == 0) return false;
  std::optional<double> v = numberFrom(s);
  return v && *v <= most;
}

// Compact JSON array of arrays and numbers: what a turn record holds.
bool isTurnRecord(std::string_view s) {
  // The character filter runs before the parser and narrows JSON down: no blanks, strings,
  // objects, fractions or exponents. The parser then judges the structure, so "[5,[1,-2]]" passes
  // and "[1,]" fails. Its third argument turns exceptions off, and malformed text comes back as a
  // discarded value instead.
  if (s.size() < 2 || s.front() != '[') return false;
  for (char c : s)
    if (!(digit(c) || c == '[' || c == ']' || c == ',' || c == '-')) return false;
  auto j = nlohmann::json::parse(s, nullptr, false);
  return !j.is_discarded() && j.is_array();
}

// Only chooses the message for a request that could not be split: "12" has no code, while "121x"
// has one but lacks the separator.
bool isCode(std::string_view raw) {
  return raw.size() >= 3 && digit(raw[0]) && digit(raw[1]) && digit(raw[2]);
}

// Counts wire positions, not fields: the status form has 3 fields but 1 + 2 + 2 = 5 positions.
size_t positionsOf(const RequestForm& form) {
  size_t n = 0;
  for (const FormField& f : form.fields) n += positions(f.kind);
  return n;
}

}  // namespace

// Built on the first call. The vector is constant from then on, so pointers and references to its
// forms stay valid, which formOf and ParsedRequest::form depend on.
const std::vector<RequestForm>& requestForms() {
  static const std::vector<RequestForm> forms = makeForms();
  return forms;
}

// A missing row is a programming error, not bad input, hence the exception.
const RequestForm& formOf(Req name) {
  for (const RequestForm& f : requestForms())
    if (f.name == name) return f;
  throw std::logic_error("a request without a form");
}

// The index counts fields, not wire positions, and so fits the values of buildRequest and the
// fields of a parsed request. In the status form lastMessage is at 2, though on the wire it starts
// at position 3, counted from 0.
size_t RequestForm::placeOf(Field field) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == field) return i;
  throw std::logic_error("request " + std::string(code) + " has no such field");
}

// Takes one value per field in form order; a date-time is a single value with its blank inside.
// Only the count is checked here, the content is left to checkField on the receiving side. A
// randomChallenge with "anna" and "121" gives "006 anna 121"; serverRestart with one empty value
// gives "017 ", the bare form "017".
std::string buildRequest(Req name, const std::vector<std::string_view>& values) {
  const RequestForm& form = formOf(name);
  if (values.size() != form.fields.size())
    throw std::logic_error("request " + std::string(form.code) + " built with the wrong field count");
  char separator = form.channel == Channel::game ? ' ' : wordFieldSeparator;
  std::string out(form.code);
  for (std::string_view v : values) {
    out += separator;
    out += v;
  }
  return out;
}

// Never throws for bad input: the reason goes into `problem`, and `form` is set only when every
// field passed.
ParsedRequest parseRequest(Channel channel, std::string_view raw) {
  ParsedRequest out;
  RequestParts parts = channel == Channel::game ? splitGameRequest(raw) : splitWordRequest(raw);
  out.code = parts.code;
  if (!parts.wellFormed) {
    out.problem = isCode(raw) ? "no separator after the code" : "no request code";
    return out;
  }
  // The code is digits, so the fields alone decide whether the request is text.
  bool (*isText)(std::string_view) = channel == Channel::game ? isPrintableAscii : isPlainText;
  for (const auto& field : parts.fields)
    if (!isText(field)) {
      out.problem = "bytes that are not text";
      return out;
    }
  // The message grows more exact as the search gets further: it stays when no form has this code
  // on this channel, and becomes the field count message once one does.
  out.problem = "unknown code";
  for (const RequestForm& form : requestForms()) {
    if (form.code != parts.code || form.channel != channel) continue;
    out.problem = "wrong number of fields";
    if (positionsOf(form) != parts.fields.size()) continue;
    size_t at = 0;
    for (const FormField& f : form.fields) {
      // Moving the parts out is possible because no other form is tried from here on: the loop
      // ends in a return, whether the fields pass or fail.
      std::string value = std::move(parts.fields[at++]);
      // Joins again what the split at blanks took apart: "2001-01-01" and "12:00:00" become one
      // value. The second read stays in range because the position count was matched above.
      if (positions(f.kind) == 2) value += " " + parts.fields[at++];
      if (auto why = checkField(f.kind, value)) {
        out.problem = *why;
        // Drops the fields accepted before the bad one, so a refused request carries no partial
        // result.
        out.fields.clear();
        return out;
      }
      out.fields.push_back(std::move(value));
    }
    out.form = &form;
    out.problem.clear();
    return out;
  }
  return out;
}

bool isUserId(std::string_view s) { return !s.empty() && s.size() <= 20 && allOf(s, idChar); }

// Month and day are checked each on its own, not against each other: 2001-13-01 fails, 2001-02-31
// passes.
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
  // The digits are already verified, so comparing the tens digit with '6' is enough to keep
  // minutes and seconds at 59 or less.
  return (t[0] - '0') * 10 + (t[1] - '0') < 24 && t[3] < '6' && t[6] < '6';
}

bool isPrintableAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

// Decodes UTF-8 by hand and refuses control characters, among them character 29, the separator of
// the word server.
bool isPlainText(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 32 || c == 127) return false;
      ++i;
      continue;
    }
    // The lead byte tells how many bytes follow; -1 marks a byte that cannot start a character,
    // such as a stray continuation byte.
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) return false;
    // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 following bytes. For C3
    // A9 that is 3, and then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs each length. C0 AF would decode to 0x2F, below 0x80, and
    // is refused, so a character has just one accepted spelling.
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
    i += extra + 1;
  }
  return true;
}

// parseRequest rejoins two positions with a blank, so a page key can equal firstPageKey only if
// that text contains a blank too.
int positions(FieldKind kind) { return kind == F::DateTime || kind == F::PageKey ? 2 : 1; }

// Nothing means the value is good; otherwise the text is the reason, which parseRequest hands on
// as `problem`. Lengths are in bytes.
std::optional<std::string> checkField(FieldKind kind, std::string_view v) {
  auto bad = [](const char* why) { return std::optional<std::string>(why); };
  switch (kind) {
    case F::Uid:
      return isUserId(v) ? std::nullopt : bad("bad user id");
    case F::Password:
      return isUserId(v) ? std::nullopt : bad("bad password form");
    case F::Name:
      return isUserId(v) ? std::nullopt : bad("bad challenge name");
    case F::Version:
      return isDecimalUpTo(v, 1000) ? std::nullopt : bad("bad version");
    case F::Whole:
      return isWhole(v) ? std::nullopt : bad("bad number");
    case F::Seconds:
      return v == "121" || v == "181" ? std::nullopt : bad("bad game length");
    case F::Offset:
      return isDecimalUpTo(v, 48) ? std::nullopt : bad("bad UTC offset");
    case F::DateTime:
      return isDateTime(v) ? std::nullopt : bad("bad date-time");
    case F::PageKey:
      return v == firstPageKey || isDateTime(v) ? std::nullopt : bad("bad page key");
    case F::Day:
      return isDay(v) ? std::nullopt : bad("bad date");
    case F::Token:
      return !v.empty() && v.size() <= 64 && allOf(v, printable) ? std::nullopt : bad("bad token");
    case F::PushId:
      // Values with the web prefix may be far longer, up to 4096 characters after it, but only
      // from the base64url alphabet and without '=' padding; other ids follow the token rule.
      if (v.starts_with(webPushIdPrefix)) {
        std::string_view rest = v.substr(webPushIdPrefix.size());
        return !rest.empty() && rest.size() <= 4096 && allOf(rest, base64urlChar) ? std::nullopt
                                                                                   : bad("bad push subscription");
      }
      return !v.empty() && v.size() <= 64 && allOf(v, printable) ? std::nullopt : bad("bad push id");
    case F::OptToken:
      // May be empty: "005 anna " cancels with an empty waitId, and the field must still be there
      // for the position count to fit.
      return v.size() <= 64 && allOf(v, printable) ? std::nullopt : bad("bad token");
    case F::Turns:
      // The length is compared first, so an oversized record is never parsed.
      return v.size() <= longestTurnRecord && isTurnRecord(v) ? std::nullopt : bad("bad turn record");
    case F::Letters:
      return !v.empty() && v.size() <= 30 && allOf(v, upper) ? std::nullopt : bad("bad letters");
    case F::OptWord:
      return v.size() <= 30 && allOf(v, letter) ? std::nullopt : bad("bad word");
    case F::GameKind:
      return v == "CH" || v == "DC" || v == "DCA" ? std::nullopt : bad("bad kind");
    case F::Email:
      return v == "None" || (v.size() >= 3 && v.size() <= 254 && allOf(v, printable) &&
                             v.find('@') != std::string_view::npos)
                 ? std::nullopt
                 : bad("bad e-mail address");
    case F::YesNo:
      return v == "Yes" || v == "No" ? std::nullopt : bad("bad yes/no");
    case F::Dictionary:
      return v == "Collins" || v == "NASPA" || v == "Both" ? std::nullopt : bad("bad dictionary");
    case F::Empty:
      return v.empty() ? std::nullopt : bad("unexpected field");
    case F::ChatText:
      // Blanks are fine here because chat goes over the word server's separator. The limit counts
      // bytes, so an accented letter may use two of the 500.
      return !v.empty() && v.size() <= 500 && isPlainText(v) ? std::nullopt : bad("bad chat text");
    case F::SearchLetters:
      return !v.empty() && v.size() <= 30 && allOf(v, letter) ? std::nullopt : bad("bad letters");
  }
  // The switch has no default: a kind added without a case ends here, and each value of it is
  // refused.
  return bad("unknown field kind");
}

}  // namespace qm
