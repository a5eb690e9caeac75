/*
 * Reads level names and writes lines that pass the log's level, stamped with local time.
 */
#include "server/log.h"

#include <cstdio>
#include <ctime>

namespace qm::server {

std::optional<Level> levelFromName(std::string_view name) {
  if (name == "debug") return Level::Debug;
  if (name == "info") return Level::Info;
  if (name == "warn") return Level::Warn;
  if (name == "error") return Level::Error;
  if (name == "off") return Level::Off;
  return std::nullopt;
}

void Log::write(Level l, std::string_view line) {
  if (!enabled(l)) return;
  // Indexed by Level's value, so the order must match the enum.
  static const char* const names[] = {"debug", "info", "warn", "error"};
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  // Held through the sink call too, so lines do not interleave; a sink must not write to this same
  // log, since the mutex is not recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_) {
    sink_(std::string(stamp) + " " + names[static_cast<int>(l)] + " " + std::string(line));
    return;
  }
  std::fprintf(stderr, "%s %s %.*s\n", stamp, names[static_cast<int>(l)], static_cast<int>(line.size()),
               line.data());
  std::fflush(stderr);
}

}  // namespace qm::server
