#include "shell/globals.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/platform.h"

namespace qm {

GlobalParams globalParams;
WordList dictionary;

namespace {

bool dictionaryRead = false;

// Nearest whole number, halves going up.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

template <typename T>
void take(const nlohmann::json& j, const char* key, T& field) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  try {
    field = it->get<T>();
  } catch (const nlohmann::json::exception&) {
    // A field of the wrong kind keeps its value rather than breaking the hand-over.
  }
}

}  // namespace

void needDictionary() {
  if (dictionaryRead) return;
  pf::awaitResources({"enable2k.txt", "StartLetters.txt"}, std::chrono::minutes(1));
  loadDictionary(dictionary);
  dictionaryRead = true;
}

void to_json(nlohmann::json& j, const GlobalParams& g) {
  j = nlohmann::json{{"userId", g.userId},
                     {"version", g.version},
                     {"loggedIn", g.loggedIn},
                     {"virginPlayer", g.virginPlayer},
                     {"gameType", g.gameType},
                     {"gameSeconds", g.gameSeconds},
                     {"totalLettersToWin", g.totalLettersToWin},
                     {"challengeSeconds", g.challengeSeconds},
                     {"theGame", g.theGame},
                     {"gameAnimate", g.gameAnimate},
                     {"wordScoreTotal", g.wordScoreTotal},
                     {"wordsUsed", g.wordsUsed},
                     {"wordsUsedScore", g.wordsUsedScore},
                     {"gameSecondsRemaining", g.gameSecondsRemaining},
                     {"gameName", g.gameName},
                     {"challengeGameId", g.challengeGameId},
                     {"challengeGameOwner", g.challengeGameOwner},
                     {"bestWord", g.bestWord},
                     {"bestWordScore", g.bestWordScore},
                     {"proDate", g.proDate},
                     {"proGame", g.proGame},
                     {"proPlayer", g.proPlayer},
                     {"proAnimation", g.proAnimation},
                     {"proScore", g.proScore},
                     {"proChallengeId", g.proChallengeId},
                     {"newChamp", g.newChamp},
                     {"ncAnimation", g.ncAnimation},
                     {"ncScore", g.ncScore}};
  if (g.password) j["password"] = *g.password;
}

void from_json(const nlohmann::json& j, GlobalParams& g) {
  if (!j.is_object()) return;
  take(j, "userId", g.userId);
  if (j.contains("password") && j["password"].is_string()) g.password = j["password"].get<std::string>();
  take(j, "version", g.version);
  take(j, "loggedIn", g.loggedIn);
  take(j, "virginPlayer", g.virginPlayer);
  take(j, "gameType", g.gameType);
  take(j, "gameSeconds", g.gameSeconds);
  take(j, "totalLettersToWin", g.totalLettersToWin);
  take(j, "challengeSeconds", g.challengeSeconds);
  take(j, "theGame", g.theGame);
  take(j, "gameAnimate", g.gameAnimate);
  take(j, "wordScoreTotal", g.wordScoreTotal);
  take(j, "wordsUsed", g.wordsUsed);
  take(j, "wordsUsedScore", g.wordsUsedScore);
  take(j, "gameSecondsRemaining", g.gameSecondsRemaining);
  take(j, "gameName", g.gameName);
  take(j, "challengeGameId", g.challengeGameId);
  take(j, "challengeGameOwner", g.challengeGameOwner);
  take(j, "bestWord", g.bestWord);
  take(j, "bestWordScore", g.bestWordScore);
  take(j, "proDate", g.proDate);
  take(j, "proGame", g.proGame);
  take(j, "proPlayer", g.proPlayer);
  take(j, "proAnimation", g.proAnimation);
  take(j, "proScore", g.proScore);
  take(j, "proChallengeId", g.proChallengeId);
  take(j, "newChamp", g.newChamp);
  take(j, "ncAnimation", g.ncAnimation);
  take(j, "ncScore", g.ncScore);
}

nlohmann::json sceneParams() { return nlohmann::json{{"var1", globalParams}}; }

void takeParams(const nlohmann::json& params) {
  if (params.is_object() && params.contains("var1") && params["var1"].is_object())
    from_json(params["var1"], globalParams);
}

// ---- Screen metrics.
double aspectRatio, absoluteYtop, absoluteYbottom, xRange, yRange, contentCenterY, uprightWidth;
double backGroundImageRatio = 2.1133525456292026, expansionRatio, stdFontSize = 24, theFontSizeS,
       theMsgFontSize;
std::string stdButton = "stdButton.png", stdButtonOver = "stdButton-over2.png";
int iconSize;
double iconHalfSize;
std::string iconSuffix;
double buttonHeight, bgX, bgWidth, bgHeight;
std::string bgFile = "backGroundiX2.png";
double topWorkArea, workRange;
int theFontSize, theHeight, theGap;

void computeMetrics(const ScreenInfo& s) {
  aspectRatio = static_cast<double>(s.pixelHeight) / s.pixelWidth;
  absoluteYtop = s.safeTop;
  absoluteYbottom = s.safeHeight;
  // One Android release reports a safe area that runs under its gesture bar.
  if (s.system == "android" && s.systemVersion == "10")
    absoluteYbottom -= std::trunc(s.contentWidth / 9);
  xRange = s.contentWidth;
  yRange = absoluteYbottom - absoluteYtop;
  contentCenterY = absoluteYbottom - yRange / 2;
  // A screen wider than a 3:4 upright one (a tablet on its side, a wide
  // window) sizes its screens as the upright screen of its height would and
  // spreads them across its width.
  uprightWidth = std::min(xRange, std::trunc(yRange * 3 / 4));
  const bool wide = uprightWidth < xRange;
  backGroundImageRatio = 2.1133525456292026;
  expansionRatio = uprightWidth / 1041;
  stdFontSize = 24;
  theFontSizeS = stdFontSize * 0.8;
  theMsgFontSize = stdFontSize * 0.85;
  stdButton = "stdButton.png";
  stdButtonOver = "stdButton-over2.png";
  iconSize = static_cast<int>(std::trunc(uprightWidth / 8));
  iconHalfSize = iconSize / 2.0;
  iconSuffix = iconSize > 60 ? "72" : "";
  buttonHeight = yRange * 0.05;
  bgX = 0;
  bgWidth = xRange;
  // The picture's title band (550 of its 2200 rows upright, 608 of 1536
  // wide) ends where the work area begins.
  bgFile = wide ? "backGroundWide.png" : "backGroundiX2.png";
  bgHeight = wide ? 1536.0 / 608 * 550 * expansionRatio : backGroundImageRatio * xRange;
  topWorkArea = 550 * expansionRatio + absoluteYtop;
  workRange = absoluteYbottom - topWorkArea;
  theFontSize = aspectRatio < 1.5 ? roundHalfUp(uprightWidth / 24) : roundHalfUp(uprightWidth / 18);
  theHeight = roundHalfUp(workRange / 12);
  theGap = aspectRatio < 1.5 ? roundHalfUp(theHeight * 1.2) : roundHalfUp(theHeight * 1.4);
}

// ---- Shared flags and values.
std::string theSystem, thePlatform, theSystemVersion, environment;
bool resumingPlay = false;
std::string pendingChallenges = "N", pendingScores = "N";
std::string serverPushKey;
nlohmann::json sysDict = nlohmann::json::object();
bool activeMessage = false, clearMessage = false, executeBackup = false, killTimer = false;
std::string currentMenu = "menu";
bool inAnimation = false, inChatOverlay = false, playSoundEffects = true,
     pendingDailyChallenge = false;
const std::string breakChar(1, static_cast<char>(29));
const std::string carriageReturn = "\r", lineFeed = "\n", crlf = "\r\n";
double myVersion = 0;
std::shared_ptr<pf::Object> background;

void resetSharedFlags() {
  resumingPlay = false;
  pendingChallenges = "N";
  pendingScores = "N";
  serverPushKey.clear();
  sysDict = nlohmann::json::object();
  activeMessage = clearMessage = executeBackup = killTimer = false;
  currentMenu = "menu";
  inAnimation = inChatOverlay = false;
  playSoundEffects = true;
  pendingDailyChallenge = false;
}

nlohmann::json globalsJson() {
  return nlohmann::json{
      {"globalParams", globalParams},
      {"metrics",
       {{"aspectRatio", aspectRatio},     {"absoluteYtop", absoluteYtop},
        {"absoluteYbottom", absoluteYbottom}, {"xRange", xRange},
        {"yRange", yRange},               {"contentCenterY", contentCenterY},
        {"uprightWidth", uprightWidth},
        {"backGroundImageRatio", backGroundImageRatio}, {"expansionRatio", expansionRatio},
        {"stdFontSize", stdFontSize},     {"theFontSizeS", theFontSizeS},
        {"theMsgFontSize", theMsgFontSize}, {"stdButton", stdButton},
        {"stdButtonOver", stdButtonOver}, {"iconSize", iconSize},
        {"iconHalfSize", iconHalfSize},   {"iconSuffix", iconSuffix},
        {"buttonHeight", buttonHeight},   {"bgX", bgX},
        {"bgWidth", bgWidth},             {"bgFile", bgFile},
        {"bgHeight", bgHeight},           {"topWorkArea", topWorkArea},
        {"workRange", workRange},         {"theFontSize", theFontSize},
        {"theHeight", theHeight},         {"theGap", theGap}}},
      {"flags",
       {{"theSystem", theSystem},
        {"thePlatform", thePlatform},
        {"theSystemVersion", theSystemVersion},
        {"environment", environment},
        {"resumingPlay", resumingPlay},
        {"pendingChallenges", pendingChallenges},
        {"pendingScores", pendingScores},
        {"sysDict", sysDict},
        {"activeMessage", activeMessage},
        {"clearMessage", clearMessage},
        {"executeBackup", executeBackup},
        {"killTimer", killTimer},
        {"currentMenu", currentMenu},
        {"inAnimation", inAnimation},
        {"inChatOverlay", inChatOverlay},
        {"playSoundEffects", playSoundEffects},
        {"pendingDailyChallenge", pendingDailyChallenge},
        {"myVersion", myVersion}}}};
}

}  // namespace qm
