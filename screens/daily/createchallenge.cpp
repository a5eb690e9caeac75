// The scene `PDCcreateChallenge` ("Custom Challenges"): the player's own
// custom challenges of one length; create one by name, or delete one or go
// on to its members.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "screens/daily/dailyscreen.h"
#include "screens/daily/rules.h"
#include "net/daily_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "base/clock.h"
#include "shell/globals.h"

namespace qm {
namespace {

// The title is made once in created(), while field, list and buttons are built on each entry and
// torn down in left(). The names from the server fill names_ and the list in the same order, so a
// row index is also an index into names_. Creating or editing stores the name in globalParams and
// moves on to the members scene; deleting reloads this one.
class CreateChallenge : public DailyScreen {
 public:
  void created(const pf::Params& params) override {
    takeParams(params);
    title_ = addTitle("Custom Challenges");
  }

  void entered(const pf::Params& params) override {
    enterWith(params);
    const GlobalParams& gp = globalParams;
    utcOffset_ = utcOffsetValue(wallClockSeconds());
    field_ = addFieldAndButton(rowY(1.6), "Custom Name", {"Challenge Name", [this] { create(); }});
    float bottom = static_cast<float>(absoluteYbottom - 0.75 * theHeight);
    addList(rowY(2.5), bottom - 0.8f * theHeight, [this](size_t index) { chosen(index); });
    addButtons(bottom, {{"Main Menu", [] { goTo("menu", 200); }}});
    names_ = readOwnChallenges(TCPManager(ownChallengesRequest(gp.userId, gp.challengeSeconds)));
    for (const std::string& name : names_) addButtonRow(*list_, name, stdButton);
    if (names_.empty())
      pf::showAlert("Welcome to Custom Challenges",
                    "To get started, enter a name representing the custom group you would like to "
                    "create and click the 'Challenge Name' button",
                    {"OK"});
    WatcherRules rules;
    rules.backTarget = "DailyChallenges";
    startWatcher(std::move(rules));
  }

  void left() override {
    DailyScreen::left();
    // DailyScreen::left() empties the view, so the title has to go back in for the next entry.
    view().insert(title_);  // made once, with the screen
    field_.reset();
  }

 private:
  void create() {
    std::string name = field_->text;
    // Checked against the names fetched on entry, before the server is asked. The comparison is
    // exact, so a name differing in case counts as new.
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
      pf::showAlert(name, " This Name already exists", {"OK"});
      return;
    }
    if (!checkName(name)) {
      pf::setKeyboardFocus(nullptr);
      pf::showAlert("Invalid Challenge Name", "Numbers or letters only. Use 20 characters or less", {"OK"});
      return;
    }
    const GlobalParams& gp = globalParams;
    std::string reply = TCPManager(createCustomRequest(gp.userId, name, utcOffset_, gp.challengeSeconds));
    // The server has to accept the name before the scene changes. gameName is set first, so it is
    // in place when the members scene opens.
    if (readCreateCustom(reply)) {
      pf::setKeyboardFocus(nullptr);
      globalParams.gameName = name;
      goTo("PDCeditMembers", 200);
    } else if (isNoReply(reply)) {
      pf::showAlert("Error:", " Server Not Available", {"OK"});
    }
  }

  void chosen(size_t index) {
    // Guards the lookup when the touched row has no name behind it.
    if (index >= names_.size()) return;
    // Kept in a member because the alert's callback captures just this and reads the name when a
    // button is pressed.
    theCustomChallengeName_ = names_[index];
    pf::showAlert("Challenge  " + theCustomChallengeName_, "Delete or edit the Challenge?",
                  {"Delete", "Edit", "Cancel"}, [this](int button) {
                    const GlobalParams& gp = globalParams;
                    // Buttons count from 1 in the order given, so Cancel is 3 and does nothing.
                    if (button == 1) {
                      // Reloading is tied to an accepted delete; otherwise the list stays as
                      // shown.
                      if (readDeleteCustom(TCPManager(
                              deleteCustomRequest(gp.userId, theCustomChallengeName_, gp.challengeSeconds))))
                        reloadInto("PDCcreateChallenge");
                    } else if (button == 2) {
                      globalParams.gameName = theCustomChallengeName_;
                      goTo("PDCeditMembers", 200);
                    }
                  });
  }

  // Replaced in entered() before the create button exists.
  double utcOffset_ = 24;
  std::vector<std::string> names_;
  std::string theCustomChallengeName_;
  std::shared_ptr<pf::Text> title_;
  std::shared_ptr<pf::Field> field_;
};

// "PDCcreateChallenge": the form that creates a custom challenge.
pf::SceneRegistration registration("PDCcreateChallenge", [] { return std::make_unique<CreateChallenge>(); });

}  // namespace
}  // namespace qm
