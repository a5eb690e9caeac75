// tools/play.sh as a player runs it, with the game headless so that no window
// is needed: it plays against a quipmoor-server that answers on the game port,
// starts its own where nothing or some other program answers there, and
// stops the server it started when the game ends.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clients.h"
#include "ports.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

extern "C" char** environ;

// Something else on the game port: it answers every connection as a web
// server would.
class Impostor {
 public:
  explicit Impostor(int port) {
    fd_ = listenOn(port);
    listening_ = fd_ >= 0;
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        char buf[256];
        (void)!::recv(c, buf, sizeof buf, 0);
        const char reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
        (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~Impostor() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  std::thread thread_;
};

struct Played {
  int status = -1;
  std::string out, err;
};

class PlayScript : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qm-play-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A new player signs up: only a server that answers gets them past the form.
    std::ofstream(dir / "script.txt") << "wait 600\nalert OK\ntype User Id player1\n"
                                         "type Password pw-player1\ntap Submit\nwait 600\nscene\nquit\n";
  }
  void TearDown() override { fs::remove_all(dir); }

  Played play(int gamePort, int wordPort, int webPort = freePort()) {
    const std::string script = std::string(QM_SOURCE_RESOURCE_DIR) + "/../tools/play.sh";
    std::vector<std::string> args = {"/bin/bash", script, "--headless", "--docs", (dir / "docs").string(),
                                     "--script", (dir / "script.txt").string()};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(std::string("QUIPMOOR_BUILD=") + QM_BINARY_DIR);
    env.push_back("QUIPMOOR_DATA=" + (dir / "data").string());
    env.push_back("QUIPMOOR_GAME_PORT=" + std::to_string(gamePort));
    env.push_back("QUIPMOOR_WORD_PORT=" + std::to_string(wordPort));
    env.push_back("QUIPMOOR_WEB_PORT=" + std::to_string(webPort));
    const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      for (auto& e : env) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    Played r;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "play.sh still running after 30 s";
    }
    r.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream o, e;
    o << std::ifstream(out).rdbuf();
    e << std::ifstream(err).rdbuf();
    r.out = o.str();
    r.err = e.str();
    return r;
  }

  // The game and word ports of the server that play.sh says it started; 0
  // when it started none.
  static std::pair<int, int> startedOn(const std::string& err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("quipmoor-server started on ports (\\d+), (\\d+) and (\\d+)")))
      return {0, 0};
    return {std::stoi(m[1]), std::stoi(m[2])};
  }

  static bool signedUp(const Played& r) { return r.out.find(R"("scene":"helpMenu")") != std::string::npos; }

  fs::path dir;
};

TEST_F(PlayScript, StartsItsOwnServerWhereNoneAnswersAndStopsItAfterTheGame) {
  const int gamePort = freePort(), wordPort = freePort(), webPort = freePort();
  Played r = play(gamePort, wordPort, webPort);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(signedUp(r)) << r.out << r.err;
  EXPECT_NE(r.err.find("started on ports " + std::to_string(gamePort) + ", " + std::to_string(wordPort) + " and " +
                       std::to_string(webPort)),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(accepts(gamePort) || accepts(wordPort) || accepts(webPort)) << "the server it started outlived the game";
}

TEST_F(PlayScript, AnotherProgramOnTheGamePortIsLeftAloneAndTheGameToldItsOwnServersPorts) {
  const int gamePort = freePort(), wordPort = freePort();
  Impostor impostor(gamePort);
  ASSERT_TRUE(impostor.listening());
  Played r = play(gamePort, wordPort);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(signedUp(r)) << r.out << r.err;  // the game reached the server on the other port
  auto [game, word] = startedOn(r.err);
  EXPECT_NE(game, 0) << r.err;
  EXPECT_NE(game, gamePort);
  EXPECT_NE(word, game);
  EXPECT_FALSE(accepts(game) || accepts(word)) << "the server it started outlived the game";
  EXPECT_TRUE(accepts(gamePort));  // the other program goes on
}

TEST_F(PlayScript, UsesAServerThatIsRunningAndLeavesItRunning) {
  ServerProcess server;
  Played r = play(server.gamePort, server.wordPort);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(signedUp(r)) << r.out << r.err;
  EXPECT_EQ(startedOn(r.err), std::make_pair(0, 0)) << r.err;
  EXPECT_TRUE(accepts(server.gamePort));
}

}  // namespace
}  // namespace qm::test
