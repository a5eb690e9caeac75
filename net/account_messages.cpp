/*
 * Builds the request text of each account message and turns replies into structs, with the
 * server's matching writers beside the readers. Requests go through buildRequest with a code and
 * its fields in a fixed order. Replies start with a three-character code; sign-in and status then
 * read fixed positions, while settings reads a JSON object. Nothing is kept between calls, so
 * reader and writer must agree on positions and key names.
 */
#include "net/account_messages.h"

#include "net/framing.h"
#include "net/protocol.h"
#include "net/json_fields.h"

namespace qm {

std::string signInRequest(std::string_view userId, std::string_view password, double version) {
  return buildRequest(Req::signIn, {userId, password, numberText(version)});
}

SignInReply readSignIn(std::string_view reply) {
  // The parts are read independently: a refused sign-in can still carry a version, and a short
  // reply keeps the defaults for what it lacks.
  SignInReply r;
  std::string_view code = replyCode(reply);
  r.signedIn = code == "102";
  r.mismatch = code == signInMismatch;
  // The size test comes first because substr throws when its start lies past the end.
  if (reply.size() >= 5) r.latestVersion = numberFrom(reply.substr(3, 2));
  r.soundEffects = reply.size() >= 9 && reply[8] == 'Y';
  return r;
}

std::string writeSignIn(std::string_view latestVersion, std::string_view soundEffects) {
  // readSignIn looks for the sound flag at index 8, so the version must fill exactly five
  // characters: "1.646" and "Y" give "1021.646Y", read back as version 1 with sound on.
  return "102" + std::string(latestVersion) + std::string(soundEffects);
}

std::string signInCheckRequest(std::string_view userId, std::string_view password, double version) {
  return buildRequest(Req::signInCheck, {userId, password, numberText(version)});
}

std::string statusRequest(std::string_view userId, std::string_view dateLastReviewed,
                          std::string_view dateLastSystemMessage) {
  return buildRequest(Req::status, {userId, dateLastReviewed, dateLastSystemMessage});
}

StatusReply readStatus(std::string_view reply) {
  StatusReply r;
  // Both flags must be there before they are indexed; "027YN" is the shortest reply accepted, and
  // its JSON part is then empty.
  if (replyCode(reply) != "027" || reply.size() < 5) return r;
  r.ok = true;
  r.pendingChallenges = std::string(1, reply[3]);
  r.pendingScores = std::string(1, reply[4]);
  // The message is a bonus: a broken one leaves the flags standing.
  if (auto j = decodeJson(reply.substr(5)); j && j->is_object()) {
    r.message = optionalText(*j, "message").value_or("");
    r.messageDate = optionalText(*j, "messageDate").value_or("");
    r.pushKey = optionalText(*j, "pushKey").value_or("");
  }
  return r;
}

std::string statusMessageJson(std::string_view message, std::string_view messageDate) {
  return ReplyJson{{"message", message}, {"messageDate", messageDate}}.dump();
}

std::string writeStatus(bool pendingChallenges, bool pendingScores, std::string_view messageJson) {
  std::string out = "027";
  out += pendingChallenges ? 'Y' : 'N';
  out += pendingScores ? 'Y' : 'N';
  out += messageJson;
  return out;
}

std::string pushRegistrationRequest(std::string_view userId, std::string_view pushUserId) {
  return buildRequest(Req::pushRegistration, {userId, pushUserId});
}

std::string settingsRequest(std::string_view userId) {
  return buildRequest(Req::settings, {userId});
}

SettingsReply readSettings(std::string_view reply) {
  SettingsReply r;
  auto j = objectAfter(reply, "081");
  if (!j) return r;
  // A field that yields no text becomes "", which the comparisons below turn into "No" or "Both".
  auto flag = [&](const char* key) { return optionalText(*j, key).value_or(""); };
  r.ok = true;
  std::string email = flag("emailAddress");
  // Undoes the "None" that saveSettingsRequest sends for an empty address.
  r.emailAddress = email == "None" ? "" : email;
  r.sendChallengeResults = flag("sendChallengeResults") == "Y" ? "Yes" : "No";
  std::string dictionary = flag("stdDictionary");
  r.dictionary = dictionary == "C" ? "Collins" : dictionary == "N" ? "NASPA" : "Both";
  r.soundEffects = flag("soundEffects") == "Y" ? "Yes" : "No";
  return r;
}

std::string writeSettings(const StoredSettings& settings) {
  // Values go out as stored, in letters; readSettings translates them, so "C" arrives as
  // "Collins".
  return withJson("081", {{"emailAddress", settings.emailAddress},
                          {"sendChallengeResults", settings.sendChallengeResults},
                          {"stdDictionary", settings.dictionary},
                          {"soundEffects", settings.soundEffects}});
}

std::string saveSettingsRequest(std::string_view userId, std::string_view emailAddress,
                                std::string_view sendChallengeResults,
                                std::string_view dictionary, std::string_view soundEffects) {
  return buildRequest(Req::saveSettings, {userId, emailAddress.empty() ? "None" : emailAddress,
                                          sendChallengeResults, dictionary, soundEffects});
}

std::string soloResultRequest(std::string_view userId, int totalScore, std::string_view gameAnimate,
                              std::string_view theGame) {
  // The last two fields are both plain text, so swapping them would still compile.
  return buildRequest(Req::soloResult, {userId, numberText(totalScore), gameAnimate, theGame});
}

std::string serverRestartRequest() { return buildRequest(Req::serverRestart, {""}); }

}  // namespace qm
