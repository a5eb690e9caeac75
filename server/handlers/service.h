// The two servers' request handling, apart from the sockets: a request text
// goes in, its reply text comes out, with one log line. The route table
// (routes.cpp) names the handler of each request.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "net/protocol.h"
#include "server/store/store.h"
#include "server/handlers/fields.h"
#include "server/handlers/games.h"
#include "server/handlers/log.h"
#include "server/handlers/metrics.h"
#include "server/handlers/notices.h"
#include "server/handlers/signins.h"
#include "server/handlers/wordindex.h"

namespace qm::server {

struct Config {
  std::string dataDir;
  // PostgreSQL's address ("postgresql://USER@HOST:PORT/DB") for a store that
  // several processes share; empty: SQLite in dataDir.
  std::string databaseUrl;
  std::string host = "127.0.0.1";
  int gamePort = 8888;
  int wordPort = 8808;
  // The web port: the browser game's files from webRoot, and WebSockets for
  // both protocols; -1 for none, 0 for a free port.
  int webPort = -1;
  std::string webRoot;
  // Origins besides the web port's own whose pages may open its WebSockets
  // ("https://play.example"), in lower case: a copy of the page served elsewhere.
  std::vector<std::string> webOrigins;
  Level logLevel = Level::Info;
  bool allowRestart = false;
  std::string wordFile;
  std::string startFile;
  // The latest published app version, as the sign-in reply announces it.
  std::string latestVersion = "1.682";
  // Operator's message for every player; "none" for no message.
  std::string message;
  int workers = 0;      // loop threads, which answer game requests; 0: two for every three cores
  int wordWorkers = 4;  // word searches and chat, apart so that searches never delay a game
  // Sign-ins, apart again: each password hash takes about 20 MB while it runs.
  int hashWorkers = 4;
  // Requests that write, of either port. On SQLite one worker running them
  // back to back outdoes several that wait for each other on the writing
  // connection; PostgreSQL runs writes side by side, each on its worker's
  // connection. 0: 1 on SQLite, 32 on PostgreSQL.
  int writeWorkers = 0;
  int maxPerAddress = 64;  // connections open at once from one client address
  int requestDeadlineMs = 3000;  // from connecting to the whole request
  int webSocketIdleMs = 120000;  // see LoopLimits::webSocketIdle
  // A player's requests are served only from an address that proved the
  // player's password within this many days, unless any address is trusted.
  int signInDays = 30;
  bool trustAnyAddress = false;
  // Balancers whose connections carry the client's address in a PROXY
  // protocol header (addresses as the server writes them).
  std::vector<std::string> proxyFrom;
  int accountsPerHour = 10;  // new accounts from one address
  // A player who has waited this long for a random opponent is paired with
  // the house player, so that nobody waits forever on a quiet server; 0
  // leaves them waiting.
  int houseWaitSeconds = 20;
  Log::Sink logSink;  // standard error when empty
  // TLS on every port with this certificate chain and key (PEM files);
  // plain requests too only with plainToo, for old clients.
  std::string tlsCert, tlsKey;
  bool plainToo = false;
  int drainSeconds = 10;  // from a stop to the last reply going out
  std::string metrics;    // "ADDRESS:PORT" (or "PORT", on loopback) for Prometheus; empty: none
  // Notices to players by Web Push, to the browsers they registered; off,
  // only their open pages are told.
  bool webPush = true;
  // Push endpoints on this machine and over plain http://: for tests alone,
  // which stand a push service of their own on loopback.
  bool pushToLoopback = false;
  std::string pushContact;  // the operator's mailto: or https: for the push services; empty: none
};

// The operator's message to every player, and when it was set.
struct SystemMessage {
  std::string text, date;
  std::string json;  // both, as the status reply shows them
};

// A request checked against its form (net/protocol.h), read by field name.
struct Request {
  const RequestForm* form = nullptr;
  std::vector<std::string> values;  // in the form's order
  bool loopback = false;
  std::string address;  // the client's, as text
  // When it was read whole (and checked), in microseconds by the wall clock
  // that Service::now reads. It orders the requests of one client even
  // across the processes of a shared store, so that a write that runs late
  // can tell a later request of its player was served before it; and the
  // day of a daily result goes by it.
  int64_t arrived = 0;
  int64_t arrivedSecond() const { return arrived / 1000000; }
  // A WebSocket's players, when it came on one (see WebSession).
  std::shared_ptr<WebSession> session;
  Req name() const { return form->name; }
  const std::string& operator[](Field field) const { return values[form->placeOf(field)]; }
};

// What a request is answered: the reply, held back until commit group
// `group` is durable (0: it waits for none) and until `notBefore`. A handler
// that commits by itself names the group its write joined (what
// Transaction::commit returns); the service names it for the rest.
struct Answer {
  // A handler's bare reply is its answer.
  Answer() = default;
  Answer(std::string text) : reply(std::move(text)) {}
  Answer(const char* text) : reply(text) {}
  Answer(std::string text, uint64_t group) : reply(std::move(text)), group(group) {}
  std::string reply;
  uint64_t group = 0;
  std::chrono::steady_clock::time_point notBefore{};
  // What players are told of this request once its write is durable: the
  // service passes them on before the answer leaves it.
  std::vector<DueNotice> notices;
};

// The failure reply: no caller takes it for success.
inline constexpr const char* kFailure = "000";

// Thrown by a handler for a request that is well formed but cannot be done;
// answered with the reply (the failure reply unless the message has its own),
// no sooner than `notBefore` (a paused sign-in, which must take as long as a
// checked one; the loop holds it meanwhile), and logged as a warning.
struct Refused : std::runtime_error {
  explicit Refused(const std::string& why, std::string answer = kFailure,
                   std::chrono::steady_clock::time_point notBefore = {})
      : std::runtime_error(why), reply(std::move(answer)), notBefore(notBefore) {}
  std::string reply;
  std::chrono::steady_clock::time_point notBefore;
};

class Service;
class KnownStatuses;
using Handler = Answer (*)(Service&, Connection&, const Request&);

// What a request does to the store: nothing (or its own transactions), reads
// in one transaction, or writes in one (see writeToStore).
enum class Access { None, Read, Write };

// Who serves a request: one of the pools of workers (long searches, password
// hashes, and writes, which take turns on the one writing connection), or the
// loop that read it, for short work that gains more from skipping the
// hand-off than the loop loses by being busy with it.
enum class Pool : size_t { Search, Hash, Write, Loop };
inline constexpr size_t kPools = static_cast<size_t>(Pool::Loop);

// What a writing request can have checked before its write, on a reading
// connection of its own: writes take turns on one connection, so whatever
// needs no lock runs beside the others (the replay of a reported game).
// It refuses by throwing, as a handler does.
using Check = void (*)(Service&, Connection&, const Request&);

// A request layout's row in the route table: every fact of how it is served.
struct Route {
  Req name;               // its form (net/protocol.h)
  std::string_view code;  // the form's, written in the row too
  Channel port;           // the form's
  Access access;
  Pool pool;  // a write's is the writers'
  Handler handler;
  Check check;  // nullptr: none
};

// The route table (routes.cpp), one row for each request form.
std::span<const Route> routeTable();

// What one log line tells of a request, gathered over its steps.
struct RequestLog {
  Channel port = Channel::game;
  std::string code;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::string note;
  bool fault = true;
  bool known = false;       // of one of the port's forms; else counted as "other"
  Pool pool = Pool::Loop;   // where it was answered
  Metrics::Outcome outcome = Metrics::Outcome::Answered;
};

// A request taken apart by its route, on its way to its handler.
struct Call {
  const Route* route = nullptr;
  Request req;
  RequestLog log;
};

class Service {
 public:
  explicit Service(Config config);
  ~Service();

  // The reply to one request as received on a port, in one step.
  std::string handle(Channel port, std::string_view raw, bool loopback, const std::string& address = "");
  // Parses a request as received into `call` and runs its route's check, if
  // it has one. The answer when that ends it (it fits no form, or the check
  // refused it); else `call` is ready for answer(), on its route's pool.
  std::optional<Answer> prepare(Call& call, Channel port, std::string_view raw, bool loopback,
                                const std::string& address, std::shared_ptr<WebSession> session = nullptr);
  Answer answer(Call& call);
  // The answer to a request over the size limit, unread.
  Answer oversized(Channel port);

  const Config& config() const { return config_; }
  Store& db() { return *db_; }
  const WordIndex& words() const { return words_; }
  Log& log() { return log_; }
  Metrics& metrics() { return metrics_; }
  const DailyKey& dailyKey() const { return dailyKey_; }
  SignInBrake& signInBrake() { return *brake_; }
  Notices& notices() { return *notices_; }
  // Set at start (--message) and read by every status request, so it is
  // held here rather than read each time.
  const SystemMessage& systemMessage() const { return message_; }
  // On a store that tells of changes, what status requests read.
  KnownStatuses& statuses() { return *statuses_; }

  // Server time: epoch seconds, "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DD".
  int64_t now() const;
  std::string nowText() const;
  std::string today() const;

  // Set by an allowed "017": the program should start itself again.
  std::atomic<bool> restartRequested{false};
  std::function<void()> onRestart;

 private:
  // The route's check of a parsed request, on a reading connection: the
  // refusal, if it refuses. Notes on `log` what the log line tells. Where
  // writers run side by side it runs in the write instead (see
  // checksBeforeWrites_).
  std::optional<Answer> check(const Route& route, const Request& req, RequestLog& log);
  // The answer of the route's handler, with its write's group, and its
  // notices passed on; notes on `log` what the log line tells and whether it failed
  // or was refused.
  Answer serve(const Route& route, const Request& req, RequestLog& log);
  // Runs `step`, turning what it throws into the answer and the log's note.
  template <typename Step>
  std::optional<Answer> guarded(const Request& req, RequestLog& log, Step&& step);
  // Logs the request's line and passes the reply through.
  std::string logged(const RequestLog& log, std::string reply);
  // The route of every request form, found in the route table, where each
  // form has one row and each row names its form as it is.
  void findRoutes();
  Config config_;
  Log log_;
  Metrics metrics_;
  WordIndex words_;
  // Before the store: its listener tells of changes to it.
  std::unique_ptr<KnownStatuses> statuses_;
  std::unique_ptr<Store> db_;
  DailyKey dailyKey_;
  std::unique_ptr<SignInBrake> brake_;
  // Before the store goes: its senders read and write it.
  std::unique_ptr<Notices> notices_;
  SystemMessage message_;
  std::vector<const Route*> routes_;  // by the form's name
  // Where all writes queue for one writing connection (SQLite), a write's
  // check runs before the write is queued, so that the writer waits for
  // writing alone. Where writers run side by side (PostgreSQL), none waits
  // behind another's check, and the check runs in the write's own
  // transaction: that spares the loop a read's round trips to the database.
  bool checksBeforeWrites_ = true;
};

// The house player, present from the first start.
inline constexpr const char* kHousePlayer = "theMoor";

}  // namespace qm::server
