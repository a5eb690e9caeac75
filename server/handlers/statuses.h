// What status requests ("027") read, kept in the process for a store shared
// with other processes that tells of every change to it (pg_store.h): each
// player's challenge flags and the operator's message, read from the store
// at a player's first status and again after a change; and the addresses
// players signed in from, which every request's check for the acting
// player reads. A sign-in only ever becomes later or runs out, so one kept
// stays true while it lies in the window and needs no notice; one not kept
// is looked up.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/handlers/service.h"

namespace qm::server {

// The key of a player's entry, as the store's notices name them: user ids
// compare without case, and hold only ASCII.
std::string statusKey(std::string_view uid);

class KnownStatuses {
 public:
  struct Player {
    bool challenges = false;   // an open challenge waits for them
    std::string lastFinished;  // when their latest finished challenge was made; "" for none
  };

  // The player's id as stored, if they signed in from `address` at
  // `windowStart` or later, as kept.
  std::optional<std::string> signedIn(const std::string& key, const std::string& address, int64_t windowStart);
  void keepSignIn(const std::string& key, const std::string& uid, const std::string& address, int64_t at);

  // A read from the store may be kept only if nothing it read changed
  // while it ran: the mark taken before it goes to keep().
  uint64_t mark(const std::string& key);
  std::optional<Player> player(const std::string& key);
  void keep(const std::string& key, Player p, uint64_t mark);
  uint64_t messageMark();
  std::optional<SystemMessage> message();
  void keepMessage(SystemMessage m, uint64_t mark);

  // The store's notice: a player's entry (or the message, "*") is out of
  // date; nullptr: every one is.
  void changed(const std::string* key);

 private:
  // Addresses a player signed in from, each with its latest time.
  struct SignIns {
    std::string uid;  // as stored
    std::vector<std::pair<std::string, int64_t>> at;
  };
  struct Shard {
    std::mutex mutex;
    uint64_t changes = 0;
    std::unordered_map<std::string, Player> players;
    std::unordered_map<std::string, SignIns> signIns;
  };
  Shard& shardOf(const std::string& key);
  std::array<Shard, 16> shards_;
  std::mutex messageMutex_;
  uint64_t messageChanges_ = 0;
  std::optional<SystemMessage> message_;
};

}  // namespace qm::server
