// Game server messages of friend, random and pro challenges, recorded games,
// recent games and rankings. Same pattern as account_messages.h: `...Request`
// builds the request text, `read...` reads the reply text and `write...`
// writes it on the server; every reader tests the code first and treats a
// malformed payload as its failure case.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Page key of the first page of lists paged by date: two positions, like a date-time.
inline constexpr std::string_view firstPageKey = "top top";
// Rows asked for per page of pending challenges and recent games.
inline constexpr int challengePageRows = 9;

// ---- "013" add a friend.
std::string addFriendRequest(std::string_view friendId);
struct AddFriendReply {
  bool found = false;     // code "002"
  bool notFound = false;  // code "003"
  std::string friendId;   // the id as the server stores it (after "002")
};
AddFriendReply readAddFriend(std::string_view reply);
std::string writeAddFriend(const AddFriendReply& reply);  // found, else not found

// ---- "079" friend lookup.
std::string friendLookupRequest(std::string_view friendId);
struct FriendLookupReply {
  bool ok = false;  // code "079" with a JSON object holding `userid`
  std::string userid;              // "?" when the server knows no such user
  std::optional<double> version;   // the friend's app version
  bool known() const { return userid != "?"; }
  // Apps above 1.646 play three-minute challenges.
  bool playsThreeMinutes() const { return version && *version > 1.646; }
};
FriendLookupReply readFriendLookup(std::string_view reply);
std::string writeFriendLookup(const FriendLookupReply& reply);  // no version writes 0

// ---- "018" create a friend challenge.
std::string friendChallengeRequest(std::string_view userId, std::string_view friendId,
                                   int gameSeconds);
struct FriendChallengeReply {
  enum class Outcome { created, tooMany, friendNotFound, failed };
  Outcome outcome = Outcome::failed;  // "024", "021", "023", anything else
  std::string game{};      // letters; each field set only as the outcome has it
  std::string gameName{};  // game id
  std::string osid{};      // the friend's push id, "None" when none
};
FriendChallengeReply readFriendChallenge(std::string_view reply);
std::string writeFriendChallenge(const FriendChallengeReply& reply);

// ---- "020" pending challenges, one page.
std::string pendingChallengesRequest(std::string_view userId, std::string_view pageKey,
                                     int rows = challengePageRows);
struct PendingChallenge {
  std::string gameDate;  // the key: date-time of the challenge
  std::string challenger;
  std::string letters;
  std::string gameName;
  int gameSeconds = 121;
};
struct PendingChallengesReply {
  bool ok = false;  // code "020"; a payload of 5 characters or fewer is an empty page
  std::vector<PendingChallenge> rows;  // in reply order
};
PendingChallengesReply readPendingChallenges(std::string_view reply);
// Rows of one date after the first are left out: the date is the key.
std::string writePendingChallenges(const std::vector<PendingChallenge>& rows);

// ---- "019" accept, "080" refuse a pending challenge.
std::string acceptChallengeRequest(std::string_view gameName);
inline constexpr std::string_view challengeAccepted = "019";
bool readAcceptChallenge(std::string_view reply);  // code challengeAccepted
std::string refuseChallengeRequest(std::string_view gameName);  // reply not read
inline constexpr std::string_view challengeRefused = "080";

// ---- "006" ask for a random game, "012" poll, "005" cancel.
std::string randomChallengeRequest(std::string_view userId, int gameSeconds);
std::string randomPollRequest(std::string_view userId, int gameSeconds);
// An empty pending game name leaves a trailing blank: "005 anna ".
std::string cancelRandomRequest(std::string_view userId, std::string_view pendingGameName);
// The house player's user id.
inline constexpr const char* houseplayerId = "theMoor";

struct RandomMatchReply {
  enum class Outcome { queued, waiting, matched, noReply, other };
  // "006" queued (pendingGameName set), "012" waiting, "010" matched (game and
  // gameName set; a malformed match reads as other), "999" noReply.
  Outcome outcome = Outcome::other;
  std::string pendingGameName{};
  std::string game{};
  std::string gameName{};
  // Who the player was matched with, when the server says ("opponent":
  // {"userId", "rating"}); empty from a server that does not.
  std::string opponent{};
  std::optional<int> opponentRating{};
};
// Reads the replies to 006, 012 and 005 alike.
RandomMatchReply readRandomMatch(std::string_view reply);
std::string writeRandomMatch(const RandomMatchReply& reply);  // queued, waiting or matched
// The answer to 005 when no match came meanwhile: the wait is over.
inline constexpr std::string_view randomWaitOver = "005";

// ---- "008" random and "022" friend challenge result.
std::string randomResultRequest(std::string_view userId, int totalScore, std::string_view gameName,
                                std::string_view gameAnimate);
std::string friendResultRequest(std::string_view userId, int totalScore, std::string_view gameName,
                                std::string_view gameAnimate);
struct ChallengeResult {
  std::string player1, player2;
  int score1 = 0, score2 = 0;
  int wordScore1 = 0, wordScore2 = 0;
  int wins1 = 0, wins2 = 0;
  std::string gameTime;
  std::string p2OSID = "None";
};
struct ChallengeResultReply {
  enum class Outcome { complete, otherNotIn, noReply, other };
  // "011" complete (result set; malformed reads as other), "025" otherNotIn
  // (secondPlayer set), "999" noReply.
  Outcome outcome = Outcome::other;
  ChallengeResult result{};
  std::string secondPlayer{};
};
ChallengeResultReply readChallengeResult(std::string_view reply);
std::string writeChallengeResult(const ChallengeResultReply& reply);  // complete or otherNotIn
// A random result filed before the opponent's.
inline constexpr std::string_view randomResultFiled = "008";

// ---- "077" pro challenge offer, "078" new champion.
std::string proOfferRequest();  // the bare code
struct ProOffer {
  std::string proDate, proGame, proPlayer, proAnimation;
  int proScore = 0;
  std::string newChamp, ncAnimation;
  int ncScore = 0;
  std::string proChallengeId;
};
struct ProOfferReply {
  bool ok = false;  // code "077" with every field the offer needs
  ProOffer offer;
};
ProOfferReply readProOffer(std::string_view reply);
std::string writeProOffer(const ProOffer& offer);
std::string newChampionRequest(std::string_view userId, int totalScore, std::string_view proDate,
                               std::string_view gameAnimate);  // reply not read
inline constexpr std::string_view newChampionFiled = "078";

// ---- Recorded games: "030" by kind, "070" of a challenge; also read for
// "056" and "059" (daily_messages.h).
inline constexpr std::string_view challengeGameKind = "CH";
inline constexpr std::string_view dailyGameKind = "DC";
inline constexpr std::string_view dailyArchiveGameKind = "DCA";
// date: the game's date-time for "CH", today's date for "DC", the archive row's date for "DCA".
std::string recordedGameRequest(std::string_view kind, std::string_view userId,
                                std::string_view date);
std::string challengeGameRequest(std::string_view gameName, std::string_view userId);
struct RecordedGame {
  std::string gameLetters;
  std::string gameAnimation;  // "" when the server holds none
  int gameScore = 0;
  bool hasAnimation() const { return !gameAnimation.empty(); }
};
struct RecordedGameReply {
  bool ok = false;  // the expected code with a JSON object
  RecordedGame game;
};
// "031" answers 030, 070 and 059; "056" answers 056.
inline constexpr std::string_view recordedGameCode = "031";
RecordedGameReply readRecordedGame(std::string_view reply, std::string_view expectedCode = recordedGameCode);
std::string writeRecordedGame(const RecordedGame& game, std::string_view code = recordedGameCode);

// ---- "026" recent games, one page.
std::string recentGamesRequest(std::string_view userId, std::string_view pageKey,
                               int rows = challengePageRows);
struct RecentGame {
  std::string gameDate;  // the key
  std::string theOpponent;
  int myScore = 0, opponentScore = 0;
  std::string gameType;
  int myWordScore = 0, opWordScore = 0;
  int gameSeconds = 121;
};
struct RecentGamesReply {
  bool ok = false;  // code "026"; a payload of 5 characters or fewer is an empty page
  std::vector<RecentGame> rows;  // in reply order
};
RecentGamesReply readRecentGames(std::string_view reply);
// Rows of one date after the first are left out: the date is the key.
std::string writeRecentGames(const std::vector<RecentGame>& rows);

// ---- "069" rankings, one page.
inline constexpr double firstRankKey = 99999999;
inline constexpr std::string_view firstRankUserKey = "ZZZZ";
std::string rankingsRequest(double rankKey, std::string_view userKey);
struct RankingEntry {
  std::string uid;
  double rank = 0;
};
struct RankingsReply {
  bool ok = false;  // code "069" with a JSON object
  std::vector<RankingEntry> rows;  // highest ranking value first, equal values by user id
};
RankingsReply readRankings(std::string_view reply);
std::string writeRankings(const std::vector<RankingEntry>& rows);  // values as whole numbers

}  // namespace qm
