/*
 * Decides whether a request may act for a player, and slows down repeated failed sign-ins and
 * account making. A proven password becomes a row of uid, address and time, and on a WebSocket
 * also an entry in its session; later checks ask the session where there is one, and otherwise
 * look for a row inside the window. SignInBrake answers mayTry from counts that failed raises and
 * succeeded clears for the address. Those counts sit in maps under one mutex, or in the store's
 * tables if the brake was given a store, and both ways share the same counting rules.
 */
#include "server/handlers/signins.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "server/handlers/accounts.h"
#include "server/handlers/service.h"
#include "server/handlers/statuses.h"

namespace qm::server {

// Widened to 64 bits before the multiplication, so a large number of days cannot overflow an int.
// With 30 days the window opens 2592000 seconds before now.
int64_t windowStart(Service& s) { return s.now() - int64_t{s.config().signInDays} * 86400; }

namespace {

// Failures free of any pause, per address and per player.
constexpr int kFreeFailures = 5;
constexpr int64_t kLongestPause = 15 * 60;
// Counts quiet for this long are forgotten; so are the maps when they grow.
constexpr int64_t kForgetAfter = 24 * 3600;
constexpr size_t kTidyAbove = 10000;

// An IPv6 host holds a whole /64 of addresses: the brakes count per /64.
std::string networkOf(const std::string& address) {
  in6_addr a{};
  // IPv4 addresses come back unchanged, and so does text that does not parse. Mapped IPv4
  // addresses must too: their first eight bytes are all zero, so cutting them to a /64 would put
  // every one of them under "::/64".
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &a) != 1 ||
      IN6_IS_ADDR_V4MAPPED(&a))
    return address;
  // Clears the host half, so 2001:db8:1:2:3:4:5:6 becomes 2001:db8:1:2::/64 and its neighbours
  // share one count.
  std::memset(a.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

std::string playerKey(const std::string& uid);

// The rows of the brake's table: an address's network and a player apart.
std::string addressKey(const std::string& address) { return "address " + networkOf(address); }
std::string playerRowKey(const std::string& uid) { return "player " + playerKey(uid); }

std::string playerKey(const std::string& uid) {
  std::string key = uid;
  for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return key;
}

// A WebSocket's sign-in is kept in the table under this mark beside its
// address: it spares the address the player's pause as any sign-in does,
// and no address rule ever matches it.
std::string webMark(const std::string& address) { return "web " + address; }

}  // namespace

// A uid already held in another case is not added again, and the spelling added first stays.
void WebSession::add(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasLocked(uid)) players_.push_back(uid);
}

bool WebSession::has(std::string_view uid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hasLocked(uid);
}

// Hands out a copy, so a caller can run queries over the players without holding the lock.
std::vector<std::string> WebSession::players() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return players_;
}

// The caller must hold mutex_, which add and has already do; locking it again here would deadlock.
bool WebSession::hasLocked(std::string_view uid) const {
  return std::any_of(players_.begin(), players_.end(), [&](const std::string& p) {
    return playerKey(p) == playerKey(std::string(uid));
  });
}

// One row per player and address: signing in again only moves its time forward. The player's rows
// that fell out of the window are removed on the same occasion, so the table is pruned player by
// player.
void recordSignIn(Service& s, Connection& c, const std::string& uid, const Request& r) {
  if (r.session) r.session->add(uid);
  c.prepare(
       "INSERT INTO signins(uid, address, at) VALUES (?1, ?2, ?3) "
       "ON CONFLICT(uid, address) DO UPDATE SET at = ?3")
      .bind(1, uid).bind(2, r.session ? webMark(r.address) : r.address).bind(3, s.now())
      .run();
  c.prepare("DELETE FROM signins WHERE uid = ? AND at < ?").bind(1, uid).bind(2, windowStart(s)).run();
}

// Accepts both the plain address and its web mark, unlike actsFor: this answer only spares a pause
// and gives no right to act.
bool signedInFrom(Service& s, Connection& c, const std::string& uid, const Request& r) {
  Statement& q =
      c.prepare("SELECT EXISTS(SELECT 1 FROM signins WHERE uid = ?1 AND address IN (?2, ?3) AND at >= ?4)");
  q.bind(1, uid).bind(2, r.address).bind(3, webMark(r.address)).bind(4, windowStart(s)).step();
  bool known = q.integer(0) != 0;
  return known;
}

// With a session the address is not looked at, so a sign-in over plain requests gives a WebSocket
// nothing. The other way round, the web mark never equals a plain address here.
bool actsFor(Service& s, Connection& c, const std::string& uid, const Request& r) {
  if (r.session) return r.session->has(uid);
  Statement& q = c.prepare("SELECT EXISTS(SELECT 1 FROM signins WHERE uid = ? AND address = ? AND at >= ?)");
  q.bind(1, uid).bind(2, r.address).bind(3, windowStart(s)).step();
  bool known = q.integer(0) != 0;
  return known;
}

void requireSignedIn(Service& s, Connection& c, const Request& r, const std::string& uid) {
  if (s.config().trustAnyAddress || actsFor(s, c, uid, r)) return;
  throw Refused(r.address + " has not signed in as " + uid);
}

// The most frequent check of all, so the player and the sign-in are looked
// up in one statement; on a store that tells of changes, a sign-in found is
// kept (KnownStatuses) and the next check needs no look-up.
std::string actingPlayer(Service& s, Connection& c, const Request& r) {
  const std::string& named = r[Field::user];
  // WebSocket requests stay out of the kept sign-ins, because their right to act comes from the
  // session and not from the address.
  const bool keeps = s.db().hearsStatusChanges() && !r.session;
  const int64_t since = windowStart(s);
  if (keeps)
    if (auto uid = s.statuses().signedIn(statusKey(named), r.address, since)) return *uid;
  // The inner select gives NULL when the address has no sign-in, so an unknown user (no row) can
  // be told from a known one who is not signed in.
  Statement& q = c.prepare(
      "SELECT u.uid, (SELECT at FROM signins i WHERE i.uid = u.uid AND i.address = ?2) "
      "FROM users u WHERE u.uid = ?1");
  q.bind(1, named).bind(2, r.address);
  if (!q.step()) throw Refused("no such user " + named);
  std::string uid = q.text(0);
  const bool signedIn = !q.isNull(1) && q.integer(1) >= since;
  // Keeps the row's own time, not the present one, so the kept sign-in runs out together with the
  // row.
  if (signedIn && keeps) s.statuses().keepSignIn(statusKey(named), uid, r.address, q.integer(1));
  bool known = r.session ? r.session->has(uid) : signedIn;
  q.step();
  if (!known && !s.config().trustAnyAddress) throw Refused(r.address + " has not signed in as " + uid);
  return uid;
}

// The text of players is pasted into the statement, so it must be query text from the code, with
// its value passed through key. The key is bound as ?1, while ?2 and ?3 are taken by the
// statements here.
bool signedInAsOneOf(Service& s, Connection& c, const Request& r, const std::string& players,
                     const std::string& key) {
  if (r.session) {
    for (const std::string& uid : r.session->players()) {
      Statement& q = c.prepare("SELECT ?2 IN (" + players + ")");
      q.bind(1, key).bind(2, uid).step();
      bool one = q.integer(0) != 0;
      q.step();
      if (one) return true;
    }
    return false;
  }
  Statement& q = c.prepare("SELECT EXISTS(SELECT 1 FROM signins WHERE address = ?2 AND at >= ?3 AND uid IN (" +
                           players + "))");
  q.bind(1, key).bind(2, r.address).bind(3, windowStart(s)).step();
  bool known = q.integer(0) != 0;
  q.step();
  return known;
}

void requireSignedInMember(Service& s, Connection& c, const Request& r, int64_t challengeId) {
  if (s.config().trustAnyAddress) return;
  const std::string members =
      "SELECT uid FROM custom_members WHERE challenge_id = ?1 UNION SELECT owner FROM custom_challenges WHERE id = ?1";
  if (!signedInAsOneOf(s, c, r, members, std::to_string(challengeId)))
    throw Refused(r.address + " has not signed in as a member of the custom challenge");
}

// The address's pause holds even for a known address; only the player's is spared. A try in the
// very second until names is allowed again. Nothing is inserted, so asking does not grow the maps.
bool SignInBrake::mayTry(const std::string& address, const std::string& uid, bool knownAddress, int64_t now) {
  if (shared_) return mayTryShared(address, uid, knownAddress, now);
  std::lock_guard<std::mutex> lock(mutex_);
  auto a = byAddress_.find(networkOf(address));
  if (a != byAddress_.end() && a->second.until > now) return false;
  if (knownAddress) return true;
  auto p = byPlayer_.find(playerKey(uid));
  return p == byPlayer_.end() || p->second.until <= now;
}

// The first five failures set no pause. The sixth sets 1 second, the seventh 2, the fifteenth 512,
// and from the sixteenth on 1024 is cut to 900. Doublings stop at 20 so that the shift stays in
// range however high the count climbs.
void SignInBrake::count(Failures& f, int64_t now) {
  if (now - f.last > kForgetAfter) f = Failures{};
  f.last = now;
  if (++f.count > kFreeFailures) {
    int doublings = std::min(f.count - kFreeFailures - 1, 20);
    f.until = now + std::min<int64_t>(int64_t{1} << doublings, kLongestPause);
  }
}

// A key without a row gives zeroed Failures, whose until of 0 lies in the past and so means no
// pause.
SignInBrake::Failures SignInBrake::failuresOf(Connection& c, const std::string& key) {
  Statement& q = c.prepare("SELECT count, until, last FROM signin_failures WHERE key = ?");
  q.bind(1, key);
  Failures f;
  if (q.step()) f = {static_cast<int>(q.integer(0)), q.integer(1), q.integer(2)};
  q.run();
  return f;
}

// Counts by clock hour, not over a sliding hour: with perHour 3, three accounts at 9:59 do not
// stop three more at 10:00. A refused try leaves the count as it was.
bool SignInBrake::create(Creations& c, int perHour, int64_t now) {
  if (c.hour != now / 3600) c = Creations{now / 3600, 0};
  if (c.count >= perHour) return false;
  ++c.count;
  return true;
}

// Old entries go before the two counts are raised, all under one lock, so the new failure is not
// swept away by its own call.
void SignInBrake::failed(const std::string& address, const std::string& uid, int64_t now) {
  if (shared_) return failedShared(address, uid, now);
  std::lock_guard<std::mutex> lock(mutex_);
  forgetOld(now);
  count(byAddress_[networkOf(address)], now);
  count(byPlayer_[playerKey(uid)], now);
}

// The player's count stays: the owner signing in on one device must not
// wipe out what a guesser elsewhere has spent.
void SignInBrake::succeeded(const std::string& address) {
  if (shared_) {
    writeToStore(*shared_, [&](Connection& c) {
      c.prepare("DELETE FROM signin_failures WHERE key = ?").bind(1, addressKey(address)).run();
    });
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  byAddress_.erase(networkOf(address));
}

// The account is counted when permission is given, whether or not the caller then manages to
// create it.
bool SignInBrake::mayCreate(const std::string& address, int perHour, int64_t now) {
  if (shared_) return mayCreateShared(address, perHour, now);
  std::lock_guard<std::mutex> lock(mutex_);
  forgetOld(now);
  return create(created_[networkOf(address)], perHour, now);
}

bool SignInBrake::mayTryShared(const std::string& address, const std::string& uid, bool knownAddress,
                               int64_t now) {
  Transaction tx(*shared_, false);
  bool may = failuresOf(tx.conn(), addressKey(address)).until <= now &&
             (knownAddress || failuresOf(tx.conn(), playerRowKey(uid)).until <= now);
  tx.commit();
  return may;
}

// Reads, raises and writes both counts inside one write to the store. The rows deleted first are
// just those that count would have reset anyway.
void SignInBrake::failedShared(const std::string& address, const std::string& uid, int64_t now) {
  writeToStore(*shared_, [&](Connection& c) {
    c.prepare("DELETE FROM signin_failures WHERE last < ?").bind(1, now - kForgetAfter).run();
    for (const std::string& key : {addressKey(address), playerRowKey(uid)}) {
      Failures f = failuresOf(c, key);
      count(f, now);
      c.prepare(
           "INSERT INTO signin_failures(key, count, until, last) VALUES (?1, ?2, ?3, ?4) "
           "ON CONFLICT(key) DO UPDATE SET count = ?2, until = ?3, last = ?4")
          .bind(1, key).bind(2, f.count).bind(3, f.until).bind(4, f.last)
          .run();
    }
  });
}

bool SignInBrake::mayCreateShared(const std::string& address, int perHour, int64_t now) {
  bool may = false;
  writeToStore(*shared_, [&](Connection& c) {
    c.prepare("DELETE FROM account_creations WHERE hour < ?").bind(1, now / 3600).run();
    Creations made;
    Statement& q = c.prepare("SELECT hour, count FROM account_creations WHERE network = ?");
    q.bind(1, networkOf(address));
    if (q.step()) made = {q.integer(0), static_cast<int>(q.integer(1))};
    q.run();
    // The result is written back even after a refusal; made then still holds this hour and the
    // unchanged count.
    may = create(made, perHour, now);
    c.prepare(
         "INSERT INTO account_creations(network, hour, count) VALUES (?1, ?2, ?3) "
         "ON CONFLICT(network) DO UPDATE SET hour = ?2, count = ?3")
        .bind(1, networkOf(address)).bind(2, made.hour).bind(3, made.count)
        .run();
  });
  return may;
}

// The counter runs on while the index wraps, so the 32nd time overwrites the first of the 31
// slots.
void SignInBrake::checkTook(std::chrono::nanoseconds took) {
  std::lock_guard<std::mutex> lock(timesMutex_);
  checkTimes_[checksTimed_++ % checkTimes_.size()] = took;
}

std::optional<std::chrono::nanoseconds> SignInBrake::checkTime() {
  std::lock_guard<std::mutex> lock(timesMutex_);
  if (checksTimed_ == 0) return std::nullopt;
  // Draws only from slots already filled; before the ring is full, the rest still hold zero.
  const size_t n = std::min(checksTimed_, checkTimes_.size());
  return checkTimes_[randombytes_uniform(static_cast<uint32_t>(n))];
}

// Keeps the maps bounded when many addresses or players come and go.
void SignInBrake::forgetOld(int64_t now) {
  // The caller must hold mutex_. Each map is judged by its own size, and one with up to 10000
  // entries is left alone. Past that, failure entries stay only while their pause runs, and
  // creation counts only for the current hour.
  auto tidy = [&](auto& m, auto stale) {
    if (m.size() <= kTidyAbove) return;
    std::erase_if(m, [&](const auto& entry) { return stale(entry.second); });
  };
  auto quiet = [&](const Failures& f) { return now - f.last > kForgetAfter || f.until <= now; };
  tidy(byAddress_, quiet);
  tidy(byPlayer_, quiet);
  tidy(created_, [&](const Creations& c) { return c.hour != now / 3600; });
}

}  // namespace qm::server
