// The real program as an operator runs it: a stop by SIGTERM under a stream
// of writes, the drain's bound and a second signal, a certificate renewed
// by SIGHUP, log lines for the journal, and backups from the command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "harness.h"
#include "net/transport.h"
#include "net/word_messages.h"
#include "ports.h"
#include "process.h"
#include "tls_certs.h"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program on free ports over a data directory of the test's, its log in a file.
struct Running {
  TempDir dir{"qm-operate"};
  std::string data = dir.path() + "/data";
  std::string log = dir.path() + "/server.log";
  int gamePort = freePort(), wordPort = freePort();
  std::unique_ptr<ChildProcess> process;

  void start(std::vector<std::string> options = {}, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{QM_SERVER_PROGRAM, "--data", data, "--game-port", std::to_string(gamePort),
                                  "--word-port", std::to_string(wordPort), "--accounts-per-hour", "100"};
    argv.insert(argv.end(), options.begin(), options.end());
    process = std::make_unique<ChildProcess>(argv, ProcessOptions{"", log, env});
  }
  // Waits until the program answers, for as long as it runs (a loaded
  // machine can keep its first writes waiting for many seconds); the bound
  // is for a program that hangs.
  bool ready(const TlsUse& tls = {}) {
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (process->running() && Clock::now() < until) {
      if (exchange("127.0.0.1", gamePort, "013 theMoor", "", tls) == "002theMoor") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the server did not answer; its log:\n" << fileText(log);
    return false;
  }
  // The exit status once the program ends, or -1 if it is still running after `ms`.
  int endsWithin(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      if (!process->running()) return process->wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

std::string lettersOf(int k) {
  std::string letters(15, 'A');
  for (int i = 14; i >= 0 && k > 0; --i, k /= 26) letters[i] = static_cast<char>('A' + k % 26);
  return letters;
}

std::set<std::string> storedLetters(const std::string& data) {
  sqlite3* db = nullptr;
  std::set<std::string> letters;
  sqlite3_open_v2((data + "/quipmoor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT letters FROM solo_games WHERE uid = 'loader'", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) letters.insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return letters;
}

TEST(Stop, ASigtermDuringWritesAnswersWhatItReadAndNothingElse) {
  Running r;
  r.start({"--log-level", "info"});
  ASSERT_TRUE(r.ready());
  ASSERT_EQ(exchange("127.0.0.1", r.gamePort, "102 loader pw 1.682").substr(0, 3), "102");
  std::mutex m;
  std::set<std::string> acknowledged;
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      while (!stop) {
        std::string letters = lettersOf(next++);
        if (exchange("127.0.0.1", r.gamePort, "061 loader 0 [] " + letters) != "061") continue;
        std::lock_guard<std::mutex> lock(m);
        acknowledged.insert(letters);
      }
    });
  while (next < 300) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r.process->signal(SIGTERM);
  int status = r.endsWithin(12000);
  stop = true;
  for (auto& c : clients) c.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Every result either had its reply or was never read: none stored unanswered.
  EXPECT_EQ(storedLetters(r.data), acknowledged);
  EXPECT_GE(acknowledged.size(), 250u);
  EXPECT_NE(fileText(r.log).find("SIGTERM: stopping"), std::string::npos);
}

// A client that asks for the biggest reply and never reads it keeps the
// drain going until its bound.
int slowReader(int wordPort) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(wordPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::string request = wordsWithRequest("E", "2", "15");
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  return fd;
}

TEST(Stop, TheDrainHasItsBoundAndASecondSignalStopsAtOnce) {
  struct Case {
    const char* what;
    const char* drainSeconds;
    bool second;
    int exitCode;
  } cases[] = {
      {"drain of 1 s", "1", false, 0},
      {"second signal", "60", true, 1},
  };
  for (const Case& c : cases) {
    Running r;
    r.start({"--drain-seconds", c.drainSeconds, "--log-level", "info"});
    ASSERT_TRUE(r.ready()) << c.what;
    int fd = slowReader(r.wordPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the reply is under way
    r.process->signal(SIGTERM);
    EXPECT_EQ(r.endsWithin(300), -1) << c.what << ": the slow reader's reply is still going out";
    if (c.second) r.process->signal(SIGINT);
    // Well before the 5 s a slow reader has for its reply.
    int status = r.endsWithin(3000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << c.what << " " << status;
    close(fd);
  }
}

TEST(Operate, SighupRenewsTheCertificateWithoutARestart) {
  Running r;
  TestAuthority before, after;
  const std::string dir = r.dir.path();
  before.writeCertificate(dir + "/before.pem");
  after.writeCertificate(dir + "/after.pem");
  before.writeServer(dir + "/cert.pem", dir + "/key.pem", {"127.0.0.1"});
  r.start({"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem", "--log-level", "info"});
  ASSERT_TRUE(r.ready({true, dir + "/before.pem"}));

  after.writeServer(dir + "/cert.pem", dir + "/key.pem", {"127.0.0.1"});
  r.process->signal(SIGHUP);
  std::string reply;
  for (int i = 0; i < 100 && reply != "002theMoor"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reply = exchange("127.0.0.1", r.gamePort, "013 theMoor", "", {true, dir + "/after.pem"});
  }
  EXPECT_EQ(reply, "002theMoor");
  // A client new to the server (one that came back would resume its session).
  std::filesystem::copy_file(dir + "/before.pem", dir + "/before-again.pem");
  EXPECT_EQ(exchange("127.0.0.1", r.gamePort, "013 theMoor", "", {true, dir + "/before-again.pem"}), "999");
  EXPECT_EQ(exchange("127.0.0.1", r.gamePort, "013 theMoor"), "999");  // no plain without --plain-too
  EXPECT_EQ(r.process->stop(), 0);
  EXPECT_NE(fileText(r.log).find("TLS certificate read again"), std::string::npos);
}

TEST(Operate, UnderTheJournalLinesCarryTheirPriority) {
  Running r;
  // The journal names its stream by device and inode; here it is the log file.
  std::ofstream(r.log).close();
  struct stat st {};
  ASSERT_EQ(stat(r.log.c_str(), &st), 0);
  r.start({"--log-level", "info"},
          {"JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)});
  ASSERT_TRUE(r.ready());
  EXPECT_EQ(r.process->stop(), 0);
  std::string log = fileText(r.log);
  EXPECT_EQ(log.substr(0, 20), "<6>info listening on") << log;
  EXPECT_NE(log.find("\n<6>info stopped"), std::string::npos) << log;
}

// Another test's program that binds a port between the choice of a free
// one and the program's own bind (any program asking the system for a free
// port might) would keep the program from starting.
TEST(Operate, NoOtherProgramTakesItsFreePortsBeforeItBindsThem) {
  Running r;
  for (int port : {r.gamePort, r.wordPort}) {
    int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
    close(other);
  }
  r.start();
  EXPECT_TRUE(r.ready());
}

TEST(Operate, BackupAndRestoreFromTheCommandLine) {
  Running r;
  r.start();
  ASSERT_TRUE(r.ready());
  ASSERT_EQ(exchange("127.0.0.1", r.gamePort, "102 anna pw 1.682").substr(0, 3), "102");
  const std::string copy = r.dir.path() + "/copy.db", restored = r.dir.path() + "/restored";
  EXPECT_TRUE(runProgram({QM_SERVER_PROGRAM, "--backup-to", copy, "--data", r.data}));
  EXPECT_FALSE(runProgram({QM_SERVER_PROGRAM, "--restore-from", copy, "--data", r.data}));
  EXPECT_EQ(r.process->stop(), 0);
  EXPECT_TRUE(runProgram({QM_SERVER_PROGRAM, "--restore-from", copy, "--data", restored}));
  r.data = restored;
  r.start();
  ASSERT_TRUE(r.ready());
  EXPECT_EQ(exchange("127.0.0.1", r.gamePort, "002 anna pw 1.682").substr(0, 3), "002");
  EXPECT_EQ(r.process->stop(), 0);
}

}  // namespace
}  // namespace qm::test
