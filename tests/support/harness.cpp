/*
 * Runs a real server on a thread of the test process and gives tests the means to talk to it and
 * to know what to expect. Requests go through ask(), which opens a connection for each, and
 * TestServer::json checks the code of a reply before parsing the rest. The sample games are played
 * with the game's own classes, so their records and scores follow its rules. The word list, the
 * layout search and the optional database cluster are made once and shared by the whole process,
 * while each TestServer owns its server, thread and directory.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sodium.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/houseplayer.h"
#include "pgcluster.h"
#include "base/clock.h"
#include "server/handlers/accounts.h"

namespace qm::test {

// A file in the build's resource directory wins over the one of the same name in the source tree.
std::string resourceFile(const char* name) {
  std::filesystem::path built = std::filesystem::path(QM_BUILD_RESOURCE_DIR) / name;
  return std::filesystem::exists(built) ? built.string()
                                        : (std::filesystem::path(QM_SOURCE_RESOURCE_DIR) / name).string();
}

std::function<void(server::Config&)> Warnings::sink() {
  // The function holds a pointer to this object, so the Warnings must outlive the server that logs
  // into it.
  return [this](server::Config& c) {
    c.logLevel = server::Level::Warn;
    c.logSink = [this](const std::string& line) {
      // Lines are added from the server's threads while the test reads them, hence the lock here
      // and in count() and last().
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(line);
    };
  };
}

size_t Warnings::count() {
  std::lock_guard<std::mutex> lock(m_);
  return lines_.size();
}

std::string Warnings::last() {
  std::lock_guard<std::mutex> lock(m_);
  return lines_.empty() ? "" : lines_.back();
}

const WordList& testWords() {
  static const WordList words = [] {
    WordList w;
    w.read(resourceFile("enable2k.txt"));
    return w;
  }();
  return words;
}

LegalGame firstWordGame(const std::string& letters) {
  // Places are 1-based positions in `letters`: with AELPP, the order 1, 4, 5, 3, 2 spells APPLE.
  // Starting from the ascending order lets next_permutation go through all 120 arrangements.
  // `letters` needs at least five characters.
  std::vector<int> places{1, 2, 3, 4, 5};
  do {
    std::string word;
    for (int p : places) word += letters[p - 1];
    if (!testWords().contains(word)) continue;
    Game game(GameSetup{letters}, testWords());
    std::vector<TurnTile> tiles;
    // Letter k of the word goes to column k of row 0; secondTurnGame relies on this position.
    for (int k = 0; k < 5; ++k) tiles.push_back({places[k], k, 0});
    game.arrange(tiles);
    game.submit({0, 0}, 1);
    return {game.turnRecord(), game.wordScoreTotal()};
  } while (std::next_permutation(places.begin(), places.end()));
  // Marks the test as failed without stopping it, so the caller still gets a game, an empty one
  // that scores 0.
  ADD_FAILURE() << "no word of the first five of " << letters;
  return {"[]", 0};
}

LegalGame secondTurnGame(const std::string& letters) {
  const LegalGame first = firstWordGame(letters);
  auto played = Game::replay(GameSetup{letters}, testWords(), first.turns);
  // The search below places exactly two letters. With any other rack, or a replay that fails, the
  // first-word game is returned as it is.
  if (!played || played->rack().size() != 2) return first;
  std::vector<TurnTile> word;
  for (const PlacedTile& t : played->placed()) word.push_back({t.letterloc, t.cell.col, t.cell.row});
  std::vector<Cell> free;
  // The cells within two rows and one column of the word, without the word's own: 7 x 5 - 5 = 30.
  for (int row = -2; row <= 2; ++row)
    for (int col = -1; col <= 5; ++col)
      if (row != 0 || col < 0 || col > 4) free.push_back({col, row});
  // Both orders of a pair are tried, as the two letters may differ: up to 30 x 29 = 870 layouts.
  // The first valid one that beats the first word is returned, which need not be the best.
  for (Cell a : free)
    for (Cell b : free) {
      if (a == b) continue;
      // Works on a copy, so a rejected layout leaves the replayed game as it was for the next try.
      Game trial = *played;
      std::vector<TurnTile> tiles = word;
      tiles.push_back({played->rack()[0], a.col, a.row});
      tiles.push_back({played->rack()[1], b.col, b.row});
      trial.arrange(tiles);
      if (trial.submit({0, 0}, 1).check.valid && trial.wordScoreTotal() > first.score)
        return {trial.turnRecord(), trial.wordScoreTotal()};
    }
  // Letters such as a Q or a Z next to the word may find no place beside it;
  // the house player's whole game then plays them.
  static const LayoutSearch search(testWords().words(), phoneBoardSize());
  HouseGame house = playHouseGame(search, testWords(), letters, Mode::TwoMinutes, 121);
  if (house.wordScore > first.score) return {house.record, house.wordScore};
  ADD_FAILURE() << "no second turn for " << letters;
  return first;
}

std::filesystem::path freshDataDir() {
  static std::atomic<int> n{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("qm-server-test-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  // Clears what an earlier process with the same id may have left. The path returned does not
  // exist yet.
  std::filesystem::remove_all(dir);
  return dir;
}

std::string ask(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    // Made up here for a failed connection, so callers can compare it like a reply code.
    return "999";
  }
  size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the request, so the loop goes on from what was sent. MSG_NOSIGNAL
    // turns a connection closed by the server into an error instead of a SIGPIPE that would end
    // the test process.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Tells the server that the request is complete, while the reply can still be read.
  shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fd);
  return reply;
}

std::string scrapeMetrics(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // HTTP/1.0 without keep-alive has the server close after its reply, which ends the read loop.
    std::string get = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

double metricSum(const std::string& scraped, const std::string& name, const std::vector<std::string>& labels) {
  std::istringstream lines(scraped);
  double sum = 0;
  for (std::string line; std::getline(lines, line);) {
    // The name must be followed by "{" or a space, so that asking for "requests" does not also add
    // up "requests_total".
    if (line.rfind(name, 0) != 0 || (line.size() > name.size() && line[name.size()] != '{' && line[name.size()] != ' '))
      continue;
    bool all = true;
    // Labels are looked for as plain text anywhere in the line, so pass them as written there,
    // such as code="102".
    for (const std::string& l : labels) all = all && line.find(l) != std::string::npos;
    // The value follows the last space. Samples of 3 and 4 add up to 7, and no match at all gives
    // 0.
    if (all) sum += std::stod(line.substr(line.rfind(' ') + 1));
  }
  return sum;
}

std::string dateTimeIn(int64_t seconds) { return qm::dateTimeText(qm::wallClockSeconds() + seconds); }

double passwordCheckSeconds() {
  const std::string hash = server::hashPassword("pw");
  auto processor = [] {
    timespec t{};
    // Counts the processor time of this thread alone, so waiting for a busy machine does not add
    // to it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  double quickest = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double start = processor();
    // The guess is wrong, but libsodium has to compute the full hash before it can tell, so this
    // costs as much as a right password.
    crypto_pwhash_str_verify(hash.c_str(), "guess", 5);
    quickest = std::min(quickest, processor() - start);
  }
  return quickest;
}

HeldClock::~HeldClock() { qm::setWallClockSource(nullptr); }
void HeldClock::hold(int64_t at) {
  // The second is captured by value, and a later call of hold replaces the source with one for the
  // new second.
  qm::setWallClockSource([at] { return at; });
}

namespace {

// With QM_TEST_STORE=postgresql the servers of a test process keep their
// data in one throwaway cluster, a database for each data directory, so
// that a server started again on a directory finds what it left.
std::string databaseFor(const std::filesystem::path& dir) {
  const char* store = std::getenv("QM_TEST_STORE");
  if (!store || std::string(store) != "postgresql") return "";
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  // Sits behind the check of the variable, so a run without PostgreSQL starts no cluster.
  static PgCluster cluster;
  static std::map<std::string, std::string> databases;
  // A directory seen for the first time gets an empty entry, filled on the next line. Later calls
  // for it find the same database.
  std::string& url = databases[dir.string()];
  if (url.empty()) url = cluster.freshDatabase();
  return url;
}

}  // namespace

TestServer::TestServer(std::filesystem::path dir, std::function<void(server::Config&)> adjust)
    : dir_(std::move(dir)) {
  server::Config c;
  c.dataDir = dir_.string();
  c.databaseUrl = databaseFor(dir_);
  // Port 0 has the system choose a free one; the real numbers are asked of the server afterwards.
  c.gamePort = 0;
  c.wordPort = 0;
  c.logLevel = std::getenv("QM_TEST_LOG") ? server::Level::Debug : server::Level::Off;
  c.workers = 4;
  c.wordFile = resourceFile("enable2k.txt");
  c.startFile = resourceFile("StartLetters.txt");
  // Runs after the defaults are set, so a test can override any of them, and before the server is
  // built from them.
  if (adjust) adjust(c);
  server_ = std::make_unique<server::Server>(c);
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
  // The order matters: stop() lets run() return, the join waits for that, and only then may the
  // server be destroyed. The directory goes last, when nothing uses it any more.
  server_->stop();
  thread_.join();
  server_.reset();
  // With an error code a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  if (!keep_) std::filesystem::remove_all(dir_, ec);
}

std::string TestServer::word(const std::string& code, std::initializer_list<std::string> fields) {
  // Code 213 with the fields ABC and 5 is sent as 213, byte 0x1d, ABC, byte 0x1d, 5.
  std::string request = code;
  for (const auto& f : fields) request += '\x1d' + f;
  return ask(server_->wordPort(), request);
}

nlohmann::json TestServer::json(const std::string& reply, const std::string& code) {
  EXPECT_EQ(reply.substr(0, 3), code) << reply;
  // EXPECT notes the failure but goes on, so a reply with the wrong code returns a null value
  // here. Malformed JSON comes back as a discarded value, as the parse is told not to throw.
  if (reply.substr(0, 3) != code) return nlohmann::json();
  auto j = nlohmann::json::parse(reply.substr(3), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << reply;
  return j;
}

void TestServer::signIn(const std::string& uid, const std::string& password) {
  ASSERT_EQ(game("102 " + uid + " " + password + " 1.682").substr(0, 3), "102");
}

}  // namespace qm::test
