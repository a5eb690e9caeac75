/*
 * Asks the server for the player's status and spreads the reply over the globals that the menus
 * read.
 */
#include "shell/menus.h"

#include "net/account_messages.h"
#include "net/transport.h"
#include "shell/globals.h"

namespace qm {
namespace {

std::string sysDictText(const char* key, std::string_view fallback) {
  auto it = sysDict.find(key);
  // A missing key or a value that is not text gives the fallback, so the request always has a
  // date.
  if (it != sysDict.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

}  // namespace

bool statusKnown() { return pendingChallenges == "Y" && pendingScores == "Y"; }

StatusMessage refreshStatus() {
  StatusReply reply = readStatus(TCPManager(
      statusRequest(globalParams.userId, sysDictText("dateLastReviewed", defaultDateLastReviewed),
                    sysDictText("dateLastSystemMessage", defaultDateLastSystemMessage))));
  if (!reply.ok) return {};
  pendingChallenges = reply.pendingChallenges;
  pendingScores = reply.pendingScores;
  serverPushKey = reply.pushKey;
  // The flags and key are already taken, so a reply without a message still counts.
  if (!reply.hasMessage()) return {};
  return {reply.message, reply.messageDate};
}

}  // namespace qm
