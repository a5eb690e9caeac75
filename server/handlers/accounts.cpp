#include "server/handlers/accounts.h"

#include <sodium.h>

#include <cctype>
#include <chrono>

#include "net/account_messages.h"
#include "net/challenge_messages.h"
#include "server/handlers/handlers.h"
#include "server/handlers/notices.h"
#include "server/handlers/results.h"
#include "server/handlers/signins.h"
#include "server/handlers/statuses.h"
#include "server/push/webpush.h"

namespace qm::server {

namespace {

// Interactive cost: a sign-in stays well under a tenth of a second, and the
// memory cost is the recommended minimum for argon2id.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

bool verifyPassword(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

struct Account {
  std::string hash;
  std::string sound;
};

std::optional<Account> readAccount(Service& s, const std::string& uid) {
  Transaction tx(s.db(), false);
  Statement& q = tx.conn().prepare("SELECT pwhash, sound FROM users WHERE uid = ?");
  q.bind(1, uid);
  std::optional<Account> a;
  if (q.step()) a = Account{q.text(0), q.text(1)};
  tx.commit();
  return a;
}

// The password proved: the version is noted and the address may act for
// the player. The commit group of the write.
uint64_t signedIn(Service& s, const Request& r) {
  const uint64_t group = writeToStore(s.db(), [&](Connection& c) {
    std::string uid = requireUser(c, r[Field::user]);
    c.prepare("UPDATE users SET version = ? WHERE uid = ?").bind(1, numberValue(r[Field::version])).bind(2, uid).run();
    recordSignIn(s, c, uid, r);
  });
  s.signInBrake().succeeded(r.address);
  return group;
}

bool knownAddress(Service& s, const Request& r) {
  Transaction tx(s.db(), false);
  bool known = signedInFrom(s, tx.conn(), r[Field::user], r);
  tx.commit();
  return known;
}

// A paused sign-in is answered as failed unseen, but no sooner than a
// checked one, so that the time of the answer does not tell which tries
// were checked. The loop holds the reply for the time a check takes, so a
// guesser's paused tries cost no hash; until one has been timed, this try
// is checked for its time. When the reply may go.
std::chrono::steady_clock::time_point answerAsIfChecked(Service& s, const Request& r, const std::string& hash) {
  const auto start = std::chrono::steady_clock::now();
  if (auto took = s.signInBrake().checkTime()) return start + *took;
  verifyPassword(hash, r[Field::password]);
  s.signInBrake().checkTook(std::chrono::steady_clock::now() - start);
  return {};
}

// Sign-in: an unknown user id becomes a new account with this password.
// Hashing runs outside any transaction, so slow hashes never hold up writers.
// Gives the player's sound flag, and the commit group of the sign-in's write.
struct SignedIn {
  std::string sound;
  uint64_t group = 0;
};
SignedIn signIn(Service& s, const Request& r, bool createUnknown) {
  const std::string& uid = r[Field::user];
  const std::string& password = r[Field::password];
  SignInBrake& brake = s.signInBrake();
  bool paused = !brake.mayTry(r.address, uid, knownAddress(s, r), s.now());
  auto account = readAccount(s, uid);
  if (paused) {
    const auto notBefore = account ? answerAsIfChecked(s, r, account->hash) : std::chrono::steady_clock::time_point{};
    s.metrics().signInPaused();
    throw Refused("sign-in paused after failed ones", std::string(signInMismatch), notBefore);
  }
  if (!account) {
    if (!createUnknown) {
      s.metrics().signInRefused();
      throw Refused("no such user " + uid, std::string(signInMismatch));
    }
    if (!brake.mayCreate(r.address, s.config().accountsPerHour, s.now())) {
      s.metrics().signInRefused();
      throw Refused("too many new accounts from " + r.address);
    }
    std::string hash = hashPassword(password);
    bool created = false;
    const uint64_t group = writeToStore(s.db(), [&](Connection& c) {
      c.prepare("INSERT INTO users(uid, pwhash, version, created) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING")
          .bind(1, uid).bind(2, hash).bind(3, numberValue(r[Field::version])).bind(4, s.nowText())
          .run();
      created = c.changes() == 1;
      if (created) recordSignIn(s, c, uid, r);
    });
    if (created) return {"Y", group};
    account = readAccount(s, uid);  // someone created it a moment ago
    if (!account) throw Refused("account vanished");
  }
  const auto checking = std::chrono::steady_clock::now();
  if (!verifyPassword(account->hash, password)) {
    brake.failed(r.address, uid, s.now());
    brake.checkTook(std::chrono::steady_clock::now() - checking);
    s.metrics().signInRefused();
    throw Refused("wrong password for " + uid, std::string(signInMismatch));
  }
  brake.checkTook(std::chrono::steady_clock::now() - checking);
  return {account->sound, signedIn(s, r)};
}

}  // namespace

Answer onSignIn(Service& s, Connection&, const Request& r) {
  SignedIn in = signIn(s, r, true);
  return {writeSignIn(s.config().latestVersion, in.sound), in.group};
}

Answer onLoginTest(Service& s, Connection&, const Request& r) {
  return {std::string(signInChecked), signIn(s, r, false).group};
}

namespace {

struct StatusFlags {
  bool challenges = false;
  bool results = false;
};

StatusFlags readStatus(Service& s, Connection& c, const Request& r) {
  std::string uid = actingPlayer(s, c, r);
  Statement& pending = c.prepare(
      "SELECT EXISTS(SELECT 1 FROM challenges WHERE player2 = ? AND state = 'open')");
  pending.bind(1, uid).step();
  StatusFlags f;
  f.challenges = pending.integer(0) != 0;
  Statement& scores = c.prepare(
      "SELECT EXISTS(SELECT 1 FROM challenges WHERE finished IS NOT NULL AND created > ?2 AND "
      "(player1 = ?1 OR player2 = ?1))");
  scores.bind(1, uid).bind(2, r[Field::lastReviewed]).step();
  f.results = scores.integer(0) != 0;
  return f;
}

// What a status reads of a player's challenges, in one round trip.
KnownStatuses::Player readFlags(Connection& c, const std::string& uid) {
  Statement& q = c.prepare(
      "SELECT EXISTS(SELECT 1 FROM challenges WHERE player2 = ?1 AND state = 'open'), "
      "(SELECT created FROM challenges WHERE player1 = ?1 AND finished IS NOT NULL ORDER BY created DESC LIMIT 1), "
      "(SELECT created FROM challenges WHERE player2 = ?1 AND finished IS NOT NULL ORDER BY created DESC LIMIT 1)");
  q.bind(1, uid).step();
  KnownStatuses::Player p;
  p.challenges = q.integer(0) != 0;
  for (int column : {1, 2})
    if (!q.isNull(column)) p.lastFinished = std::max(p.lastFinished, q.text(column));
  q.step();
  return p;
}

// From what this process keeps, read again only for a player not kept or
// changed since.
StatusFlags knownStatus(Service& s, Connection& c, const Request& r) {
  const std::string uid = actingPlayer(s, c, r);
  KnownStatuses& known = s.statuses();
  const std::string key = statusKey(uid);
  auto p = known.player(key);
  if (!p) {
    const uint64_t mark = known.mark(key);
    p = readFlags(c, uid);
    known.keep(key, *p, mark);
  }
  return {p->challenges, p->lastFinished > r[Field::lastReviewed]};
}

SystemMessage knownMessage(Service& s, Connection& c) {
  KnownStatuses& known = s.statuses();
  if (auto m = known.message()) return *m;
  const uint64_t mark = known.messageMark();
  SystemMessage m = readSystemMessage(c);
  known.keepMessage(m, mark);
  return m;
}

}  // namespace

Answer onStatus(Service& s, Connection& c, const Request& r) {
  const std::string& lastMessage = r[Field::lastMessage];
  // Another process of a shared store may have changed any of it since;
  // one that tells of every change lets this process keep it.
  const bool kept = s.db().hearsStatusChanges();
  const auto [challenges, results] = kept ? knownStatus(s, c, r) : readStatus(s, c, r);
  const SystemMessage m = kept ? knownMessage(s, c) : s.db().shared() ? readSystemMessage(c) : s.systemMessage();
  bool shown = m.date > lastMessage && m.text != "none" && !m.text.empty();
  std::string json = shown ? m.json : statusMessageJson("none", lastMessage);
  // The key a page subscribes to Web Push with, beside the message.
  if (s.notices().webPush()) json.insert(json.size() - 1, ",\"pushKey\":\"" + s.notices().publicKey() + "\"");
  return writeStatus(challenges, results, json);
}

// A browser's Web Push subscription is the server's alone to use: it is
// kept apart and never handed to other players as the push id is.
Answer onPushId(Service& s, Connection& c, const Request& r) {
  std::string uid = actingPlayer(s, c, r);
  const std::string& id = r[Field::pushId];
  if (webpush::isSubscriptionId(id)) {
    std::string problem;
    auto subscription = webpush::parseSubscription(id, s.config().pushToLoopback, problem);
    if (!subscription) throw Refused(problem);
    keepSubscription(c, uid, *subscription, s.now());
    return std::string(pushRegistered);
  }
  c.prepare("UPDATE users SET push_id = ? WHERE uid = ?").bind(1, id).bind(2, uid).run();
  return std::string(pushRegistered);
}

Answer onGetSettings(Service& s, Connection& c, const Request& r) {
  std::string uid = actingPlayer(s, c, r);
  Statement& q = c.prepare("SELECT email, send_results, dictionary, sound FROM users WHERE uid = ?");
  q.bind(1, uid);
  if (!q.step()) throw Refused("no such user");
  return writeSettings({q.text(0), q.text(1), q.text(2), q.text(3)});
}

Answer onSaveSettings(Service& s, Connection& c, const Request& r) {
  std::string uid = actingPlayer(s, c, r);
  const std::string& named = r[Field::dictionary];
  std::string dictionary = named == "Collins" ? "C" : named == "NASPA" ? "N" : "B";
  c.prepare("UPDATE users SET email = ?, send_results = ?, dictionary = ?, sound = ? WHERE uid = ?")
      .bind(1, r[Field::email]).bind(2, r[Field::sendResults] == "Yes" ? "Y" : "N").bind(3, dictionary)
      .bind(4, r[Field::sound] == "Yes" ? "Y" : "N").bind(5, uid)
      .run();
  return std::string(settingsSaved);
}

void checkSoloResult(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  // Only two-minute games are reported; their letters come with the result.
  requireLegalResult(s.words().list(), {r[Field::letters], Mode::TwoMinutes, 121, false}, r[Field::turns],
                     wholeValue(r[Field::score]));
}

// The check found the player, and players are never removed: the insert
// takes their id as stored without a read of its own, so that on a shared
// store the whole write goes to the database at once with its COMMIT.
Answer onSoloResult(Service& s, Connection& c, const Request& r) {
  c.prepare("INSERT INTO solo_games(uid, score, animation, letters, played) "
            "SELECT uid, ?2, ?3, ?4, ?5 FROM users WHERE uid = ?1")
      .bind(1, r[Field::user]).bind(2, wholeValue(r[Field::score])).bind(3, r[Field::turns])
      .bind(4, r[Field::letters]).bind(5, s.nowText())
      .run();
  return std::string(soloResultFiled);
}

Answer onRestart(Service& s, Connection&, const Request& r) {
  if (!s.config().allowRestart) throw Refused("restart is not enabled");
  if (!r.loopback) throw Refused("restart asked from outside this machine");
  s.restartRequested = true;
  if (s.onRestart) s.onRestart();
  return std::string(serverRestarting);
}

Answer onFindUser(Service&, Connection& c, const Request& r) {
  auto stored = storedUserId(c, r[Field::friendId]);
  return writeAddFriend({stored.has_value(), !stored, stored.value_or("")});
}

Answer onFriendInfo(Service&, Connection& c, const Request& r) {
  Statement& q = c.prepare("SELECT uid, version FROM users WHERE uid = ?");
  q.bind(1, r[Field::friendId]);
  FriendLookupReply found{true, "?", std::nullopt};
  if (q.step()) found = {true, q.text(0), q.real(1)};
  return writeFriendLookup(found);
}

std::optional<std::string> storedUserId(Connection& c, const std::string& uid) {
  Statement& q = c.prepare("SELECT uid FROM users WHERE uid = ?");
  q.bind(1, uid);
  std::optional<std::string> found;
  if (q.step()) found = q.text(0);
  return found;
}

std::string requireUser(Connection& c, const std::string& uid) {
  auto stored = storedUserId(c, uid);
  if (!stored) throw Refused("no such user " + uid);
  return *stored;
}

std::string pushIdOf(Connection& c, const std::string& uid) {
  Statement& q = c.prepare("SELECT push_id FROM users WHERE uid = ?");
  q.bind(1, uid);
  std::string id = q.step() ? q.text(0) : "None";
  return id;
}

bool samePlayer(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.c_str(), password.size(), kOpsLimit, kMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory hashing a password");
  return out;
}

void ensureHousePlayer(Service& s) {
  // Processes that start together over one store make it once.
  writeToStore(s.db(), [&](Connection& c) {
    if (storedUserId(c, kHousePlayer)) return;
    // Nobody signs in as the house player: its password is random and unknown.
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
    c.prepare("INSERT INTO users(uid, pwhash, version, created) VALUES (?, ?, 1.682, ?) ON CONFLICT DO NOTHING")
        .bind(1, kHousePlayer).bind(2, hashPassword(hex)).bind(3, s.nowText())
        .run();
  });
}

SystemMessage setSystemMessage(Service& s, const std::string& message) {
  SystemMessage stored;
  writeToStore(s.db(), [&](Connection& c) {
    c.prepare("UPDATE system_message SET message = ?1, message_date = ?2 WHERE id = 1 AND message != ?1")
        .bind(1, message).bind(2, s.nowText())
        .run();
    // Read on the writing connection: its group may not be committed yet.
    stored = readSystemMessage(c);
  });
  return stored;
}

SystemMessage readSystemMessage(Connection& c) {
  Statement& m = c.prepare("SELECT message, message_date FROM system_message WHERE id = 1");
  SystemMessage out{"none", "2001-01-01 12:00:00", ""};
  if (m.step()) out = {m.text(0), m.text(1), ""};
  m.step();
  out.json = statusMessageJson(out.text, out.date);
  return out;
}

}  // namespace qm::server
