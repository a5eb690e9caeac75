// PostgreSQL access through libpq, with the statement calls the handlers
// make on SQLite: the same SQL text (placeholders "?" and "?N" are rewritten
// to "$N" once, when a statement is first prepared), prepared once per
// connection, always with bound values, results read row by row.
#pragma once
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/store/store.h"

namespace qm::server {

// The SQL text with SQLite's placeholders turned into PostgreSQL's: "?N"
// stays number N, a bare "?" takes the number after the largest so far.
// Quoted text and names are left alone. `count` gets the largest number.
std::string postgresPlaceholders(std::string_view sql, int* count = nullptr);

class PgConnection;

class PgStatement : public Statement {
 public:
  PgStatement(PgConnection& conn, std::string name, std::string text, int params)
      : conn_(conn), name_(std::move(name)), text_(std::move(text)), params_(static_cast<size_t>(params)) {}
  ~PgStatement() override;
  PgStatement(const PgStatement&) = delete;
  PgStatement& operator=(const PgStatement&) = delete;

  // Runs the statement at the first call, then walks its rows; false when
  // there is none left. Errors throw DbError (StoreBusy for a lost race).
  bool step() override;
  // In a write transaction, waits to go to the database with the next
  // statement whose rows are read, or with the COMMIT.
  void run() override;
  std::string text(int column) const override;
  // Booleans ("t", "f") read as 1 and 0, as SQLite gives them.
  int64_t integer(int column) const override;
  double real(int column) const override;
  bool isNull(int column) const override;

 protected:
  Statement& bindText(int index, std::string_view text) override;
  Statement& bindInteger(int index, int64_t value) override;
  Statement& bindReal(int index, double value) override;
  Statement& bindNothing(int index) override;

 private:
  friend class PgConnection;
  void reset();
  PgConnection& conn_;
  std::string name_;
  std::string text_;  // as PostgreSQL reads it
  // The connection's session it was prepared in: one made since holds no
  // such statement until it is prepared there again. A handler may hold it
  // while a statement prepared after it finds the connection gone.
  int session_ = 0;
  std::vector<std::optional<std::string>> params_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  bool ran_ = false;
};

class PgConnection : public Connection {
 public:
  // `url` as libpq takes it ("postgresql://USER@HOST:PORT/DB"); a password
  // comes from PGPASSWORD or the password file, never from the log. A host
  // that does not answer is given up on after five seconds, unless the
  // address (connect_timeout) or PGCONNECT_TIMEOUT says otherwise.
  explicit PgConnection(std::string url);
  ~PgConnection() override;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // The cached statement for this SQL, with its bindings cleared. A
  // connection found broken, or closed by the server while it was idle (as a
  // restart of the database does), is made again first, at once and then at
  // most five times a second while that fails, so that service resumes by
  // itself when the database is back.
  Statement& prepare(std::string_view sql) override;
  // Made again first as for prepare(). A COMMIT on a connection made again
  // since its BEGIN fails: its transaction went with the old one.
  void exec(const std::string& sql) override;
  // The last value an identity column took on this connection.
  int64_t lastInsertId() override;
  int changes() override;
  bool broken() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }

  // A serializable write transaction whose round trips are as few as the
  // handler allows: its BEGIN goes with the first statement whose rows are
  // read, and the statements run without reading rows wait for the next
  // one that does, or for the COMMIT, each such batch one round trip.
  void beginWrite();
  // Throws as exec("COMMIT") does, also for an error of a statement that
  // waited. With `readFirst`, the value of that setting just before the
  // COMMIT, in the same round trip ("" for none).
  std::string commitWrite(const char* readFirst = nullptr);
  void rollbackWrite();

  // For a connection that listens: the payloads of the notifications that
  // came, without waiting for any; throws once the connection is lost.
  std::vector<std::string> notifications();
  int socket() const { return PQsocket(conn_); }

 private:
  friend class PgStatement;
  // A statement (prepared, with its values) or a text without any, to send.
  struct Queued {
    PgStatement* statement = nullptr;
    std::vector<std::optional<std::string>> values;
    const char* text = nullptr;
    std::string* value = nullptr;  // gets the first column of its first row
  };
  void connect();
  void prepareIn(PgStatement& s);
  // Sends what waits and then `last` in one round trip; the result of
  // `last`. Throws for the first that failed.
  PGresult* sendWithWaiting(Queued last);
  void sendWaiting();
  // What a statement done tells: the transaction begun, the rows changed.
  void noteDone(const Queued& q, PGresult* r);
  PGresult* execPrepared(PgStatement& s);
  // Throws while the database cannot be reached.
  void open();
  // Whether the server closed this idle connection, as its socket tells
  // without a round trip: then broken() says so.
  void noticeClosed();
  // Throws for a failed result (and clears it); otherwise hands it back.
  PGresult* checked(PGresult* r, std::string_view what);
  std::string url_;
  PGconn* conn_ = nullptr;
  std::chrono::steady_clock::time_point failedAt_{};  // the last connect that failed
  int changes_ = 0;
  int named_ = 0;
  int session_ = 0;  // counts the connections made
  bool writing_ = false;
  int begunIn_ = 0;  // the session the write's BEGIN went to; 0 while it waits
  std::vector<Queued> waiting_;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
  };
  std::unordered_map<std::string, std::unique_ptr<PgStatement>, Hash, std::equal_to<>> cache_;
};

// The address as it may be logged: any password in it left out.
std::string withoutPassword(const std::string& url);

}  // namespace qm::server
