/*
 * Converts between the raw text on the wire and the values the program works with: codes, fields,
 * numbers and JSON. Both request splitters run through splitFields and differ in the separator
 * they pass. JSON text goes through decodeJson, and its values then through numberFrom, wholeFrom
 * or textFrom, which accept a number and its text form alike. Input that does not fit comes back
 * as an empty optional or a cleared wellFormed flag.
 */
#include "net/framing.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <version>

namespace qm {

std::string numberText(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";  // also -0
  // Room for the longest fixed text of a double: 309 digits before the point, or some 325 decimals
  // for the tiniest values.
  char buf[400];
  // Fixed notation, shortest text that reads back as the same number.
#if __cpp_lib_to_chars >= 201611L
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
#else
  // The browser's C++ library has no floating-point to_chars: the fewest
  // decimals whose text reads back as the same number.
  for (int decimals = 0; decimals <= 340; ++decimals) {
    // 29.5 prints as "30" with no decimals, which reads back as 30; with one decimal it prints as
    // "29.5", which matches and is returned.
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (n > 0 && n < static_cast<int>(sizeof buf) && std::strtod(buf, nullptr) == value) return buf;
  }
  return "0";
#endif
}

std::string numberText(long long value) { return std::to_string(value); }

std::optional<double> numberFrom(std::string_view text) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // from_chars takes no leading plus, so it is dropped here and both branches accept "+5".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Digits, point and exponent only: no "inf", "nan" or hex.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  double value = 0;
#if __cpp_lib_to_chars >= 201611L
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing has to end at the last character: "1-2" passes the character test above but stops
  // after the 1 and is refused.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
#else
  // No floating-point from_chars in the browser's C++ library either.
  std::string whole(text);
  char* end = nullptr;
  value = std::strtod(whole.c_str(), &end);
  if (end != whole.c_str() + whole.size() || !std::isfinite(value)) return std::nullopt;
#endif
  return value;
}

namespace {
// A code alone gives no fields, while "017 " gives one empty field; parseRequest tells the two
// apart by that count.
RequestParts splitFields(std::string_view request, size_t codeLength, char separator) {
  RequestParts parts;
  parts.code = std::string(request.substr(0, codeLength));
  parts.wellFormed = parts.code.size() == codeLength;
  for (char c : parts.code)
    if (c < '0' || c > '9') parts.wellFormed = false;
  if (request.size() <= codeLength) return parts;
  std::string_view rest = request.substr(codeLength);
  if (rest.front() == separator)
    rest.remove_prefix(1);
  else
    parts.wellFormed = false;
  for (;;) {
    size_t at = rest.find(separator);
    parts.fields.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  return parts;
}
}  // namespace

std::string_view replyCode(std::string_view reply) { return reply.substr(0, 3); }

std::string_view replyPayload(std::string_view reply) {
  return reply.size() > 3 ? reply.substr(3) : std::string_view();
}

bool isNoReply(std::string_view reply) { return reply == noReplyText; }

std::optional<Json> decodeJson(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::optional<double> numberFrom(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return numberFrom(std::string_view(value.get_ref<const std::string&>()));
  return std::nullopt;
}

std::optional<int> wholeFrom(const Json& value) {
  std::optional<double> n = numberFrom(value);
  // The range is tested before rounding, so the result fits an int. Halves round away from zero:
  // 29.5 becomes 30, -29.5 becomes -30.
  if (!n || *n > 2147483647.0 || *n < -2147483648.0) return std::nullopt;
  return static_cast<int>(std::lround(*n));
}

std::optional<std::string> textFrom(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Integers are tested first because is_number holds for them too, and going through double would
  // lose digits beyond 2^53.
  if (value.is_number_integer()) return numberText(value.get<long long>());
  if (value.is_number()) return numberText(value.get<double>());
  return std::nullopt;
}

RequestParts splitGameRequest(std::string_view request) { return splitFields(request, 3, ' '); }

RequestParts splitWordRequest(std::string_view request) {
  return splitFields(request, 3, wordFieldSeparator);
}

}  // namespace qm
