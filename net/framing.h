// How requests and replies of both servers are framed, shared by the client's
// message builders and readers and by the server. Plain code: no sockets, no
// screen state, nothing throws.
//
// Game server (port 8888): the three-digit code, then each field preceded by
// one blank. A date-time field ("2001-01-01 12:00:00") keeps its inner blank
// and so fills two positions. Word and chat server (port 8808): the code,
// then each field preceded by character 29, so fields may hold blanks.
// Replies: characters 1-3 are the code, the rest is the payload.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The field separator of the word and chat server (the program's breakChar).
inline constexpr char wordFieldSeparator = '\x1d';
// The reply the transport makes up when no usable reply came.
inline constexpr std::string_view noReplyText = "999";

// Shortest decimal text: 121, 0, 5000, 1.682, 29.5.
std::string numberText(double value);
std::string numberText(long long value);
inline std::string numberText(int value) { return numberText(static_cast<long long>(value)); }

// A number from text ("180", " 1.5", "1."), or nothing when the text is not one.
std::optional<double> numberFrom(std::string_view text);

// The first three characters (fewer when the reply is shorter).
std::string_view replyCode(std::string_view reply);
// Everything from the fourth character on ("" when there is none).
std::string_view replyPayload(std::string_view reply);
bool isNoReply(std::string_view reply);

// JSON as the servers send it. Objects keep the order of the reply.
using Json = nlohmann::ordered_json;
// Nothing when the text is not JSON.
std::optional<Json> decodeJson(std::string_view text);
// A number given as a JSON number or as numeric text.
std::optional<double> numberFrom(const Json& value);
// The same, rounded to a whole number.
std::optional<int> wholeFrom(const Json& value);
// Text given as a JSON string; a JSON number is taken as its shortest text.
std::optional<std::string> textFrom(const Json& value);

// A request taken apart by the receiving server. Empty fields are kept, so
// "005 anna " has the fields "anna" and "". Not well formed: a code that is
// not three digits, or a code followed by anything but the separator.
struct RequestParts {
  std::string code;
  std::vector<std::string> fields;
  bool wellFormed = false;
};
RequestParts splitGameRequest(std::string_view request);
RequestParts splitWordRequest(std::string_view request);

}  // namespace qm
