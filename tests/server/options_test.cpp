// The program's options, as an operator meets them: the usage on request,
// and a refusal with the usage for a value out of its range.
#include <sys/wait.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace qm::test {
namespace {

struct Ran {
  int status = -1;
  std::string out;  // standard output only
};

Ran runServer(const std::string& options) {
  Ran run;
  std::string command = std::string(QM_SERVER_PROGRAM) + " " + options + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ServerOptions, HelpPrintsTheUsageAndSucceeds) {
  Ran help = runServer("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: quipmoor-server --data DIR", 0), 0u) << help.out;
}

TEST(ServerOptions, NumbersOutOfTheirRangeAreRefused) {
  for (const char* options : {"--data /nonexistent --game-port 65536", "--data /nonexistent --workers 0",
                              "--data /nonexistent --per-address 65536", "--data /nonexistent --sign-in-days 3651",
                              "--data /nonexistent --house-wait 86401", "--data /nonexistent --hash-workers x",
                              "--data /nonexistent --push-contact ops@example.org"}) {
    Ran run = runServer(options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_EQ(run.out, "") << options;  // the usage goes to standard error
  }
}

// A listed origin is one as browsers send it; "null" would let any sandboxed page in.
TEST(ServerOptions, WebOriginsThatAreNoPagesOriginAreRefused) {
  const std::string web = "--data /nonexistent --web-port 0 --web-root / --web-origin ";
  for (const std::string& options : {web + "null", web + "play.example", web + "https://play.example/",
                                     web + "https://a.example,", web + "ftp://play.example",
                                     std::string("--data /nonexistent --web-origin https://play.example")}) {
    Ran run = runServer(options);
    EXPECT_EQ(run.status, 2) << options;
  }
}

}  // namespace
}  // namespace qm::test
