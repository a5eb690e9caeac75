// The handler of every request and the checks that run before a write, by
// the file that holds them; the route table (routes.cpp) names which serves
// what.
#pragma once
#include "server/handlers/service.h"

namespace qm::server {

// accounts.cpp
Answer onSignIn(Service& s, Connection& c, const Request& r);
// The handlers declared here share one signature, so a single function pointer type fits them all,
// and a second one, returning void, fits the checks. A parameter added to one handler has to be
// added to the others too, or they no longer fit the same type.
Answer onLoginTest(Service& s, Connection& c, const Request& r);
Answer onStatus(Service& s, Connection& c, const Request& r);
Answer onPushId(Service& s, Connection& c, const Request& r);
Answer onGetSettings(Service& s, Connection& c, const Request& r);
Answer onSaveSettings(Service& s, Connection& c, const Request& r);
// A check rather than a handler: it returns no Answer. It takes the same service, connection and
// request as onSoloResult, so it can judge the result from the same input before the write.
void checkSoloResult(Service& s, Connection& c, const Request& r);
Answer onSoloResult(Service& s, Connection& c, const Request& r);
Answer onRestart(Service& s, Connection& c, const Request& r);
Answer onFindUser(Service& s, Connection& c, const Request& r);
Answer onFriendInfo(Service& s, Connection& c, const Request& r);

// challenges.cpp
Answer onChallengeFriend(Service& s, Connection& c, const Request& r);
Answer onPendingChallenges(Service& s, Connection& c, const Request& r);
Answer onAcceptChallenge(Service& s, Connection& c, const Request& r);
Answer onRefuseChallenge(Service& s, Connection& c, const Request& r);
Answer onRandomRequest(Service& s, Connection& c, const Request& r);
Answer onRandomPoll(Service& s, Connection& c, const Request& r);
Answer onRandomCancel(Service& s, Connection& c, const Request& r);
// Goes with onRandomResult as checkSoloResult goes with onSoloResult; having no return value, it
// cannot hand anything it looked up on to the handler, and the request is const.
void checkRandomResult(Service& s, Connection& c, const Request& r);
Answer onRandomResult(Service& s, Connection& c, const Request& r);
// Friend results have a check of their own, apart from the one for random results, so a rule put
// into one check's own body does not reach the other.
void checkFriendResult(Service& s, Connection& c, const Request& r);
Answer onFriendResult(Service& s, Connection& c, const Request& r);
Answer onProOffer(Service& s, Connection& c, const Request& r);
// This check belongs to onNewChampion; onProOffer above has none declared beside it.
void checkNewChampion(Service& s, Connection& c, const Request& r);
Answer onNewChampion(Service& s, Connection& c, const Request& r);
Answer onChallengeGame(Service& s, Connection& c, const Request& r);
Answer onRecentGames(Service& s, Connection& c, const Request& r);
Answer onRankings(Service& s, Connection& c, const Request& r);

// daily.cpp
Answer onPlayedToday(Service& s, Connection& c, const Request& r);
Answer onPlayDaily(Service& s, Connection& c, const Request& r);
// Runs ahead of the write of a daily result; onDailyResult is its handler.
void checkDailyResult(Service& s, Connection& c, const Request& r);
Answer onDailyResult(Service& s, Connection& c, const Request& r);
// Quitting a daily game is a request apart from reporting its result, with its own check and its
// own handler.
void checkDailyQuit(Service& s, Connection& c, const Request& r);
Answer onDailyQuit(Service& s, Connection& c, const Request& r);
Answer onDailyResults(Service& s, Connection& c, const Request& r);
Answer onDailyArchive(Service& s, Connection& c, const Request& r);
Answer onRecordedGameAt(Service& s, Connection& c, const Request& r);
Answer onRecordedGameOfDay(Service& s, Connection& c, const Request& r);

// custom.cpp
Answer onMyChallenges(Service& s, Connection& c, const Request& r);
Answer onPlayCustom(Service& s, Connection& c, const Request& r);
// The check for onCustomResult; the other requests of this group have handlers without a check
// declared here.
void checkCustomResult(Service& s, Connection& c, const Request& r);
Answer onCustomResult(Service& s, Connection& c, const Request& r);
Answer onCustomResults(Service& s, Connection& c, const Request& r);
Answer onCustomGame(Service& s, Connection& c, const Request& r);
Answer onReset(Service& s, Connection& c, const Request& r);
Answer onCustomArchive(Service& s, Connection& c, const Request& r);
Answer onArchivedGame(Service& s, Connection& c, const Request& r);
Answer onOwnChallenges(Service& s, Connection& c, const Request& r);
Answer onCreateCustom(Service& s, Connection& c, const Request& r);
Answer onDeleteCustom(Service& s, Connection& c, const Request& r);
Answer onMembers(Service& s, Connection& c, const Request& r);
Answer onAddMember(Service& s, Connection& c, const Request& r);
Answer onRemoveMember(Service& s, Connection& c, const Request& r);

// word.cpp
Answer onMadeFrom(Service& s, Connection& c, const Request& r);
Answer onIncluding(Service& s, Connection& c, const Request& r);
Answer onChatFetch(Service& s, Connection& c, const Request& r);
Answer onChatPost(Service& s, Connection& c, const Request& r);
Answer onChatFlag(Service& s, Connection& c, const Request& r);

}  // namespace qm::server
