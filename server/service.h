// The two servers' request handling, apart from the sockets: a request text
// goes in, its reply text comes out, with one log line. Handlers for each
// group of messages register themselves in the route tables.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/db.h"
#include "server/fields.h"
#include "server/games.h"
#include "server/log.h"
#include "server/signins.h"
#include "server/wordindex.h"

namespace qm::server {

struct Config {
  std::string dataDir;
  std::string host = "127.0.0.1";
  int gamePort = 8888;
  int wordPort = 8808;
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
  // Requests that write, of either port: one worker running them back to
  // back outdoes several that wait for each other on the writing connection.
  int writeWorkers = 1;
  int maxPerAddress = 64;  // connections open at once from one client address
  int requestDeadlineMs = 3000;  // from connecting to the whole request
  // A player's requests are served only from an address that proved the
  // player's password within this many days, unless any address is trusted.
  int signInDays = 30;
  bool trustAnyAddress = false;
  int accountsPerHour = 10;  // new accounts from one address
  // A player who has waited this long for a random opponent is paired with
  // the house player, so that nobody waits forever on a quiet server; 0
  // leaves them waiting.
  int houseWaitSeconds = 20;
  Log::Sink logSink;  // standard error when empty
};

enum class Port { Game, Word };

// The operator's message to every player, and when it was set.
struct SystemMessage {
  std::string text, date;
  std::string json;  // both, as the status reply shows them
};

struct Request {
  std::string code;
  std::vector<std::string> f;
  bool loopback = false;
  std::string address;  // the client's, as text
};

// The failure reply: no caller takes it for success.
inline constexpr const char* kFailure = "000";

// Thrown by a handler for a request that is well formed but cannot be done;
// answered with the reply (the failure reply unless the message has its own)
// and logged as a warning.
struct Refused : std::runtime_error {
  explicit Refused(const std::string& why, std::string answer = kFailure)
      : std::runtime_error(why), reply(std::move(answer)) {}
  std::string reply;
};

class Service;
using Handler = std::function<std::string(Service&, Connection&, const Request&)>;

enum class Access { None, Read, Write };

// What a writing request can have checked before its write, on a reading
// connection of its own: writes take turns on one connection, so whatever
// needs no lock runs beside the others (the replay of a reported game).
using Check = std::function<void(Service&, Connection&, const Request&)>;

// The fields a handler gets are those of the request's form in net/protocol.h.
struct Route {
  Access access;
  Handler handler;
  Check check = nullptr;  // refuses by throwing, as a handler does
};

using Routes = std::map<std::string, Route, std::less<>>;

class Service {
 public:
  explicit Service(Config config);

  // The reply to one request as received on a port.
  std::string handle(Port port, std::string_view raw, bool loopback, const std::string& address = "");
  // The same in two steps, for a write with a check: the check on the
  // calling thread, and the rest, to be run where writes are done. Without
  // `rest` the reply is final.
  struct Answer {
    std::string reply;
    std::function<std::string()> rest;
  };
  Answer begin(Port port, std::string_view raw, bool loopback, const std::string& address = "");
  std::string oversized(Port port);
  // The route of a request as received (not yet checked); null for one that
  // is not a request of the port.
  const Route* routeOf(Port port, std::string_view raw) const;

  const Config& config() const { return config_; }
  Database& db() { return *db_; }
  const WordIndex& words() const { return words_; }
  Log& log() { return log_; }
  const DailyKey& dailyKey() const { return dailyKey_; }
  SignInBrake& signInBrake() { return brake_; }
  // Set at start (--message) and read by every status request, so it is
  // held here rather than read each time.
  const SystemMessage& systemMessage() const { return message_; }

  // Server time: epoch seconds, "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DD".
  int64_t now() const;
  std::string nowText() const;
  std::string today() const;

  // Set by an allowed "017": the program should start itself again.
  std::atomic<bool> restartRequested{false};
  std::function<void()> onRestart;

 private:
  struct Told;
  // The reply to a parsed request (or only its check), noting on `t` what
  // the log line tells and whether it failed or was refused.
  std::string run(const Route& route, const Request& req, Told& t, bool checkOnly = false);
  // Logs the request's line and passes the reply through.
  std::string told(const Told& t, std::string reply);
  // Every request form has its route and every route its form.
  void checkRoutesCover() const;
  Config config_;
  Log log_;
  WordIndex words_;
  std::unique_ptr<Database> db_;
  DailyKey dailyKey_;
  SignInBrake brake_;
  SystemMessage message_;
  Routes game_;
  Routes word_;
};

// Route tables of each message group.
void addAccountRoutes(Routes& r);
void addChallengeRoutes(Routes& r);
void addDailyRoutes(Routes& r);
void addCustomRoutes(Routes& r);
void addWordRoutes(Routes& r);

// The house player, present from the first start.
inline constexpr const char* kHousePlayer = "theMoor";

}  // namespace qm::server
