/*
 * Drives the program as a child process over two pipes: a command goes out as one line and its
 * answer comes back as one line of JSON. raw() does that exchange, cmd() also makes a refusal fail
 * the test, and the other methods build on cmd(). Every command must read its answer before the
 * next is sent, or answers would be matched to the wrong commands. The process ends through
 * closeProgram() or, failing that, the destructor.
 */
#include "clients.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/board.h"
#include "shell/globals.h"

namespace qm::test {

namespace fs = std::filesystem;

Client::Client(const std::string& name, TestServer& server, const std::string& time,
               const std::string& screen)
    : uid(name) {
  // The test's process id keeps parallel runs apart, while the name alone tells clients of one run
  // apart; that is how a later client of the same name finds kept documents.
  docs_ = fs::temp_directory_path() / ("qm-daily-" + std::to_string(::getpid()) + "-" + name);
  fs::create_directories(docs_);
  std::sscanf(screen.c_str(), "%dx%d", &width_, &height_);
  std::string program = std::string(QM_BINARY_DIR) + "/quipmoor";
  std::vector<std::string> args = {program,    "--headless",
                                   "--screen", screen,
                                   "--docs",   docs_.string(),
                                   "--set",    "serverHost=127.0.0.1",
                                   "--set",    "gamePort=" + std::to_string(server.server().gamePort()),
                                   "--set",    "wordPort=" + std::to_string(server.server().wordPort()),
                                   "--device-system", "android",  // for the game services
                                   "--script", "-"};
  if (!time.empty()) {
    // Both inserts go before the last two entries: first "--time" lands ahead of "--script", then
    // the value lands between them.
    args.insert(args.end() - 2, "--time");
    args.insert(args.end() - 2, time);
  }
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[1]);
    ::close(out[0]);
    // execv needs a null-terminated array of mutable pointers; these point into args, which stays
    // untouched until the call.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The program's console lines are of no interest here.
    FILE* quiet = std::fopen("/dev/null", "w");
    if (quiet) ::dup2(fileno(quiet), STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // With the parent's copy of the write end closed, a program that dies gives raw() an end of file
  // instead of an endless wait.
  to_ = ::fdopen(in[1], "w");
  from_ = ::fdopen(out[0], "r");
  cmd("wait 600");
}

Client::~Client() {
  if (to_) {
    std::fputs("quit\n", to_);
    std::fclose(to_);
  }
  if (from_) std::fclose(from_);
  if (pid_ > 0) {
    // Allows about two seconds, 100 turns of 20 ms, for a normal exit. If the loop has already
    // reaped the process, the next waitpid returns -1 rather than 0 and nothing is killed.
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (!keepDocs_) fs::remove_all(docs_);
}

json Client::raw(const std::string& line) {
  if (!to_ || !from_) return {{"ok", false}, {"error", "no program"}};
  std::fprintf(to_, "%s\n", line.c_str());
  std::fflush(to_);
  std::string answer;
  char buf[65536];
  // One fgets takes at most 65535 characters, so an answer of 70000 arrives in two pieces; only
  // the newline marks its end.
  while (std::fgets(buf, sizeof buf, from_)) {
    answer += buf;
    if (!answer.empty() && answer.back() == '\n') break;
  }
  // Parsing without exceptions turns an empty or broken answer into a discarded value, reported as
  // "no answer".
  json j = json::parse(answer, nullptr, false);
  return j.is_discarded() ? json{{"ok", false}, {"error", "no answer"}} : j;
}

json Client::cmd(const std::string& line) {
  json answer = raw(line);
  EXPECT_TRUE(answer.value("ok", false)) << uid << ": " << line << ": " << answer.dump();
  return answer;
}

std::string Client::scene() { return cmd("scene").value("scene", ""); }
std::string Client::overlay() { return cmd("scene").value("overlay", ""); }
json Client::objects() { return cmd("tree")["objects"]; }
json Client::params() { return cmd("globals")["globalParams"]; }

std::string Client::alertTitle() {
  json a = cmd("tree")["alert"];
  return a.is_null() ? "" : a["title"].get<std::string>();
}

// Matches a whole text or label, not a part of one.
bool Client::shows(const std::string& text) {
  for (auto& o : objects())
    for (const char* key : {"text", "label"})
      if (o.contains(key) && o[key] == text) return true;
  return false;
}

std::vector<std::string> Client::textsStarting(const std::string& start) {
  std::vector<std::string> found;
  for (auto& o : objects())
    if (o["kind"] == "text" && o["text"].get<std::string>().rfind(start, 0) == 0) found.push_back(o["text"]);
  return found;
}

void Client::tap(const std::string& text) {
  cmd("tap " + text);
  cmd("wait 600");
}

// A failed ASSERT leaves only this method; the calling test runs on.
void Client::signUp(const std::string& id, const std::string& password) {
  cmd("alert OK");
  cmd("type User Id " + id);
  cmd("type Password " + password);
  cmd("tap Submit");
  cmd("wait 600");
  ASSERT_EQ(scene(), "helpMenu") << id;
  cmd("alert OK");
  tap("Main Menu");
  ASSERT_EQ(scene(), "menu") << id;
}

std::string Client::layWord(TestServer& server, bool longest) {
  // Repeats the client's layout in the test's own process. The metrics are shared globals, so they
  // are computed anew on each call, as another client may have a different screen.
  computeMetrics({width_, height_, static_cast<double>(width_), static_cast<double>(height_), 0,
                  static_cast<double>(height_), "android", "13"});
  Geometry geo = computeGeometry(static_cast<int>(xRange), static_cast<int>(yRange),
                                 static_cast<int>(absoluteYtop), aspectRatio);
  struct Tile {
    char letter;
    double x, y;
  };
  auto rack = [&] {
    std::vector<Tile> tiles;
    for (const json& o : objects()) {
      std::string file = o.value("file", "");
      if (o["kind"] != "image" || file.rfind("letter", 0) != 0 || file.size() < 8) continue;
      // Tiles above the rack line are already on the board. As the rack is read again for each
      // letter, a word with a double letter takes a second tile.
      if (o["y"].get<double>() >= geo.rackYvalue) tiles.push_back({file[6], o["x"], o["y"]});
    }
    return tiles;
  };
  std::string letters;
  for (const Tile& t : rack()) letters += t.letter;
  json words = server.json(server.word("213", {letters, "5"}), "213");
  std::string word;
  // The strict comparison keeps the first of several words of equal length.
  for (auto& [w, score] : words.items())
    if (w.size() >= 2 && (word.empty() || (longest ? w.size() > word.size() : w.size() < word.size())))
      word = w;
  std::transform(word.begin(), word.end(), word.begin(), ::toupper);
  double half = geo.letterSize / 2.0;
  for (size_t i = 0; i < word.size(); ++i)
    for (const Tile& t : rack())
      if (t.letter == word[i]) {
        // The word runs rightwards in the third row from the second column. With boardX 10 and
        // letterSize 40, the third letter is dropped at x = 10 + 3 * 40 + 20 = 150.
        double toX = geo.boardX + (1 + i) * geo.letterSize + half,
               toY = geo.boardY + 2 * geo.letterSize + half;
        cmd("drag " + std::to_string(t.x + half) + " " + std::to_string(t.y + half) + " " +
            std::to_string(toX) + " " + std::to_string(toY));
        break;
      }
  return word;
}

// The 15 extra seconds leave room for what follows the end of the game: 121 seconds become a wait
// of 136000 ms.
void Client::playOut(int seconds) { cmd("wait " + std::to_string((seconds + 15) * 1000)); }

// Waits without a limit until the process is gone, so a next client on the same documents does not
// overlap with it. Clearing to_ and pid_ keeps the destructor from sending "quit" or waiting
// again.
void Client::closeProgram() {
  cmd("exit");
  if (to_) std::fclose(to_);
  to_ = nullptr;
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace qm::test
