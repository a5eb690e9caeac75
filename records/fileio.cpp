/*
 * Keeps the player's login, friends, system record, daily score and suggestion page as whole files
 * in the documents directory, and hands achievement ids to an installed callback. Reads check the
 * JSON shape before using it and fall back to defaults; writes build the full text first and pass
 * it to replaceTextFile. The password travels separately, through the credential storage, while
 * the login file names the user. The unlocker callback is shared state: an unlock asked for before
 * it is installed is dropped.
 */
#include "records/fileio.h"

#include <algorithm>

#include "base/clock.h"
#include "base/credentials.h"
#include "base/paths.h"
#include "records/posix_time.h"
#include "records/textfile.h"

namespace qm {

using nlohmann::json;

namespace {

const char* const kLowestQpmVersion = "1.329";
const char* const kUserFile = "QPMUserData.txt";

// A static inside a function is built on first use, so the setter works whatever order static
// objects elsewhere start in. The reference lets setting and calling reach the same object.
std::function<void(const std::string&)>& achievementUnlocker() {
  static std::function<void(const std::string&)> unlock;
  return unlock;
}

// Words come from the word server; escaping keeps them text on the page.
std::string htmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// getFriends converts both members without further checks, and a conversion from the wrong JSON
// type would throw, so both types are settled here.
bool isFriendEntry(const json& element) {
  if (!element.is_object()) return false;
  auto name = element.find("friend");
  auto date = element.find("datePlayed");
  return name != element.end() && name->is_string() && date != element.end() &&
         date->is_number();
}

}  // namespace

bool saveDC(const std::string& userId, int score) {
  // The user id becomes part of a file name; it must not lead out of the directory.
  if (userId.find('/') != std::string::npos) return false;
  json entry = json::array({{{"score", score}, {"gameDate", posixDate(wallClockSeconds())}}});
  return replaceTextFile(documentsPath(userId + "DCscores.txt"), jsonText(entry));
}

bool saveWordList(const json& words) {
  std::string page =
      "<html><body bgcolor='FBD4B4'>"
      "<p class=MsoTitle><span style='font-size:48.0pt'>Suggestions<o:p></o:p></span></p> <br>"
      "<p class=MsoNoSpacing><span style='font-size:36.0pt'><o:p>";
  if (words.is_array()) {
    for (const auto& record : words) {
      if (!record.is_object()) continue;
      auto word = record.find("word");
      if (word != record.end() && word->is_string()) page += htmlText(word->get<std::string>()) + "<br>";
    }
  }
  page += "</p></body></html>";
  return replaceTextFile(documentsPath("wordList.htm"), page);
}

StoredLogin getUser() {
  const std::string path = documentsPath(kUserFile);
  json file = readJsonFile(path);
  if (!file.is_array() || file.empty() || !file[0].is_object()) return {};
  // A reference into the decoded file, so erasing the password through it also changes what is
  // written back.
  json& login = file[0];
  auto id = login.find("theUserID");
  if (id == login.end() || !id->is_string()) return {};
  StoredLogin result{true, id->get<std::string>(), storedPassword(id->get<std::string>())};

  auto clear = login.find("thePassword");
  if (clear != login.end() && clear->is_string()) {
    // A password still in the file wins over the stored one. If storing fails, the file stays as
    // it was and the next call tries again.
    result.password = clear->get<std::string>();
    // The clear copy goes only once the protected one is safely stored.
    if (storePassword(result.userId, result.password)) {
      login.erase("thePassword");
      replaceTextFile(path, jsonText(file));
    }
  }
  return result;
}

bool writeUser(const std::string& userId, const std::string& password) {
  bool stored = storePassword(userId, password);
  json file = json::array({{{"theUserID", userId}}});
  // The file is written even when the password could not be stored, as the write stands first in
  // the &&; true needs both.
  return replaceTextFile(documentsPath(kUserFile), jsonText(file)) && stored;
}

std::vector<Friend> getFriends() {
  const std::vector<Friend> houseOnly{{"theMoor", wallClockSeconds()}};
  auto text = readTextFile(documentsPath("friends.txt"));
  // Very short text counts as no list: the two characters "[]" of a saved empty list bring back
  // the house player.
  if (!text || text->size() < 5) return houseOnly;
  json list = json::parse(*text, nullptr, false);
  if (!list.is_array()) return houseOnly;
  std::vector<Friend> friends;
  for (const auto& element : list) {
    if (!isFriendEntry(element)) continue;
    const json& date = element["datePlayed"];
    // Converting a double outside the int64_t range is undefined, so it is clamped first: 1e30
    // becomes 9e18, just inside the limit of about 9.22e18.
    int64_t seconds = date.is_number_float()
                          ? static_cast<int64_t>(std::clamp(date.get<double>(), -9e18, 9e18))
                          : date.get<int64_t>();
    friends.push_back({element["friend"].get<std::string>(), seconds});
  }
  return friends;
}

bool saveFriends(std::vector<Friend>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Friend& a, const Friend& b) { return a.datePlayed > b.datePlayed; });
  json file = json::array();
  for (const auto& f : list) file.push_back({{"friend", f.friendId}, {"datePlayed", f.datePlayed}});
  return replaceTextFile(documentsPath("friends.txt"), jsonText(file));
}

json getSysDict() {
  json record = json::object();
  auto text = readTextFile(documentsPath("sysDict.txt"));
  if (text && text->size() > 5) {
    json stored = json::parse(*text, nullptr, false);
    if (stored.is_object()) record = std::move(stored);
  }
  const std::pair<const char*, const char*> defaults[] = {
      {"dateLastSystemMessage", "2001-01-01 13:00:00"},
      {"dateLastReviewed", "2001-01-01 12:00:00"},
      {"qpmVersion", kLowestQpmVersion}};
  // A value of another type is replaced too, which lets the version be read as a string below. In
  // that comparison "1.328" is raised to "1.329", while "1.33" stays because '3' sorts after '2'.
  for (const auto& [key, value] : defaults)
    if (!record.contains(key) || !record[key].is_string()) record[key] = value;
  // Compared as text, as the version has always been stored.
  if (record["qpmVersion"].get<std::string>() < kLowestQpmVersion)
    record["qpmVersion"] = kLowestQpmVersion;
  saveSysDict(record);
  return record;
}

bool saveSysDict(const json& record) {
  return replaceTextFile(documentsPath("sysDict.txt"), jsonText(record));
}

bool checkChallenge(const std::string& name) {
  // The flags that can be asked for; the others always read as not set.
  static const char* const kAnswered[] = {"twoMin200",        "threeMin300",
                                          "twoMin300",        "threeMin400",
                                          "playerChallenge1", "playerChallenge10",
                                          "dailyChallenge"};
  if (std::find(std::begin(kAnswered), std::end(kAnswered), name) == std::end(kAnswered))
    return false;
  json flags = readJsonFile(documentsPath("QPMAccomplishments.txt"));
  if (!flags.is_object()) return false;
  auto flag = flags.find(name);
  // Just a JSON true counts; 1 or "true" reads as not set.
  return flag != flags.end() && flag->is_boolean() && flag->get<bool>();
}

void setAchievementUnlocker(std::function<void(const std::string& id)> unlock) {
  achievementUnlocker() = std::move(unlock);
}

void unlockAchievement(const std::string& id) {
  // Calling an empty std::function throws, so the test turns that case into a no-op.
  if (achievementUnlocker()) achievementUnlocker()(id);
}

}  // namespace qm
