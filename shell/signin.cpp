#include "shell/signin.h"

#include "net/protocol.h"

namespace qm {

// The form checks what the server checks: one rule, kept with the messages.
bool checkIDandPassword(std::string_view text) { return isUserId(text); }

}  // namespace qm
