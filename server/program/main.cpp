// quipmoor-server --data DIR | --database URL [--host 127.0.0.1] [--game-port 8888]
//   [--word-port 8808] [--log-level info] [--allow-restart] [--words FILE]
//   [--start-words FILE] [--message TEXT] [--latest-version 1.682] [--workers N]
//   [--word-workers N] [--hash-workers N] [--write-workers N] [--per-address N]
//   [--trust-any-address] [--sign-in-days 30] [--accounts-per-hour 10]
//   [--house-wait 20] [--tls-cert FILE --tls-key FILE [--plain-too]]
//   [--drain-seconds 10] [--metrics [ADDRESS:]PORT] [--web-port N --web-root DIR
//   [--web-origin ORIGIN[,ORIGIN...]]] [--proxy-protocol ADDR[,ADDR...]]
//   [--no-web-push] [--push-contact mailto:ADDRESS]
// quipmoor-server --backup-to FILE --data DIR
// quipmoor-server --restore-from FILE --data DIR
// quipmoor-server --copy-to postgresql://USER@HOST:PORT/DB --data DIR
// quipmoor-server --help
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/store/backup.h"
#include "server/store/pg_store.h"
#include "server/loop/proxyproto.h"
#include "server/program/server.h"
#include "server/loop/web.h"

namespace {

// Signals go to one thread of its own (sigwait), so that what they start
// may lock and log like any other code: the first SIGTERM or SIGINT stops
// the server cleanly, with the drain as its bound, and a second at once;
// SIGHUP has it read its certificate again.
class Signals {
 public:
  // Before any other thread exists, so that every thread inherits it.
  static void block() { pthread_sigmask(SIG_BLOCK, &set(), nullptr); }
  // Before the program replaces itself.
  static void unblock() { pthread_sigmask(SIG_UNBLOCK, &set(), nullptr); }

  explicit Signals(int drainSeconds) : drainSeconds_(drainSeconds) {
    std::thread([this] { wait(); }).detach();
  }
  // The server the signals act on, or none.
  void serve(qm::server::Server* server) {
    std::lock_guard<std::mutex> lock(mutex_);
    server_ = server;
  }

 private:
  static sigset_t& set() {
    static sigset_t s = [] {
      sigset_t signals;
      sigemptyset(&signals);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, sig);
      return signals;
    }();
    return s;
  }
  void log(qm::server::Level level, const std::string& line) {
    if (server_) server_->service().log().write(level, line);
  }
  // Past the drain (and a second to close the database), or at a second
  // signal, the server ends where it is: every reply that said a write
  // succeeded went out after its write was durable, so nothing
  // acknowledged is lost.
  [[noreturn]] void stopAtOnce(const std::string& why) {
    log(qm::server::Level::Warn, "stopping at once: " + why);
    if (server_) server_->service().log().flush();
    std::_Exit(1);
  }
  void wait() {
    bool stopping = false;
    while (true) {
      siginfo_t info{};
      timespec drain{drainSeconds_ + 1, 0};
      int sig = stopping ? sigtimedwait(&set(), &info, &drain) : sigwaitinfo(&set(), &info);
      if (sig < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (sig < 0) stopAtOnce("the drain took longer than " + std::to_string(drainSeconds_) + " s");
      if (sig == SIGHUP) {
        if (server_) server_->reloadTls();
        continue;
      }
      const std::string name = std::string("SIG") + sigabbrev_np(sig);
      if (stopping) stopAtOnce("a second " + name);
      stopping = true;
      log(qm::server::Level::Info, name + ": stopping; what was read is answered within " +
                                       std::to_string(drainSeconds_) + " s");
      if (server_) server_->stop();
    }
  }
  const int drainSeconds_;
  std::mutex mutex_;
  qm::server::Server* server_ = nullptr;
};

std::string resource(const char* name) {
  std::string built = std::string(QM_BUILD_RESOURCE_DIR) + "/" + name;
  if (std::filesystem::exists(built)) return built;
  return std::string(QM_SOURCE_RESOURCE_DIR) + "/" + name;
}

void printUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: quipmoor-server --data DIR | --database postgresql://USER@HOST:PORT/DB\n"
               "       [--host 127.0.0.1] [--game-port 8888] [--word-port 8808]\n"
               "       [--log-level debug|info|warn|error|off] [--allow-restart] [--words FILE]\n"
               "       [--start-words FILE] [--message TEXT] [--latest-version 1.682] [--workers N]\n"
               "       [--word-workers N] [--hash-workers N] [--write-workers N] [--per-address N]\n"
               "       [--trust-any-address] [--sign-in-days 30] [--accounts-per-hour 10]\n"
               "       [--house-wait 20] [--tls-cert FILE --tls-key FILE [--plain-too]]\n"
               "       [--drain-seconds 10] [--metrics [ADDRESS:]PORT] [--web-port N --web-root DIR\n"
               "       [--web-origin ORIGIN[,ORIGIN...]]] [--proxy-protocol ADDR[,ADDR...]]\n"
               "       [--no-web-push] [--push-contact mailto:ADDRESS]\n"
               "       quipmoor-server --backup-to FILE --data DIR\n"
               "       quipmoor-server --restore-from FILE --data DIR\n"
               "       quipmoor-server --copy-to postgresql://USER@HOST:PORT/DB --data DIR\n"
               "       quipmoor-server --help\n");
}

int usage(const char* why) {
  std::fprintf(stderr, "quipmoor-server: %s\n", why);
  printUsage(stderr);
  return 2;
}

// A whole number from `least` to `most`, as every numeric option takes.
bool wholeIn(const std::string& s, int least, int most, int& out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  int n = std::stoi(s);
  if (n < least || n > most) return false;
  out = n;
  return true;
}

// Moving up: the SQLite data directory, whole, into an empty PostgreSQL database.
int copyToPostgres(const std::string& dataDir, const std::string& url) {
  try {
    auto store = qm::server::openStore(dataDir, "");
    std::fprintf(stderr, "quipmoor-server: %s\n", qm::server::copyToPostgres(*store, url).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quipmoor-server: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Runs a backup or a restore, and ends.
int copyOnly(const std::string& backupTo, const std::string& restoreFrom, const std::string& dataDir) {
  try {
    if (!backupTo.empty()) qm::server::backupTo(dataDir, backupTo);
    else qm::server::restoreFrom(restoreFrom, dataDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quipmoor-server: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "quipmoor-server: %s %s\n", backupTo.empty() ? "restored into" : "backed up",
               backupTo.empty() ? dataDir.c_str() : ("to " + backupTo).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qm::server::Config config;
  std::string backupTo, restoreFrom, copyTo;
  config.wordFile = resource("enable2k.txt");
  config.startFile = resource("StartLetters.txt");
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--help") {
      printUsage(stdout);
      return 0;
    }
    else if (a == "--data") config.dataDir = value();
    else if (a == "--database") {
      config.databaseUrl = value();
      if (!config.databaseUrl.starts_with("postgresql://") && !config.databaseUrl.starts_with("postgres://"))
        return usage("--database takes a PostgreSQL address, as postgresql://USER@HOST:PORT/DB");
    }
    else if (a == "--host") config.host = value();
    else if (a == "--game-port") { if (!wholeIn(value(), 0, 65535, config.gamePort)) return usage("bad --game-port"); }
    else if (a == "--word-port") { if (!wholeIn(value(), 0, 65535, config.wordPort)) return usage("bad --word-port"); }
    else if (a == "--web-port") { if (!wholeIn(value(), 0, 65535, config.webPort)) return usage("bad --web-port"); }
    else if (a == "--web-root") config.webRoot = value();
    else if (a == "--web-origin") {
      std::string list = value();
      for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(',', start), list.size());
        std::string origin = list.substr(start, comma - start);
        if (!qm::server::web::isOrigin(origin))
          return usage("--web-origin takes the pages' origins, as https://play.example,https://play.example:8443");
        std::transform(origin.begin(), origin.end(), origin.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        config.webOrigins.push_back(origin);
        start = comma + 1;
      }
    }
    else if (a == "--log-level") {
      auto l = qm::server::levelFromName(value());
      if (!l) return usage("bad --log-level");
      config.logLevel = *l;
    }
    else if (a == "--allow-restart") config.allowRestart = true;
    else if (a == "--words") config.wordFile = value();
    else if (a == "--start-words") config.startFile = value();
    else if (a == "--message") config.message = value();
    else if (a == "--latest-version") {
      config.latestVersion = value();
      // The sign-in reply carries it in exactly five characters ("1.682").
      if (config.latestVersion.size() != 5) return usage("--latest-version takes five characters, as 1.682");
    }
    else if (a == "--workers" || a == "--word-workers" || a == "--hash-workers" || a == "--write-workers" ||
             a == "--per-address") {
      int n = 0;
      if (!wholeIn(value(), 1, a == "--per-address" ? 65535 : 256, n)) return usage(("bad " + a).c_str());
      (a == "--workers"         ? config.workers
       : a == "--word-workers"  ? config.wordWorkers
       : a == "--hash-workers"  ? config.hashWorkers
       : a == "--write-workers" ? config.writeWorkers
                                : config.maxPerAddress) = n;
    }
    else if (a == "--trust-any-address") config.trustAnyAddress = true;
    else if (a == "--no-web-push") config.webPush = false;
    else if (a == "--push-contact") {
      config.pushContact = value();
      if (!config.pushContact.starts_with("mailto:") && !config.pushContact.starts_with("https://"))
        return usage("--push-contact takes a mailto: or https: address, as mailto:ops@example.org");
    }
    // A test's own push service on loopback; never on a server for players.
    else if (a == "--push-to-loopback") config.pushToLoopback = true;
    else if (a == "--proxy-protocol") {
      std::string list = value();
      for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(',', start), list.size());
        auto address = qm::server::addressOfBalancer(std::string_view(list).substr(start, comma - start));
        if (!address) return usage("--proxy-protocol takes the balancers' addresses, as 10.0.0.5,10.0.0.6");
        config.proxyFrom.push_back(*address);
        start = comma + 1;
      }
    }
    else if (a == "--backup-to") backupTo = value();
    else if (a == "--tls-cert") config.tlsCert = value();
    else if (a == "--tls-key") config.tlsKey = value();
    else if (a == "--plain-too") config.plainToo = true;
    else if (a == "--metrics") config.metrics = value();
    else if (a == "--drain-seconds") {
      int n = 0;
      if (!wholeIn(value(), 0, 3600, n)) return usage("bad --drain-seconds");
      config.drainSeconds = n;
    }
    else if (a == "--restore-from") restoreFrom = value();
    else if (a == "--copy-to") copyTo = value();
    else if (a == "--sign-in-days" || a == "--accounts-per-hour") {
      int n = 0;
      if (!wholeIn(value(), 1, 3650, n)) return usage(("bad " + a).c_str());
      (a == "--sign-in-days" ? config.signInDays : config.accountsPerHour) = n;
    }
    else if (a == "--house-wait") {
      int n = 0;
      if (!wholeIn(value(), 0, 86400, n)) return usage("bad --house-wait");
      config.houseWaitSeconds = n;
    }
    else return usage(("unknown option " + a).c_str());
  }
  const bool copying = !backupTo.empty() || !restoreFrom.empty() || !copyTo.empty();
  if (config.dataDir.empty() && (copying || config.databaseUrl.empty()))
    return usage("--data DIR is required (or --database URL)");
  if ((config.webPort >= 0) != !config.webRoot.empty()) return usage("--web-port and --web-root go together");
  if (!config.webOrigins.empty() && config.webPort < 0) return usage("--web-origin is for a server with --web-port");
  if (!config.webRoot.empty() && !std::filesystem::is_directory(config.webRoot))
    return usage("--web-root is not a directory");
  if (!backupTo.empty() && !restoreFrom.empty()) return usage("--backup-to and --restore-from are apart");
  if (!copyTo.empty()) return copyToPostgres(config.dataDir, copyTo);
  if (copying) return copyOnly(backupTo, restoreFrom, config.dataDir);
  if (config.tlsCert.empty() != config.tlsKey.empty()) return usage("--tls-cert and --tls-key go together");
  if (config.plainToo && config.tlsCert.empty()) return usage("--plain-too is for a server with --tls-cert");

  Signals::block();
  signal(SIGPIPE, SIG_IGN);
  // For the whole process: its thread may still wake while main returns.
  static Signals signals(config.drainSeconds);
  try {
    std::optional<qm::server::Server> server;
    server.emplace(config);
    signals.serve(&*server);
    server->run();
    bool restart = server->service().restartRequested;
    server->service().log().write(qm::server::Level::Info, restart ? "restarting" : "stopped");
    signals.serve(nullptr);
    server.reset();  // closes the listening sockets and the database
    if (restart) {
      Signals::unblock();
      execv("/proc/self/exe", argv);
      std::perror("quipmoor-server: restart failed");
      std::_Exit(1);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quipmoor-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
