// The scene `gameSettings`: the player's settings that the game server keeps
// (sound effects, word list preference, results by e-mail), read on entering
// and sent back all at once by Save.
#include <algorithm>
#include <memory>
#include <vector>

#include "net/account_messages.h"
#include "net/framing.h"
#include "net/transport.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/stdroutines.h"
#include "shell/ui.h"

namespace qm {
namespace {

// Kept from one visit to the next during a run.
struct Values {
  std::string email;
  std::string emailResults = "Yes";
  std::string dictionary = "Both";
  std::string soundEffects = "Yes";
};
// The value buttons write here as soon as they flip, before any Save. Cancel sends nothing to the
// server; the next visit's read, if it succeeds, replaces what was changed.
Values values;

// Anything other than "Yes" turns into "Yes".
std::string toggled(const std::string& yesNo) { return yesNo == "Yes" ? "No" : "Yes"; }

// The press animation of a value button: the label shrinks away over ten
// 20 ms steps, the value changes, and the label grows back over nine.
class ValueFlip {
 public:
  using Change = std::function<void(pf::Button&)>;
  // The timer's callback holds this, so the timer must be cancelled before the object goes.
  ~ValueFlip() { stop(); }

  float fullSize = 0;  // the label's size at rest

  // A press restarts the count for every button still in the list, so two can animate together.
  // Those that have already changed have pending false and only repeat the motion. Pressing one
  // button twice before the midpoint changes its value once; a press after the midpoint changes it
  // again.
  void press(const std::shared_ptr<pf::Button>& button, Change change) {
    for (auto& a : animating_)
      if (a.button == button) a.pending = true;
    if (std::none_of(animating_.begin(), animating_.end(),
                     [&](const Item& a) { return a.button == button; }))
      animating_.push_back({button, std::move(change), true});
    counter_ = 20;
    // One repeating timer drives all the items; a press during an animation reuses it.
    if (timer_ == 0) timer_ = pf::timerPerform(20, [this](pf::TimerId) { step(); }, 0);
  }

  void stop() {
    if (timer_ != 0) pf::timerCancel(timer_);
    timer_ = 0;
    animating_.clear();
  }

 private:
  struct Item {
    std::shared_ptr<pf::Button> button;
    Change change;
    bool pending;  // the value has yet to change in this count
  };

  // With fullSize 30 the label goes from 30 at count 20 through 15 at count 15 to 3 at count 11.
  // Count 10 changes the value, count 9 shows 6, and count 1 is back at 30. Multiplying by full
  // first keeps the sum in floating point; dividing the counts first would round to whole numbers.
  void step() {
    const float full = fullSize;
    for (auto& a : animating_) {
      if (counter_ > 10) {
        a.button->style.fontSize = full * (counter_ - 10) / 10;
      } else if (counter_ == 10) {
        if (a.pending) a.change(*a.button);
        a.pending = false;
      } else if (counter_ > 0) {
        a.button->style.fontSize = full * (11 - counter_) / 10;
      }
    }
    if (counter_ == 0) {
      for (auto& a : animating_) a.button->style.fontSize = full;
      // Comes after the loop because it empties animating_. It also sets timer_ to 0, without
      // which the next press would start no timer.
      stop();
      return;
    }
    --counter_;
  }

  std::vector<Item> animating_;
  // Runs from 20 down to 0 and is shared by all items; each item's pending flag is what keeps them
  // apart.
  int counter_ = 0;
  pf::TimerId timer_ = 0;
};

class GameSettings : public pf::Scene {
 public:
  // The settings are read before the layout, which copies them into labels and the e-mail field.
  // stop_ is cleared before the watcher starts, or the first tick would end it.
  void entered(const pf::Params& params) override {
    takeParams(params);
    readSettingsFromServer();
    layOut();
    stop_ = false;
    watcher_.start([this] { return tick(); });
  }

  // The flips are stopped before the view is cleared, since their timers would go on restyling
  // buttons of a screen that is gone. A flip cut short before its midpoint leaves the value
  // unchanged.
  void left() override {
    stop_ = true;
    watcher_.stop();
    yesNoFlip_.stop();
    dictionaryFlip_.stop();
    // Keeps an address that was typed but not saved; it must be read before the field is released.
    if (emailField_) values.email = emailField_->text;
    checkClearViewStd();
    view().clear();
    emailField_.reset();
  }

 private:
  static void readSettingsFromServer() {
    SettingsReply reply = readSettings(TCPManager(settingsRequest(globalParams.userId)));
    // A failed read leaves the defaults, or the values of the last visit, on show.
    if (!reply.ok) return;
    values.email = reply.emailAddress;
    values.emailResults = reply.sendChallengeResults;
    values.dictionary = reply.dictionary;
    values.soundEffects = reply.soundEffects;
  }

  void layOut() {
    pf::Group& g = view();
    const pf::Device& d = pf::device();
    auto layer = pf::newRect(&g, d.contentWidth / 2, d.contentHeight / 2, d.contentWidth,
                             d.contentHeight);
    layer->fill = {1, 1, 1, 1};
    layer->alpha = 0.4f;
    float cx = static_cast<float>(xRange / 2), h = static_cast<float>(theHeight);
    float font = static_cast<float>(theFontSize);

    auto version = pf::newText(&g, "Quipmoor Version: " + numberText(myVersion), cx,
                               static_cast<float>(absoluteYbottom - 2.6 * theFontSize), font);
    // A desktop's version (a kernel release) can be long: the line keeps to the screen.
    const std::string systemLine = "System: " + theSystem + "  Version: " + theSystemVersion;
    auto system = pf::newText(&g, systemLine, cx, static_cast<float>(absoluteYbottom - 1.4 * theFontSize),
                              fittedLabelSize(systemLine, static_cast<float>(xRange), font));
    version->color = system->color = {0, 0, 0, 1};

    float y = static_cast<float>(topWorkArea + 0.7 * theHeight);
    // Every value a button can show keeps clear of its ends, at one size for all.
    valueSize_ = font;
    for (const char* v : {"Collins", "NASPA", "Both", "Yes", "No"})
      valueSize_ = std::min(valueSize_, fittedLabelSize(v, valueWidth(), font));
    yesNoFlip_.fullSize = dictionaryFlip_.fullSize = valueSize_;

    float buttonW = static_cast<float>(xRange * 0.3);
    pf::newButton(&g, "Save", static_cast<float>(xRange * 0.3), y, buttonW, h,
                  stdButtonStyle(font), [this] { save(); });
    // Only raises the flag; the next tick makes the move, just as for the back key.
    pf::newButton(&g, "Cancel", static_cast<float>(xRange * 0.7), y, buttonW, h,
                  stdButtonStyle(font), [] { executeBackup = true; });

    y += static_cast<float>(theGap * 1.2);
    row(y, "  Play Sound Effects?", values.soundEffects, "/soundHelp.htm", [this](auto& b) {
      // Shares yesNoFlip_ with the e-mail results row, so pressing one while the other is moving
      // restarts both.
      yesNoFlip_.press(b, [](pf::Button& button) {
        values.soundEffects = button.label = toggled(values.soundEffects);
      });
    });
    y += static_cast<float>(theGap);
    row(y, "  Dictionary Preference", values.dictionary, "/defaultDictionary.htm", [this](auto& b) {
      dictionaryFlip_.press(b, [](pf::Button& button) {
        values.dictionary = button.label = "NASPA";
      });
    });
    y += static_cast<float>(theGap);
    row(y, "  email challenge results", values.emailResults, "/sendEmailHelp.htm", [this](auto& b) {
      yesNoFlip_.press(b, [](pf::Button& button) {
        values.emailResults = button.label = toggled(values.emailResults);
      });
    });
    y += static_cast<float>(theGap);
    emailField_ = pf::newField(&g, "Email Address", cx, y, static_cast<float>(xRange * 0.9), h);
    emailField_->text = values.email;
  }

  using Press = std::function<void(const std::shared_ptr<pf::Button>&)>;
  // Across, in parts of xRange, the bar covers 0.03 to 0.61, the value button 0.625 to 0.825 and
  // the help button 0.855 to 0.955, so none of them overlap.
  void row(float y, const std::string& label, const std::string& value, const std::string& help,
           const Press& onPress) {
    pf::Group& g = view();
    float h = static_cast<float>(theHeight), left = static_cast<float>(xRange * 0.03);
    float barW = static_cast<float>(xRange * 0.58);
    auto bar = pf::newRoundedRect(&g, left + barW / 2, y, barW, h, 8);
    bar->fill = {1, 0.96f, 0.88f, 1};
    bar->stroke = {0.45f, 0.3f, 0.15f, 1};
    bar->strokeWidth = 2;
    auto text = pf::newText(&g, label, left, y, static_cast<float>(theFontSize * 0.8));
    text->anchorX = 0;
    text->color = {0, 0, 0, 1};
    auto button = pf::newButton(&g, value, static_cast<float>(xRange * 0.725), y, valueWidth(), h,
                                stdButtonStyle(valueSize_), nullptr);
    // The handler is stored in the button itself. A shared pointer in it would make the button own
    // itself and never be freed.
    std::weak_ptr<pf::Button> weak = button;
    button->onRelease = [weak, onPress] {
      if (auto b = weak.lock()) onPress(b);
    };
    pf::newButton(&g, "?", static_cast<float>(xRange * 0.905), y, static_cast<float>(xRange * 0.1),
                  h, stdButtonStyle(static_cast<float>(theFontSize)),
                  [help] { webDisplayStd(webPage(help)); });
  }

  // Each failed check shows an alert and returns with nothing sent and the screen still up. Only
  // when all pass are the settings sent together and the screen left.
  void save() {
    // An empty address travels as the word "None", and typing "None" has the same effect: the
    // address check is skipped.
    std::string address = emailField_ && !emailField_->text.empty() ? emailField_->text : "None";
    if (address != "None") {
      EmailCheck check = validemail(address);
      // A blank would split the address into several request fields.
      if (check.valid && address.find_first_of(" \t\r\n") != std::string::npos)
        check = {false, "Email address must not contain blanks"};
      if (!check.valid) {
        pf::showAlert("Invalid Email", check.message, {"OK"});
        return;
      }
    }
    // Results by e-mail need somewhere to go, so "Yes" is refused without an address.
    if (address == "None" && values.emailResults == "Yes") {
      pf::showAlert("Error", "Cannot send  challenge results with a valid email address", {"OK"});
      return;
    }
    TCPManager(saveSettingsRequest(globalParams.userId, address, values.emailResults,
                                   values.dictionary, values.soundEffects));
    playSoundEffects = values.soundEffects == "Yes";
    // Leaves by the same route as Cancel and the back key, through the next tick.
    executeBackup = true;
  }

  // A resumed game comes first and overrides a waiting back action. Returning true ends the
  // watcher, so each path that changes scene must get there.
  bool tick() {
    if (resumingPlay) {
      goTo("menu", 10);
      return true;
    }
    // When checkClearViewStd returns true the back action is used up and the screen stays;
    // otherwise the flag survives to the next test.
    if (executeBackup && checkClearViewStd()) executeBackup = false;
    if (executeBackup) {
      executeBackup = false;
      goTo("helpMenu", 200);
      // Picked up by the test just below, so the watcher ends in this same tick.
      stop_ = true;
    }
    if (stop_) {
      stop_ = false;
      return true;
    }
    return false;
  }

  // Used both to fit the labels and to size the buttons, so the two cannot drift apart.
  static float valueWidth() { return static_cast<float>(xRange * 0.2); }

  BackKeyWatcher watcher_;
  bool stop_ = false;
  float valueSize_ = 0;
  ValueFlip yesNoFlip_, dictionaryFlip_;
  std::shared_ptr<pf::Field> emailField_;
};

pf::SceneRegistration registration("gameSettings", [] { return std::make_unique<GameSettings>(); });

}  // namespace
}  // namespace qm
