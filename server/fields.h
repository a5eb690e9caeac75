// What a well-formed field of a request looks like. Every field of every
// request is checked against one of these kinds before a handler sees it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::server {

enum class Field {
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
  Token,          // 1-64 printable characters (ids, push ids, cursors)
  OptToken,       // the same, or empty
  Turns,          // a turn record: compact JSON array
  Letters,        // 1-30 letters A-Z
  OptWord,        // 0-30 letters (a best word, empty when none scored)
  Kind,           // "CH", "DC" or "DCA"
  Email,          // "None" or 3-254 printable characters with an "@"
  YesNo,          // "Yes" or "No"
  Dictionary,     // "Collins", "NASPA" or "Both"
  Empty,          // nothing (the blank after "017")
  ChatText,       // 1-500 bytes of UTF-8 text without control characters
  SearchLetters,  // 1-30 letters, either case
};

// Positions the field fills in a blank-separated request.
int positions(Field f);
// Empty when the value fits the kind, else the reason.
std::optional<std::string> checkField(Field f, std::string_view value);

bool isUserId(std::string_view s);
bool isDateTime(std::string_view s);
bool isDay(std::string_view s);
// Valid UTF-8 without control characters (the separator included).
bool isPlainText(std::string_view s);
// Printable ASCII, blanks included.
bool isPrintableAscii(std::string_view s);

long long wholeValue(std::string_view s);
double numberValue(std::string_view s);

// The word points of a turn record: the highest running total of its submit
// turns (letter requests carry 0), never above the game's total.
long long wordPointsOf(std::string_view turns, long long total);

}  // namespace qm::server
