// The files the app keeps in its documents directory, and the achievement
// call to the game services. Every operation reads or writes one whole file;
// a missing file, or one that holds JSON of another shape, reads as the
// defaults. Writes replace their file in one step. The high-score lists are in
// game_records.h.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/game_records.h"

namespace qm {

// ---- daily challenge score: user id + "DCscores.txt"
// Replaces the file with the score and today's date. False when the user id
// could name another directory, or the file could not be written.
bool saveDC(const std::string& userId, int score);

// ---- "wordList.htm": the words of the records of an array (their `word`) as a page.
bool saveWordList(const nlohmann::json& words);

// ---- stored login: "QPMUserData.txt" holds the user id, the credential
// storage the password.
struct StoredLogin {
  bool found = false;
  std::string userId;
  std::string password;
};
// A file of an earlier version that still holds the password has it moved to
// the credential storage and is written again without it.
StoredLogin getUser();
bool writeUser(const std::string& userId, const std::string& password);

// ---- "friends.txt", latest added first.
struct Friend {
  std::string friendId;  // `friend` in the file
  int64_t datePlayed = 0;  // seconds since the epoch
};
// Without a stored list: the house player "theMoor", added now (not written).
std::vector<Friend> getFriends();
// Orders the list, latest first, in place and writes it.
bool saveFriends(std::vector<Friend>& list);

// ---- "sysDict.txt": the local system record.
// The record with `dateLastSystemMessage`, `dateLastReviewed` (defaults
// "2001-01-01 13:00:00" and "2001-01-01 12:00:00") and `qpmVersion` (at least
// "1.329") always present, written back so that the file exists from the first
// start on. The caller keeps it as `sysDict`.
nlohmann::json getSysDict();
bool saveSysDict(const nlohmann::json& record);

// ---- "QPMAccomplishments.txt": whether the achievement flag of that name is set.
bool checkChallenge(const std::string& name);

// ---- game services
// The app installs the platform's unlock call where the platform has game
// services; without one, unlocking does nothing.
void setAchievementUnlocker(std::function<void(const std::string& id)> unlock);
void unlockAchievement(const std::string& id);

}  // namespace qm
