// Game server messages of sign-in, status, settings, push registration, solo
// results and restart. Each message has a builder `...Request` returning the
// request text for TCPManager and, where the reply is read, a reader
// `read...` taking the reply text, beside the server's writer `write...` of
// the same reply (or the reply's code, for a reply that is its code alone).
// Readers test the code first and decode the payload only after it matched;
// a malformed payload reads as a failure.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// ---- "102" sign-in. The first "102" for a new user id creates the account.
std::string signInRequest(std::string_view userId, std::string_view password, double version);
struct SignInReply {
  bool signedIn = false;  // code "102"
  bool mismatch = false;  // code "003": user id and password do not match
  // Characters 4-5 read as a number (the latest published version's whole
  // part, "1." gives 1); nothing when they are not numeric. Read from any reply.
  std::optional<double> latestVersion;
  bool soundEffects = false;  // character 9 is "Y", whatever the code
};
SignInReply readSignIn(std::string_view reply);
// The latest version's text and the sound flag ("Y" or "N") after the code.
std::string writeSignIn(std::string_view latestVersion, std::string_view soundEffects);
// User id and password do not match, or no sign-in is tried now.
inline constexpr std::string_view signInMismatch = "003";

// ---- "002" credential check (testlogin). The reply's code is what counts.
std::string signInCheckRequest(std::string_view userId, std::string_view password, double version);
inline constexpr std::string_view signInChecked = "002";  // refused: signInMismatch

// ---- "027" status: pending flags and the system message.
// Default dates of a fresh system record, sent as they stand.
inline constexpr std::string_view defaultDateLastReviewed = "2001-01-01 12:00:00";
inline constexpr std::string_view defaultDateLastSystemMessage = "2001-01-01 13:00:00";
std::string statusRequest(std::string_view userId, std::string_view dateLastReviewed,
                          std::string_view dateLastSystemMessage);
struct StatusReply {
  bool ok = false;                // code "027" with both flags present
  std::string pendingChallenges;  // character 4, "Y" or "N"
  std::string pendingScores;      // character 5
  std::string message;            // "" when the JSON after the flags is missing or malformed
  std::string messageDate;
  // The key a browser subscribes to the server's Web Push with; "" when the
  // server sends none.
  std::string pushKey;
  // "" and "none" mean no message.
  bool hasMessage() const { return !message.empty() && message != "none"; }
};
StatusReply readStatus(std::string_view reply);
// The message's part of the reply, made once for a message that stays.
std::string statusMessageJson(std::string_view message, std::string_view messageDate);
std::string writeStatus(bool pendingChallenges, bool pendingScores, std::string_view messageJson);

// ---- "076" push registration. Reply not read.
std::string pushRegistrationRequest(std::string_view userId, std::string_view pushUserId);
inline constexpr std::string_view pushRegistered = "076";
// A push id that is a browser's Web Push subscription: this, then its
// PushSubscription JSON (endpoint, keys.p256dh, keys.auth) in base64url
// without padding, so that it stands as one field.
inline constexpr std::string_view webPushIdPrefix = "webpush:";

// ---- "081" settings, "082" save settings. Values in the words the settings
// screen shows and "082" sends: "Yes"/"No", "Collins"/"NASPA"/"Both".
std::string settingsRequest(std::string_view userId);
struct SettingsReply {
  bool ok = false;                        // code "081" with a JSON object
  std::string emailAddress;               // "" when the server holds "None"
  std::string sendChallengeResults = "No";
  std::string dictionary = "Both";
  std::string soundEffects = "No";
};
SettingsReply readSettings(std::string_view reply);
// The settings as the server keeps them: "Y"/"N", and "C", "N" or "B" for the dictionary.
struct StoredSettings {
  std::string emailAddress;  // "None" when none
  std::string sendChallengeResults, dictionary, soundEffects;
};
std::string writeSettings(const StoredSettings& settings);
// An empty address is sent as "None". Reply not read.
std::string saveSettingsRequest(std::string_view userId, std::string_view emailAddress,
                                std::string_view sendChallengeResults,
                                std::string_view dictionary, std::string_view soundEffects);
inline constexpr std::string_view settingsSaved = "082";

// ---- "061" two-minute solo result. Reply not read.
std::string soloResultRequest(std::string_view userId, int totalScore, std::string_view gameAnimate,
                              std::string_view theGame);
inline constexpr std::string_view soloResultFiled = "061";

// ---- "017 " server restart (the code and one blank). Reply not read.
std::string serverRestartRequest();
inline constexpr std::string_view serverRestarting = "017";

}  // namespace qm
