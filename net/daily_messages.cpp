/*
 * Builds and parses the texts exchanged with the game server for daily and custom challenges, from
 * starting a game to filing its result and paging through results and archives. The functions
 * share no state: a request is a list of fields handed to buildRequest, and a reader compares the
 * reply's code before it touches the payload. Lists of rows travel as a JSON object whose key is
 * the row's id and whose value is an array read by position, so a writer and its reader must agree
 * on both the code and the column order. Those row readers are all or nothing, and a row that
 * fails discards the rows gathered before it.
 */
#include "net/daily_messages.h"

#include <algorithm>

#include "net/framing.h"
#include "net/protocol.h"
#include "net/json_fields.h"

namespace qm {

namespace {
// A JSON array of texts after an expected code; none when the payload is short or malformed.
std::vector<std::string> textsAfter(std::string_view reply, std::string_view code,
                                    size_t emptyUpTo) {
  // A wrong code, a short payload, malformed JSON and an empty list all come back as an empty
  // vector, so callers cannot tell them apart.
  std::vector<std::string> out;
  // The length test runs before decoding, so with emptyUpTo at 3 a payload of "[]" (2 characters)
  // returns here and never reaches the JSON parser.
  if (replyCode(reply) != code || replyPayload(reply).size() <= emptyUpTo) return out;
  auto j = decodeJson(replyPayload(reply));
  if (!j || !j->is_array()) return out;
  for (const Json& v : *j) {
    std::string t;
    // One element that is not text voids the whole list; the names already collected in out are
    // dropped rather than returned as a partial list.
    if (!readText(&v, t)) return {};
    out.push_back(std::move(t));
  }
  return out;
}

// Each row becomes one member, for example "anna":[3,42] for rank 3 and word score 42. The uid is
// the key, so a second row with the same uid overwrites the values of the first.
std::string writeResultsPage(std::string_view code, const std::vector<ResultRow>& rows) {
  ReplyJson out = ReplyJson::object();
  for (const ResultRow& e : rows) out[e.uid] = {e.rank, e.wordScore};
  return withJson(code, out);
}

// The vector becomes a JSON array of strings. An empty vector gives "[]", which textsAfter reads
// back as an empty list because it is within the length limits used here.
std::string writeTexts(std::string_view code, const std::vector<std::string>& texts) {
  return withJson(code, ReplyJson(texts));
}

// Shared by the daily and custom results, which differ only in their code. ok turns true only
// after the last row has been read, so ok with no rows means an empty page and not a failure.
ResultsPageReply readResultsPage(std::string_view reply, std::string_view code) {
  ResultsPageReply r;
  auto j = keyedListAfter(reply, code);
  if (!j) return r;
  for (const auto& [uid, row] : j->items()) {
    ResultRow e;
    e.uid = uid;
    // Column 0 is the rank and column 1 the word score, the order writeResultsPage uses. A failure
    // returns a fresh reply, because r may already hold earlier rows.
    if (!(readWhole(element(row, 0), e.rank) && readWhole(element(row, 1), e.wordScore)))
      return ResultsPageReply{};
    r.rows.push_back(std::move(e));
  }
  r.ok = true;
  return r;
}
}  // namespace

std::string dailyPlayedRequest(std::string_view userId) {
  return buildRequest(Req::dailyPlayed, {userId});
}

// Only the exact payload "Y" counts as played. "074N", another code or a longer payload all give
// false, so false does not prove that the server answered "not played".
bool readDailyPlayed(std::string_view reply) {
  return replyCode(reply) == "074" && replyPayload(reply) == "Y";
}

std::string writeDailyPlayed(bool played) { return played ? "074Y" : "074N"; }

// The second field is the same fixed text for every caller, and the row count is the page size
// shared with the pending challenges and recent games. Fields are positional, so their order must
// not change.
std::string customListRequest(std::string_view userId, int challengeSeconds) {
  return buildRequest(Req::customList, {userId, "test", numberText(challengePageRows),
                                        numberText(challengeSeconds)});
}

// Unlike the other keyed lists here, this one passes its own limit of 5 to keyedListAfter instead
// of relying on the default.
CustomListReply readCustomList(std::string_view reply) {
  CustomListReply r;
  auto j = keyedListAfter(reply, "075", 5);
  if (!j) return r;
  for (const auto& [name, row] : j->items()) {
    CustomChallengeRow c;
    c.name = name;
    if (!readText(element(row, 0), c.owner)) return CustomListReply{};
    // The result is ignored on purpose of the row rules: the owner is required, but a row without
    // a readable prevPlay is still kept.
    readText(element(row, 1), c.prevPlay);
    r.rows.push_back(std::move(c));
  }
  r.ok = true;
  return r;
}

// The challenge name is the key, so two rows of the same name but different owners cannot both be
// sent; the later one replaces the earlier.
std::string writeCustomList(const std::vector<CustomChallengeRow>& rows) {
  ReplyJson out = ReplyJson::object();
  for (const CustomChallengeRow& c : rows) out[c.name] = {c.owner, c.prevPlay};
  return withJson("075", out);
}

std::string dailyChallengeRequest(std::string_view userId) {
  return buildRequest(Req::dailyChallenge, {userId});
}

std::string customChallengeRequest(std::string_view name, std::string_view owner,
                                   std::string_view userId, int challengeSeconds) {
  return buildRequest(Req::customChallenge, {name, owner, userId, numberText(challengeSeconds)});
}

// Three forms of answer are told apart: "053" plus a game id, "052" plus a JSON object, and bare
// capital letters. The codes are digits, so a coded reply can never pass the letters test.
// Whatever matches none of them, such as "000" or a reply with a lower-case letter, leaves the
// default reply.
ChallengeStartReply readChallengeStart(std::string_view reply) {
  using O = ChallengeStartReply::Outcome;
  ChallengeStartReply r;
  std::string_view code = replyCode(reply);
  // Tested before the codes, so that a missing answer returns the default reply and is not
  // examined as a set of letters.
  if (isNoReply(reply)) return r;
  if (code == "053") {
    r.outcome = O::alreadyPlayed;
    r.challengeGameId = std::string(replyPayload(reply));
  } else if (code == "052") {
    // Both fields are needed to play. gameId may already be stored when gameLetters fails, so the
    // else branch resets r to keep a half-filled reply from getting out.
    auto j = objectAfter(reply, "052");
    if (j && readText(member(*j, "gameId"), r.challengeGameId) &&
        readText(member(*j, "gameLetters"), r.letters))
      r.outcome = O::play;
    else
      r = ChallengeStartReply{};
  } else if (std::all_of(reply.begin(), reply.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
    // The daily challenge's ordinary answer: the letters alone, without a
    // code. Anything else (a failure code such as "000") is no game to play.
    r.outcome = O::bareLetters;
    // The whole reply is kept, since there is no code to strip: "QWERTY" gives the letters
    // "QWERTY". challengeGameId is not set on this path.
    r.letters = std::string(reply);
  }
  return r;
}

// Mirrors readChallengeStart. The failed case leaves the switch and writes "000", which the reader
// does not take for letters because digits fall outside A to Z.
std::string writeChallengeStart(const ChallengeStartReply& reply) {
  using O = ChallengeStartReply::Outcome;
  switch (reply.outcome) {
    case O::alreadyPlayed:
      return "053" + reply.challengeGameId;
    case O::play:
      return withJson("052", {{"gameId", reply.challengeGameId}, {"gameLetters", reply.letters}});
    // Sent without a code, so the letters must all be capitals A to Z; a single other character
    // makes the reader treat the reply as no game.
    case O::bareLetters:
      return reply.letters;
    case O::failed:
      break;
  }
  return "000";
}

std::string dailyResultRequest(std::string_view userId, int totalScore,
                               std::string_view gameAnimate, std::string_view bestWord,
                               int bestWordScore) {
  return buildRequest(Req::dailyResult, {userId, numberText(totalScore), gameAnimate, bestWord,
                                         numberText(bestWordScore)});
}

// Uses its own request type and sends a fixed "0" after the user id, with no animation or best
// word as in dailyResultRequest.
std::string dailyQuitRequest(std::string_view userId) {
  return buildRequest(Req::dailyQuit, {userId, "0"});
}

// The code alone decides ok. The payload is copied unchecked, so a bare "014" succeeds with an
// empty challengeGameId, and callers that need the id must test for that.
DailyResultReply readDailyResult(std::string_view reply) {
  DailyResultReply r;
  if (replyCode(reply) != "014") return r;
  r.ok = true;
  r.challengeGameId = std::string(replyPayload(reply));
  return r;
}

std::string writeDailyResult(std::string_view challengeGameId) {
  return "014" + std::string(challengeGameId);
}

std::string customResultRequest(std::string_view userId, std::string_view challengeGameId,
                                int totalScore, std::string_view gameAnimate,
                                std::string_view bestWord, int bestWordScore) {
  return buildRequest(Req::customResult, {userId, challengeGameId, numberText(totalScore),
                                          gameAnimate, bestWord, numberText(bestWordScore)});
}

// Daily results are paged by row position, while customResultsRequest below continues from a score
// key; the two paging arguments are not interchangeable.
std::string dailyResultsRequest(int startRow, int pageSize) {
  return buildRequest(Req::dailyResults, {numberText(startRow), numberText(pageSize)});
}

std::string customResultsRequest(std::string_view challengeGameId, int scoreKey) {
  return buildRequest(Req::customResults, {challengeGameId, numberText(scoreKey)});
}

// The separate codes keep the two lists apart: a "155" reply handed to this reader fails even
// though its rows have the same shape.
ResultsPageReply readDailyResults(std::string_view reply) { return readResultsPage(reply, "115"); }

ResultsPageReply readCustomResults(std::string_view reply) {
  return readResultsPage(reply, "155");
}

std::string writeDailyResults(const std::vector<ResultRow>& rows) { return writeResultsPage("115", rows); }

std::string writeCustomResults(const std::vector<ResultRow>& rows) { return writeResultsPage("155", rows); }

std::string customGameRequest(std::string_view uid, std::string_view challengeGameId) {
  return buildRequest(Req::customGame, {uid, challengeGameId});
}

std::string resetCustomRequest(std::string_view challengeGameId) {
  return buildRequest(Req::resetCustom, {challengeGameId});
}

// Only the code is compared, so any payload after it is ignored. The same holds for the create,
// delete and remove readers below.
bool readResetCustom(std::string_view reply) { return replyCode(reply) == customReset; }

std::string dailyArchiveRequest(int startRow, int pageSize) {
  return buildRequest(Req::dailyArchive, {numberText(startRow), numberText(pageSize)});
}

// The date is the JSON key, so a page holds at most one user and score per date. A row missing
// either value fails the page.
DailyArchiveReply readDailyArchive(std::string_view reply) {
  DailyArchiveReply r;
  auto j = keyedListAfter(reply, "016");
  if (!j) return r;
  for (const auto& [date, row] : j->items()) {
    DailyArchiveRow a;
    a.theDate = date;
    if (!(readText(element(row, 0), a.theUser) && readWhole(element(row, 1), a.theScore)))
      return DailyArchiveReply{};
    r.rows.push_back(std::move(a));
  }
  r.ok = true;
  return r;
}

std::string writeDailyArchive(const std::vector<DailyArchiveRow>& rows) {
  ReplyJson out = ReplyJson::object();
  for (const DailyArchiveRow& a : rows) out[a.theDate] = {a.theUser, a.theScore};
  return withJson("016", out);
}

// The three parts of the key go out as date, game number, score. That differs from the column
// order of the reply rows, which is user, score, date, game number.
std::string customArchiveRequest(std::string_view name, std::string_view owner,
                                 const CustomArchiveKey& key) {
  return buildRequest(Req::customArchive, {name, owner, key.date, numberText(key.gameNumber),
                                           numberText(key.score)});
}

// Rows are keyed by game id and not by date, so several games of one date can share a page. All
// four columns are required.
CustomArchiveReply readCustomArchive(std::string_view reply) {
  CustomArchiveReply r;
  auto j = keyedListAfter(reply, "057");
  if (!j) return r;
  for (const auto& [gameId, row] : j->items()) {
    CustomArchiveRow a;
    a.gameId = gameId;
    if (!(readText(element(row, 0), a.theUser) && readWhole(element(row, 1), a.theScore) &&
          readText(element(row, 2), a.theDate) && readWhole(element(row, 3), a.gameNumber)))
      return CustomArchiveReply{};
    r.rows.push_back(std::move(a));
  }
  r.ok = true;
  return r;
}

std::string writeCustomArchive(const std::vector<CustomArchiveRow>& rows) {
  ReplyJson out = ReplyJson::object();
  for (const CustomArchiveRow& a : rows) out[a.gameId] = {a.theUser, a.theScore, a.theDate, a.gameNumber};
  return withJson("057", out);
}

std::string archivedGameRequest(std::string_view uid, std::string_view gameId) {
  return buildRequest(Req::archivedGame, {uid, gameId});
}

std::string ownChallengesRequest(std::string_view userId, int challengeSeconds) {
  return buildRequest(Req::ownChallenges, {userId, numberText(challengeSeconds)});
}

// The limit of 3 is lower than the 5 used by readMembers, so a four-character payload is still
// decoded here but counts as empty there.
std::vector<std::string> readOwnChallenges(std::string_view reply) {
  return textsAfter(reply, "049", 3);
}

std::string writeOwnChallenges(const std::vector<std::string>& names) { return writeTexts("049", names); }

// utcOffsetPlus24 is sent as given; nothing is added to it here, so the caller must pass the value
// already shifted.
std::string createCustomRequest(std::string_view userId, std::string_view name,
                                double utcOffsetPlus24, int challengeSeconds) {
  return buildRequest(Req::createCustom, {userId, name, numberText(utcOffsetPlus24),
                                          numberText(challengeSeconds)});
}

bool readCreateCustom(std::string_view reply) { return replyCode(reply) == customCreated; }

std::string deleteCustomRequest(std::string_view userId, std::string_view name,
                                int challengeSeconds) {
  return buildRequest(Req::deleteCustom, {userId, name, numberText(challengeSeconds)});
}

bool readDeleteCustom(std::string_view reply) { return replyCode(reply) == customDeleted; }

std::string membersRequest(std::string_view userId, std::string_view name, int challengeSeconds) {
  return buildRequest(Req::members, {userId, name, numberText(challengeSeconds)});
}

std::vector<std::string> readMembers(std::string_view reply) {
  return textsAfter(reply, "051", 5);
}

std::string writeMembers(const std::vector<std::string>& members) { return writeTexts("051", members); }

std::string addMemberRequest(std::string_view userId, std::string_view name,
                             std::string_view memberId, int challengeSeconds) {
  return buildRequest(Req::addMember, {userId, name, memberId, numberText(challengeSeconds)});
}

// The missing answer is tested first so that it stays distinct from other, which covers codes that
// were received but are not known here.
AddMemberOutcome readAddMember(std::string_view reply) {
  if (isNoReply(reply)) return AddMemberOutcome::noReply;
  std::string_view code = replyCode(reply);
  if (code == "042") return AddMemberOutcome::added;
  if (code == "003") return AddMemberOutcome::noSuchPlayer;
  return AddMemberOutcome::other;
}

// Only two answers can be written. noReply and other also become "003", so they read back as
// noSuchPlayer.
std::string writeAddMember(AddMemberOutcome outcome) {
  return outcome == AddMemberOutcome::added ? "042" : "003";
}

// Takes no challengeSeconds, unlike the add, list and delete requests; the user id and challenge
// name alone identify the challenge.
std::string removeMemberRequest(std::string_view userId, std::string_view name,
                                std::string_view memberId) {
  return buildRequest(Req::removeMember, {userId, name, memberId});
}

bool readRemoveMember(std::string_view reply) { return replyCode(reply) == memberRemoved; }

}  // namespace qm
