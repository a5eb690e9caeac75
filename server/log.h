// The server's log: one line per event on standard error, at or above the
// level the operator chose.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm::server {

enum class Level { Debug, Info, Warn, Error, Off };

std::optional<Level> levelFromName(std::string_view name);

class Log {
 public:
  explicit Log(Level level = Level::Info) : level_(level) {}
  bool enabled(Level l) const { return l >= level_ && level_ != Level::Off; }
  void write(Level l, std::string_view line);

 private:
  Level level_;
  std::mutex mutex_;
};

}  // namespace qm::server
