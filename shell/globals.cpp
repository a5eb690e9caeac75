#include "shell/globals.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/platform.h"

namespace qm {

SharedState shared;

namespace {

bool dictionaryRead = false;

// Nearest whole number, halves going up.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Changes the field only if the key is present, not null and convertible. get<T> builds a complete
// value before the assignment, so a list with one bad element leaves the old list whole instead of
// half filled. Numbers convert between kinds without an exception: 121.9 read into an int gives
// 121.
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

void take(const nlohmann::json& j, const char* key, std::optional<std::string>& field) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) field = it->get<std::string>();
}

// Every field of GlobalParams under its key; `G` is GlobalParams, const or not.
template <typename G, typename Visit>
void eachField(G& g, Visit visit) {
  visit("userId", g.userId);
  visit("password", g.password);
  visit("version", g.version);
  visit("loggedIn", g.loggedIn);
  visit("virginPlayer", g.virginPlayer);
  visit("gameType", g.gameType);
  visit("gameSeconds", g.gameSeconds);
  visit("totalLettersToWin", g.totalLettersToWin);
  visit("challengeSeconds", g.challengeSeconds);
  visit("theGame", g.theGame);
  visit("gameAnimate", g.gameAnimate);
  visit("wordScoreTotal", g.wordScoreTotal);
  visit("wordsUsed", g.wordsUsed);
  visit("wordsUsedScore", g.wordsUsedScore);
  visit("gameSecondsRemaining", g.gameSecondsRemaining);
  visit("gameName", g.gameName);
  visit("challengeGameId", g.challengeGameId);
  visit("challengeGameOwner", g.challengeGameOwner);
  visit("bestWord", g.bestWord);
  visit("bestWordScore", g.bestWordScore);
  visit("proDate", g.proDate);
  visit("proGame", g.proGame);
  visit("proPlayer", g.proPlayer);
  visit("proAnimation", g.proAnimation);
  visit("proScore", g.proScore);
  visit("proChallengeId", g.proChallengeId);
  visit("newChamp", g.newChamp);
  visit("ncAnimation", g.ncAnimation);
  visit("ncScore", g.ncScore);
}

template <typename T>
void put(nlohmann::json& j, const char* key, const T& field) {
  j[key] = field;
}

// An absent password stays out of the record.
void put(nlohmann::json& j, const char* key, const std::optional<std::string>& field) {
  if (field) j[key] = *field;
}

}  // namespace

void needDictionary() {
  if (dictionaryRead) return;
  pf::awaitResources({"enable2k.txt", "StartLetters.txt"}, std::chrono::minutes(1));
  loadDictionary(dictionary);
  dictionaryRead = true;
}

void to_json(nlohmann::json& j, const GlobalParams& g) {
  j = nlohmann::json::object();
  eachField(g, [&j](const char* key, const auto& field) { put(j, key, field); });
}

void from_json(const nlohmann::json& j, GlobalParams& g) {
  if (!j.is_object()) return;
  eachField(g, [&j](const char* key, auto& field) { take(j, key, field); });
}

// The doubled braces matter: the inner pair starts with a string, so the library builds an object
// with one key. Single braces would give an array of two elements.
nlohmann::json sceneParams() { return nlohmann::json{{"var1", globalParams}}; }

// The object test matters because the reload scene uses the same key for a plain scene name. Such
// a parameter leaves globalParams as it stands.
void takeParams(const nlohmann::json& params) {
  if (params.is_object() && params.contains("var1") && params["var1"].is_object())
    from_json(params["var1"], globalParams);
}

void computeMetrics(const ScreenInfo& s) {
  ScreenMetrics m;
  m.aspectRatio = static_cast<double>(s.pixelHeight) / s.pixelWidth;
  m.absoluteYtop = s.safeTop;
  m.absoluteYbottom = s.safeHeight;
  // One Android release reports a safe area that runs under its gesture bar.
  if (s.system == "android" && s.systemVersion == "10")
    m.absoluteYbottom -= std::trunc(s.contentWidth / 9);
  m.xRange = s.contentWidth;
  m.yRange = m.absoluteYbottom - m.absoluteYtop;
  m.contentCenterY = m.absoluteYbottom - m.yRange / 2;
  // A screen wider than a 3:4 upright one (a tablet on its side, a wide
  // window) sizes its screens as the upright screen of its height would and
  // spreads them across its width.
  m.uprightWidth = std::min(m.xRange, std::trunc(m.yRange * 3 / 4));
  const bool wide = m.uprightWidth < m.xRange;
  m.expansionRatio = m.uprightWidth / 1041;
  m.theFontSizeS = m.stdFontSize * 0.8;
  m.theMsgFontSize = m.stdFontSize * 0.85;
  m.iconSize = static_cast<int>(std::trunc(m.uprightWidth / 8));
  m.iconHalfSize = m.iconSize / 2.0;
  m.iconSuffix = m.iconSize > 60 ? "72" : "";
  m.buttonHeight = m.yRange * 0.05;
  m.bgWidth = m.xRange;
  // The picture's title band (550 of its 2200 rows upright, 608 of 1536
  // wide) ends where the work area begins.
  m.bgFile = wide ? "backGroundWide.png" : "backGroundiX2.png";
  m.bgHeight = wide ? 1536.0 / 608 * 550 * m.expansionRatio : m.backGroundImageRatio * m.xRange;
  m.topWorkArea = 550 * m.expansionRatio + m.absoluteYtop;
  m.workRange = m.absoluteYbottom - m.topWorkArea;
  m.theFontSize = m.aspectRatio < 1.5 ? roundHalfUp(m.uprightWidth / 24) : roundHalfUp(m.uprightWidth / 18);
  m.theHeight = roundHalfUp(m.workRange / 12);
  m.theGap = m.aspectRatio < 1.5 ? roundHalfUp(m.theHeight * 1.2) : roundHalfUp(m.theHeight * 1.4);
  shared.metrics = m;
}

// What the driver's `globals` shows: every metric, and every flag but serverPushKey.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScreenMetrics, aspectRatio, absoluteYtop, absoluteYbottom, xRange, yRange,
                                   contentCenterY, uprightWidth, backGroundImageRatio, expansionRatio, stdFontSize,
                                   theFontSizeS, theMsgFontSize, stdButton, stdButtonOver, iconSize,
                                   iconHalfSize, iconSuffix, buttonHeight, bgX, bgWidth, bgFile, bgHeight,
                                   topWorkArea, workRange, theFontSize, theHeight, theGap)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SharedFlags, theSystem, thePlatform, theSystemVersion, environment,
                                   resumingPlay, pendingChallenges, pendingScores, sysDict, activeMessage,
                                   clearMessage, executeBackup, killTimer, currentMenu, inAnimation,
                                   inChatOverlay, playSoundEffects, pendingDailyChallenge, myVersion)

nlohmann::json globalsJson() {
  return nlohmann::json{
      {"globalParams", shared.globalParams}, {"metrics", shared.metrics}, {"flags", shared.flags}};
}

}  // namespace qm
