// The rule for user ids and passwords.
#pragma once
#include <string_view>

namespace qm {

// 1 to 20 characters, each an ASCII letter, a digit, "-", "." or "_".
bool checkIDandPassword(std::string_view text);

}  // namespace qm
