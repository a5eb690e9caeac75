/*
 * Runs the whole program headless for a test, on a 720 by 1280 screen with its own documents
 * directory and scripted servers. SetUp() prepares the directory and the default answers, start()
 * or signIn() launches the program, and the helpers then send driver commands and search the JSON
 * that comes back. Nothing is cached: each query asks the program again.
 */
#include "screen_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "net/transport.h"
#include "platform/base/paths.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/launch.h"

namespace qm::test {

void ScreenTest::SetUp() {
  // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
  // string literal.
  char pattern[] = "/tmp/qm-shell-XXXXXX";
  docs = ::mkdtemp(pattern);
  setDocumentsDir(docs);
  // A silent server costs a few tenths of a second instead of five seconds.
  transportTiming().unit = std::chrono::milliseconds(40);
  // Every menu visit asks for the status; by default nothing is pending.
  gameServer.answer("027", "027NN{}");
}

void ScreenTest::TearDown() {
  // The program is stopped before its directory is removed. The timing is shared by the whole
  // process, so it is put back for the tests that follow.
  if (started) pf::stopHeadless();
  transportTiming() = TransportTiming{};
  std::filesystem::remove_all(docs);
}

void ScreenTest::start(const std::string& scene, const std::vector<std::string>& settings) {
  pf::Options o;
  o.headless = true;
  o.screenW = 720;
  o.screenH = 1280;
  o.docsDir = docs;
  o.environment = environment;
  o.deviceSystem = system;
  o.resourcesDir = resources;
  o.safeHeight = safeHeight;
  o.startTime = startTime;
  o.overrides = {"serverHost=127.0.0.1", "gamePort=" + std::to_string(gameServer.port()),
                 "wordPort=" + std::to_string(wordServer.port()), "webSite={resources}/web"};
  // Appended last so that a caller can replace a default, as the main path test does with its own
  // ports.
  o.overrides.insert(o.overrides.end(), settings.begin(), settings.end());
  // A second start() ends the earlier run but keeps docs, so the new run finds the files the old
  // one stored.
  if (started) pf::stopHeadless();
  installDriverHooks();
  pf::startHeadless(o, [scene] { launch(scene); });
  started = true;
  cmd("wait 600");
}

json ScreenTest::cmd(const std::string& line) {
  json answer = pf::driverCommand(line);
  // A failed command marks the test as failed but doesn't stop it; the caller still gets the
  // answer.
  EXPECT_TRUE(answer.value("ok", false)) << line << ": " << answer.dump();
  return answer;
}

std::string ScreenTest::scene() { return cmd("scene")["scene"]; }

json ScreenTest::objects() { return cmd("tree")["objects"]; }

// Matches the whole string, not a part, against any of the three keys.
bool ScreenTest::shows(const std::string& text) {
  for (auto& o : objects())
    for (const char* key : {"text", "label", "placeholder"})
      if (o.contains(key) && o[key] == text) return true;
  return false;
}

json ScreenTest::alert() { return cmd("tree")["alert"]; }

std::string ScreenTest::alertTitle() {
  json a = alert();
  return a.is_null() ? "" : a["title"].get<std::string>();
}

json ScreenTest::globalParams() { return cmd("globals")["globalParams"]; }
json ScreenTest::flags() { return cmd("globals")["flags"]; }

// Returns null when no object has the name, which tests use to check that a layer is gone.
json ScreenTest::named(const std::string& name) {
  for (auto& o : objects())
    if (o.value("name", "") == name) return o;
  return nullptr;
}

json ScreenTest::labelled(const std::string& label) {
  for (auto& o : objects())
    if (o.value("label", "") == label) return o;
  return nullptr;
}

void ScreenTest::tapNamed(const std::string& name) {
  json o = named(name);
  // A failed ASSERT returns from this helper only, so the calling test goes on without the tap.
  ASSERT_FALSE(o.is_null()) << "nothing named " << name;
  double x = o["x"].get<double>() + o["width"].get<double>() / 2;
  double y = o["y"].get<double>() + o["height"].get<double>() / 2;
  cmd("tap " + std::to_string(x) + " " + std::to_string(y));
}

void ScreenTest::signIn(const std::string& userId, const std::string& reply) {
  setDocumentsDir(docs);
  // The user is stored before start(), because the launch signs in with what it finds there. An
  // empty reply stands for a server that doesn't answer, which still has to end on the menu.
  writeUser(userId, "pw");
  if (reply.empty())
    gameServer.silence("102");
  else
    gameServer.answer("102", reply);
  start();
  ASSERT_EQ(scene(), "menu");
}

void ScreenTest::back() {
  cmd("back");
  // One back action per wall-clock second, and a watcher tick to act on it.
  cmd("wait 1000");
}

}  // namespace qm::test
