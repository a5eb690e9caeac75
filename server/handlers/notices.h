// Notices to players: the game server itself tells a player that a friend
// challenged them, answered or decided a challenge, or wrote in the chat of
// their game, so that no client can forge one and none is lost with a
// closed client. A notice goes to the player's open pages when one takes
// it, and otherwise by Web Push to each browser the player registered
// ("076"), from a pool of the notices' own, never while a request waits.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/handlers/log.h"
#include "server/store/store.h"
#include "server/push/webpush.h"

namespace qm::server {

struct Notice {
  std::string kind;     // "challenge", "accepted", "refused", "chat"
  std::string text;     // what the system notification shows
  nlohmann::json data;  // the custom data fields (testType, testTest, ...)
  std::string screen;   // the scene a tap opens
  // As it travels, to an open page and in a Web Push message.
  std::string message() const;
};

// The notices of each event, with the texts and data the game's own posts carry.
Notice challengedNotice(const std::string& from);
Notice acceptedNotice(const std::string& from, bool friendChallenge);
Notice refusedNotice(const std::string& by);
Notice chatNotice(const std::string& from, const std::string& line, const std::string& game,
                  const std::string& gameType);

// A notice a request's write made due, for the player named.
struct DueNotice {
  std::string uid;
  Notice notice;
};

struct NoticeOptions {
  bool webPush = true;
  // Endpoints on this machine, and plain http://, for tests only.
  bool loopbackEndpoints = false;
  std::string contact;  // the VAPID "sub": mailto: or https: of the operator; empty: none
  int senders = 2;
  int perMinute = 10;  // Web Push messages to one player
  std::chrono::milliseconds deadline{10000};  // for one message, from connecting to its reply
  size_t mostQueued = 10000;
};

class Notices {
 public:
  Notices(Store& store, Log& log, NoticeOptions options, const std::string& vapidPem);
  // Ends the messages being sent and drops those queued.
  ~Notices();
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // Tells the player now: on an open page if one takes it, else by Web Push.
  void notify(const std::string& uid, const Notice& notice);
  // Notices made due by writes of commit group `group` (0: durable
  // already), told once the group is durable and dropped if it is lost.
  void afterCommit(uint64_t group, std::vector<DueNotice> due);
  // A commit group is durable (ok) or lost; groups settle in order.
  void settled(uint64_t group, bool ok);

  // The player's open pages: true when one took the message. Set once,
  // before any request is served; unset, no page takes a notice. It runs
  // where commit groups settle, so it hands the message on and never waits.
  std::function<bool(const std::string& uid, const std::string& message)> deliverToOpenPages;

  // The VAPID public key (base64url) the page subscribes with.
  const std::string& publicKey() const { return vapid_.publicKey(); }
  bool webPush() const { return options_.webPush; }
  bool loopbackEndpoints() const { return options_.loopbackEndpoints; }

 private:
  struct Job {
    std::string uid, message;
  };
  bool withinCap(const std::string& uid);
  void send();
  void deliver(const Job& job);
  Store& store_;
  Log& log_;
  NoticeOptions options_;
  webpush::VapidKey vapid_;

  std::mutex heldMutex_;
  uint64_t settledUpTo_ = 0;
  std::deque<uint64_t> lost_;  // the latest lost groups
  std::map<uint64_t, std::vector<DueNotice>> held_;

  std::mutex capMutex_;
  struct Window {
    std::chrono::steady_clock::time_point began;
    int sent = 0;
  };
  std::unordered_map<std::string, Window> windows_;  // by the player's id in lower case

  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  webpush::Cancel inFlight_;
  std::vector<std::thread> senders_;
};

// The push subscriptions kept for a player: a registration of the same
// browser again moves its endpoint to this player and its new keys.
void keepSubscription(Connection& c, const std::string& uid, const webpush::Subscription& s, int64_t now);

}  // namespace qm::server
