// Game server messages of the daily challenge and of custom challenges:
// listing, playing, results, archives, and managing a custom challenge and
// its members. Same pattern as account_messages.h: a reader and, beside it,
// the server's writer of each reply.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "net/challenge_messages.h"

namespace qm {

// ---- "074" has the player played today's daily challenge?
std::string dailyPlayedRequest(std::string_view userId);
// True only for "074" followed by "Y".
bool readDailyPlayed(std::string_view reply);
std::string writeDailyPlayed(bool played);

// ---- "075" the custom challenges the player belongs to.
std::string customListRequest(std::string_view userId, int challengeSeconds);
struct CustomChallengeRow {
  std::string name;
  std::string owner;
  std::string prevPlay;  // "Y" when played today
};
struct CustomListReply {
  bool ok = false;  // code "075" with a JSON object (an empty page when the payload is 5 characters or fewer)
  std::vector<CustomChallengeRow> rows;  // in reply order
};
CustomListReply readCustomList(std::string_view reply);
std::string writeCustomList(const std::vector<CustomChallengeRow>& rows);

// ---- "001" play the daily challenge, "046" play a custom challenge.
std::string dailyChallengeRequest(std::string_view userId);
std::string customChallengeRequest(std::string_view name, std::string_view owner,
                                   std::string_view userId, int challengeSeconds);
struct ChallengeStartReply {
  enum class Outcome { alreadyPlayed, play, bareLetters, failed };
  // "053" alreadyPlayed (challengeGameId set); "052" play (challengeGameId and
  // letters set); a reply of letters A-Z alone is the letter string itself,
  // code position included (bareLetters); anything else failed.
  Outcome outcome = Outcome::failed;
  std::string challengeGameId{};  // set only as the outcome has them
  std::string letters{};
};
ChallengeStartReply readChallengeStart(std::string_view reply);
std::string writeChallengeStart(const ChallengeStartReply& reply);

// ---- "014" daily result, "054" custom result.
std::string dailyResultRequest(std::string_view userId, int totalScore,
                               std::string_view gameAnimate, std::string_view bestWord,
                               int bestWordScore);
// The program closes during a daily game: counted as played with 0. Reply not read.
std::string dailyQuitRequest(std::string_view userId);
struct DailyResultReply {
  bool ok = false;              // code "014"
  std::string challengeGameId;  // the id under which the results are filed
};
DailyResultReply readDailyResult(std::string_view reply);
std::string writeDailyResult(std::string_view challengeGameId);
// Reply read only for "999" (isNoReply).
std::string customResultRequest(std::string_view userId, std::string_view challengeGameId,
                                int totalScore, std::string_view gameAnimate,
                                std::string_view bestWord, int bestWordScore);
inline constexpr std::string_view customResultFiled = "054";

// ---- "115" daily results page, "155" custom results page.
inline constexpr int dailyResultsPageSize = 20;
inline constexpr int firstCustomScoreKey = 5000;
std::string dailyResultsRequest(int startRow, int pageSize = dailyResultsPageSize);
std::string customResultsRequest(std::string_view challengeGameId, int scoreKey);
struct ResultRow {
  std::string uid;
  int rank = 0;       // total score
  int wordScore = 0;
};
struct ResultsPageReply {
  bool ok = false;  // the expected code with a JSON object
  std::vector<ResultRow> rows;  // in reply order
};
ResultsPageReply readDailyResults(std::string_view reply);   // "115"
ResultsPageReply readCustomResults(std::string_view reply);  // "155"
std::string writeDailyResults(const std::vector<ResultRow>& rows);
std::string writeCustomResults(const std::vector<ResultRow>& rows);

// ---- "056" a custom game for replay: readRecordedGame(reply, customGameCode)
// and writeRecordedGame(game, customGameCode).
inline constexpr std::string_view customGameCode = "056";
std::string customGameRequest(std::string_view uid, std::string_view challengeGameId);

// ---- "058" reset a custom challenge.
std::string resetCustomRequest(std::string_view challengeGameId);
inline constexpr std::string_view customReset = "058";
bool readResetCustom(std::string_view reply);  // code customReset

// ---- "016" daily archive, "057" custom archive.
inline constexpr int dailyArchivePageSize = 9;
std::string dailyArchiveRequest(int startRow, int pageSize = dailyArchivePageSize);
struct DailyArchiveRow {
  std::string theDate;  // the key, year-month-day
  std::string theUser;
  int theScore = 0;
};
struct DailyArchiveReply {
  bool ok = false;  // code "016" with a JSON object
  std::vector<DailyArchiveRow> rows;  // in reply order
};
DailyArchiveReply readDailyArchive(std::string_view reply);
std::string writeDailyArchive(const std::vector<DailyArchiveRow>& rows);

struct CustomArchiveKey {
  std::string date = "2050-01-01";
  int gameNumber = 500;
  int score = 1;
};
std::string customArchiveRequest(std::string_view name, std::string_view owner,
                                 const CustomArchiveKey& key);
struct CustomArchiveRow {
  std::string gameId;  // the key
  std::string theUser;
  int theScore = 0;
  std::string theDate;
  int gameNumber = 0;
};
struct CustomArchiveReply {
  bool ok = false;  // code "057" with a JSON object
  std::vector<CustomArchiveRow> rows;  // in reply order
};
CustomArchiveReply readCustomArchive(std::string_view reply);
std::string writeCustomArchive(const std::vector<CustomArchiveRow>& rows);

// ---- "059" a past custom game: readRecordedGame(reply) ("031").
std::string archivedGameRequest(std::string_view uid, std::string_view gameId);

// ---- "048" own custom challenges.
std::string ownChallengesRequest(std::string_view userId, int challengeSeconds);
// Code "049" with a JSON array of names; a payload of 3 characters or fewer,
// another code or malformed JSON give none.
std::vector<std::string> readOwnChallenges(std::string_view reply);
std::string writeOwnChallenges(const std::vector<std::string>& names);

// ---- "041" create, "044" delete a custom challenge.
// utcOffsetPlus24: local time minus UTC in hours, plus 24 (19, 26, 29.5).
std::string createCustomRequest(std::string_view userId, std::string_view name,
                                double utcOffsetPlus24, int challengeSeconds);
inline constexpr std::string_view customCreated = "041";
bool readCreateCustom(std::string_view reply);  // code customCreated
std::string deleteCustomRequest(std::string_view userId, std::string_view name,
                                int challengeSeconds);
inline constexpr std::string_view customDeleted = "044";
bool readDeleteCustom(std::string_view reply);  // code customDeleted

// ---- "051" members, "042" add, "043" remove a member.
std::string membersRequest(std::string_view userId, std::string_view name, int challengeSeconds);
// Code "051" with a JSON array of user ids; a payload of 5 characters or
// fewer, another code or malformed JSON give none.
std::vector<std::string> readMembers(std::string_view reply);
std::string writeMembers(const std::vector<std::string>& members);
std::string addMemberRequest(std::string_view userId, std::string_view name,
                             std::string_view memberId, int challengeSeconds);
enum class AddMemberOutcome { added, noSuchPlayer, noReply, other };  // "042", "003", "999"
AddMemberOutcome readAddMember(std::string_view reply);
std::string writeAddMember(AddMemberOutcome outcome);  // added or noSuchPlayer
// No challenge length: three fields.
std::string removeMemberRequest(std::string_view userId, std::string_view name,
                                std::string_view memberId);
inline constexpr std::string_view memberRemoved = "043";
bool readRemoveMember(std::string_view reply);  // code memberRemoved

}  // namespace qm
