// What the daily and custom challenge screens share: title, hint and status
// line, a scrolling list of bars or buttons, rows of buttons, the back-key
// watcher and taking everything down when left.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/challenge_messages.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "shell/backkey.h"

namespace qm {

extern const pf::Color rowWhite, rowOrange;

struct ButtonSpec {
  std::string label;
  std::function<void()> onRelease;
};

class DailyScreen : public pf::Scene {
 public:
  void left() override;

 protected:
  // What every entry starts with: globalParams from the parameter, the
  // shared background behind the screen.
  void enterWith(const pf::Params& params);
  // Rows of the screen in units of theHeight below topWorkArea.
  static float rowY(double rows);
  std::shared_ptr<pf::Text> addTitle(const std::string& text);
  std::shared_ptr<pf::Text> addLine(const std::string& text, float y);
  // The status line (status_), empty until something fails.
  void addStatus(float y);
  // The list (list_) between top and the bottom, touches of its rows to onRow.
  void addList(float top, float bottom, std::function<void(size_t)> onRow);
  // A bar with the left text in leftColour and the right text in white.
  void addBar(pf::List& list, const std::string& leftText, const std::string& rightText,
              pf::Color leftColour = rowWhite);
  // A row drawn as a button picture with its label.
  void addButtonRow(pf::List& list, const std::string& label, const std::string& picture);
  // Buttons side by side across the screen at y, sharing one label size.
  std::vector<std::shared_ptr<pf::Button>> addButtons(float y, const std::vector<ButtonSpec>& buttons);
  // The picture-only "more" button.
  std::shared_ptr<pf::Button> addMore(float x, float y, std::function<void()> onRelease);
  // A one-line field left of a button, both at y.
  std::shared_ptr<pf::Field> addFieldAndButton(float y, const std::string& placeholder,
                                               const ButtonSpec& button);
  void startWatcher(WatcherRules rules);
  void startWatcher(BackKeyWatcher::Tick tick);

  std::shared_ptr<pf::List> list_;
  std::shared_ptr<pf::Text> status_;

 private:
  BackKeyWatcher watcher_;
};

// Shows a recorded game from a good reply in the replay overlay; false otherwise.
bool replayReply(const RecordedGameReply& reply);

}  // namespace qm
