// Whole-file reads and writes for the local records.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qm {

// The whole content of the file; nullopt when it cannot be opened.
std::optional<std::string> readTextFile(const std::string& path);
// The file decoded as JSON; a discarded value when it is missing or not JSON.
nlohmann::json readJsonFile(const std::string& path);
// Compact JSON text; text that is not valid UTF-8 is written with
// replacement characters instead of failing.
std::string jsonText(const nlohmann::json& value);
// Replaces the file in one step, so a crash mid-write never leaves it broken.
bool replaceTextFile(const std::string& path, const std::string& text);

}  // namespace qm
