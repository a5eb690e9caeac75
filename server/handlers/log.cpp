/*
 * Gathers log lines in one buffer and writes them to standard error, or hands each to a sink at
 * once. A write appends to pending_ under mutex_; the buffer goes out when it is large, when the
 * line is an error, on flush(), or when the flusher thread wakes each second. The destructor stops
 * that thread first and then writes what is left.
 */
#include "server/handlers/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qm::server {

namespace {

// Past this much gathered text the writer pays for the write itself.
constexpr size_t kBatchBytes = 64 * 1024;

// systemd names the stream it gives a service as "device:inode" in
// JOURNAL_STREAM; a standard error that was redirected since is not it.
bool stderrIsJournal() {
  const char* named = std::getenv("JOURNAL_STREAM");
  struct stat st {};
  if (!named || ::fstat(STDERR_FILENO, &st) != 0) return false;
  unsigned long long dev = 0, ino = 0;
  return std::sscanf(named, "%llu:%llu", &dev, &ino) == 2 && dev == st.st_dev && ino == st.st_ino;
}

}  // namespace

std::optional<Level> levelFromName(std::string_view name) {
  if (name == "debug") return Level::Debug;
  if (name == "info") return Level::Info;
  if (name == "warn") return Level::Warn;
  if (name == "error") return Level::Error;
  if (name == "off") return Level::Off;
  return std::nullopt;
}

// journal_ is worked out from the member sink_, since the parameter has been moved from by then;
// this needs sink_ to stay declared before journal_.
Log::Log(Level level, Sink sink) : level_(level), sink_(std::move(sink)), journal_(!sink_ && stderrIsJournal()) {
  // The thread starts in the body, once the members it uses exist. With a sink or with the log off
  // nothing is gathered, so there is no thread.
  if (!sink_ && level_ != Level::Off) flusher_ = std::thread([this] { flushEverySecond(); });
}

Log::~Log() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The thread must have ended before the members it uses are destroyed. The flush after it takes
  // lines that came in since its last round.
  if (flusher_.joinable()) flusher_.join();
  flush();
}

void Log::write(Level l, std::string_view line) {
  if (!enabled(l)) return;
  // Both tables are indexed by the level's number and so have to keep the order of Level, from
  // Debug to Error.
  static const char* const names[] = {"debug", "info", "warn", "error"};
  static const char* const priorities[] = {"<7>", "<6>", "<4>", "<3>"};  // syslog's
  char stamp[32];
  if (journal_) {
    std::snprintf(stamp, sizeof stamp, "%s", priorities[static_cast<int>(l)]);
  } else {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%SZ ", &tm);
  }
  std::string text = std::string(stamp) + names[static_cast<int>(l)] + " ";
  text += line;
  std::lock_guard<std::mutex> lock(mutex_);
  if (sink_) {
    // The sink runs with mutex_ held, which keeps its lines whole and in order, but a sink that
    // writes to this same log would lock up.
    sink_(text);
    return;
  }
  pending_ += text;
  pending_ += '\n';
  if (pending_.size() >= kBatchBytes || l >= Level::Error) flushLocked();
}

void Log::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  flushLocked();
}

// The caller holds mutex_. A write may take only part of the text, so the loop goes on from where
// the last one ended, and starts over when a signal interrupted it.
void Log::flushLocked() {
  size_t done = 0;
  while (done < pending_.size()) {
    ssize_t n = ::write(STDERR_FILENO, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to write: drop the lines rather than stall requests
    done += static_cast<size_t>(n);
  }
  pending_.clear();
}

void Log::flushEverySecond() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The wait gives up the lock while it sleeps. Waking early does no harm: it only means a
    // smaller batch.
    wake_.wait_for(lock, std::chrono::seconds(1));
    flushLocked();
  }
}

}  // namespace qm::server
