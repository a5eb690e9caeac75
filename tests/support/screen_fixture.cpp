/*
 * Gives each test its own documents directory and points the headless engine at the ports of the
 * two fake servers. SetUp prepares the directory, the timing and the default reply; start then
 * reads the public members, so a test sets those before calling it. Later commands go through run
 * to the engine's driver.
 */
#include "screen_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "net/transport.h"
#include "base/paths.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/launch.h"

namespace qm::test {

void ScreenTest::SetUp() {
  char pattern[] = "/tmp/qm-shell-XXXXXX";
  docs = ::mkdtemp(pattern);
  setDocumentsDir(docs);
  // A silent server costs a few tenths of a second instead of five seconds.
  transportTiming().unit = std::chrono::milliseconds(40);
  // Every menu visit asks for the status; by default nothing is pending.
  gameServer.answer("027", "027NN{}");
}

void ScreenTest::TearDown() {
  if (started) pf::stopHeadless();
  // The timing is shared by the whole process, so the shortened unit is put back for later tests.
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
  o.overrides.insert(o.overrides.end(), settings.begin(), settings.end());
  // A second start within one test is a relaunch: the directory and both servers stay as they are.
  if (started) pf::stopHeadless();
  installDriverHooks();
  pf::startHeadless(o, [scene] { launch(scene); });
  started = true;
  cmd("wait 600");
}

json ScreenTest::run(const std::string& line) { return pf::driverCommand(line); }

void ScreenTest::signIn(const std::string& userId, const std::string& reply) {
  setDocumentsDir(docs);
  writeUser(userId, "pw");
  if (reply.empty())
    gameServer.silence("102");
  else
    gameServer.answer("102", reply);
  start();
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(scene(), "menu");
}

}  // namespace qm::test
