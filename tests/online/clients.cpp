#include "clients.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "ports.h"

namespace qm::test {

namespace fs = std::filesystem;

namespace {

std::string scratchDir(const std::string& what) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path dir = fs::temp_directory_path() /
                 ("qm-online-" + std::to_string(::getpid()) + "-" + name + "-" + what);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

pid_t spawn(const std::vector<std::string>& argv, int in, int out, const std::string& errFile) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) ::dup2(out, 1);
  FILE* err = std::fopen(errFile.c_str(), "w");
  if (err) ::dup2(fileno(err), 2);
  for (int fd = 3; fd < 256; ++fd) ::close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The five-letter words of the start word list, by their sorted letters.
const std::map<std::string, std::string>& startWords() {
  static const std::map<std::string, std::string> words = [] {
    std::map<std::string, std::string> m;
    std::ifstream in(std::string(QM_SOURCE_RESOURCE_DIR) + "/StartLetters.txt");
    std::string w;
    while (in >> w) {
      if (w.size() != 5) continue;
      std::string key = w;
      std::sort(key.begin(), key.end());
      m.emplace(key, w);
    }
    return m;
  }();
  return words;
}

}  // namespace

ServerProcess::ServerProcess() {
  dataDir = scratchDir("server");
  gamePort = freePort();
  wordPort = freePort();
  std::string binary = std::string(QM_BINARY_DIR) + "/server/quipmoor-server";
  pid_ = spawn({binary, "--data", dataDir, "--host", "127.0.0.1", "--game-port",
                std::to_string(gamePort), "--word-port", std::to_string(wordPort), "--log-level",
                "off"},
               -1, -1, dataDir + "/stderr.txt");
  for (int i = 0; i < 100 && !(accepts(gamePort) && accepts(wordPort)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(accepts(gamePort) && accepts(wordPort)) << "the server did not start";
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  fs::remove_all(dataDir);
}

void ServerProcess::sql(const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dataDir + "/quipmoor.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

Client::Client(const ServerProcess& server, const std::string& name) {
  docs = scratchDir(name);
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
  std::string binary = std::string(QM_BINARY_DIR) + "/quipmoor";
  pid_ = spawn({binary, "--headless", "--screen", "720x1280", "--docs", docs, "--set",
                "serverHost=127.0.0.1", "--set", "gamePort=" + std::to_string(server.gamePort),
                "--set", "wordPort=" + std::to_string(server.wordPort), "--script", "-"},
               toChild[0], fromChild[1], docs + "-stderr.txt");
  ::close(toChild[0]);
  ::close(fromChild[1]);
  to_ = ::fdopen(toChild[1], "w");
  from_ = ::fdopen(fromChild[0], "r");
  wait(600);
}

Client::~Client() {
  if (to_) {
    std::fputs("quit\n", to_);
    std::fclose(to_);
  }
  if (from_) std::fclose(from_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  fs::remove_all(docs);
  fs::remove(docs + "-stderr.txt");
}

json Client::cmd(const std::string& line) {
  if (!to_ || !from_) return {{"ok", false}};
  std::fputs((line + "\n").c_str(), to_);
  std::fflush(to_);
  // The service stand-ins print their own lines between the answers.
  char buf[1 << 16];
  std::string answer;
  while (std::fgets(buf, sizeof buf, from_)) {
    answer += buf;
    if (answer.back() != '\n') continue;
    if (answer[0] == '{') break;
    answer.clear();
  }
  json j = json::parse(answer, nullptr, false);
  if (j.is_discarded()) j = {{"ok", false}, {"error", "no answer to " + line}};
  EXPECT_TRUE(j.value("ok", false)) << userId << ": " << line << ": " << j.dump();
  return j;
}

std::string Client::scene() { return cmd("scene").value("scene", ""); }
json Client::objects() { return cmd("tree")["objects"]; }
json Client::alert() { return cmd("tree")["alert"]; }
std::string Client::alertTitle() {
  json a = alert();
  return a.is_object() ? a.value("title", "") : "";
}
json Client::globalParams() { return cmd("globals")["globalParams"]; }
json Client::flags() { return cmd("globals")["flags"]; }

bool Client::shows(const std::string& text) { return !labelled(text).is_null(); }

json Client::labelled(const std::string& label) {
  for (auto& o : objects())
    for (const char* key : {"label", "text", "placeholder"})
      if (o.value(key, "") == label) return o;
  return nullptr;
}

json Client::named(const std::string& name) {
  for (auto& o : objects())
    if (o.value("name", "") == name) return o;
  return nullptr;
}

json Client::buttonStartingWith(const std::string& prefix) {
  for (auto& o : objects())
    if (o["kind"] == "button" && o.value("label", "").rfind(prefix, 0) == 0) return o;
  return nullptr;
}

void Client::tapAt(const json& o) {
  ASSERT_TRUE(o.is_object()) << userId << ": nothing to tap";
  double x = o["x"].get<double>() + o["width"].get<double>() / 2;
  double y = o["y"].get<double>() + o["height"].get<double>() / 2;
  cmd("tap " + std::to_string(x) + " " + std::to_string(y));
}

void Client::back() {
  cmd("back");
  wait(1000);  // one back action per second, and a watcher tick to act on it
}

json Client::pushPosts() {
  json posts = json::array(), calls = cmd("services")["calls"];
  for (auto& c : calls)
    if (c["service"] == "push" && c["args"]["call"] == "post") posts.push_back(c["args"]);
  return posts;
}

void Client::signUp(const std::string& id) {
  userId = id;
  if (!alertTitle().empty()) cmd("alert OK");
  cmd("type User Id " + id);
  cmd("type Password pw-" + id);
  cmd("tap Submit");
  wait(600);
  ASSERT_EQ(scene(), "helpMenu") << id;
  if (!alertTitle().empty()) cmd("alert OK");
  cmd("tap Main Menu");
  wait(600);
  ASSERT_EQ(scene(), "menu") << id;
}

void Client::playAndQuit(bool layWord) {
  ASSERT_EQ(scene(), "level1") << userId;
  wait(1500);  // the first letters are dealt
  std::string letters = globalParams()["theGame"];
  std::string key = letters.substr(0, 5);
  std::sort(key.begin(), key.end());
  auto word = startWords().find(key);
  if (layWord && word != startWords().end()) {
    json all = objects();
    std::vector<json> squares;
    std::set<double> rows;
    for (auto& o : all)
      if (o["kind"] == "image" && o.value("file", "").rfind("square", 0) == 0) {
        squares.push_back(o);
        rows.insert(o["y"].get<double>());
      }
    double rowY = *std::next(rows.begin(), static_cast<long>(rows.size() / 2));
    std::vector<json> row;
    for (auto& s : squares)
      if (s["y"].get<double>() == rowY) row.push_back(s);
    std::sort(row.begin(), row.end(),
              [](const json& a, const json& b) { return a["x"].get<double>() < b["x"].get<double>(); });
    double rackTop = rowY;
    for (auto& o : all)
      if (o.value("file", "").rfind("rack", 0) == 0) rackTop = o["y"].get<double>();
    for (size_t i = 0; i < 5 && i + 1 < row.size(); ++i) {
      std::string file = std::string("letter") + word->second[i];
      for (auto& o : objects()) {
        if (o["kind"] != "image" || o.value("file", "").rfind(file, 0) != 0) continue;
        if (o["y"].get<double>() < rackTop) continue;  // already on the board
        double half = o["width"].get<double>() / 2;
        const json& to = row[i + 1];
        double side = to["width"].get<double>() / 2;
        cmd("drag " + std::to_string(o["x"].get<double>() + half) + " " +
            std::to_string(o["y"].get<double>() + half) + " " +
            std::to_string(to["x"].get<double>() + side) + " " +
            std::to_string(to["y"].get<double>() + side));
        break;
      }
    }
    tapAt(named("button1"));
    wait(1500);
  }
  tapAt(named("button3"));
  cmd("alert Yes");
  wait(1000);
  ASSERT_EQ(scene(), "scene6") << userId;
}

}  // namespace qm::test
