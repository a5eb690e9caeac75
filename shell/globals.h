// The program-wide state that every screen shares, in one record, `shared`:
// globalParams, the screen metrics, the shared flags, the background and the
// word list. The screens know each value by its own name, declared below.
#pragma once
#include <memory>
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
  std::string theGame;      // the game's letters, uppercase, in dealing order
  std::string gameAnimate;  // the recorded game's turn record, as the replay reads it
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

// ---- Screen metrics, computed once while `first` loads (computeMetrics):
// lengths in content units. The constants among them keep the values given here.
struct ScreenMetrics {
  double aspectRatio = 0;  // pixel height / pixel width
  double absoluteYtop = 0, absoluteYbottom = 0;  // the usable screen's top and bottom
  double xRange = 0, yRange = 0, contentCenterY = 0;
  // The width the screens take their sizes from: xRange, or on a screen wider
  // than an upright one the width of the upright screen of its height.
  double uprightWidth = 0;
  double backGroundImageRatio = 2.1133525456292026;  // the background picture's height / width
  double expansionRatio = 0;                         // uprightWidth / the background picture's width
  double stdFontSize = 24, theFontSizeS = 0, theMsgFontSize = 0;
  std::string stdButton = "stdButton.png", stdButtonOver = "stdButton-over2.png";
  int iconSize = 0;
  double iconHalfSize = 0;
  std::string iconSuffix;  // "72" picks the large icon pictures
  double buttonHeight = 0;
  double bgX = 0, bgWidth = 0, bgHeight = 0;
  std::string bgFile = "backGroundiX2.png";
  double topWorkArea = 0, workRange = 0;  // the content's room below the title artwork
  int theFontSize = 0, theHeight = 0, theGap = 0;
};

// Inputs of the metrics, as the platform reports them.
struct ScreenInfo {
  int pixelWidth, pixelHeight;
  double contentWidth, contentHeight;
  double safeTop, safeHeight;
  std::string system, systemVersion;
};
// Sets the metrics for this screen.
void computeMetrics(const ScreenInfo& s);

// ---- The shared flags and values, as they start while `first` loads.
struct SharedFlags {
  std::string theSystem, thePlatform, theSystemVersion, environment;  // as the platform names them
  bool resumingPlay = false;
  std::string pendingChallenges = "N", pendingScores = "N";  // "Y" or "N"
  std::string serverPushKey;  // from the latest status reply; "" when none came
  nlohmann::json sysDict = nlohmann::json::object();
  bool activeMessage = false, clearMessage = false;  // an overlay on a menu takes the back action
  bool executeBackup = false, killTimer = false;     // for the showing screen's back-key watcher
  std::string currentMenu = "menu";                  // where a game goes back to
  bool inAnimation = false, inChatOverlay = false;
  bool playSoundEffects = true;
  bool pendingDailyChallenge = false;
  double myVersion = 0;  // the app's version number
};

// The program-wide state, all of it: the one place it lives.
struct SharedState {
  GlobalParams globalParams;
  ScreenMetrics metrics;
  SharedFlags flags;
  // The background picture behind every screen, made once while `first` loads.
  std::shared_ptr<pf::Object> background;
  // The word list, read at its first need (needDictionary) rather than at
  // start-up: the page fetches its word files after its first frame.
  WordList dictionary;
};
extern SharedState shared;

// The names the screens know the shared state by, each a member of `shared`.
inline GlobalParams& globalParams = shared.globalParams;
inline WordList& dictionary = shared.dictionary;
inline std::shared_ptr<pf::Object>& background = shared.background;

inline double& aspectRatio = shared.metrics.aspectRatio;
inline double& absoluteYtop = shared.metrics.absoluteYtop;
inline double& absoluteYbottom = shared.metrics.absoluteYbottom;
inline double& xRange = shared.metrics.xRange;
inline double& uprightWidth = shared.metrics.uprightWidth;
inline double& yRange = shared.metrics.yRange;
inline double& contentCenterY = shared.metrics.contentCenterY;
inline double& backGroundImageRatio = shared.metrics.backGroundImageRatio;
inline double& expansionRatio = shared.metrics.expansionRatio;
inline double& stdFontSize = shared.metrics.stdFontSize;
inline double& theFontSizeS = shared.metrics.theFontSizeS;
inline double& theMsgFontSize = shared.metrics.theMsgFontSize;
inline double& iconHalfSize = shared.metrics.iconHalfSize;
inline double& buttonHeight = shared.metrics.buttonHeight;
inline double& bgX = shared.metrics.bgX;
inline double& bgWidth = shared.metrics.bgWidth;
inline double& bgHeight = shared.metrics.bgHeight;
inline double& topWorkArea = shared.metrics.topWorkArea;
inline double& workRange = shared.metrics.workRange;
inline std::string& stdButton = shared.metrics.stdButton;
inline std::string& stdButtonOver = shared.metrics.stdButtonOver;
inline std::string& iconSuffix = shared.metrics.iconSuffix;
inline std::string& bgFile = shared.metrics.bgFile;
inline int& iconSize = shared.metrics.iconSize;
inline int& theFontSize = shared.metrics.theFontSize;
inline int& theHeight = shared.metrics.theHeight;
inline int& theGap = shared.metrics.theGap;

inline std::string& theSystem = shared.flags.theSystem;
inline std::string& thePlatform = shared.flags.thePlatform;
inline std::string& theSystemVersion = shared.flags.theSystemVersion;
inline std::string& environment = shared.flags.environment;
inline std::string& pendingChallenges = shared.flags.pendingChallenges;
inline std::string& pendingScores = shared.flags.pendingScores;
inline std::string& serverPushKey = shared.flags.serverPushKey;
inline std::string& currentMenu = shared.flags.currentMenu;
inline nlohmann::json& sysDict = shared.flags.sysDict;
inline bool& resumingPlay = shared.flags.resumingPlay;
inline bool& activeMessage = shared.flags.activeMessage;
inline bool& clearMessage = shared.flags.clearMessage;
inline bool& executeBackup = shared.flags.executeBackup;
inline bool& killTimer = shared.flags.killTimer;
inline bool& inAnimation = shared.flags.inAnimation;
inline bool& inChatOverlay = shared.flags.inChatOverlay;
inline bool& playSoundEffects = shared.flags.playSoundEffects;
inline bool& pendingDailyChallenge = shared.flags.pendingDailyChallenge;
inline double& myVersion = shared.flags.myVersion;

// The field separator of the word server's requests and the line breaks of
// texts: constants, so no part of the state.
inline const std::string breakChar(1, static_cast<char>(29));
inline const std::string carriageReturn = "\r", lineFeed = "\n", crlf = "\r\n";

// Reads the word list and the start words, once: at the first call, after
// waiting (frames drawn meanwhile, at most a minute) for their files.
void needDictionary();

// The scene parameter every move hands over: {"var1": globalParams}.
nlohmann::json sceneParams();
// Takes globalParams from a scene parameter when it carries one.
void takeParams(const nlohmann::json& params);

// globalParams, the metrics and the flags as JSON, for the driver's `globals`.
nlohmann::json globalsJson();

}  // namespace qm
