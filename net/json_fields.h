// Taking typed fields out of a decoded reply, and the JSON replies are
// written with. Each read returns false when the
// field is missing or of the wrong kind, so a reader chains them with && and
// treats the first false as a malformed reply.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "net/framing.h"

namespace qm {

// Replies are written with the keys of each object in sorted order, as the
// server has always sent them; readers take whatever order comes.
using ReplyJson = nlohmann::json;

// The code and the JSON after it.
inline std::string withJson(std::string_view code, const ReplyJson& payload) {
  return std::string(code) + payload.dump();
}

// The member `key` of an object, or nullptr.
inline const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Element i of an array, or nullptr.
inline const Json* element(const Json& array, size_t i) {
  return array.is_array() && i < array.size() ? &array[i] : nullptr;
}

inline bool readText(const Json* value, std::string& out) {
  if (!value) return false;
  std::optional<std::string> t = textFrom(*value);
  if (t) out = std::move(*t);
  return t.has_value();
}

inline bool readWhole(const Json* value, int& out) {
  if (!value) return false;
  std::optional<int> n = wholeFrom(*value);
  if (n) out = *n;
  return n.has_value();
}

inline bool readNumber(const Json* value, double& out) {
  if (!value) return false;
  std::optional<double> n = numberFrom(*value);
  if (n) out = *n;
  return n.has_value();
}

inline std::optional<std::string> optionalText(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v ? textFrom(*v) : std::nullopt;
}

// A payload that holds a list: up to `emptyUpTo` characters it is an empty
// list (an empty object); otherwise the decoded JSON, or nothing when malformed.
inline std::optional<Json> decodeList(std::string_view payload, size_t emptyUpTo) {
  if (payload.size() <= emptyUpTo) return Json::object();
  return decodeJson(payload);
}

// An object keyed by date, id or name; an empty array stands for an empty object.
inline bool isKeyedList(const Json& j) { return j.is_object() || (j.is_array() && j.empty()); }

// The JSON object after an expected code, or nothing.
inline std::optional<Json> objectAfter(std::string_view reply, std::string_view code) {
  if (replyCode(reply) != code) return std::nullopt;
  auto j = decodeJson(replyPayload(reply));
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

// The keyed list after an expected code (empty up to `emptyUpTo` characters), or nothing.
inline std::optional<Json> keyedListAfter(std::string_view reply, std::string_view code,
                                          size_t emptyUpTo = 0) {
  if (replyCode(reply) != code) return std::nullopt;
  auto j = decodeList(replyPayload(reply), emptyUpTo);
  if (!j || !isKeyedList(*j)) return std::nullopt;
  return j;
}

}  // namespace qm
