// Every reply reader of the client, on the input as it came and on the input
// behind each reply code that carries a payload, so that each reader's
// decoding meets every input and not only those that guess its code.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "net/word_messages.h"

namespace {

void readAll(std::string_view r) {
  using namespace qm;
  readSignIn(r);
  readStatus(r);
  readSettings(r);
  readAddFriend(r);
  readFriendLookup(r);
  readFriendChallenge(r);
  readPendingChallenges(r);
  readAcceptChallenge(r);
  readRandomMatch(r);
  readChallengeResult(r);
  readProOffer(r);
  readRecordedGame(r);
  readRecordedGame(r, "056");
  readRecentGames(r);
  readRankings(r);
  readDailyPlayed(r);
  readCustomList(r);
  readChallengeStart(r);
  readDailyResult(r);
  readDailyResults(r);
  readCustomResults(r);
  readResetCustom(r);
  readDailyArchive(r);
  readCustomArchive(r);
  readOwnChallenges(r);
  readCreateCustom(r);
  readDeleteCustom(r);
  readMembers(r);
  readAddMember(r);
  readRemoveMember(r);
  readWordList(r);
  readChat(r);
  readPostChat(r);
  readChatFlag(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  readAll(input);
  static const char* const codes[] = {"002", "006", "010", "011", "016", "020", "024", "025",
                                      "026", "027", "031", "049", "051", "052", "053", "056",
                                      "057", "069", "075", "077", "079", "081", "102", "115",
                                      "155", "201", "202", "203", "213", "214"};
  for (const char* code : codes) readAll(code + std::string(input));
  return 0;
}
