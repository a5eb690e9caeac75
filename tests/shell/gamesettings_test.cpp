/*
 * Drives the settings screen through typed commands, with a scripted server behind it. A test sets
 * the 081 reply that fills the screen, opens it, works the rows and then looks at the objects
 * shown and at the 082 request that saving sends. Rows are found by their label text, leading
 * spaces included, and their buttons by position. The waits let animations run on and replies
 * arrive before anything is checked.
 */
#include <cctype>
#include <fstream>
#include <string>

#include "screen_fixture.h"

namespace qm::test {
namespace {

// The machine's own system as its kernel reports it, lower case, and its release.
std::string hostSystem() {
  // Reading stops at white space, so each file gives one word without its line end.
  std::string name, release;
  std::ifstream("/proc/sys/kernel/ostype") >> name;
  std::ifstream("/proc/sys/kernel/osrelease") >> release;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name + "  Version: " + release;
}

class GameSettings : public ScreenTest {
 protected:
  void open() {
    cmd("goto gameSettings");
    cmd("wait 200");
  }
  // The value button of a row: the button right of the row's label.
  json valueOf(const std::string& rowLabel) {
    // The button is matched by height: its vertical centre must lie within 2 units of the label's.
    // The "?" help buttons are passed over. The result is null when either the label or the button
    // is missing.
    json label = nullptr;
    for (auto& o : objects())
      if (o.value("text", "") == rowLabel) label = o;
    if (label.is_null()) return nullptr;
    for (auto& o : objects())
      if (o["kind"] == "button" && o["label"] != "?" &&
          std::abs(o["y"].get<double>() + o["height"].get<double>() / 2 -
                   (label["y"].get<double>() + label["height"].get<double>() / 2)) < 2)
        return o;
    return nullptr;
  }
  // Taps the middle of the button by position, because the Yes and No captions can appear on more
  // than one row and would not tell which is meant.
  void tapValue(const std::string& rowLabel) {
    json b = valueOf(rowLabel);
    ASSERT_FALSE(b.is_null()) << rowLabel;
    cmd("tap " + std::to_string(b["x"].get<double>() + b["width"].get<double>() / 2) + " " +
        std::to_string(b["y"].get<double>() + b["height"].get<double>() / 2));
  }
  std::string field() {
    // Gives the text of the first field; a screen without a field also yields "".
    for (auto& o : objects())
      if (o["kind"] == "field") return o["text"];
    return "";
  }
};

TEST_F(GameSettings, ShowsTheServersValues) {
  gameServer.answer("081", R"(081{"emailAddress":"None","sendChallengeResults":"N","stdDictionary":"C","soundEffects":"Y"})");
  signIn();
  open();
  EXPECT_EQ(gameServer.requests("081").back(), "081 anna");
  // The server's "None" stands for no address and is shown as an empty field.
  EXPECT_EQ(field(), "");
  EXPECT_EQ(valueOf("  Play Sound Effects?")["label"], "Yes");
  EXPECT_EQ(valueOf("  Dictionary Preference")["label"], "Collins");
  EXPECT_EQ(valueOf("  email challenge results")["label"], "No");
  EXPECT_TRUE(shows("System: " + hostSystem())) << hostSystem();
  EXPECT_TRUE(shows("Quipmoor Version: 1.682"));

  // No answer on the next visit: the values of this one stay.
  gameServer.answer("081", R"(081{"emailAddress":"a@b.co","sendChallengeResults":"Y","stdDictionary":"X","soundEffects":"N"})");
  cmd("goto helpMenu");
  open();
  EXPECT_EQ(field(), "a@b.co");
  EXPECT_EQ(valueOf("  Dictionary Preference")["label"], "Both");
  // From here 081 gets no reply at all, so the values on screen can only be those kept from the
  // visit before.
  gameServer.silence("081");
  cmd("goto helpMenu");
  open();
  EXPECT_EQ(field(), "a@b.co");
  EXPECT_EQ(valueOf("  Play Sound Effects?")["label"], "No");
}

TEST_F(GameSettings, ValueButtonsFlipHalfwayAndTheDictionaryOnlyBecomesNaspa) {
  gameServer.answer("081", R"(081{"emailAddress":"None","sendChallengeResults":"N","stdDictionary":"C","soundEffects":"Y"})");
  signIn();
  open();
  cmd("tap Collins");
  // At 100 ms the caption is still the old one; after 400 ms more it has changed.
  cmd("wait 100");  // shrinking
  json half = valueOf("  Dictionary Preference");
  EXPECT_EQ(half["label"], "Collins");
  cmd("wait 400");
  EXPECT_EQ(valueOf("  Dictionary Preference")["label"], "NASPA");
  // A second tap leaves NASPA as it is, so this button does not flip back as the Yes/No ones do.
  cmd("tap NASPA");
  cmd("wait 500");
  EXPECT_EQ(valueOf("  Dictionary Preference")["label"], "NASPA");

  tapValue("  Play Sound Effects?");
  cmd("wait 500");
  EXPECT_EQ(valueOf("  Play Sound Effects?")["label"], "No");
  // A press on the other Yes/No button restarts the count; each press changes its own button once.
  tapValue("  Play Sound Effects?");
  cmd("wait 100");
  // Pressed 100 ms after the first button, before that one has changed. Both must still end up
  // flipped: sound from No to Yes and results from No to Yes.
  tapValue("  email challenge results");
  cmd("wait 500");
  EXPECT_EQ(valueOf("  Play Sound Effects?")["label"], "Yes");
  EXPECT_EQ(valueOf("  email challenge results")["label"], "Yes");
}

TEST_F(GameSettings, SaveChecksTheAddressAndSendsEverything) {
  // Challenge results are on without an address, a pair that Save must refuse.
  gameServer.answer("081", R"(081{"emailAddress":"None","sendChallengeResults":"Y","stdDictionary":"N","soundEffects":"N"})");
  signIn();
  open();
  cmd("tap Save");
  EXPECT_EQ(alertTitle(), "Error");
  EXPECT_EQ(alert()["message"], "Cannot send  challenge results with a valid email address");
  cmd("alert OK");
  cmd("type Email Address anna@example");
  cmd("tap Save");
  EXPECT_EQ(alertTitle(), "Invalid Email");
  EXPECT_EQ(alert()["message"], "No TLD found in domain");
  cmd("alert OK");
  cmd("type Email Address anna smith@example.com");
  cmd("tap Save");
  EXPECT_EQ(alertTitle(), "Invalid Email");
  cmd("alert OK");
  // Checked after all three refused saves: none reached the server and the screen stayed open.
  EXPECT_TRUE(gameServer.requests("082").empty());
  EXPECT_EQ(scene(), "gameSettings");

  cmd("type Email Address anna@example.com");
  tapValue("  Play Sound Effects?");  // on
  cmd("wait 500");
  cmd("tap Save");
  cmd("wait 400");
  // The order is player, address, challenge results, dictionary and sound effects. Yes for the
  // results comes from the server's reply, the last Yes from the tap above.
  EXPECT_EQ(gameServer.requests("082").back(), "082 anna anna@example.com Yes NASPA Yes");
  // Saving also changes the setting in the running game, not just on the server.
  EXPECT_EQ(flags()["playSoundEffects"], true);
  EXPECT_EQ(scene(), "helpMenu");
}

TEST_F(GameSettings, EmptyAddressWithoutResultsBySendsNone) {
  gameServer.answer("081", R"(081{"emailAddress":"None","sendChallengeResults":"N","stdDictionary":"N","soundEffects":"Y"})");
  signIn();
  open();
  cmd("tap Save");
  cmd("wait 400");
  // The empty field is sent as None, the same word the server uses for it.
  EXPECT_EQ(gameServer.requests("082").back(), "082 anna None No NASPA Yes");
}

TEST_F(GameSettings, BackClosesAHelpPageThenLeavesWithoutSaving) {
  signIn();
  open();
  cmd("tap ?");
  bool page = false;
  for (auto& o : objects()) page = page || o["kind"] == "page";
  EXPECT_TRUE(page);
  // The first back only removes the help page; it takes a second one to leave the screen.
  back();
  EXPECT_EQ(scene(), "gameSettings");
  EXPECT_TRUE(named("webLayer").is_null());
  back();
  EXPECT_EQ(scene(), "helpMenu");
  EXPECT_TRUE(gameServer.requests("082").empty());
  cmd("goto gameSettings");
  cmd("tap Cancel");
  cmd("wait 400");
  EXPECT_EQ(scene(), "helpMenu");
  EXPECT_TRUE(gameServer.requests("082").empty());
}

TEST_F(GameSettings, ATapBesideAHelpPageClosesItEvenWhereTheAddressFieldLies) {
  signIn();
  open();
  json field;
  for (auto& o : objects())
    if (o.value("placeholder", "") == "Email Address") field = o;
  ASSERT_FALSE(field.is_null());
  cmd("tap ?");
  ASSERT_FALSE(named("webLayer").is_null());
  // 3 units inside the field's left edge is still on the field but already outside the page, so
  // the tap could reach either.
  float left = field["x"].get<float>() + 3;  // beside the page, which is narrower
  float middle = field["y"].get<float>() + field["height"].get<float>() / 2;
  cmd("tap " + std::to_string(left) + " " + std::to_string(middle));
  EXPECT_TRUE(named("webLayer").is_null());
  // The tap was used up by closing the page: no object has gained the focus.
  for (auto& o : objects()) EXPECT_FALSE(o.contains("focused")) << o.dump();
  // The field still takes text afterwards.
  cmd("type Email Address ann@example.com");
  EXPECT_TRUE(shows("ann@example.com"));
}

}  // namespace
}  // namespace qm::test
