/*
 * Builds the requests and reads and writes the replies for friends, challenges, random matches,
 * champion offers, recorded games and rankings. A reader tests the reply's code, decodes the JSON
 * behind it and copies the fields into a struct; if a required field fails, it returns a fresh
 * struct, so no half-read values get out. The writers produce the same codes, field names and
 * array positions, so a change to one side of a pair must be made in the other. Optional fields
 * are read apart from the required ones and cannot spoil a reply.
 */
#include "net/challenge_messages.h"

#include <algorithm>
#include <cmath>

#include "net/framing.h"
#include "net/protocol.h"
#include "net/json_fields.h"

namespace qm {

namespace {
// A match record: `game` and `gameName`.
bool readMatch(std::string_view reply, std::string& game, std::string& gameName) {
  // The first field may already be filled when the second one fails, so a caller must discard both
  // on false.
  auto j = objectAfter(reply, "010");
  return j && readText(member(*j, "game"), game) && readText(member(*j, "gameName"), gameName);
}
// The opponent is an extra: when the object is missing or has the wrong type, the fields stay
// unset and the match still stands. Name and rating are read independently of each other.
void readOpponent(std::string_view reply, RandomMatchReply& r) {
  auto j = objectAfter(reply, "010");
  const Json* opponent = j ? member(*j, "opponent") : nullptr;
  if (!opponent || !opponent->is_object()) return;
  std::string name;
  if (readText(member(*opponent, "userId"), name)) r.opponent = name;
  const Json* rating = member(*opponent, "rating");
  // A fractional rating is rounded to the nearest whole: 1512.6 becomes 1513.
  if (rating && rating->is_number()) r.opponentRating = static_cast<int>(std::lround(rating->get<double>()));
}

// A list keyed by date, where the first row of each date stands for it.
template <typename Row, typename Value>
std::string writeByDate(std::string_view code, const std::vector<Row>& rows, Value value) {
  // Started as an object, so that no rows are written as {} rather than null.
  ReplyJson out = ReplyJson::object();
  for (const Row& row : rows)
    if (!out.contains(row.gameDate)) out[row.gameDate] = value(row);
  return withJson(code, out);
}
}  // namespace

std::string addFriendRequest(std::string_view friendId) {
  return buildRequest(Req::addFriend, {friendId});
}

// A code other than these two leaves both flags false, which lets the caller tell an unexpected
// reply from a friend who was not found.
AddFriendReply readAddFriend(std::string_view reply) {
  AddFriendReply r;
  std::string_view code = replyCode(reply);
  r.found = code == "002";
  r.notFound = code == "003";
  if (r.found) r.friendId = std::string(replyPayload(reply));
  return r;
}

std::string writeAddFriend(const AddFriendReply& reply) {
  // The found flag alone decides; notFound is not looked at.
  return reply.found ? "002" + reply.friendId : "003";
}

std::string friendLookupRequest(std::string_view friendId) {
  return buildRequest(Req::friendLookup, {friendId});
}

FriendLookupReply readFriendLookup(std::string_view reply) {
  FriendLookupReply r;
  auto j = objectAfter(reply, "079");
  // The user id is required.
  if (!j || !readText(member(*j, "userid"), r.userid)) return FriendLookupReply{};
  double version = 0;
  // Set only when a number was read, so a reply without a version is still ok and leaves it empty.
  if (readNumber(member(*j, "version"), version)) r.version = version;
  r.ok = true;
  return r;
}

std::string writeFriendLookup(const FriendLookupReply& reply) {
  // An unset version is written as the number 0.
  ReplyJson version = 0;
  if (reply.version) version = *reply.version;
  return withJson("079", {{"userid", reply.userid}, {"version", version}});
}

std::string friendChallengeRequest(std::string_view userId, std::string_view friendId,
                                   int gameSeconds) {
  return buildRequest(Req::friendChallenge, {userId, friendId, numberText(gameSeconds)});
}

// The two refusals are bare codes. For "024" the outcome becomes created only once both game
// fields have been read, so created always comes with a game and its name.
FriendChallengeReply readFriendChallenge(std::string_view reply) {
  using O = FriendChallengeReply::Outcome;
  FriendChallengeReply r;
  std::string_view code = replyCode(reply);
  if (code == "021") r.outcome = O::tooMany;
  if (code == "023") r.outcome = O::friendNotFound;
  if (code != "024") return r;
  auto j = objectAfter(reply, "024");
  if (j && readText(member(*j, "game"), r.game) && readText(member(*j, "gameName"), r.gameName)) {
    // A reply without this field reads the same as one that says "None".
    r.osid = optionalText(*j, "OSID").value_or("None");
    r.outcome = O::created;
    return r;
  }
  // Drops a game that was read before its name turned out to be missing.
  return FriendChallengeReply{};
}

std::string writeFriendChallenge(const FriendChallengeReply& reply) {
  using O = FriendChallengeReply::Outcome;
  switch (reply.outcome) {
    case O::created:
      return withJson("024", {{"game", reply.game}, {"gameName", reply.gameName}, {"OSID", reply.osid}});
    case O::tooMany:
      return "021";
    case O::friendNotFound:
      return "023";
    case O::failed:
      break;
  }
  // Stands for failure; readFriendChallenge has no case for it and returns its defaults.
  return "000";
}

std::string pendingChallengesRequest(std::string_view userId, std::string_view pageKey, int rows) {
  return buildRequest(Req::pendingChallenges, {userId, pageKey, numberText(rows)});
}

PendingChallengesReply readPendingChallenges(std::string_view reply) {
  PendingChallengesReply r;
  auto j = keyedListAfter(reply, "020", 5);
  if (!j) return r;
  // Each key is the game's date and each value an array read by position. One bad row rejects the
  // whole page, so a caller never shows a list with silent gaps.
  for (const auto& [date, row] : j->items()) {
    PendingChallenge c;
    c.gameDate = date;
    if (!(readText(element(row, 0), c.challenger) && readText(element(row, 1), c.letters) &&
          readText(element(row, 2), c.gameName) && readWhole(element(row, 3), c.gameSeconds)))
      return PendingChallengesReply{};
    r.rows.push_back(std::move(c));
  }
  // Set after the loop, so an empty list is a success with no rows, unlike an unreadable reply.
  r.ok = true;
  return r;
}

std::string writePendingChallenges(const std::vector<PendingChallenge>& rows) {
  return writeByDate("020", rows, [](const PendingChallenge& c) {
    // The order must match the positions 0 to 3 in readPendingChallenges. The seconds go out as
    // text here, but as a number in writeRecentGames.
    return ReplyJson{c.challenger, c.letters, c.gameName, numberText(c.gameSeconds)};
  });
}

std::string acceptChallengeRequest(std::string_view gameName) {
  return buildRequest(Req::acceptChallenge, {gameName});
}

// The code alone decides; anything after it is ignored.
bool readAcceptChallenge(std::string_view reply) { return replyCode(reply) == challengeAccepted; }

std::string refuseChallengeRequest(std::string_view gameName) {
  return buildRequest(Req::refuseChallenge, {gameName});
}

std::string randomChallengeRequest(std::string_view userId, int gameSeconds) {
  return buildRequest(Req::randomChallenge, {userId, numberText(gameSeconds)});
}

std::string randomPollRequest(std::string_view userId, int gameSeconds) {
  return buildRequest(Req::randomPoll, {userId, numberText(gameSeconds)});
}

std::string cancelRandomRequest(std::string_view userId, std::string_view pendingGameName) {
  return buildRequest(Req::cancelRandom, {userId, pendingGameName});
}

// The outcome tells which fields count: queued carries the pending game's name, matched carries
// the game, its name and perhaps an opponent, and the others carry nothing.
RandomMatchReply readRandomMatch(std::string_view reply) {
  using O = RandomMatchReply::Outcome;
  RandomMatchReply r;
  std::string_view code = replyCode(reply);
  // The absence of a reply is settled before any code is compared.
  if (isNoReply(reply)) {
    r.outcome = O::noReply;
  } else if (code == "006") {
    r.outcome = O::queued;
    r.pendingGameName = std::string(replyPayload(reply));
  } else if (code == "012") {
    r.outcome = O::waiting;
  } else if (code == "010" && readMatch(reply, r.game, r.gameName)) {
    // Reached after both match fields were read, so whatever readOpponent finds can no longer undo
    // the match.
    r.outcome = O::matched;
    readOpponent(reply, r);
  } else {
    // Taken for unknown codes and also for a "010" whose match could not be read, which may have
    // left a game behind in r.
    r = RandomMatchReply{};
  }
  return r;
}

std::string writeRandomMatch(const RandomMatchReply& reply) {
  using O = RandomMatchReply::Outcome;
  switch (reply.outcome) {
    case O::queued:
      return "006" + reply.pendingGameName;
    case O::waiting:
      return "012";
    case O::matched: {
      // The opponent is added when there is a name. An opponent without a rating is sent as 1500,
      // so the reader then sees a number.
      ReplyJson match = {{"game", reply.game}, {"gameName", reply.gameName}};
      if (!reply.opponent.empty())
        match["opponent"] = {{"userId", reply.opponent}, {"rating", reply.opponentRating.value_or(1500)}};
      return withJson("010", match);
    }
    // Neither outcome has a code of its own, so both go out as "000".
    case O::noReply:
    case O::other:
      break;
  }
  return "000";
}

std::string randomResultRequest(std::string_view userId, int totalScore, std::string_view gameName,
                                std::string_view gameAnimate) {
  // Same fields in the same order as friendResultRequest; just the request kind differs.
  return buildRequest(Req::randomResult, {userId, numberText(totalScore), gameName, gameAnimate});
}

std::string friendResultRequest(std::string_view userId, int totalScore, std::string_view gameName,
                                std::string_view gameAnimate) {
  return buildRequest(Req::friendResult, {userId, numberText(totalScore), gameName, gameAnimate});
}

// Three cases are told apart: no reply, the other player's result not yet in, and a full result.
// With "025" the payload is the second player's name as plain text, not JSON.
ChallengeResultReply readChallengeResult(std::string_view reply) {
  using O = ChallengeResultReply::Outcome;
  ChallengeResultReply r;
  std::string_view code = replyCode(reply);
  if (isNoReply(reply)) {
    r.outcome = O::noReply;
  } else if (code == "025") {
    r.outcome = O::otherNotIn;
    r.secondPlayer = std::string(replyPayload(reply));
  } else if (auto j = objectAfter(reply, "011")) {
    ChallengeResult& c = r.result;
    // These seven fields are required. Reading stops at the first that fails, and the partly
    // filled result is then thrown away below.
    bool good = readText(member(*j, "player1"), c.player1) &&
                readText(member(*j, "player2"), c.player2) &&
                readWhole(member(*j, "score1"), c.score1) &&
                readWhole(member(*j, "score2"), c.score2) &&
                readWhole(member(*j, "wordScore1"), c.wordScore1) &&
                readWhole(member(*j, "wordScore2"), c.wordScore2) &&
                readText(member(*j, "gameTime"), c.gameTime);
    // Win counts and the push id are shown or used only when present.
    readWhole(member(*j, "wins1"), c.wins1);
    readWhole(member(*j, "wins2"), c.wins2);
    readText(member(*j, "p2OSID"), c.p2OSID);
    if (good)
      r.outcome = O::complete;
    else
      r = ChallengeResultReply{};
  }
  return r;
}

std::string writeChallengeResult(const ChallengeResultReply& reply) {
  using O = ChallengeResultReply::Outcome;
  // Two outcomes have a form of their own; the rest are written as "000".
  if (reply.outcome == O::otherNotIn) return "025" + reply.secondPlayer;
  if (reply.outcome != O::complete) return "000";
  const ChallengeResult& c = reply.result;
  return withJson("011", {{"player1", c.player1},       {"player2", c.player2},       {"score1", c.score1},
                          {"score2", c.score2},         {"wordScore1", c.wordScore1}, {"wordScore2", c.wordScore2},
                          {"wins1", c.wins1},           {"wins2", c.wins2},           {"gameTime", c.gameTime},
                          {"p2OSID", c.p2OSID}});
}

std::string proOfferRequest() { return buildRequest(Req::proOffer, {}); }

// Eight fields must be readable for the offer to count.
ProOfferReply readProOffer(std::string_view reply) {
  ProOfferReply r;
  auto j = objectAfter(reply, "077");
  if (!j) return r;
  ProOffer& o = r.offer;
  r.ok = readText(member(*j, "proDate"), o.proDate) &&
         readText(member(*j, "proGame"), o.proGame) &&
         readText(member(*j, "proPlayer"), o.proPlayer) &&
         readText(member(*j, "proAnimation"), o.proAnimation) &&
         readWhole(member(*j, "proScore"), o.proScore) &&
         readText(member(*j, "newChamp"), o.newChamp) &&
         readText(member(*j, "ncAnimation"), o.ncAnimation) &&
         readWhole(member(*j, "ncScore"), o.ncScore);
  // Read outside the chain, so an offer without this id is still ok.
  readText(member(*j, "proChallengeId"), o.proChallengeId);
  // Clears what was filled before the failing field, the id included.
  if (!r.ok) r = ProOfferReply{};
  return r;
}

std::string writeProOffer(const ProOffer& o) {
  return withJson("077", {{"proDate", o.proDate},
                          {"proGame", o.proGame},
                          {"proPlayer", o.proPlayer},
                          {"proAnimation", o.proAnimation},
                          {"proScore", o.proScore},
                          {"newChamp", o.newChamp},
                          {"ncAnimation", o.ncAnimation},
                          {"ncScore", o.ncScore},
                          {"proChallengeId", o.proChallengeId}});
}

std::string newChampionRequest(std::string_view userId, int totalScore, std::string_view proDate,
                               std::string_view gameAnimate) {
  return buildRequest(Req::newChampion, {userId, numberText(totalScore), proDate, gameAnimate});
}

std::string recordedGameRequest(std::string_view kind, std::string_view userId,
                                std::string_view date) {
  // A challenge game is named by its date-time, a daily game by its day.
  Req form = kind == challengeGameKind ? Req::recordedGameAt : Req::recordedGameOfDay;
  // Both forms send the same three fields; the kind picks the request and is also sent as its
  // first field.
  return buildRequest(form, {kind, userId, date});
}

std::string challengeGameRequest(std::string_view gameName, std::string_view userId) {
  return buildRequest(Req::challengeGame, {gameName, userId});
}

// The same payload comes under more than one code, so the caller names the code it expects; any
// other gives a reply that is not ok.
RecordedGameReply readRecordedGame(std::string_view reply, std::string_view expectedCode) {
  RecordedGameReply r;
  auto j = objectAfter(reply, expectedCode);
  if (!j) return r;
  RecordedGame& g = r.game;
  // A turn record may come as JSON text or as the JSON itself.
  if (const Json* a = member(*j, "gameAnimation"); a && !a->is_null()) {
    // JSON text is kept as it came, and an array or object is turned back into text, so
    // [[0,0,0,0]] gives the same string either way. A number or a boolean is refused. A missing or
    // null record is no error at this point.
    if (a->is_string())
      g.gameAnimation = a->get<std::string>();
    else if (a->is_array() || a->is_object())
      g.gameAnimation = a->dump();
    else
      return RecordedGameReply{};
  }
  // Letters and score matter only for a game that can be replayed.
  bool good = readText(member(*j, "gameLetters"), g.gameLetters) &&
              readWhole(member(*j, "gameScore"), g.gameScore);
  // A reply with no animation is ok even without letters or score, so callers must ask
  // hasAnimation() before they use either.
  if (!good && g.hasAnimation()) return RecordedGameReply{};
  r.ok = true;
  return r;
}

std::string writeRecordedGame(const RecordedGame& game, std::string_view code) {
  // The animation is sent as a string holding JSON, one of the two forms readRecordedGame accepts.
  return withJson(code, {{"gameLetters", game.gameLetters},
                         {"gameAnimation", game.gameAnimation},
                         {"gameScore", game.gameScore}});
}

std::string recentGamesRequest(std::string_view userId, std::string_view pageKey, int rows) {
  return buildRequest(Req::recentGames, {userId, pageKey, numberText(rows)});
}

// Works like readPendingChallenges, with seven positions per row: one unreadable row fails the
// page, and an empty list is ok.
RecentGamesReply readRecentGames(std::string_view reply) {
  RecentGamesReply r;
  auto j = keyedListAfter(reply, "026", 5);
  if (!j) return r;
  for (const auto& [date, row] : j->items()) {
    RecentGame g;
    g.gameDate = date;
    if (!(readText(element(row, 0), g.theOpponent) && readWhole(element(row, 1), g.myScore) &&
          readWhole(element(row, 2), g.opponentScore) && readText(element(row, 3), g.gameType) &&
          readWhole(element(row, 4), g.myWordScore) && readWhole(element(row, 5), g.opWordScore) &&
          readWhole(element(row, 6), g.gameSeconds)))
      return RecentGamesReply{};
    r.rows.push_back(std::move(g));
  }
  r.ok = true;
  return r;
}

std::string writeRecentGames(const std::vector<RecentGame>& rows) {
  return writeByDate("026", rows, [](const RecentGame& g) {
    // The order here is the format: readRecentGames finds each value by its position, so a new
    // field belongs at the end of both.
    return ReplyJson{g.theOpponent, g.myScore, g.opponentScore, g.gameType, g.myWordScore, g.opWordScore,
                     g.gameSeconds};
  });
}

std::string rankingsRequest(double rankKey, std::string_view userKey) {
  return buildRequest(Req::rankings, {numberText(rankKey), userKey});
}

RankingsReply readRankings(std::string_view reply) {
  RankingsReply r;
  auto j = keyedListAfter(reply, "069");
  if (!j) return r;
  // The reply is an object from user id to value, so each user appears once and the order of rank
  // has to be restored below.
  for (const auto& [uid, value] : j->items()) {
    RankingEntry e;
    e.uid = uid;
    // One value that is not a number rejects the whole table.
    if (!readNumber(&value, e.rank)) return RankingsReply{};
    r.rows.push_back(std::move(e));
  }
  // One total order, the server's: value, highest first, then user id by bytes.
  std::sort(r.rows.begin(), r.rows.end(), [](const RankingEntry& a, const RankingEntry& b) {
    // With a and b at 1500 and c at 1620 the order is c, a, b. The ids differ, so no two entries
    // compare equal and the result does not depend on the order they came in.
    return a.rank != b.rank ? a.rank > b.rank : a.uid < b.uid;
  });
  r.ok = true;
  return r;
}

std::string writeRankings(const std::vector<RankingEntry>& rows) {
  ReplyJson out = ReplyJson::object();
  // Values are rounded to whole numbers, halves away from zero, so 1499.5 and 1500 go out equal
  // and the reader then orders them by user id. A repeated id keeps its last value, whereas
  // writeByDate keeps the first.
  for (const RankingEntry& e : rows) out[e.uid] = std::llround(e.rank);
  return withJson("069", out);
}

}  // namespace qm
