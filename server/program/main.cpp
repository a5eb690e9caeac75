// The server program: the game and word servers, or a copy of their data.
// Its options are the table kOptions, which `quipmoor-server --help` prints.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// What the options fill: the server's configuration, and the one-off
// copies of the data that run instead of the server.
struct Options : qm::server::Config {
  std::string backupTo, restoreFrom, copyTo;
  bool help = false;
};

// Takes an option's value into the options; false refuses it.
using Apply = std::function<bool(const std::string& value, Options&)>;

struct Option {
  const char* name;
  const char* argument;  // what follows the name; nullptr for none
  const char* help;      // nullptr: left out of the usage (tests' options)
  Apply apply;
  const char* refusal = nullptr;  // why a value is refused; nullptr: "bad NAME"
};

Apply text(std::string Options::*field) {
  return [field](const std::string& value, Options& options) {
    options.*field = value;
    return true;
  };
}

Apply flag(bool Options::*field, bool to) {
  return [field, to](const std::string&, Options& options) {
    options.*field = to;
    return true;
  };
}

// A whole number from `least` to `most`, as every numeric option takes.
Apply whole(int Options::*field, int least, int most) {
  return [field, least, most](const std::string& s, Options& options) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    int n = std::stoi(s);
    if (n < least || n > most) return false;
    options.*field = n;
    return true;
  };
}

// A comma-separated list, each item taken by `item` (false refuses the whole).
Apply list(std::function<bool(std::string_view, Options&)> item) {
  return [item](const std::string& value, Options& options) {
    for (size_t start = 0; start <= value.size();) {
      size_t comma = std::min(value.find(',', start), value.size());
      if (!item(std::string_view(value).substr(start, comma - start), options)) return false;
      start = comma + 1;
    }
    return true;
  };
}

// Text that must start with one of two prefixes.
Apply startingWith(std::string Options::*field, const char* one, const char* other) {
  return [field, one, other](const std::string& value, Options& options) {
    options.*field = value;
    return value.starts_with(one) || value.starts_with(other);
  };
}

bool webOrigin(std::string_view text, Options& options) {
  if (!qm::server::web::isOrigin(text)) return false;
  std::string origin(text);
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  options.webOrigins.push_back(origin);
  return true;
}

bool balancer(std::string_view text, Options& options) {
  auto address = qm::server::addressOfBalancer(text);
  if (address) options.proxyFrom.push_back(*address);
  return address.has_value();
}

bool logLevel(const std::string& name, Options& options) {
  auto level = qm::server::levelFromName(name);
  if (level) options.logLevel = *level;
  return level.has_value();
}

// The sign-in reply carries the version in exactly five characters ("1.682").
bool latestVersion(const std::string& version, Options& options) {
  options.latestVersion = version;
  return version.size() == 5;
}

const Option kOptions[] = {
    {"--data", "DIR", "the SQLite store's directory", text(&Options::dataDir)},
    {"--database", "URL", "a PostgreSQL store instead, which servers may share",
     startingWith(&Options::databaseUrl, "postgresql://", "postgres://"),
     "--database takes a PostgreSQL address, as postgresql://USER@HOST:PORT/DB"},
    {"--host", "ADDRESS", "the address the ports listen on (127.0.0.1)", text(&Options::host)},
    {"--game-port", "PORT", "the game server's port (8888)", whole(&Options::gamePort, 0, 65535)},
    {"--word-port", "PORT", "the word and chat server's port (8808)", whole(&Options::wordPort, 0, 65535)},
    {"--web-port", "PORT", "the browser game's files and WebSockets (with --web-root)",
     whole(&Options::webPort, 0, 65535)},
    {"--web-root", "DIR", "the browser game's files", text(&Options::webRoot)},
    {"--web-origin", "ORIGIN[,ORIGIN...]", "other pages' origins that may open the WebSockets",
     list(webOrigin), "--web-origin takes the pages' origins, as https://play.example,https://play.example:8443"},
    {"--proxy-protocol", "ADDR[,ADDR...]", "balancers whose connections start with a PROXY header",
     list(balancer), "--proxy-protocol takes the balancers' addresses, as 10.0.0.5,10.0.0.6"},
    {"--log-level", "LEVEL", "what the log writes: debug, info, warn, error or off (info)", logLevel},
    {"--allow-restart", nullptr, "the operator's restart request is obeyed", flag(&Options::allowRestart, true)},
    {"--words", "FILE", "the word list", text(&Options::wordFile)},
    {"--start-words", "FILE", "the start words", text(&Options::startFile)},
    {"--message", "TEXT", "the operator's message for every player (none: no message)", text(&Options::message)},
    {"--latest-version", "1.682", "the latest app version, in five characters", latestVersion,
     "--latest-version takes five characters, as 1.682"},
    {"--workers", "N", "loop threads, 1 to 256 (two for every three cores)", whole(&Options::workers, 1, 256)},
    {"--word-workers", "N", "word search and chat workers, 1 to 256 (4)", whole(&Options::wordWorkers, 1, 256)},
    {"--hash-workers", "N", "sign-in workers, 1 to 256 (4)", whole(&Options::hashWorkers, 1, 256)},
    {"--write-workers", "N", "workers for writes, 1 to 256 (1 on SQLite, 32 on PostgreSQL)",
     whole(&Options::writeWorkers, 1, 256)},
    {"--per-address", "N", "connections open at once from one address, 1 to 65535 (64)",
     whole(&Options::maxPerAddress, 1, 65535)},
    {"--trust-any-address", nullptr, "a player's requests are served from any address",
     flag(&Options::trustAnyAddress, true)},
    {"--sign-in-days", "N", "days an address stays trusted after a sign-in, 1 to 3650 (30)",
     whole(&Options::signInDays, 1, 3650)},
    {"--accounts-per-hour", "N", "new accounts from one address an hour, 1 to 3650 (10)",
     whole(&Options::accountsPerHour, 1, 3650)},
    {"--house-wait", "SECONDS", "the house player meets a random challenger after, 0 to 86400 (20; 0: never)",
     whole(&Options::houseWaitSeconds, 0, 86400)},
    {"--tls-cert", "FILE", "TLS on every port with this certificate chain (with --tls-key)",
     text(&Options::tlsCert)},
    {"--tls-key", "FILE", "the certificate's key", text(&Options::tlsKey)},
    {"--plain-too", nullptr, "plain requests too, beside TLS", flag(&Options::plainToo, true)},
    {"--drain-seconds", "N", "from a stop to the last reply, 0 to 3600 (10)", whole(&Options::drainSeconds, 0, 3600)},
    {"--metrics", "[ADDRESS:]PORT", "Prometheus metrics there (a port alone: on loopback)", text(&Options::metrics)},
    {"--no-web-push", nullptr, "notices go to open pages only, not by Web Push", flag(&Options::webPush, false)},
    {"--push-contact", "mailto:ADDRESS", "the operator's address for the push services (or https:)",
     startingWith(&Options::pushContact, "mailto:", "https://"),
     "--push-contact takes a mailto: or https: address, as mailto:ops@example.org"},
    // A test's own push service on loopback; never on a server for players.
    {"--push-to-loopback", nullptr, nullptr, flag(&Options::pushToLoopback, true)},
    {"--backup-to", "FILE", "copies the SQLite store into FILE, and ends", text(&Options::backupTo)},
    {"--restore-from", "FILE", "puts a backup in the data directory, and ends", text(&Options::restoreFrom)},
    {"--copy-to", "URL", "copies the SQLite store into an empty PostgreSQL one, and ends",
     text(&Options::copyTo)},
    {"--help", nullptr, "prints this usage, and ends", flag(&Options::help, true)},
};

void printUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: quipmoor-server --data DIR | --database postgresql://USER@HOST:PORT/DB [OPTION...]\n"
               "       quipmoor-server --backup-to FILE --data DIR\n"
               "       quipmoor-server --restore-from FILE --data DIR\n"
               "       quipmoor-server --copy-to postgresql://USER@HOST:PORT/DB --data DIR\n"
               "options:\n");
  for (const Option& option : kOptions) {
    if (!option.help) continue;
    std::string named = std::string(option.name) + (option.argument ? std::string(" ") + option.argument : "");
    std::fprintf(to, "  %-32s %s\n", named.c_str(), option.help);
  }
}

int usage(const std::string& why) {
  std::fprintf(stderr, "quipmoor-server: %s\n", why.c_str());
  printUsage(stderr);
  return 2;
}

// Fills `options` from the command line: empty, or why it is refused.
std::string parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const Option* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const Option& o) { return name == o.name; });
    if (option == std::end(kOptions)) return "unknown option " + name;
    std::string value = option->argument && i + 1 < argc ? argv[++i] : "";
    if (!option->apply(value, options)) return option->refusal ? option->refusal : "bad " + name;
    if (options.help) break;  // what follows is not read
  }
  return "";
}

// What no single option shows wrong; empty when nothing is.
std::string together(const Options& o) {
  const bool copying = !o.backupTo.empty() || !o.restoreFrom.empty() || !o.copyTo.empty();
  if (o.dataDir.empty() && (copying || o.databaseUrl.empty())) return "--data DIR is required (or --database URL)";
  if ((o.webPort >= 0) != !o.webRoot.empty()) return "--web-port and --web-root go together";
  if (!o.webOrigins.empty() && o.webPort < 0) return "--web-origin is for a server with --web-port";
  if (!o.webRoot.empty() && !std::filesystem::is_directory(o.webRoot)) return "--web-root is not a directory";
  if (!o.backupTo.empty() && !o.restoreFrom.empty()) return "--backup-to and --restore-from are apart";
  if (copying) return "";
  if (o.tlsCert.empty() != o.tlsKey.empty()) return "--tls-cert and --tls-key go together";
  if (o.plainToo && o.tlsCert.empty()) return "--plain-too is for a server with --tls-cert";
  return "";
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
  Options options;
  options.wordFile = resource("enable2k.txt");
  options.startFile = resource("StartLetters.txt");
  std::string refused = parse(argc, argv, options);
  if (options.help) {
    printUsage(stdout);
    return 0;
  }
  if (refused.empty()) refused = together(options);
  if (!refused.empty()) return usage(refused);
  if (!options.copyTo.empty()) return copyToPostgres(options.dataDir, options.copyTo);
  if (!options.backupTo.empty() || !options.restoreFrom.empty())
    return copyOnly(options.backupTo, options.restoreFrom, options.dataDir);
  const qm::server::Config& config = options;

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
