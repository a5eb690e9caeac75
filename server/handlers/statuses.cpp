/*
 * Keeps what was read from the store in memory, spread over shards that each have their own mutex,
 * so that requests for different players seldom wait for each other. A reader takes a mark, reads
 * the store and hands both to keep, which drops the result if changed has raised the shard's
 * counter since. The operator's message follows the same pattern with its own counter and mutex.
 */
#include "server/handlers/statuses.h"

#include <algorithm>
#include <functional>

namespace qm::server {

namespace {

// Enough for every player active at once; past it a shard starts afresh,
// and its players are read again.
constexpr size_t kPlayersPerShard = 20000;
// A player's addresses kept: the latest ones.
constexpr size_t kSignInsKept = 8;

}  // namespace

std::string statusKey(std::string_view uid) {
  std::string key(uid);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

KnownStatuses::Shard& KnownStatuses::shardOf(const std::string& key) {
  return shards_[std::hash<std::string>{}(key) % shards_.size()];
}

std::optional<std::string> KnownStatuses::signedIn(const std::string& key, const std::string& address,
                                                   int64_t windowStart) {
  Shard& s = shardOf(key);
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.signIns.find(key);
  if (it == s.signIns.end()) return std::nullopt;
  for (const auto& [from, at] : it->second.at)
    if (from == address && at >= windowStart) return it->second.uid;
  return std::nullopt;
}

void KnownStatuses::keepSignIn(const std::string& key, const std::string& uid, const std::string& address,
                               int64_t at) {
  Shard& s = shardOf(key);
  std::lock_guard<std::mutex> lock(s.mutex);
  // Only a new player can empty a full shard; one already in it is updated in place.
  if (s.signIns.size() >= kPlayersPerShard && !s.signIns.contains(key)) s.signIns.clear();
  SignIns& kept = s.signIns[key];
  kept.uid = uid;
  auto it = std::find_if(kept.at.begin(), kept.at.end(), [&](const auto& a) { return a.first == address; });
  if (it != kept.at.end()) {
    // Takes the later time, so a slower request bringing an older row cannot shorten a kept
    // sign-in.
    it->second = std::max(it->second, at);
    return;
  }
  if (kept.at.size() == kSignInsKept)
    kept.at.erase(std::min_element(kept.at.begin(), kept.at.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
  kept.at.emplace_back(address, at);
}

uint64_t KnownStatuses::mark(const std::string& key) {
  Shard& s = shardOf(key);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.changes;
}

std::optional<KnownStatuses::Player> KnownStatuses::player(const std::string& key) {
  Shard& s = shardOf(key);
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.players.find(key);
  if (it == s.players.end()) return std::nullopt;
  return it->second;
}

// With mark 7 and a notice arriving during the read, the counter is 8 and the result is dropped.
// The counter belongs to the shard, so another player's change can cause this too, at the cost of
// one more read.
void KnownStatuses::keep(const std::string& key, Player p, uint64_t mark) {
  Shard& s = shardOf(key);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.changes != mark) return;
  if (s.players.size() >= kPlayersPerShard && !s.players.contains(key)) s.players.clear();
  s.players[key] = std::move(p);
}

uint64_t KnownStatuses::messageMark() {
  std::lock_guard<std::mutex> lock(messageMutex_);
  return messageChanges_;
}

std::optional<SystemMessage> KnownStatuses::message() {
  std::lock_guard<std::mutex> lock(messageMutex_);
  return message_;
}

void KnownStatuses::keepMessage(SystemMessage m, uint64_t mark) {
  std::lock_guard<std::mutex> lock(messageMutex_);
  if (messageChanges_ == mark) message_ = std::move(m);
}

void KnownStatuses::changed(const std::string* key) {
  // A null key renews everything, "*" the message alone, and any other key one player.
  if (!key || *key == "*") {
    std::lock_guard<std::mutex> lock(messageMutex_);
    ++messageChanges_;
    message_.reset();
  }
  if (key && *key == "*") return;
  for (Shard& s : shards_) {
    if (key && &s != &shardOf(*key)) continue;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Raised even if no entry is held, since a read may be under way whose result must not be
    // kept.
    ++s.changes;
    if (key) {
      // The player's sign-ins stay; only a null key clears those.
      s.players.erase(*key);
    } else {
      s.players.clear();
      s.signIns.clear();
    }
  }
}

}  // namespace qm::server
