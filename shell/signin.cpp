#include "shell/signin.h"

namespace qm {

bool checkIDandPassword(std::string_view text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qm
