// The server's log: one line per event on standard error, at or above the
// level the operator chose. Lines are gathered and written out in batches
// (at most a second late), so a busy server does not pay a write per line.
// Under systemd's journal each line starts with its priority ("<4>") in
// place of the time, which the journal keeps itself.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qm::server {

// Debug: one line per request. Info: start, stop, operator events.
// Warn: failed and refused requests. Error: faults of the server itself.
enum class Level { Debug, Info, Warn, Error, Off };

std::optional<Level> levelFromName(std::string_view name);

class Log {
 public:
  using Sink = std::function<void(const std::string&)>;
  // Lines go to the sink when there is one (at once), else to standard error.
  explicit Log(Level level = Level::Info, Sink sink = nullptr);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  bool enabled(Level l) const { return l >= level_ && level_ != Level::Off; }
  void write(Level l, std::string_view line);
  // Writes out what is gathered.
  void flush();

 private:
  void flushLocked();
  void flushEverySecond();

  Level level_;
  Sink sink_;
  bool journal_;  // standard error is the journal's stream
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool stopping_ = false;
  std::thread flusher_;
};

}  // namespace qm::server
