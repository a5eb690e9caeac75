// The scene `challengeFriend`: the player's friend list, kept on the device,
// and the friend challenges started from it.
#include <memory>
#include <vector>

#include "net/challenge_messages.h"
#include "net/transport.h"
#include "screens/online/common.h"
#include "base/clock.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/signin.h"
#include "shell/ui.h"

namespace qm {
namespace {

void error(const std::string& message) { pf::showAlert("Error", message, {"OK"}); }

// friends_ is loaded on entry and is the working copy of the stored list. Each change is saved at
// once and the scene reloaded, which rebuilds the rows from the new list.
class ChallengeFriend : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    // Must precede layOut(), which makes one row for each friend.
    friends_ = getFriends();
    if (background) background->toBack();
    layOut();
    WatcherRules rules;
    rules.backTarget = "onlineMenu";
    watcher_.start(standardTick(std::move(rules)));
  }

  void left() override {
    killTimer = true;
    watcher_.stop();
    // The focus is released while the field still exists, and only if this field holds it.
    if (field_ && pf::keyboardFocus() == field_.get()) pf::setKeyboardFocus(nullptr);
    view().clear();
    field_.reset();
  }

 private:
  void layOut() {
    pf::Group& g = view();
    float h = static_cast<float>(theHeight);
    float top = static_cast<float>(topWorkArea);
    addHeading(g, "Friends", top + 0.6f * h, static_cast<float>(theFontSize * 1.2));
    float rowY = top + 1.8f * h;
    field_ = pf::newField(&g, "Friend User Id", static_cast<float>(xRange * 0.28), rowY,
                          static_cast<float>(xRange * 0.46), h * 0.8f);
    field_->fontSize = static_cast<float>(theFontSize * 0.8);
    float w = static_cast<float>(xRange * 0.42);
    pf::ButtonStyle style = stdButtonStyle(fittedLabelSize("Add New Friend", w, theFontSize * 0.8f));
    pf::newButton(&g, "Add New Friend", static_cast<float>(xRange * 0.75), rowY, w, h, style,
                  [this] { addFriend(); });
    float bottomY = static_cast<float>(absoluteYbottom - 0.9 * theHeight);
    auto list = newRowList(g, rowY + h, bottomY - h, static_cast<float>(xRange * 0.8),
                           listRowHeight());
    pf::ButtonStyle rowStyle = stdButtonStyle(static_cast<float>(theFontSize * 0.8));
    // A row remembers its position, not the id. That holds because every change to the list
    // reloads the scene and with it the rows.
    for (size_t k = 0; k < friends_.size(); ++k)
      addRowButton(*list, friends_[k].friendId, rowStyle, [this, k] { openFriend(k); });
    addBottomRow(g, bottomY, {{"Online Menu", [] { goTo("onlineMenu", 200); }}});
  }

  // The form of the id and the player's own id are checked on the device first, so neither mistake
  // costs a request to the server.
  void addFriend() {
    std::string id = field_->text;
    if (!checkIDandPassword(id)) {
      pf::showAlert("Invalid UserId", "Numbers or letters only. Use 20 characters or less", {"OK"});
      return;
    }
    if (id == globalParams.userId) {
      error("You cannot challenge yourself");
      return;
    }
    AddFriendReply reply = readAddFriend(TCPManager(addFriendRequest(id)));
    if (reply.notFound) {
      error(id + "  not found");
      return;
    }
    // A reply that says neither found nor not found leaves the list unchanged.
    if (!reply.found) return;
    // A friend already listed moves to the end with a new time instead of appearing twice: adding
    // A to A, B, C gives B, C, A. The id compared and stored is the one in the reply, not the
    // typed text.
    for (auto it = friends_.begin(); it != friends_.end(); ++it)
      if (it->friendId == reply.friendId) {
        friends_.erase(it);
        break;
      }
    friends_.push_back({reply.friendId, wallClockSeconds()});
    saveFriends(friends_);
    pf::setKeyboardFocus(nullptr);
    reloadInto("challengeFriend");
  }

  // The friend is looked up on each tap, since the reply decides whether a three-minute game can
  // be offered.
  void openFriend(size_t position) {
    FriendLookupReply reply =
        readFriendLookup(TCPManager(friendLookupRequest(friends_[position].friendId)));
    if (!reply.ok) {
      error("Server Error");
      return;
    }
    if (!reply.known()) {
      error("Your Friend was not found");
      return;
    }
    std::string friendId = reply.userid;
    std::vector<std::string> buttons = {"Delete Friend", "Cancel", "Start 2 Min Game"};
    // Added last so that the other buttons keep their numbers whether or not it is there.
    if (reply.playsThreeMinutes()) buttons.push_back("Start 3 Min Game");
    pf::showAlert("Challenge  " + friendId, "Start Challenge, Cancel, or Delete Friend", buttons,
                  [this, position, friendId](int button) {
                    // Buttons count from 1 in the order of the list above: 1 deletes, 3 and 4
                    // start games, and 2, Cancel, matches no case and so does nothing.
                    if (button == 1) deleteFriend(position);
                    // The length is passed in seconds, one more than the full two minutes; the
                    // three-minute game likewise passes 181.
                    if (button == 3) challenge(friendId, 121);
                    if (button == 4) challenge(friendId, 181);
                  });
  }

  void deleteFriend(size_t position) {
    // This runs later, from the alert's answer, so the position is checked again before erasing.
    if (position >= friends_.size()) return;
    friends_.erase(friends_.begin() + static_cast<long>(position));
    saveFriends(friends_);
    reloadInto("challengeFriend");
  }

  // A created challenge returns without a message here; the other outcomes each show their own
  // error.
  static void challenge(const std::string& friendId, int seconds) {
    using Outcome = FriendChallengeReply::Outcome;
    switch (startFriendChallenge(friendId, seconds)) {
      case Outcome::created: return;
      case Outcome::tooMany: error(": challenges would exceed 3"); return;
      case Outcome::friendNotFound: error("Friend not found on server"); return;
      case Outcome::failed: error("Unknown Server Error"); return;
    }
  }

  std::vector<Friend> friends_;
  std::shared_ptr<pf::Field> field_;
  BackKeyWatcher watcher_;
};

pf::SceneRegistration registration("challengeFriend",
                                   [] { return std::make_unique<ChallengeFriend>(); });

}  // namespace
}  // namespace qm
