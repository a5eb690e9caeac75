/*
 * Takes a request from raw text to reply in two steps. The first parses it, finds its route by the
 * form's name and may run the route's check; the second runs the handler in the kind of
 * transaction the route's access asks for, then hands on its notices. Handlers and checks refuse
 * by throwing, and one wrapper turns that into a reply, a log note and a metrics outcome. The
 * constructor builds the parts in order of need and will not start on a route table that disagrees
 * with the request forms.
 */
#include "server/handlers/service.h"

#include <sodium.h>

#include <cassert>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "game/dictionary.h"
#include "net/framing.h"
#include "base/clock.h"
#include "server/handlers/accounts.h"
#include "server/handlers/statuses.h"

namespace qm::server {

namespace {

// The start words are the game rules' own, one set for the process, read by
// every game drawn while a service runs: read by the first service only.
void readStartWordsOnce(const std::string& startFile) {
  static std::mutex m;
  static std::string loaded;
  std::lock_guard<std::mutex> lock(m);
  if (loaded == startFile) return;
  if (!loaded.empty()) throw std::runtime_error("other start words are already read: " + loaded);
  if (!qm::loadStartLetters(startFile)) throw std::runtime_error("cannot read the start words " + startFile);
  // Set only after a successful read, so that a failed start leaves the next service free to try
  // again.
  loaded = startFile;
}

WordList readWordList(const Config& c) {
  WordList list;
  if (!list.read(c.wordFile) || list.empty()) throw std::runtime_error("cannot read the word list " + c.wordFile);
  readStartWordsOnce(c.startFile);
  return list;
}

// Makes the code fit for one log line, since it comes from the client unparsed: a space, control
// character or byte above 126 becomes '?', so "0", newline, "7" is logged as "0?7". Shorter input
// gives a shorter code.
std::string shortCode(std::string_view raw) {
  std::string code(raw.substr(0, 3));
  for (char& c : code)
    if (c < 33 || c > 126) c = '?';
  return code;
}

}  // namespace

Service::Service(Config config)
    : config_(std::move(config)), log_(config_.logLevel, config_.logSink), words_(readWordList(config_)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  db_ = openStore(config_.dataDir, config_.databaseUrl);
  statuses_ = std::make_unique<KnownStatuses>();
  // The listener reaches through statuses_, which therefore has to exist before it is registered.
  db_->onStatusChanged([this](const std::string* key) { statuses_->changed(key); });
  dailyKey_ = readDailyKey(db_->dailySecret(), db_->connection());
  brake_ = std::make_unique<SignInBrake>(db_->shared() ? db_.get() : nullptr);
  NoticeOptions notices;
  notices.webPush = config_.webPush;
  notices.loopbackEndpoints = config_.pushToLoopback;
  notices.contact = config_.pushContact;
  notices_ = std::make_unique<Notices>(*db_, log_, std::move(notices), db_->pushKey());
  // This call and setSystemMessage get a service whose routes are not found yet: they can use the
  // store and what was built above, but not send a request through handle().
  ensureHousePlayer(*this);
  message_ = config_.message.empty() ? readSystemMessage(db_->connection()) : setSystemMessage(*this, config_.message);
  findRoutes();
  checksBeforeWrites_ = !db_->shared();
}

// Defined here because the header only declares KnownStatuses, and its unique_ptr needs the whole
// type to delete it.
Service::~Service() = default;

void Service::findRoutes() {
  routes_.assign(requestForms().size(), nullptr);
  for (const Route& route : routeTable()) {
    const RequestForm& form = formOf(route.name);
    const std::string code(form.code);
    if (route.code != form.code || route.port != form.channel)
      throw std::logic_error("the route of request " + code + " names another code or port than its form");
    // Comparing the two truths catches both mistakes at once: a write outside the writers' pool,
    // and a read or storeless route inside it.
    if ((route.access == Access::Write) != (route.pool == Pool::Write))
      throw std::logic_error("the route of request " + code + " writes outside the writers' pool, or puts a read in it");
    if (route.check && route.access != Access::Write)
      throw std::logic_error("the route of request " + code + " checks before a write it does not make");
    const size_t at = static_cast<size_t>(route.name);
    // The table is indexed by the name's enum value, which may lie beyond the number of forms.
    if (routes_.size() <= at) routes_.resize(at + 1, nullptr);
    if (routes_[at]) throw std::logic_error("two routes of request " + code);
    routes_[at] = &route;
  }
  // Rows given twice were caught above; this pass finds forms without a row, so prepare() never
  // meets a null route.
  for (const RequestForm& form : requestForms())
    if (!routes_[static_cast<size_t>(form.name)])
      throw std::logic_error("no route for request " + std::string(form.code));
}

int64_t Service::now() const { return qm::wallClockSeconds(); }
std::string Service::nowText() const { return qm::dateTimeText(now()); }
std::string Service::today() const { return qm::dateText(now()); }

std::string Service::handle(Channel port, std::string_view raw, bool loopback, const std::string& address) {
  Call call;
  // Only the text is passed on: a caller that must hold a reply for its commit group or notBefore
  // needs prepare() and answer() themselves.
  if (auto done = prepare(call, port, raw, loopback, address)) return done->reply;
  return answer(call).reply;
}

std::string Service::logged(const RequestLog& log, std::string reply) {
  // Indexed by the pool's number, so the order must follow the Pool enum: Pool::Write is 2,
  // "write".
  static const char* const kPoolNames[] = {"search", "hash", "write", "loop"};
  // Counted before the log level is looked at, so a quiet log loses no metrics. Codes of no known
  // form share one label, or clients could add labels at will.
  metrics_.request(log.port == Channel::game ? "game" : "word", log.known ? std::string_view(log.code) : "other",
                   log.outcome);
  metrics_.answered(kPoolNames[static_cast<size_t>(log.pool)], std::chrono::steady_clock::now() - log.start);
  // A request served is routine (debug); one failed or refused is worth a warning.
  Level level = log.fault ? Level::Warn : Level::Debug;
  if (!log_.enabled(level)) return reply;
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - log.start).count();
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.2fms", ms);
  // The daily challenge's letters come back bare, without a code.
  bool coded = reply.size() >= 3 && std::isdigit(static_cast<unsigned char>(reply[0]));
  log_.write(level, std::string(log.port == Channel::game ? "game " : "word ") + log.code + log.note + " -> " +
                        (coded ? reply.substr(0, 3) : "letters") + " " + timing);
  return reply;
}

Answer Service::oversized(Channel port) {
  log_.write(Level::Warn, std::string(port == Channel::game ? "game" : "word") +
                              " request over the size limit -> " + kFailure);
  return Answer(kFailure);
}

std::optional<Answer> Service::prepare(Call& call, Channel port, std::string_view raw, bool loopback,
                                       const std::string& address, std::shared_ptr<WebSession> session) {
  call.log.port = port;
  call.log.code = shortCode(raw);
  ParsedRequest p = parseRequest(port, raw);
  if (!p.form) {
    call.log.note = " bad request: " + p.problem;
    // The log's fault flag is still true from its default, so this line comes out as a warning.
    call.log.outcome = Metrics::Outcome::Malformed;
    return Answer{logged(call.log, kFailure)};
  }
  call.route = routes_[static_cast<size_t>(p.form->name)];
  call.log.known = true;
  call.req.form = p.form;
  call.req.values = std::move(p.fields);
  call.req.loopback = loopback;
  call.req.address = address;
  call.req.arrived = qm::wallClockMicros();
  call.req.session = std::move(session);
  if (!p.form->fields.empty() && p.form->fields[0].kind == FieldKind::Uid)
    call.log.note = " user=" + call.req.values[0];
  if (auto refused = check(*call.route, call.req, call.log)) {
    refused->reply = logged(call.log, std::move(refused->reply));
    return refused;
  }
  // Set only once the check has passed: a request the check refuses stays counted under the loop,
  // the default.
  call.log.pool = call.route->pool;
  return std::nullopt;
}

Answer Service::answer(Call& call) {
  assert(call.route);
  // The log's clock started when the Call was made, so the time logged includes any wait between
  // prepare() and here.
  Answer answer = serve(*call.route, call.req, call.log);
  answer.reply = logged(call.log, std::move(answer.reply));
  return answer;
}

template <typename Step>
std::optional<Answer> Service::guarded(const Request& req, RequestLog& log, Step&& step) {
  // The flag starts out true; clearing it before the step leaves only a throw to set it again.
  log.fault = false;
  try {
    step();
    return std::nullopt;
  } catch (const Refused& e) {
    log.fault = true;
    log.outcome = Metrics::Outcome::Refused;
    log.note += std::string(" refused: ") + e.what();
    // The refusal may carry its own reply and earliest time; its reason goes to the log alone.
    Answer refused(e.reply);
    refused.notBefore = e.notBefore;
    return refused;
  } catch (const std::exception& e) {
    log.fault = true;
    log.outcome = Metrics::Outcome::Failed;
    if (dynamic_cast<const DbError*>(&e)) metrics_.storeError();
    log.note += std::string(" failed: ") + e.what();
    log_.write(Level::Error, "request " + std::string(req.form->code) + " failed: " + e.what());
  }
  // Reached only after an unexpected exception: the client gets the bare failure code, the details
  // stay in the log.
  return Answer(kFailure);
}

std::optional<Answer> Service::check(const Route& route, const Request& req, RequestLog& log) {
  if (!route.check || !checksBeforeWrites_) return std::nullopt;
  return guarded(req, log, [&] {
    // This transaction ends before the handler's begins, so the store may change in between and
    // the handler cannot count on rows the check saw.
    Transaction checking(*db_, false);
    route.check(*this, checking.conn(), req);
    checking.commit();
  });
}

Answer Service::serve(const Route& route, const Request& req, RequestLog& log) {
  Answer answer;
  std::optional<Answer> refused = guarded(req, log, [&] {
    if (route.access == Access::None) {
      // No transaction is opened here; a handler that commits by itself has named its group in the
      // answer, which is kept.
      answer = route.handler(*this, db_->connection(), req);
    } else if (route.access == Access::Write) {
      // A write that runs again answers afresh, without the notices of its try before.
      const uint64_t group = writeToStore(*db_, [&](Connection& c) {
        if (route.check && !checksBeforeWrites_) route.check(*this, c, req);
        answer = route.handler(*this, c, req);
      });
      // The handler built its answer before the commit, when the group was not yet known.
      answer.group = group;
    } else {
      Transaction tx(*db_, false);
      answer = route.handler(*this, tx.conn(), req);
      tx.commit();
    }
  });
  if (refused) return std::move(*refused);
  // A step that threw has returned above, so its notices are never told.
  notices_->afterCommit(answer.group, std::move(answer.notices));
  return answer;
}

}  // namespace qm::server
