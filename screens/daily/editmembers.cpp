// The scene `PDCeditMembers`: the members of one of the player's custom
// challenges; add a player by user id, or remove a member.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "screens/daily/dailyscreen.h"
#include "net/daily_messages.h"
#include "net/transport.h"
#include "shell/globals.h"
#include "shell/signin.h"

namespace qm {
namespace {

// Edits a custom challenge's member list, with the server holding the real one. Each entry fetches
// the members and draws one button row for each, in the same order, so a row's index finds its
// name. Adding and removing send a request and, on success, enter the scene again; the local list
// is not patched, so what is shown comes from a fresh reply.
class EditMembers : public DailyScreen {
 public:
  void entered(const pf::Params& params) override {
    // Entered with globalParams or with this screen's own name: the shared record holds the challenge.
    enterWith(params);
    const GlobalParams& gp = globalParams;
    name_ = gp.gameName;
    addTitle(name_ + " Members");
    field_ = addFieldAndButton(rowY(1.6), "Member Name", {"Enter Member", [this] { add(); }});
    float bottom = static_cast<float>(absoluteYbottom - 0.75 * theHeight);
    addList(rowY(2.5), bottom - 0.8f * theHeight, [this](size_t index) { chosen(index); });
    addButtons(bottom, {{"Main Menu", [] { goTo("menu", 200); }}});
    members_ = readMembers(TCPManager(membersRequest(gp.userId, name_, gp.challengeSeconds)));
    for (const std::string& member : members_) addButtonRow(*list_, member, stdButton);
    // Exactly one member brings up the invitation to add more; an empty list does not.
    if (members_.size() == 1)
      pf::showAlert("Custom Daily Challenges",
                    "Now enter the user names of friends and family that you would like to include "
                    "in your group",
                    {"OK"});
    WatcherRules rules;
    rules.backTarget = "PDCcreateChallenge";
    startWatcher(std::move(rules));
  }

  // The field belongs to this class and not to the base, so its reference is dropped here.
  void left() override {
    DailyScreen::left();
    field_.reset();
  }

 private:
  // The two local tests come first and spare a request: an exact, case-sensitive match with a
  // listed member, then the form of the name. A malformed name gets the same message as one the
  // server does not know.
  void add() {
    std::string member = field_->text;
    if (std::find(members_.begin(), members_.end(), member) != members_.end()) {
      pf::showAlert(member, " This Member already exists", {"OK"});
      return;
    }
    if (!checkIDandPassword(member)) {
      pf::showAlert("Error:", " Player not found", {"OK"});
      return;
    }
    const GlobalParams& gp = globalParams;
    switch (readAddMember(TCPManager(addMemberRequest(gp.userId, name_, member, gp.challengeSeconds)))) {
      case AddMemberOutcome::added:
        // The keyboard is let go before the reload, while the field it serves still exists.
        pf::setKeyboardFocus(nullptr);
        reloadInto("PDCeditMembers");
        break;
      case AddMemberOutcome::noSuchPlayer:
        pf::showAlert("Error:", " Player not found", {"OK"});
        break;
      case AddMemberOutcome::noReply:
        pf::showAlert("Error:", " Server Not Available", {"OK"});
        break;
      case AddMemberOutcome::other:
        break;
    }
  }

  // The name is copied into selected_ because the alert is answered later, after this call has
  // returned.
  void chosen(size_t index) {
    if (index >= members_.size()) return;
    selected_ = members_[index];
    pf::showAlert(
        "Edit Challenge Members  " + name_, " Cancel, or Delete Member", {"Delete Member", "Cancel"},
        [this](int button) {
          // Button 1 is the first label, Delete Member; any other answer leaves the list alone.
          if (button != 1) return;
          if (readRemoveMember(TCPManager(removeMemberRequest(globalParams.userId, name_, selected_))))
            reloadInto("PDCeditMembers");
        });
  }

  std::string name_, selected_;
  std::vector<std::string> members_;
  std::shared_ptr<pf::Field> field_;
};

// "PDCeditMembers": the members of a custom challenge, as its owner edits them.
pf::SceneRegistration registration("PDCeditMembers", [] { return std::make_unique<EditMembers>(); });

}  // namespace
}  // namespace qm
