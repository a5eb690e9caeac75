// The program-wide state that every screen shares: globalParams, the screen
// metrics and the shared flags. This is the one place it lives.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "game/dictionary.h"
#include "platform/display.h"

namespace qm {

// The record that travels from screen to screen as the scene parameter's var1.
struct GlobalParams {
  std::string userId;
  std::optional<std::string> password;  // absent until the first sign-in attempt
  double version = 1;
  bool loggedIn = false;
  bool virginPlayer = false;
  std::string gameType;
  int gameSeconds = 0;
  int totalLettersToWin = 0;
  int challengeSeconds = 121;
  std::string theGame;
  std::string gameAnimate;
  int wordScoreTotal = 0;
  std::vector<std::string> wordsUsed;
  std::vector<int> wordsUsedScore;
  int gameSecondsRemaining = 0;
  std::string gameName;
  std::string challengeGameId;
  std::string challengeGameOwner;
  std::string bestWord;
  int bestWordScore = 0;
  std::string proDate, proGame, proPlayer, proAnimation, proChallengeId;
  int proScore = 0;
  std::string newChamp, ncAnimation;
  int ncScore = 0;
};

void to_json(nlohmann::json& j, const GlobalParams& g);
// Fields missing from j keep their current values.
void from_json(const nlohmann::json& j, GlobalParams& g);

extern GlobalParams globalParams;
// The word list, read at its first need (needDictionary) rather than at
// start-up: the page fetches its word files after its first frame.
extern WordList dictionary;
// Reads the word list and the start words, once: at the first call, after
// waiting (frames drawn meanwhile, at most a minute) for their files.
void needDictionary();

// The scene parameter every move hands over: {"var1": globalParams}.
nlohmann::json sceneParams();
// Takes globalParams from a scene parameter when it carries one.
void takeParams(const nlohmann::json& params);

// ---- Screen metrics, computed once while `first` loads (computeMetrics).
extern double aspectRatio, absoluteYtop, absoluteYbottom, xRange, yRange, contentCenterY;
// The width the screens take their sizes from: xRange, or on a screen wider
// than an upright one the width of the upright screen of its height.
extern double uprightWidth;
extern double backGroundImageRatio, expansionRatio, stdFontSize, theFontSizeS, theMsgFontSize;
extern std::string stdButton, stdButtonOver;
extern int iconSize;
extern double iconHalfSize;
extern std::string iconSuffix;
extern double buttonHeight, bgX, bgWidth, bgHeight;
extern std::string bgFile;
extern double topWorkArea, workRange;
extern int theFontSize, theHeight, theGap;

// Inputs of the metrics, as the platform reports them.
struct ScreenInfo {
  int pixelWidth, pixelHeight;
  double contentWidth, contentHeight;
  double safeTop, safeHeight;
  std::string system, systemVersion;
};
void computeMetrics(const ScreenInfo& s);

// ---- Shared flags and values.
extern std::string theSystem, thePlatform, theSystemVersion, environment;
extern bool resumingPlay;
extern std::string pendingChallenges, pendingScores;  // "Y" or "N"
extern std::string serverPushKey;  // from the latest status reply; "" when none came
extern nlohmann::json sysDict;
extern bool activeMessage, clearMessage, executeBackup, killTimer;
extern std::string currentMenu;
extern bool inAnimation, inChatOverlay, playSoundEffects, pendingDailyChallenge;
extern const std::string breakChar, carriageReturn, lineFeed, crlf;
extern double myVersion;
extern std::shared_ptr<pf::Object> background;

// Sets every shared flag back to its start value (used once while `first` loads, and by tests).
void resetSharedFlags();
// All of the above as JSON, for the driver's `globals`.
nlohmann::json globalsJson();

}  // namespace qm
