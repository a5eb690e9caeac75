/*
 * Turns an accepted sign-in into the request that signs in again on later connections, and forgets
 * it once that request is refused.
 */
#include "net/sign_in_replay.h"

#include "net/protocol.h"

namespace qm {

std::string signInToReplay(std::string_view request, std::string_view reply) {
  const std::string_view code = request.substr(0, 3);
  const bool signIn = code == formOf(Req::signIn).code || code == formOf(Req::signInCheck).code;
  // The blank must be there because substr(3) below keeps it: "102 ann pw 7" becomes "002 ann pw
  // 7".
  if (!signIn || request.size() <= 3 || request[3] != ' ' || reply.substr(0, 3) != code) return "";
  return std::string(formOf(Req::signInCheck).code) + std::string(request.substr(3));
}

bool replayAccepted(std::string_view reply) { return reply.substr(0, 3) == formOf(Req::signInCheck).code; }

void SignInMemory::answered(std::string_view request, std::string_view reply) {
  std::string again = signInToReplay(request, reply);
  // An empty result must not wipe the sign-in already kept.
  if (!again.empty()) replay_ = std::move(again);
}

void SignInMemory::replayed(const std::string& sent, std::string_view reply) {
  if (!replayAccepted(reply) && replay_ == sent) replay_.clear();
}

}  // namespace qm
