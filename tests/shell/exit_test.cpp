/*
 * Checks what "exit" does to a daily challenge under way: a 014 request with score 0, a cleared
 * flag and a stored score file.
 */
#include <filesystem>

#include "screen_fixture.h"
#include "shell/globals.h"

namespace qm::test {
namespace {

using Exit = ScreenTest;

TEST_F(Exit, DuringADailyChallengeTheGameCountsAsPlayedWithNothing) {
  signIn();
  qm::pendingDailyChallenge = true;
  cmd("exit");
  auto sent = gameServer.requests("014");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("014 anna 0", 0), 0u) << sent[0];
  EXPECT_FALSE(qm::pendingDailyChallenge);
  EXPECT_TRUE(std::filesystem::exists(docs + "/annaDCscores.txt"));
}

TEST_F(Exit, AtAnyOtherTimeNothingIsSentOrStored) {
  signIn();
  // Counted after signing in, so the requests of the sign-in itself do not matter.
  size_t before = gameServer.requests().size();
  cmd("exit");
  EXPECT_EQ(gameServer.requests().size(), before);
  EXPECT_FALSE(std::filesystem::exists(docs + "/annaDCscores.txt"));
}

}  // namespace
}  // namespace qm::test
