/*
 * Tells players of events, through their open pages or else by Web Push. Notices tied to a write
 * come in through afterCommit and wait in held_ until settled() reports their commit group
 * durable; a lost group's notices are dropped. notify() tries the open pages, then applies the cap
 * per minute and queues a job. Sender threads take the jobs and deliver() posts each to the
 * player's subscriptions, forgetting those that have ended. The queue, the held notices and the
 * cap each have their own mutex.
 */
#include "server/handlers/notices.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace qm::server {

namespace {

// A push service keeps a message this long for a browser that is offline;
// a day-old challenge is still worth knowing of.
constexpr int kTimeToLiveSeconds = 86400;
// The VAPID JWT's life: under the 24 hours push services take.
constexpr int64_t kJwtSeconds = 12 * 3600;
constexpr size_t kMostSubscriptionsPerPlayer = 5;
// How many lost commit groups are remembered, for an afterCommit that arrives after its group was
// settled.
constexpr size_t kLostKept = 64;
constexpr size_t kMostChatBytes = 200;

nlohmann::json customData(const char* testType) { return {{"testType", testType}, {"testTest", "test"}}; }

// At most `most` bytes, cut before a character rather than inside one.
std::string cutText(const std::string& text, size_t most) {
  if (text.size() <= most) return text;
  // text[end] is the first byte left out. While it is a UTF-8 continuation byte the cut lies
  // inside a character and moves back: with a limit of 200 and a three-byte character at 199 to
  // 201, the cut goes to 199 and the character is dropped whole. The three dots come on top of the
  // limit.
  size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string Notice::message() const {
  return nlohmann::json{{"kind", kind}, {"text", text}, {"data", data}, {"screen", screen}}.dump();
}

Notice challengedNotice(const std::string& from) {
  return {"challenge", from + " has challenged you to a game ", customData("challenge"), "reviewChallenges"};
}

Notice acceptedNotice(const std::string& from, bool friendChallenge) {
  return {"accepted", from + (friendChallenge ? " accepted Friend Challenge " : " accepted Random Challenge "),
          customData("Accepted"), "recentGames"};
}

Notice refusedNotice(const std::string& by) {
  return {"refused", by + " refused your Friend Challenge ", customData("Refused"), "challengeFriend"};
}

Notice chatNotice(const std::string& from, const std::string& line, const std::string& game,
                  const std::string& gameType) {
  nlohmann::json data = customData("Chat");
  // The page gets the game's id and type in data, while the screen to open is the same for every
  // type.
  data["challengeGameId"] = game;
  data["gameType"] = gameType;
  return {"chat", from + ": " + cutText(line, kMostChatBytes), std::move(data), "DCresults"};
}

Notices::Notices(Store& store, Log& log, NoticeOptions options, const std::string& vapidPem)
    : store_(store), log_(log), options_(std::move(options)), vapid_(vapidPem) {
  // Without Web Push there are no senders, and notify() stops before the queue, so nothing piles
  // up unread.
  if (!options_.webPush) return;
  for (int i = 0; i < std::max(options_.senders, 1); ++i)
    senders_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "qm-push");
      send();
    });
}

Notices::~Notices() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Set under the queue's mutex, so that a sender between its test and its wait cannot miss the
    // wake-up. Queued jobs are dropped, and the request in flight is cancelled so that join need
    // not sit out its deadline.
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  inFlight_.cancel();
  for (auto& t : senders_) t.join();
}

// An open page that takes the message ends the matter, so such notices count neither toward the
// cap nor the queue. A notice over the cap or meeting a full queue is dropped with a log line; the
// caller is not told.
void Notices::notify(const std::string& uid, const Notice& notice) {
  const std::string message = notice.message();
  if (deliverToOpenPages && deliverToOpenPages(uid, message)) return;
  if (!options_.webPush) return;
  if (!withinCap(uid)) {
    log_.write(Level::Debug, "notice to " + uid + " dropped: over " + std::to_string(options_.perMinute) + " a minute");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.size() >= options_.mostQueued) {
      log_.write(Level::Warn, "notice to " + uid + " dropped: the push queue is full");
      return;
    }
    queue_.push_back({uid, message});
  }
  queued_.notify_one();
}

// May run before or after settled() for the same group. With settledUpTo_ at 6, notices of group 7
// are held until settled(7) comes; if that came first, they go out at once, unless 7 is among the
// lost.
void Notices::afterCommit(uint64_t group, std::vector<DueNotice> due) {
  if (due.empty()) return;
  {
    std::lock_guard<std::mutex> lock(heldMutex_);
    if (group > settledUpTo_) {
      auto& held = held_[group];
      std::move(due.begin(), due.end(), std::back_inserter(held));
      return;
    }
    if (std::find(lost_.begin(), lost_.end(), group) != lost_.end()) return;
  }
  // Sent after heldMutex_ is released, as notify() takes other locks and calls out to the open
  // pages.
  for (const DueNotice& d : due) notify(d.uid, d.notice);
}

void Notices::settled(uint64_t group, bool ok) {
  std::vector<DueNotice> due;
  {
    std::lock_guard<std::mutex> lock(heldMutex_);
    // Group numbers have to arrive in rising order, as the last one given is taken to cover all
    // before it.
    settledUpTo_ = group;
    if (!ok) {
      lost_.push_back(group);
      if (lost_.size() > kLostKept) lost_.pop_front();
    }
    // The first group past this one, so the range includes the group itself; later groups stay
    // held.
    auto end = held_.upper_bound(group);
    for (auto it = held_.begin(); it != end; ++it) {
      // A group that held notices was durable unless it is this one, lost.
      if (it->first == group && !ok) continue;
      std::move(it->second.begin(), it->second.end(), std::back_inserter(due));
    }
    held_.erase(held_.begin(), end);
  }
  for (const DueNotice& d : due) notify(d.uid, d.notice);
}

// The minute starts with the first notice after a quiet spell and does not slide. With a cap of 3
// and notices at 0, 10, 20 and 30 seconds, the fourth is refused, and the next at 60 seconds opens
// a new minute. Refused notices are not counted.
bool Notices::withinCap(const std::string& uid) {
  const auto now = std::chrono::steady_clock::now();
  constexpr auto kMinute = std::chrono::minutes(1);
  std::lock_guard<std::mutex> lock(capMutex_);
  // Past 10000 players, entries whose minute is over are swept out; they hold nothing that the
  // reset below would not clear anyway.
  if (windows_.size() > 10000)
    std::erase_if(windows_, [&](const auto& w) { return now - w.second.began >= kMinute; });
  // Spellings of a name that differ only in case share one count.
  Window& w = windows_[lower(uid)];
  if (now - w.began >= kMinute) w = {now, 0};
  if (w.sent >= options_.perMinute) return false;
  ++w.sent;
  return true;
}

void Notices::send() {
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      if (queue_.empty()) {
        // Before it goes idle the thread calls the store's endRead, with the queue unlocked so
        // that notify() need not wait for it. The wait below tests the queue again and so sees a
        // job added meanwhile.
        lock.unlock();
        store_.endRead();
        lock.lock();
      }
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would end the whole process; here it costs one job.
    try {
      deliver(job);
    } catch (const std::exception& e) {
      log_.write(Level::Warn, "notice to " + job.uid + " not sent: " + e.what());
    }
  }
}

void Notices::deliver(const Job& job) {
  struct Kept {
    int64_t id;
    std::string endpoint, p256dh, auth;
  };
  // The rows are copied and the transaction is finished before the first request goes out, so none
  // stays open while a push service is slow to answer.
  std::vector<Kept> kept;
  {
    Transaction tx(store_, false);
    Statement& q = tx.conn().prepare("SELECT id, endpoint, p256dh, auth FROM push_subscriptions WHERE uid = ? ORDER BY id");
    q.bind(1, job.uid);
    while (q.step()) kept.push_back({q.integer(0), q.text(1), q.text(2), q.text(3)});
    tx.commit();
  }
  for (const Kept& k : kept) {
    std::string problem;
    auto endpoint = webpush::parseEndpoint(k.endpoint, options_.loopbackEndpoints, problem);
    auto p256dh = webpush::fromBase64url(k.p256dh), auth = webpush::fromBase64url(k.auth);
    // A subscription that cannot be read is passed over, and the player's other browsers still get
    // the notice.
    if (!endpoint || !p256dh || !auth) {
      log_.write(Level::Warn, "notice to " + job.uid + " not sent: " + (problem.empty() ? "a damaged subscription" : problem));
      continue;
    }
    // Encrypted anew for each subscription, since each browser has its own keys.
    const std::string body = webpush::encrypt({k.endpoint, *p256dh, *auth}, job.message);
    const int64_t expires = static_cast<int64_t>(std::time(nullptr)) + kJwtSeconds;
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Authorization", vapid_.authorization(endpoint->origin, expires, options_.contact)},
        {"TTL", std::to_string(kTimeToLiveSeconds)},
        {"Urgency", "high"},
        {"Content-Encoding", "aes128gcm"},
        {"Content-Type", "application/octet-stream"}};
    // Each subscription gets the full time, so a slow service does not use up that of the next.
    const auto deadline = std::chrono::steady_clock::now() + options_.deadline;
    int status = webpush::post(*endpoint, headers, body, deadline, options_.loopbackEndpoints, inFlight_, problem);
    if (status >= 200 && status < 300) continue;
    // The subscription has ended (the player unsubscribed, or the browser
    // dropped it): the push service will take no more for it.
    if (status == 404 || status == 410) {
      // Matching the endpoint as well as the id spares a row that no longer holds the subscription
      // which was turned down.
      writeToStore(store_, [&](Connection& c) {
        c.prepare("DELETE FROM push_subscriptions WHERE id = ? AND endpoint = ?").bind(1, k.id).bind(2, k.endpoint).run();
      });
      log_.write(Level::Info, "push subscription of " + job.uid + " at " + endpoint->origin + " ended (" +
                                  std::to_string(status) + "), forgotten");
      continue;
    }
    // A negative status means that no HTTP answer came, and then problem says why. The notice is
    // not tried again.
    log_.write(Level::Warn, "notice to " + job.uid + " at " + endpoint->origin + " not taken: " +
                                (status < 0 ? problem : "answered " + std::to_string(status)));
  }
}

// An endpoint has one row: a browser that signs in as another player moves to that player instead
// of notifying both. Subscribing again renews created, so the browser counts among the latest.
// After the insert, a player with six rows loses the one with the oldest created, and on a tie the
// one with the lowest id.
void keepSubscription(Connection& c, const std::string& uid, const webpush::Subscription& s, int64_t now) {
  c.prepare(
       "INSERT INTO push_subscriptions(uid, endpoint, p256dh, auth, created) VALUES (?, ?, ?, ?, ?) "
       "ON CONFLICT (endpoint) DO UPDATE SET uid = excluded.uid, p256dh = excluded.p256dh, auth = excluded.auth, "
       "created = excluded.created")
      .bind(1, uid).bind(2, s.endpoint).bind(3, webpush::base64url(s.p256dh)).bind(4, webpush::base64url(s.auth))
      .bind(5, now)
      .run();
  // Each kept subscription costs a request for every notice: a player's
  // latest few browsers are enough.
  c.prepare(
       "DELETE FROM push_subscriptions WHERE uid = ?1 AND id NOT IN (SELECT id FROM push_subscriptions "
       "WHERE uid = ?1 ORDER BY created DESC, id DESC LIMIT ?2)")
      .bind(1, uid).bind(2, static_cast<int64_t>(kMostSubscriptionsPerPlayer))
      .run();
}

}  // namespace qm::server
