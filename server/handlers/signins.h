// Who may act for a player: on the one-request-per-connection ports only a
// client address that proved the player's password lately; on a WebSocket
// only the connection itself, once it has. And the brakes on guessing
// passwords and on making accounts, per address and per player.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/store/store.h"

namespace qm::server {

class Service;
struct Request;

// The players signed in on one WebSocket. A WebSocket lives as long as its
// page, and many phones share one address behind a carrier's gateway: its
// requests act only for these, never by its address, and they end with it.
// Its requests add them, and the notices of any thread look for them.
class WebSession {
 public:
  void add(const std::string& uid);
  bool has(std::string_view uid) const;
  std::vector<std::string> players() const;

 private:
  bool hasLocked(std::string_view uid) const;
  mutable std::mutex mutex_;
  std::vector<std::string> players_;  // as stored
};

// The request has just proved uid's password: its address may act for the
// player, or on a WebSocket the connection.
void recordSignIn(Service& s, Connection& c, const std::string& uid, const Request& r);
// Whether the request's address proved uid's password within the window, on
// any port: what spares it the player's pause (see SignInBrake).
bool signedInFrom(Service& s, Connection& c, const std::string& uid, const Request& r);
// The earliest time of a sign-in that still counts.
int64_t windowStart(Service& s);
// Whether the request may act for uid: its address proved the password, or
// on a WebSocket its connection did.
bool actsFor(Service& s, Connection& c, const std::string& uid, const Request& r);
// The player the request's user field names, as stored; the request is
// refused unless it may act for that player.
std::string actingPlayer(Service& s, Connection& c, const Request& r);
// Refused unless the request may act for uid.
void requireSignedIn(Service& s, Connection& c, const Request& r, const std::string& uid);
// Whether the request may act for one of the players that the query
// `players` selects (user ids, with the key as ?3).
bool signedInAsOneOf(Service& s, Connection& c, const Request& r, const std::string& players,
                     const std::string& key);
// Refused unless it may act for the owner or a member of the custom challenge.
void requireSignedInMember(Service& s, Connection& c, const Request& r, int64_t challengeId);

// Failed sign-ins and new accounts, counted per address and per player:
// in memory for a store that one process serves, in the store's tables when
// several processes share it (see Store::shared), so that guesses spread
// over the processes count as if sent to one. After a few failures each
// further one doubles the pause during which sign-ins are answered as
// failed unseen.
class SignInBrake {
 public:
  SignInBrake() = default;
  // Counts kept in this store's tables.
  explicit SignInBrake(Store* shared) : shared_(shared) {}
  // False while a pause runs for the address, or for the player; the
  // player's pause spares addresses that signed in as the player before,
  // so that a guesser cannot lock the owner out.
  bool mayTry(const std::string& address, const std::string& uid, bool knownAddress, int64_t now);
  void failed(const std::string& address, const std::string& uid, int64_t now);
  void succeeded(const std::string& address);
  // Counts a new account of the address; false past the hourly allowance.
  bool mayCreate(const std::string& address, int perHour, int64_t now);
  // How long checking a password takes on this machine, for a paused
  // sign-in's answer to wait as long, so that its time tells nobody whether
  // it was checked: one of the last checks' times, drawn at random, so that
  // paused answers spread as checked ones do. Kept per process: it is this
  // machine's speed, under its load.
  void checkTook(std::chrono::nanoseconds took);
  // None until a check has been timed.
  std::optional<std::chrono::nanoseconds> checkTime();

 private:
  struct Failures {
    int count = 0;
    int64_t until = 0;  // no tries before this second
    int64_t last = 0;
  };
  struct Creations {
    int64_t hour = 0;
    int count = 0;
  };
  static void count(Failures& f, int64_t now);
  static Failures failuresOf(Connection& c, const std::string& key);
  static bool create(Creations& c, int perHour, int64_t now);
  void forgetOld(int64_t now);
  // The same on the store's tables, each change one write.
  bool mayTryShared(const std::string& address, const std::string& uid, bool knownAddress, int64_t now);
  void failedShared(const std::string& address, const std::string& uid, int64_t now);
  bool mayCreateShared(const std::string& address, int perHour, int64_t now);

  Store* shared_ = nullptr;
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> byAddress_;
  std::unordered_map<std::string, Failures> byPlayer_;
  std::unordered_map<std::string, Creations> created_;

  std::mutex timesMutex_;
  std::array<std::chrono::nanoseconds, 31> checkTimes_{};  // the latest, in a ring
  size_t checksTimed_ = 0;
};

}  // namespace qm::server
