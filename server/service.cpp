#include "server/service.h"

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "game/dictionary.h"
#include "platform/base/clock.h"
#include "server/accounts.h"

namespace qm::server {

namespace {

// The word list is process-wide and the index keeps views into it, so both
// are made once per process, however many services a test starts.
const WordIndex& loadWordsOnce(const std::string& wordFile, const std::string& startFile) {
  static std::mutex m;
  static std::string loaded;
  static std::unique_ptr<WordIndex> index;
  std::lock_guard<std::mutex> lock(m);
  std::string key = wordFile + '\n' + startFile;
  if (loaded == key) return *index;
  if (!loaded.empty()) throw std::runtime_error("a different word list is already loaded");
  if (!qm::loadDictionaryFrom(wordFile, startFile) || qm::diclen == 0)
    throw std::runtime_error("cannot read the word list " + wordFile + " or " + startFile);
  index = std::make_unique<WordIndex>();
  loaded = key;
  return *index;
}

std::vector<std::string> splitOn(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

bool isCode(std::string_view raw) {
  return raw.size() >= 3 && std::isdigit(static_cast<unsigned char>(raw[0])) &&
         std::isdigit(static_cast<unsigned char>(raw[1])) &&
         std::isdigit(static_cast<unsigned char>(raw[2]));
}

struct Parsed {
  std::string error;
  std::string code;
  std::vector<std::string> positions;
};

Parsed parse(Port port, std::string_view raw) {
  Parsed p;
  if (!isCode(raw)) {
    p.error = "no request code";
    return p;
  }
  p.code = std::string(raw.substr(0, 3));
  char sep = port == Port::Game ? ' ' : '\x1d';
  if (raw.size() > 3 && raw[3] != sep) {
    p.error = "no separator after the code";
    return p;
  }
  if (port == Port::Game) {
    if (!isPrintableAscii(raw)) {
      p.error = "bytes that are not text";
      return p;
    }
  } else {
    for (const auto& piece : splitOn(raw, '\x1d'))
      if (!isPlainText(piece)) {
        p.error = "bytes that are not text";
        return p;
      }
  }
  if (raw.size() > 3) p.positions = splitOn(raw.substr(4), sep);
  return p;
}

std::string shortCode(std::string_view raw) {
  std::string code(raw.substr(0, 3));
  for (char& c : code)
    if (c < 33 || c > 126) c = '?';
  return code;
}

}  // namespace

Service::Service(Config config) : config_(std::move(config)), log_(config_.logLevel, config_.logSink) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  words_ = &loadWordsOnce(config_.wordFile, config_.startFile);
  std::filesystem::create_directories(config_.dataDir);
  db_ = std::make_unique<Database>(config_.dataDir + "/quipmoor.db");
  ensureHousePlayer(*this);
  if (!config_.message.empty()) setSystemMessage(*this, config_.message);
  addAccountRoutes(game_);
  addChallengeRoutes(game_);
  addDailyRoutes(game_);
  addCustomRoutes(game_);
  addWordRoutes(word_);
}

int64_t Service::now() const { return qm::wallClockSeconds(); }
std::string Service::nowText() const { return qm::dateTimeText(now()); }
std::string Service::today() const { return qm::dateText(now()); }

std::string Service::handle(Port port, std::string_view raw, bool loopback) {
  auto start = std::chrono::steady_clock::now();
  std::string note;
  bool fault = false;
  std::string reply = dispatch(port == Port::Game ? game_ : word_, port, raw, loopback, note, fault);
  if (log_.enabled(fault ? Level::Warn : Level::Info)) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.2fms", ms);
    // The daily challenge's letters come back bare, without a code.
    bool coded = reply.size() >= 3 && std::isdigit(static_cast<unsigned char>(reply[0]));
    std::string line = std::string(port == Port::Game ? "game " : "word ") + shortCode(raw) + note +
                       " -> " + (coded ? reply.substr(0, 3) : "letters") + " " + timing;
    log_.write(fault ? Level::Warn : Level::Info, line);
  }
  return reply;
}

std::string Service::oversized(Port port) {
  log_.write(Level::Warn, std::string(port == Port::Game ? "game" : "word") +
                              " request over the size limit -> " + kFailure);
  return kFailure;
}

std::string Service::dispatch(const Routes& routes, Port port, std::string_view raw, bool loopback,
                              std::string& note, bool& fault) {
  fault = true;
  Parsed p = parse(port, raw);
  if (!p.error.empty()) {
    note = " bad request: " + p.error;
    return kFailure;
  }
  auto it = routes.find(p.code);
  if (it == routes.end()) {
    note = " bad request: unknown code";
    return kFailure;
  }
  const Route& route = it->second;
  const std::vector<Field>* form = nullptr;
  for (const auto& f : route.forms) {
    size_t n = 0;
    for (Field k : f) n += positions(k);
    if (n == p.positions.size()) {
      form = &f;
      break;
    }
  }
  if (!form) {
    note = " bad request: wrong number of fields";
    return kFailure;
  }
  Request req{p.code, {}, loopback};
  size_t at = 0;
  for (Field k : *form) {
    std::string value = p.positions[at++];
    if (positions(k) == 2) value += " " + p.positions[at++];
    if (auto why = checkField(k, value)) {
      note = " bad request: " + *why;
      return kFailure;
    }
    req.f.push_back(std::move(value));
  }
  if (!form->empty() && (*form)[0] == Field::Uid) note = " user=" + req.f[0];
  fault = false;
  try {
    if (route.access == Access::None) return route.handler(*this, db_->connection(), req);
    Transaction tx(*db_, route.access == Access::Write);
    std::string reply = route.handler(*this, tx.conn(), req);
    tx.commit();
    return reply;
  } catch (const Refused& e) {
    fault = true;
    note += std::string(" refused: ") + e.what();
  } catch (const std::exception& e) {
    fault = true;
    note += std::string(" failed: ") + e.what();
    log_.write(Level::Error, std::string("request ") + p.code + " failed: " + e.what());
  }
  return kFailure;
}

}  // namespace qm::server
