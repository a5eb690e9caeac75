#include "server/store/pgconn.h"

#include <poll.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qm::server {

namespace {

// PostgreSQL's codes for a transaction that lost a race and may simply run again.
bool isRace(const char* state) {
  return state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

// How long a connection that failed to open waits before it tries again:
// short, since requests fail for it after the database is back; long
// enough that while the database is away each connection asks at most five
// times a second.
constexpr auto kRetryPause = std::chrono::milliseconds(200);

// How long a connection may take to open. A host that stops answering (a
// dropped route, a firewall that eats packets) would otherwise hold the
// thread for the kernel's TCP timeout, minutes, or for ever once the
// handshake is through; the connection then fails as an unreachable one.
constexpr const char* kConnectSeconds = "5";

constexpr const char* kBeginWrite = "BEGIN ISOLATION LEVEL SERIALIZABLE";

std::vector<const char*> valuesOf(const std::vector<std::optional<std::string>>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  return values;
}

}  // namespace

std::string postgresPlaceholders(std::string_view sql, int* count) {
  std::string out;
  out.reserve(sql.size() + 8);
  int largest = 0;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    size_t j = i + 1;
    int n = 0;
    while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') n = n * 10 + (sql[j++] - '0');
    if (j == i + 1) n = largest + 1;
    largest = std::max(largest, n);
    out += '$' + std::to_string(n);
    i = j - 1;
  }
  if (count) *count = largest;
  return out;
}

std::string withoutPassword(const std::string& url) {
  size_t scheme = url.find("://");
  size_t at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return url;
  size_t colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

PgStatement::~PgStatement() { PQclear(result_); }

Statement& PgStatement::bindText(int index, std::string_view text) {
  if (index < 1 || static_cast<size_t>(index) > params_.size())
    throw DbError("bind: no parameter " + std::to_string(index));
  params_[static_cast<size_t>(index - 1)] = std::string(text);
  return *this;
}

Statement& PgStatement::bindInteger(int index, int64_t value) {
  return bindText(index, std::to_string(value));
}

Statement& PgStatement::bindReal(int index, double value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);  // shortest text that reads back the same
  return bindText(index, std::string_view(text, static_cast<size_t>(end - text)));
}

Statement& PgStatement::bindNothing(int index) {
  bindText(index, std::string_view());
  params_[static_cast<size_t>(index - 1)].reset();
  return *this;
}

void PgStatement::reset() {
  PQclear(result_);
  result_ = nullptr;
  row_ = -1;
  ran_ = false;
}

bool PgStatement::step() {
  if (!ran_) {
    if (session_ != conn_.session_) conn_.prepareIn(*this);
    ran_ = true;
    result_ = conn_.execPrepared(*this);
  }
  if (++row_ < PQntuples(result_)) return true;
  // Done: the next step runs it again, with the values bound by then, as
  // SQLite's statements do.
  reset();
  return false;
}

void PgStatement::run() {
  if (ran_ || !conn_.writing_) return Statement::run();
  conn_.waiting_.push_back({this, params_, nullptr});
}

std::string PgStatement::text(int column) const {
  return std::string(PQgetvalue(result_, row_, column), static_cast<size_t>(PQgetlength(result_, row_, column)));
}

int64_t PgStatement::integer(int column) const {
  const char* v = PQgetvalue(result_, row_, column);
  if (*v == 't') return 1;
  if (*v == 'f') return 0;
  int64_t n = 0;
  std::from_chars(v, v + std::strlen(v), n);
  return n;
}

double PgStatement::real(int column) const { return std::strtod(PQgetvalue(result_, row_, column), nullptr); }

bool PgStatement::isNull(int column) const { return PQgetisnull(result_, row_, column) != 0; }

PgConnection::PgConnection(std::string url) : url_(std::move(url)) {
  connect();
  if (broken()) {
    std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
    // No destructor runs for a constructor that throws.
    PQfinish(conn_);
    throw DbError("cannot connect to " + withoutPassword(url_) + ": " + why);
  }
}

PgConnection::~PgConnection() {
  cache_.clear();
  PQfinish(conn_);
}

int PgConnection::changes() {
  // The rows changed by the last statement that waits, if one does.
  if (waiting_.size() > 1 || (!waiting_.empty() && waiting_.back().statement)) sendWaiting();
  return changes_;
}

void PgConnection::sendWaiting() {
  Queued last = std::move(waiting_.back());
  waiting_.pop_back();
  PQclear(sendWithWaiting(std::move(last)));
}

void PgConnection::noteDone(const Queued& q, PGresult* r) {
  if (q.value) *q.value = PQntuples(r) > 0 && PQnfields(r) > 0 ? PQgetvalue(r, 0, 0) : "";
  if (q.text == kBeginWrite) begunIn_ = session_;
  // As SQLite counts them: rows that a statement changed, not those read.
  else if (q.statement && std::strncmp(PQcmdStatus(r), "SELECT", 6) != 0) changes_ = std::atoi(PQcmdTuples(r));
}

PGresult* PgConnection::execPrepared(PgStatement& s) {
  if (!waiting_.empty()) return sendWithWaiting({&s, s.params_, nullptr});
  const auto values = valuesOf(s.params_);
  PGresult* r = checked(
      PQexecPrepared(conn_, s.name_.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
      s.name_);
  noteDone({&s, {}, nullptr}, r);
  return r;
}

PGresult* PgConnection::sendWithWaiting(Queued last) {
  std::vector<Queued> batch = std::move(waiting_);
  waiting_.clear();
  // Statements that waited through a new connection were never sent: they
  // are prepared there; but a transaction begun on the old one is gone.
  if (begunIn_ != 0 && begunIn_ != session_) throw DbError("the transaction was lost with its connection");
  batch.push_back(std::move(last));
  for (Queued& q : batch)
    if (q.statement && q.statement->session_ != session_) prepareIn(*q.statement);
  if (PQenterPipelineMode(conn_) != 1) return checked(nullptr, "pipeline");
  bool sent = true;
  for (const Queued& q : batch) {
    if (!sent) break;
    if (!q.statement) {
      sent = PQsendQueryParams(conn_, q.text, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
      continue;
    }
    const auto values = valuesOf(q.values);
    sent = PQsendQueryPrepared(conn_, q.statement->name_.c_str(), static_cast<int>(values.size()), values.data(),
                               nullptr, nullptr, 0) == 1;
  }
  sent = sent && PQpipelineSync(conn_) == 1;
  // Each one's result, then a null that ends it; then the sync.
  std::vector<PGresult*> results;
  size_t ends = 0;
  while (sent && !broken()) {
    PGresult* r = PQgetResult(conn_);
    if (!r) {
      if (++ends > batch.size()) break;
      continue;
    }
    if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
      PQclear(r);
      break;
    }
    results.push_back(r);
  }
  // A connection left in pipeline mode would refuse every later statement:
  // it is dropped instead, and made again at its next use.
  if (PQexitPipelineMode(conn_) != 1) {
    PQfinish(conn_);
    conn_ = nullptr;
  }
  // A connection lost midway may leave more results than were asked for.
  for (size_t i = batch.size(); i < results.size(); ++i) PQclear(results[i]);
  results.resize(batch.size(), nullptr);
  for (size_t i = 0; i + 1 < batch.size(); ++i) {
    ExecStatusType s = PQresultStatus(results[i]);
    if (results[i] && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)) {
      noteDone(batch[i], results[i]);
      PQclear(results[i]);
      continue;
    }
    for (size_t j = i + 1; j < results.size(); ++j) PQclear(results[j]);
    checked(results[i], batch[i].statement ? std::string_view(batch[i].statement->name_) : "exec");
  }
  const Queued& final = batch.back();
  PGresult* r = checked(results.back(), final.statement ? std::string_view(final.statement->name_) : "exec");
  noteDone(final, r);
  return r;
}

void PgConnection::beginWrite() {
  writing_ = true;
  begunIn_ = 0;
  waiting_.assign(1, Queued{nullptr, {}, kBeginWrite});
}

std::string PgConnection::commitWrite(const char* readFirst) {
  std::string setting;
  const std::string read = readFirst ? "SELECT current_setting('" + std::string(readFirst) + "', true)" : "";
  try {
    open();
    if (begunIn_ != 0 && (begunIn_ != session_ || PQtransactionStatus(conn_) == PQTRANS_IDLE))
      throw DbError("the transaction was lost with its connection");
    if (readFirst) waiting_.push_back({nullptr, {}, read.c_str(), &setting});
    PGresult* r = sendWithWaiting({nullptr, {}, "COMMIT"});
    // A COMMIT of a transaction that an error ended is answered ROLLBACK.
    const bool rolledBack = std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0;
    PQclear(r);
    if (rolledBack) throw DbError("the transaction was rolled back");
  } catch (...) {
    rollbackWrite();
    throw;
  }
  writing_ = false;
  begunIn_ = 0;
  return setting;
}

void PgConnection::rollbackWrite() {
  const bool begun = begunIn_ != 0 && begunIn_ == session_;
  writing_ = false;
  begunIn_ = 0;
  waiting_.clear();
  if (begun && !broken() && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
}

std::vector<std::string> PgConnection::notifications() {
  if (broken() || PQconsumeInput(conn_) != 1 || broken())
    throw DbError("the database is not reachable: " + std::string(conn_ ? PQerrorMessage(conn_) : ""));
  std::vector<std::string> payloads;
  while (PGnotify* n = PQnotifies(conn_)) {
    payloads.emplace_back(n->extra);
    PQfreemem(n);
  }
  return payloads;
}

void PgConnection::connect() {
  ++session_;
  PQfinish(conn_);
  // The address's own connect_timeout, read after this one, wins; so does
  // the operator's PGCONNECT_TIMEOUT, read for a value left empty.
  const char* keys[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {std::getenv("PGCONNECT_TIMEOUT") ? "" : kConnectSeconds, url_.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!broken()) PQclear(PQexec(conn_, "SET client_min_messages = warning"));
}

PGresult* PgConnection::checked(PGresult* r, std::string_view what) {
  ExecStatusType s = PQresultStatus(r);
  if (r && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)) return r;
  std::string message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
  bool race = r && isRace(PQresultErrorField(r, PG_DIAG_SQLSTATE));
  PQclear(r);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::string text = std::string(what) + ": " + message;
  if (race) throw StoreBusy(text);
  throw DbError(text);
}

void PgConnection::noticeClosed() {
  pollfd p{PQsocket(conn_), POLLIN, 0};
  // A server that closes says why first; reading on to the end of the
  // stream is what marks the connection broken.
  while (!broken() && ::poll(&p, 1, 0) > 0 && PQconsumeInput(conn_)) {
  }
}

void PgConnection::open() {
  if (!broken() && PQtransactionStatus(conn_) == PQTRANS_IDLE) noticeClosed();
  if (!broken()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - failedAt_ < kRetryPause) throw DbError("the database is not reachable");
  connect();
  if (broken()) {
    failedAt_ = now;
    throw DbError("the database is not reachable: " + std::string(PQerrorMessage(conn_)));
  }
  failedAt_ = {};
}

Statement& PgConnection::prepare(std::string_view sql) {
  open();
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    int params = 0;
    std::string text = postgresPlaceholders(sql, &params);
    auto made = std::make_unique<PgStatement>(*this, "q" + std::to_string(++named_), std::move(text), params);
    prepareIn(*made);
    it = cache_.emplace(std::string(sql), std::move(made)).first;
  }
  PgStatement& s = *it->second;
  s.reset();
  // Unbound parameters are NULL, as on SQLite.
  for (auto& p : s.params_) p.reset();
  return s;
}

void PgConnection::prepareIn(PgStatement& s) {
  PQclear(checked(PQprepare(conn_, s.name_.c_str(), s.text_.c_str(), 0, nullptr), "prepare"));
  s.session_ = session_;
}

int64_t PgConnection::lastInsertId() {
  Statement& q = prepare("SELECT lastval()");
  return q.step() ? q.integer(0) : 0;
}

void PgConnection::exec(const std::string& sql) {
  open();
  if (!waiting_.empty()) sendWaiting();
  // PostgreSQL only warns of a COMMIT with no transaction to end.
  if (sql == "COMMIT" && PQtransactionStatus(conn_) == PQTRANS_IDLE)
    throw DbError("the transaction was lost with its connection");
  PGresult* r = checked(PQexec(conn_, sql.c_str()), "exec");
  // A COMMIT of a transaction that an error ended is answered ROLLBACK, not
  // as an error: nothing of it was kept.
  const bool rolledBack = sql == "COMMIT" && std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0;
  PQclear(r);
  if (rolledBack) throw DbError("the transaction was rolled back");
}

}  // namespace qm::server
