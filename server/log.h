// The server's log: one line per event on standard error, at or above the
// level the operator chose.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm::server {

enum class Level { Debug, Info, Warn, Error, Off };

std::optional<Level> levelFromName(std::string_view name);

class Log {
 public:
  using Sink = std::function<void(const std::string&)>;
  // Lines go to the sink when there is one, else to standard error.
  explicit Log(Level level = Level::Info, Sink sink = nullptr) : level_(level), sink_(std::move(sink)) {}
  bool enabled(Level l) const { return l >= level_ && level_ != Level::Off; }
  void write(Level l, std::string_view line);

 private:
  Level level_;
  Sink sink_;
  std::mutex mutex_;
};

}  // namespace qm::server
