// Every request of both servers, described once: its code, the server it goes
// to, and the kind of each of its fields in order. The client's builders
// write requests from this table and the server takes them apart and checks
// them by it, so that no field is written one way and read another.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class FieldKind {
  Uid,            // the user-id rule: 1-20 of A-Z a-z 0-9 - . _
  Password,       // the same rule
  Name,           // a custom challenge name: the same rule
  Version,        // an app version number, 0-1000
  Whole,          // a whole number, 0-999999999
  Seconds,        // a game length: 121 or 181
  Offset,         // UTC offset plus 24: 0-48, fractions allowed
  DateTime,       // "YYYY-MM-DD HH:MM:SS": two positions
  PageKey,        // "top top" or a date-time: two positions
  Day,            // "YYYY-MM-DD"
  Token,          // 1-64 printable characters (ids, cursors)
  PushId,         // a token, or "webpush:" and up to 4096 base64url characters (a browser's subscription)
  OptToken,       // the same, or empty
  Turns,          // a turn record: compact JSON array
  Letters,        // 1-30 letters A-Z
  OptWord,        // 0-30 letters (a best word, empty when none scored)
  GameKind,       // "CH", "DC" or "DCA"
  Email,          // "None" or 3-254 printable characters with an "@"
  YesNo,          // "Yes" or "No"
  Dictionary,     // "Collins", "NASPA" or "Both"
  Empty,          // nothing (the blank after "017")
  ChatText,       // 1-500 bytes of UTF-8 text without control characters
  SearchLetters,  // 1-30 letters, either case
};

// What each field of a request is, by which handlers read it.
enum class Field {
  user, password, version, lastReviewed, lastMessage, pushId, email, sendResults, dictionary, sound,
  score, turns, letters, friendId, seconds, pageKey, rows, game, waitId, date, kind, player,
  rankKey, userKey, listName, challenge, owner, bestWord, bestWordScore, startRow, pageSize,
  scoreKey, dateKey, numberKey, member, offset, minLength, maxLength, cursor, gameType, line, nothing,
};

struct FormField {
  FieldKind kind;
  Field name;
};

// The game server frames fields with blanks, the word and chat server with
// character 29.
enum class Channel { game, word };

// Every request the client sends, one per layout: a code with two layouts
// ("014" in full and short, "030" by date-time or by day) has two names.
enum class Req {
  signIn, signInCheck, status, pushRegistration, settings, saveSettings, soloResult,
  serverRestart, serverRestartBare,
  addFriend, friendLookup, friendChallenge, pendingChallenges, acceptChallenge, refuseChallenge,
  randomChallenge, randomPoll, cancelRandom, randomResult, friendResult, proOffer, newChampion,
  recordedGameAt, recordedGameOfDay, challengeGame, recentGames, rankings,
  dailyPlayed, customList, dailyChallenge, customChallenge, dailyResult, dailyQuit, customResult,
  dailyResults, customResults, customGame, resetCustom, dailyArchive, customArchive, archivedGame,
  ownChallenges, createCustom, deleteCustom, members, addMember, removeMember,
  wordList, wordsWith, chat, postChat, chatFlag,
};

struct RequestForm {
  Req name;
  std::string_view code;
  Channel channel;
  std::vector<FormField> fields;
  // The field's place among the values; throws for a field the form lacks.
  size_t placeOf(Field field) const;
};

const std::vector<RequestForm>& requestForms();
const RequestForm& formOf(Req name);

// The request text: the code, then each value after its channel's separator.
// The values come in the form's order, one per field (a date-time with its
// inner blank).
std::string buildRequest(Req name, const std::vector<std::string_view>& values);

// A request as the server receives it, taken apart by the form it matches.
struct ParsedRequest {
  std::string code;
  const RequestForm* form = nullptr;  // nullptr when the request fits no form
  std::vector<std::string> fields;    // one per field kind, a date-time whole
  std::string problem;                // why it fits no form, when it does not
};
ParsedRequest parseRequest(Channel channel, std::string_view raw);

// The longest turn record a request may carry, in bytes.
inline constexpr size_t longestTurnRecord = 32768;

// Positions the field fills in a blank-separated request.
int positions(FieldKind kind);
// Empty when the value fits the kind, else the reason.
std::optional<std::string> checkField(FieldKind kind, std::string_view value);

bool isUserId(std::string_view s);
bool isDateTime(std::string_view s);
bool isDay(std::string_view s);
// Valid UTF-8 without control characters (the separator included).
bool isPlainText(std::string_view s);
// Printable ASCII, blanks included.
bool isPrintableAscii(std::string_view s);

}  // namespace qm
