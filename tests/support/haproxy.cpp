/*
 * Runs HAProxy as a child process for one test and questions it through its admin socket. The
 * constructor writes a configuration, starts the program and returns once the frontend is open, or
 * throws after five attempts. serversUp, listening and connectionsFrom send a line through
 * command() and pick their answer out of the text that comes back, so they show HAProxy's own view
 * at that moment. The configuration, the socket and the log share one temporary directory.
 */
#include "haproxy.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ports.h"

namespace qm::test {

namespace {

// Looks in these fixed places in order and does not search PATH.
std::string findHaproxy() {
  for (const char* p : {"/usr/sbin/haproxy", "/usr/bin/haproxy", "/usr/local/sbin/haproxy"})
    if (std::filesystem::exists(p)) return p;
  throw std::runtime_error("HAProxy is not installed (tools/setup.sh installs it)");
}

// HAProxy's quoted strings take C escapes, so that a request's control
// characters reach the server as they are.
std::string escaped(const std::string& s) {
  std::string out;
  // The cast to unsigned char below matters where char is signed: a byte of 128 or more would
  // otherwise count as less than 32. Such bytes pass through unchanged, while byte 29 becomes the
  // four characters \x1d.
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (static_cast<unsigned char>(c) < 32) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else out += c;
  }
  return out;
}

std::string configText(const BalancerSetup& s, int port, const std::string& dir) {
  std::ostringstream c;
  // A version other than 1 gives the binary header of version 2.
  const char* proxy = s.proxyVersion == 1 ? "send-proxy" : "send-proxy-v2";
  // The socket's name has to agree with the one in command() and in the constructor. checkExpect
  // ends up in a regular expression tied to the reply's start by "^", so characters such as "." or
  // "(" in it have their regex meaning.
  c << "global\n  maxconn 8192\n  stats socket " << dir << "/admin.sock mode 600 level admin\n"
    // A connection refused by a server not yet found down goes to another.
    << "defaults\n  mode tcp\n  retries 3\n  option redispatch\n  timeout connect 1s\n  timeout client 30s\n"
    << "  timeout server 30s\n  timeout tunnel 125s\n"
    << "  timeout check 1s\n"
    // Each client address's connections counted as they are taken.
    << "frontend players\n  bind 127.0.0.1:" << port << "\n  stick-table type ip size 1k store conn_cnt\n"
    << "  tcp-request connection track-sc0 src\n  default_backend servers\n"
    << "backend servers\n  balance roundrobin\n  option tcp-check\n"
    << "  tcp-check send \"" << escaped(s.checkSend) << "\"\n"
    << "  tcp-check expect rstring \"^" << escaped(s.checkExpect) << "\"\n";
  // With checks every 200 ms, a server is taken out after two failures in a row, some 400 ms, and
  // a single pass brings it back.
  for (size_t i = 0; i < s.servers.size(); ++i)
    c << "  server s" << i << " 127.0.0.1:" << s.servers[i] << " " << proxy << " check check-send-proxy inter "
      << s.checkEveryMs << "ms fall 2 rise 1\n";
  return c.str();
}

}  // namespace

Balancer::Balancer(const BalancerSetup& setup) : dir_(std::make_unique<TempDir>("qm-haproxy-")) {
  std::string config = dir_->path() + "/haproxy.cfg";
  // Another process can take the port between freePort() and HAProxy's bind. HAProxy then exits,
  // the inner loop ends early, and the next attempt uses a new port. One attempt waits about five
  // seconds at most.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freePort();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before HAProxy reads it.
    std::ofstream(config, std::ios::trunc) << configText(setup, port_, dir_->path());
    // -db: in the foreground, as the test's own child.
    haproxy_ = std::make_unique<ChildProcess>(std::vector<std::string>{findHaproxy(), "-db", "-f", config},
                                              ProcessOptions{"", dir_->path() + "/haproxy.log", {}});
    for (int i = 0; i < 500 && haproxy_->running(); ++i) {
      if (std::filesystem::exists(dir_->path() + "/admin.sock") && listening()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    haproxy_->stop();
  }
  throw std::runtime_error("haproxy did not start; see " + dir_->path() + "/haproxy.log");
}

// The child is stopped while its directory still exists, since members are destroyed after this
// body.
Balancer::~Balancer() { haproxy_->stop(); }

// HAProxy closes the connection after its answer, which ends the read loop. If the socket cannot
// be reached the reply is empty, and callers then see no servers, no open frontend and no
// connections.
std::string Balancer::command(const std::string& line) const {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = dir_->path() + "/admin.sock";
  // The address was zeroed, so copying one byte less than the field holds keeps the terminator.
  // The path has to fit: 107 bytes on Linux.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string text = line + "\n";
    (void)::write(fd, text.data(), text.size());
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

namespace {

// "show stat": CSV with a header line naming the columns; each row's fields
// by name.
std::vector<std::map<std::string, std::string>> statRows(const std::string& csv) {
  std::istringstream lines(csv);
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream row(line.starts_with("# ") ? line.substr(2) : line);
    for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
    if (line.starts_with("# ")) {
      names = fields;
      continue;
    }
    // A blank line gives an empty row. Looking up a column there yields "", which passes none of
    // the callers' tests.
    auto& named = rows.emplace_back();
    for (size_t i = 0; i < names.size() && i < fields.size(); ++i) named[names[i]] = fields[i];
  }
  return rows;
}

}  // namespace

int Balancer::serversUp() const {
  // HAProxy holds a server up from its start until a check fails, so only
  // one whose last check passed ("L4OK", "L7OK") counts.
  int up = 0;
  for (auto& row : statRows(command("show stat"))) {
    const std::string& check = row["check_status"];
    // A check status of "L7OK" counts, while "L4CON" does not, even if the server is still shown
    // as UP.
    if (row["svname"] != "BACKEND" && row["svname"] != "FRONTEND" && row["status"].starts_with("UP") &&
        check.starts_with("L") && check.ends_with("OK"))
      ++up;
  }
  return up;
}

bool Balancer::listening() const {
  // The configuration has a single frontend, so the first such row decides.
  for (auto& row : statRows(command("show stat")))
    if (row["svname"] == "FRONTEND") return row["status"] == "OPEN";
  return false;
}

int Balancer::connectionsFrom(const std::string& address) const {
  // "show table": a line per address tracked, "key=ADDRESS ... conn_cnt=N".
  std::istringstream lines(command("show table players key " + address));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(" conn_cnt=");
    if (line.find(" key=" + address + " ") != std::string::npos && at != std::string::npos)
      return std::stoi(line.substr(at + 10));
  }
  return 0;
}

bool Balancer::waitServersUp(int n) const {
  // 1000 rounds of 10 ms make the ten seconds, plus the time the queries take. The count must
  // match exactly, so the same loop waits for servers to go down.
  for (int i = 0; i < 1000; ++i) {
    if (serversUp() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Balancer::log() const {
  std::ifstream in(dir_->path() + "/haproxy.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qm::test
