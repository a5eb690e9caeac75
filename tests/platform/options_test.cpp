// Command-line options and what starting the engine makes of them.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "base/settings.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Builds an argv like the one main gets, with the program name in front. The name is inserted
// before the pointers are taken, since inserting moves the strings, and args stays alive until
// parseOptions has returned.
bool parse(std::vector<std::string> args, pf::Options& o) {
  args.insert(args.begin(), "quipmoor");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return pf::parseOptions(static_cast<int>(argv.size()), argv.data(), o);
}

TEST(Options, ParsesEveryOption) {
  pf::Options o;
  ASSERT_TRUE(parse({"--headless", "--screen", "768x1024", "--docs", "/tmp/d", "--settings", "s.json",
                     "--time", "2001-01-01 12:00:00", "--scene", "menu", "--script", "-", "--resources",
                     "/r", "--set", "gamePort=9000", "--set", "webSite=x", "--device-system", "ios",
                     "--device-version", "10", "--environment", "simulator", "--safe-top", "44",
                     "--safe-height", "980"},
                    o));
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.screenW, 768);
  EXPECT_EQ(o.screenH, 1024);
  EXPECT_EQ(o.docsDir, "/tmp/d");
  EXPECT_EQ(o.settingsFile, "s.json");
  EXPECT_EQ(o.startTime, "2001-01-01 12:00:00");
  EXPECT_EQ(o.scene, "menu");
  EXPECT_EQ(o.script, "-");
  EXPECT_EQ(o.resourcesDir, "/r");
  EXPECT_EQ(o.overrides, (std::vector<std::string>{"gamePort=9000", "webSite=x"}));
  EXPECT_EQ(o.deviceSystem, "ios");
  EXPECT_EQ(o.deviceVersion, "10");
  EXPECT_EQ(o.environment, "simulator");
  EXPECT_FLOAT_EQ(o.safeTop, 44);
  EXPECT_FLOAT_EQ(o.safeHeight, 980);
}

TEST(Options, RefusesBadArguments) {
  // In turn: a size without a height, a zero width, something left over after the height, a text
  // that is no time, a setting without "=", a negative inset, an option missing its value, and an
  // unknown option.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--screen", "720"}, {"--screen", "0x10"}, {"--screen", "10x10x"}, {"--time", "yesterday"},
           {"--set", "novalue"}, {"--safe-top", "-3"}, {"--docs"}, {"--bogus"}}) {
    // Fresh for each case, so that nothing a refused line had already stored carries over to the
    // next.
    pf::Options o;
    EXPECT_FALSE(parse(bad, o)) << bad[0];
  }
}

TEST(Options, StartingAppliesDeviceSettingsDirectoriesAndClock) {
  // Two levels that do not exist yet, so starting has to create the parent as well. The slash
  // added to --docs below must be gone from documentsDir, or documentsPath would give a doubled
  // one.
  fs::path docs = fs::temp_directory_path() / ("qm_platform_options-" + std::to_string(::getpid())) / "nested";
  fs::remove_all(docs.parent_path());
  pf::Options o;
  ASSERT_TRUE(parse({"--headless", "--screen", "320x570", "--docs", docs.string() + "/", "--time",
                     "2001-01-01 23:59:59", "--set", "webSite={resources}/site", "--set", "gamePort=9000",
                     "--device-system", "android", "--device-version", "10", "--safe-top", "20", "--safe-height", "530"},
                    o));
  pf::startHeadless(o, nullptr);
  EXPECT_EQ(pf::documentsDir(), docs.string());
  EXPECT_TRUE(fs::is_directory(docs));
  EXPECT_EQ(pf::documentsPath("friends.txt"), docs.string() + "/friends.txt");
  // "{resources}" inside a setting is replaced by the resource directory when the engine starts.
  EXPECT_EQ(qm::settings().webSite, pf::resourceDir() + "/site");
  EXPECT_EQ(qm::settings().gamePort, 9000);
  const pf::Device& d = pf::device();
  EXPECT_EQ(d.system, "android");
  EXPECT_EQ(d.systemVersion, "10");
  EXPECT_EQ(d.appVersion, "1.682");
  EXPECT_EQ(d.pixelWidth, 320);
  EXPECT_EQ(d.pixelHeight, 570);
  EXPECT_FLOAT_EQ(d.contentWidth, 320);
  EXPECT_FLOAT_EQ(d.safeTop, 20);
  EXPECT_FLOAT_EQ(d.safeHeight, 530);
  EXPECT_EQ(qm::dateTimeText(qm::wallClockSeconds()), "2001-01-01 23:59:59");
  // 1.5 virtual seconds after 23:59:59 is half a second past midnight. The text shows whole
  // seconds, so it reads 00:00:00, and the date has moved on too.
  pf::driverCommand("wait 1500");
  EXPECT_EQ(qm::dateTimeText(qm::wallClockSeconds()), "2001-01-02 00:00:00");
  pf::stopHeadless();
}

TEST(Services, StandInsRecordWhatTheyWereAsked) {
  pf::Options o;
  o.docsDir = (fs::temp_directory_path() / ("qm_platform_services-" + std::to_string(::getpid()))).string();
  pf::startHeadless(o, nullptr);
  std::string id, token, id2;
  pf::pushRegister("00000000-0000-0000-0000-000000000000", "000000000000", nullptr);
  // The callback has run by the time the call returns, so the locals can be read straight away.
  // Asking again gives the same id.
  pf::pushIdsAvailable([&](const std::string& i, const std::string& t) { id = i, token = t; });
  pf::pushIdsAvailable([&](const std::string& i, const std::string&) { id2 = i; });
  EXPECT_FALSE(id.empty());
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(id, id2);
  pf::pushPost(id, "Your move", {{"game", "g1"}});
  // Starts as true, so the check fails if the callback is never called.
  bool error = true;
  pf::gameServicesInit([&](bool e) { error = e; });
  EXPECT_FALSE(error);
  pf::gameServicesLogin();
  pf::gameServicesUnlockAchievement("CgkI0000000000000A");
  pf::mailCompose("support@quipmoor.example", "Help withQuipmoor Desktop", "<html><body>Greetings</body></html>", true);
  pf::openURL("https://apps.example/app/quipmoor");
  auto calls = pf::driverCommand("services")["calls"];
  // Each call above leaves one record, in order, the two id requests included: registering is 0,
  // the post is 3, the mail is 7 and the address is 8.
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0]["args"]["senderNumber"], "000000000000");
  EXPECT_EQ(calls[3]["args"]["data"]["game"], "g1");
  EXPECT_EQ(calls[7]["service"], "mail");
  EXPECT_EQ(calls[7]["args"]["subject"], "Help withQuipmoor Desktop");
  EXPECT_EQ(calls[7]["args"]["isHtml"], true);
  EXPECT_EQ(calls[8], (nlohmann::json{{"service", "openURL"}, {"args", {{"address", "https://apps.example/app/quipmoor"}}}}));
  pf::stopHeadless();
  // Stopping the engine empties the record, so the next start does not see these calls.
  EXPECT_TRUE(pf::serviceCalls().empty());
}

}  // namespace

namespace {

// The mail program gets the message's texts whole, whatever they hold.
TEST(Services, AMessageBecomesAMailtoAddressThatKeepsItsTexts) {
  // An empty subject or body leaves its parameter out altogether. In the recipient the "@" stays
  // but a "?" is escaped, since it would begin the parameters. Other characters are escaped byte
  // by byte, so the two bytes of the accented letter become %C3%A9.
  const struct {
    const char *to, *subject, *body, *address;
  } cases[] = {
      {"help@quipmoor.example", "Help with Chrome 120 (web)", "",
       "mailto:help@quipmoor.example?subject=Help%20with%20Chrome%20120%20%28web%29"},
      {"a@b.example", "Q&A?", "line 1\nline 2 #3 100%",
       "mailto:a@b.example?subject=Q%26A%3F&body=line%201%0Aline%202%20%233%20100%25"},
      {"a@b.example", "", "caf\xc3\xa9", "mailto:a@b.example?body=caf%C3%A9"},
      {"x?y@b.example", "", "", "mailto:x%3Fy@b.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(pf::detail::mailtoAddress(c.to, c.subject, c.body), c.address) << c.address;
}

TEST(Script, EveryLineGetsOneJsonAnswerUntilQuit) {
  fs::path dir = fs::temp_directory_path() / ("qm_platform_script-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before run opens it. The blank line and the comment get no answer, and "tree" after "quit" is
  // not reached.
  std::ofstream(dir / "script.txt") << "scene\n\n# a comment\nwait 100\nbogus\nquit\ntree\n";
  pf::Options o;
  o.headless = true;
  o.docsDir = dir.string();
  o.script = (dir / "script.txt").string();
  o.startTime = "2001-01-01 12:00:00";
  testing::internal::CaptureStdout();
  // The launch callback prints to the console, yet its text is missing from the captured output
  // below. Standard output carries the json answers alone, so a reader can parse it line by line.
  int rc = pf::run(o, [] { std::printf("a console line\n"); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out,
            "{\"ok\":true,\"overlay\":\"\",\"scene\":\"\"}\n"
            "{\"clock\":\"2001-01-01 12:00:00\",\"ok\":true,\"time\":100}\n"
            "{\"error\":\"unknown command bogus\",\"ok\":false}\n"
            "{\"ok\":true}\n");
  // A script that cannot be opened makes run return a failure code.
  o.script = (dir / "missing.txt").string();
  EXPECT_NE(pf::run(o, nullptr), 0);
}

}  // namespace
