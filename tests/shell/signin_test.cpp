/*
 * Drives the sign-in form and the automatic login against the scripted game server, checking what
 * is sent, what is stored and which screen or alert follows. A reply has to be set before the
 * start or tap that sends the request. The server, its recorded requests and the documents
 * directory last for a whole test, so a later start finds the login an earlier one stored.
 */
#include <string>

#include "base/paths.h"
#include "records/fileio.h"
#include "screen_fixture.h"

namespace qm::test {
namespace {

using SignIn = ScreenTest;

TEST_F(SignIn, NewPlayerIsCheckedStoredAndLandsInTheHelpMenu) {
  start();
  EXPECT_EQ(alertTitle(), "Welcome to Quipmoor");
  cmd("alert OK");
  for (const char* text : {"User Id", "Password", "Submit", "Quipmoor Desktop"})
    EXPECT_TRUE(shows(text)) << text;

  // The 21 letters are one more than the limit of 20. The title names the field at fault, while
  // the message is the same for both.
  struct Refusal {
    std::string user, password, title;
  } refusals[] = {{"anna", "", "Invalid Password"},  // first: the field is still empty
                  {std::string(21, 'a'), "pw", "Invalid UserId"},
                  {"anna smith", "pw", "Invalid UserId"},
                  {"anna@home", "pw", "Invalid UserId"},
                  {"anna", "pass word", "Invalid Password"}};
  for (const auto& r : refusals) {
    cmd("type User Id " + r.user);
    if (!r.password.empty()) cmd("type Password " + r.password);
    cmd("tap Submit");
    EXPECT_EQ(alertTitle(), r.title) << r.user << " / " << r.password;
    EXPECT_EQ(alert()["message"], "Numbers or letters only. Use 20 characters or less");
    cmd("alert OK");
  }
  // The form refuses bad input by itself, before anything is sent.
  EXPECT_TRUE(gameServer.requests().empty());

  // The server says the password is not this user's: the pair is stored all the same.
  gameServer.answer("102", "003");
  cmd("type User Id anna");
  cmd("type Password secret");
  cmd("tap Submit");
  EXPECT_EQ(alertTitle(), "Error");
  EXPECT_EQ(alert()["message"], "Password does not match userid");
  EXPECT_EQ(gameServer.requests("102").back(), "102 anna secret 1.682");
  StoredLogin stored = getUser();
  EXPECT_EQ(stored.userId, "anna");
  EXPECT_EQ(stored.password, "secret");

  // The next start tries the stored pair, is refused again and shows the form.
  start();
  // One request came from the tap on Submit, the other from this start's automatic login.
  EXPECT_EQ(gameServer.requests("102").size(), 2u);
  EXPECT_EQ(alertTitle(), "Welcome to Quipmoor");
  cmd("alert OK");
  EXPECT_TRUE(shows("Invalid Password, or UserId"));

  // The reply reads as the code 102, the version 1.682 and a final Y or N for the sound effects.
  // The version equals the program's own, so no update alert gets in the way.
  gameServer.answer("102", "1021.682Y");
  cmd("type User Id anna");
  cmd("type Password right");
  cmd("tap Submit");
  cmd("wait 600");
  EXPECT_EQ(scene(), "helpMenu");
  json g = globalParams();
  EXPECT_EQ(g["userId"], "anna");
  EXPECT_EQ(g["password"], "right");
  EXPECT_EQ(g["loggedIn"], true);
  EXPECT_EQ(flags()["playSoundEffects"], true);
  EXPECT_EQ(getUser().password, "right");
}

// The submit key sends nothing while the password is empty. Once both fields are filled it signs
// in, even on a bare "102" that carries neither version nor sound flag.
TEST_F(SignIn, KeyboardSubmitKeyWantsTheOtherFieldFilled) {
  start();
  cmd("alert OK");
  cmd("type User Id anna");
  cmd("submit");
  EXPECT_EQ(alertTitle(), "Error");
  EXPECT_EQ(alert()["message"], "Please Enter a UserId");
  cmd("alert OK");
  EXPECT_TRUE(gameServer.requests().empty());

  gameServer.answer("102", "102");
  cmd("type Password pw");
  cmd("submit");
  cmd("wait 600");
  EXPECT_EQ(scene(), "helpMenu");
  EXPECT_EQ(gameServer.requests("102").size(), 1u);
}

TEST_F(SignIn, AutoLoginFollowsTheReply) {
  // Only a version above 1.682 raises the alert, so 2.000 does and the blank one does not. The
  // code 027 leaves the player signed out, yet its ninth character still turns the sound on.
  struct Case {
    const char* reply;  // nullptr: the server does not answer
    bool loggedIn, sound, versionAlert;
  } cases[] = {{"1022.000Y", true, true, true},
               {"1021.682N", true, false, false},
               {"1021.   Y", true, true, false},
               {"027xxxxxY", false, true, false},
               {nullptr, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply ? c.reply : "no answer");
    // The test stores the login itself, before the program runs, so the directory has to be set
    // here first.
    setDocumentsDir(docs);
    writeUser("bert", "pw1");
    if (c.reply)
      gameServer.answer("102", c.reply);
    else
      gameServer.silence("102");
    start();
    EXPECT_EQ(scene(), "menu");
    EXPECT_EQ(alertTitle(), c.versionAlert ? "New Quipmoor version available" : "");
    json g = globalParams();
    EXPECT_EQ(g["loggedIn"], c.loggedIn);
    EXPECT_EQ(g["userId"], "bert");
    EXPECT_EQ(flags()["playSoundEffects"], c.sound);
  }
  // The last alert's OK opens the store page of the platform.
  gameServer.answer("102", "1029.000Y");
  // The pair stored by the last case signs in again, and 9.000 brings the version alert back.
  start("first", {"androidStorePage=https://store.example/q"});
  cmd("alert OK");
  auto calls = cmd("services")["calls"];
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back()["service"], "openURL");
  EXPECT_EQ(calls.back()["args"].dump().find("https://store.example/q") != std::string::npos, true);
}

TEST_F(SignIn, DeveloperCredentialsOnlyUnderTheSimulator) {
  gameServer.answer("102", "1021.682N");
  setDocumentsDir(docs);
  writeUser("carl", "pw");
  const std::vector<std::string> dev = {"devAndroidUserId=devA", "devUserId=devI",
                                        "devPassword=devpw", "devVersion=9.5"};
  system = "android";
  start("first", dev);
  EXPECT_EQ(gameServer.requests("102").back(), "102 carl pw 1.682");
  // The same settings were passed to the start above and had no effect there. From here on they
  // replace the stored user, password and version, with a user id of its own for each system.
  environment = "simulator";
  start("first", dev);
  EXPECT_EQ(gameServer.requests("102").back(), "102 devA devpw 9.5");
  system = "ios";
  start("first", dev);
  EXPECT_EQ(gameServer.requests("102").back(), "102 devI devpw 9.5");
}

}  // namespace
}  // namespace qm::test
