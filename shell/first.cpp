// The scene `first`: signs the player in, automatically with the stored
// login, or through the form that also registers a new player.
#include <memory>

#include "net/account_messages.h"
#include "net/transport.h"
#include "base/settings.h"
#include "platform/platform.h"
#include "records/fileio.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/launch.h"
#include "shell/signin.h"
#include "shell/ui.h"

namespace qm {
namespace {

const char* const kRuleMessage = "Numbers or letters only. Use 20 characters or less";

void hideKeyboard() { pf::setKeyboardFocus(nullptr); }

void alertOK(const std::string& title, const std::string& message) {
  pf::showAlert(title, message, {"OK"});
}

// Does nothing when the reply carries no version or one no newer than myVersion. Only button 1
// opens the store page.
void offerNewVersion(const SignInReply& reply) {
  if (!reply.latestVersion || *reply.latestVersion <= myVersion) return;
  pf::showAlert("New Quipmoor version available", "Would you like to upgrade to the latest version?",
                {"OK", "not now"}, [](int button) {
                  if (button != 1) return;
                  pf::openURL(theSystem == "ios" ? settings().iosStorePage
                                                 : settings().androidStorePage);
                });
}

// Entering tries the stored login first and falls back to the form. Both paths send the same
// request and fill globalParams before moving on, because goTo copies that record into the next
// scene's parameter.
class First : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    takeParams(params);
    // Lets the form submit again if this same object is entered a second time.
    leaving_ = false;
    prepareSession();
    StoredLogin login = getUser();
    userId_ = login.userId;
    password_ = login.password;
    // Runs before any request is built, since the user id, password and myVersion all go into it.
    // The stored login still decides whether an automatic sign-in is tried.
    if (environment == "simulator") {
      userId_ = developerUserId();
      password_ = settings().devPassword;
      myVersion = settings().devVersion;
    }
    if (login.found && autoLogin()) return;
    // Reaching this line with a stored login means the server refused it, so login.found doubles
    // as the form's rejected flag.
    showForm(login.found);
  }

  // Resetting the fields also disarms submit, which returns at once when either is null.
  void left() override {
    view().clear();
    userField_.reset();
    passwordField_.reset();
  }

 private:
  static std::string developerUserId() {
    return theSystem == "android" ? settings().devAndroidUserId : settings().devUserId;
  }

  // False when the server rejected the stored login.
  bool autoLogin() {
    SignInReply reply = readSignIn(TCPManager(signInRequest(userId_, password_, myVersion)));
    // Only a mismatch brings up the form. Any other reply leads to the menu, even with signedIn
    // false, and loggedIn carries that result along.
    if (reply.mismatch) return false;
    playSoundEffects = reply.soundEffects;
    globalParams.loggedIn = reply.signedIn;
    globalParams.userId = userId_;
    globalParams.password = password_;
    globalParams.version = myVersion;
    leaving_ = true;
    goTo("menu", 500);
    offerNewVersion(reply);
    return true;
  }

  void showForm(bool rejected) {
    std::string model = pf::device().model.empty() ? "emulator" : pf::device().model;
    if (environment == "simulator") {
      userId_ = settings().devAndroidUserId;
      password_ = settings().devPassword;
    } else {
      // Forgets the refused login. submit keeps the old value for a field left blank, so without
      // this the stored credentials would be sent again.
      userId_.clear();
      password_.clear();
    }
    pf::Group& g = view();
    // Rows are placed in multiples of theHeight, about a twelfth of the work area. With workRange
    // 600, h is 50: the fields sit at top + 60 and top + 130, the button at top + 210 and the
    // rejection line at top + 280, within a panel 576 high.
    float cx = static_cast<float>(xRange / 2);
    float top = static_cast<float>(topWorkArea);
    float h = static_cast<float>(theHeight);
    auto panel = pf::newRoundedRect(&g, cx, static_cast<float>(topWorkArea + workRange / 2),
                                    static_cast<float>(xRange * 0.9), static_cast<float>(workRange * 0.96), 16);
    panel->fill = {1, 1, 1, 0.55f};
    float fieldW = static_cast<float>(xRange * 0.7);
    userField_ = pf::newField(&g, "User Id", cx, top + 1.2f * h, fieldW, h);
    passwordField_ = pf::newField(&g, "Password", cx, top + 2.6f * h, fieldW, h);
    passwordField_->isSecure = true;
    userField_->onInput = [this](pf::FieldEvent e) {
      if (e == pf::FieldEvent::Submitted) keySubmit(*passwordField_, "Please Enter a UserId");
    };
    passwordField_->onInput = [this](pf::FieldEvent e) {
      if (e == pf::FieldEvent::Submitted) keySubmit(*userField_, "Please Enter a Password");
    };
    pf::newButton(&g, "Submit", cx, top + 4.2f * h, static_cast<float>(xRange * 0.4), h,
                  stdButtonStyle(static_cast<float>(theFontSize)), [this] { submit(); });
    if (rejected) {
      auto line = pf::newText(&g, "Invalid Password, or UserId", cx, top + 5.6f * h,
                              static_cast<float>(theFontSize));
      line->color = {0.7f, 0.05f, 0.05f, 1};
    }
    pf::newText(&g, model, cx, static_cast<float>(absoluteYbottom - theHeight),
                static_cast<float>(theFontSizeS));
    alertOK("Welcome to Quipmoor",
            "Please enter a userID and Password. Numbers or letters only. Use 20 characters or less");
    // Makes submit continue to helpMenu instead of menu; the automatic sign-in does not set it.
    globalParams.virginPlayer = true;
    saveLogin_ = true;
  }

  // The keyboard's submit key: refuses while the other field is empty.
  void keySubmit(const pf::Field& other, const char* message) {
    if (other.text.empty()) {
      hideKeyboard();
      alertOK("Error", message);
      return;
    }
    submit();
  }

  // Reached from the button and from the keyboard's submit key. The leaving_ test stops a second
  // press during the 500 ms fade from sending another request.
  void submit() {
    if (leaving_ || !userField_ || !passwordField_) return;
    // A blank field keeps the member's value, which is how the simulator's preset login can be
    // submitted without typing.
    if (!userField_->text.empty()) userId_ = userField_->text;
    if (!passwordField_->text.empty()) password_ = passwordField_->text;
    // Both values must pass before anything is stored or sent. The keyboard is put away ahead of
    // each alert.
    if (!checkIDandPassword(userId_)) {
      hideKeyboard();
      alertOK("Invalid UserId", kRuleMessage);
      return;
    }
    if (!checkIDandPassword(password_)) {
      hideKeyboard();
      alertOK("Invalid Password", kRuleMessage);
      return;
    }
    if (saveLogin_) writeUser(userId_, password_);
    globalParams.userId = userId_;
    globalParams.password = password_;
    globalParams.version = myVersion;
    SignInReply reply = readSignIn(TCPManager(signInRequest(userId_, password_, myVersion)));
    playSoundEffects = reply.soundEffects;
    globalParams.loggedIn = reply.signedIn;
    hideKeyboard();
    // leaving_ is still false here, so the form stays usable and the player can correct the entry
    // and submit again.
    if (reply.mismatch) {
      alertOK("Error", "Password does not match userid");
      return;
    }
    leaving_ = true;
    goTo(globalParams.virginPlayer ? "helpMenu" : "menu", 500);
  }

  // The login last loaded or submitted, kept apart from the fields' text because the automatic
  // sign-in runs before any field exists.
  std::string userId_, password_;
  // Set once the form is shown, so that submit writes the typed login for the next start.
  bool saveLogin_ = false;
  bool leaving_ = false;  // a sign-in went through: the form no longer submits
  std::shared_ptr<pf::Field> userField_, passwordField_;
};

// "first": the sign-in screen the program starts on.
pf::SceneRegistration registration("first", [] { return std::make_unique<First>(); });

}  // namespace
}  // namespace qm
