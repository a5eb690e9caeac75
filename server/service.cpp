/*
 * Turns the text of a request into its reply text, with a log line where the level allows it. The
 * constructor readies the words, the database, the keys and the route tables, then checks the
 * tables against the request forms. begin() parses a request, finds its route and calls run(),
 * which gives the handler the connection or transaction its access calls for; told() logs the
 * outcome and passes the reply on. A write with a check comes back half done: its closure runs the
 * handler later, and one Told record carries note, fault and start time across both steps.
 */
#include "server/service.h"

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "game/dictionary.h"
#include "net/framing.h"
#include "platform/base/clock.h"
#include "server/accounts.h"
#include "server/datadir.h"

namespace qm::server {

namespace {

// The start words are the game rules' own, one set for the process, read by
// every game drawn while a service runs: read by the first service only.
void readStartWordsOnce(const std::string& startFile) {
  static std::mutex m;
  static std::string loaded;
  std::lock_guard<std::mutex> lock(m);
  // A second service with the same file starts without reading it again; one with another file
  // throws, as the words already read serve the whole process.
  if (loaded == startFile) return;
  if (!loaded.empty()) throw std::runtime_error("other start words are already read: " + loaded);
  if (!qm::loadStartLetters(startFile)) throw std::runtime_error("cannot read the start words " + startFile);
  // Set only after a successful read, so a failed one can be tried again.
  loaded = startFile;
}

WordList readWordList(const Config& c) {
  WordList list;
  if (!list.read(c.wordFile) || list.empty()) throw std::runtime_error("cannot read the word list " + c.wordFile);
  readStartWordsOnce(c.startFile);
  return list;
}

Channel channelOf(Port port) { return port == Port::Game ? Channel::game : Channel::word; }

// Bytes outside 33 to 126 become '?', so a request cannot break a log line: '1', line feed, '2',
// '4' gives "1?2".
std::string shortCode(std::string_view raw) {
  std::string code(raw.substr(0, 3));
  for (char& c : code)
    if (c < 33 || c > 126) c = '?';
  return code;
}

}  // namespace

// config_ must stay declared ahead of log_ and words_, which are built from it. The parameter is
// moved from, so the body reads config_.
Service::Service(Config config)
    : config_(std::move(config)), log_(config_.logLevel, config_.logSink), words_(readWordList(config_)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  const std::string database = config_.dataDir + "/quipmoor.db";
  // Runs before the Database is opened, so the file already exists with owner-only rights.
  prepareDataDir(config_.dataDir, database);
  db_ = std::make_unique<Database>(database);
  dailyKey_ = readDailyKey(config_.dataDir, db_->connection());
  ensureHousePlayer(*this);
  message_ = config_.message.empty() ? readSystemMessage(db_->connection()) : setSystemMessage(*this, config_.message);
  addAccountRoutes(game_);
  addChallengeRoutes(game_);
  addDailyRoutes(game_);
  addCustomRoutes(game_);
  addWordRoutes(word_);
  checkRoutesCover();
}

// Compares both ways and per channel, so a code known only on the other port does not count. A
// mismatch throws out of the constructor.
void Service::checkRoutesCover() const {
  for (const RequestForm& form : requestForms()) {
    const Routes& routes = form.channel == Channel::game ? game_ : word_;
    if (!routes.count(std::string(form.code)))
      throw std::logic_error("no route for request " + std::string(form.code));
  }
  for (Port port : {Port::Game, Port::Word})
    for (const auto& [code, route] : port == Port::Game ? game_ : word_) {
      bool described = false;
      for (const RequestForm& form : requestForms())
        described = described || (form.code == code && form.channel == channelOf(port));
      if (!described) throw std::logic_error("no request form for route " + code);
    }
}

int64_t Service::now() const { return qm::wallClockSeconds(); }
std::string Service::nowText() const { return qm::dateTimeText(now()); }
std::string Service::today() const { return qm::dateText(now()); }

std::string Service::handle(Port port, std::string_view raw, bool loopback, const std::string& address) {
  Answer a = begin(port, raw, loopback, address);
  return a.rest ? a.rest() : a.reply;
}

// What one log line tells of a request, gathered over its steps.
struct Service::Told {
  Port port = Port::Game;
  std::string code;
  // For a two-step write the logged time includes the wait between the steps.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::string note;
  // True until run() clears it, so a request that does not parse, and never reaches run(), is
  // logged as a warning.
  bool fault = true;
};

std::string Service::told(const Told& t, std::string reply) {
  // A request served is routine (debug); one failed or refused is worth a warning.
  Level level = t.fault ? Level::Warn : Level::Debug;
  if (!log_.enabled(level)) return reply;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t.start).count();
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.2fms", ms);
  // The daily challenge's letters come back bare, without a code.
  bool coded = reply.size() >= 3 && std::isdigit(static_cast<unsigned char>(reply[0]));
  // A refused request reads like "game 102 refused: why -> 000 0.52ms".
  log_.write(level, std::string(t.port == Port::Game ? "game " : "word ") + t.code + t.note + " -> " +
                        (coded ? reply.substr(0, 3) : "letters") + " " + timing);
  return reply;
}

// Only the first three characters are looked at, so a route found does not mean that the request
// parses.
const Route* Service::routeOf(Port port, std::string_view raw) const {
  const Routes& routes = port == Port::Game ? game_ : word_;
  auto it = routes.find(raw.substr(0, 3));
  return it == routes.end() ? nullptr : &it->second;
}

std::string Service::oversized(Port port) {
  log_.write(Level::Warn, std::string(port == Port::Game ? "game" : "word") +
                              " request over the size limit -> " + kFailure);
  return kFailure;
}

Service::Answer Service::begin(Port port, std::string_view raw, bool loopback, const std::string& address) {
  auto t = std::make_shared<Told>();
  t->port = port;
  t->code = shortCode(raw);
  ParsedRequest p = parseRequest(channelOf(port), raw);
  if (!p.form) {
    t->note = " bad request: " + p.problem;
    return {told(*t, kFailure), nullptr};
  }
  // checkRoutesCover() has seen a route for each form, so at() finds one.
  const Route& route = (port == Port::Game ? game_ : word_).at(p.code);
  Request req{p.code, std::move(p.fields), loopback, address};
  if (!p.form->fields.empty() && p.form->fields[0] == FieldKind::Uid) t->note = " user=" + req.f[0];
  if (route.access != Access::Write || !route.check) return {told(*t, run(route, req, *t)), nullptr};
  std::string refused = run(route, req, *t, true);
  // A passed check returns an empty text, so the fault flag decides here, not the reply.
  if (t->fault) return {told(*t, refused), nullptr};
  // The closure refers to this service and its route table, so it must run while the service
  // lives. The record is shared because run() still changes it.
  return {"", [this, &route, req = std::move(req), t] { return told(*t, run(route, req, *t)); }};
}

std::string Service::run(const Route& route, const Request& req, Told& t, bool checkOnly) {
  t.fault = false;
  try {
    if (checkOnly) {
      Transaction checking(*db_, false);
      route.check(*this, checking.conn(), req);
      checking.commit();
      return "";
    }
    if (route.access == Access::None) return route.handler(*this, db_->connection(), req);
    Transaction tx(*db_, route.access == Access::Write);
    std::string reply = route.handler(*this, tx.conn(), req);
    tx.commit();
    return reply;
  } catch (const Refused& e) {
    // Refused is a std::exception too, so its clause must come first, or the reply it carries
    // would be lost.
    t.fault = true;
    t.note += std::string(" refused: ") + e.what();
    return e.reply;
  } catch (const std::exception& e) {
    t.fault = true;
    t.note += std::string(" failed: ") + e.what();
    // Logged as an error besides the warning line from told(); the client gets only the failure
    // reply.
    log_.write(Level::Error, std::string("request ") + req.code + " failed: " + e.what());
  }
  return kFailure;
}

}  // namespace qm::server
