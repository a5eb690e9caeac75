/*
 * Builds the widgets the daily screens share: titles, status line, lists, rows, buttons and a text
 * field, sized from the global layout values. A screen calls enterWith() on entry, creates its
 * widgets, then starts the watcher; left() undoes this. addStatus and addList fill status_ and
 * list_, which have to exist before a screen writes to them. Long texts shrink to the space they
 * have.
 */
#include "screens/daily/dailyscreen.h"

#include <algorithm>

#include "screens/records/gamelist.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

const pf::Color rowWhite{1, 1, 1, 1};
const pf::Color rowOrange{246 / 255.f, 148 / 255.f, 32 / 255.f, 1};

void DailyScreen::enterWith(const pf::Params& params) {
  takeParams(params);
  if (background) background->toBack();
}

float DailyScreen::rowY(double rows) { return static_cast<float>(topWorkArea + rows * theHeight); }

std::shared_ptr<pf::Text> DailyScreen::addTitle(const std::string& text) {
  float size = static_cast<float>(theFontSize * 1.2);
  // A long challenge name shrinks the title to stay on the screen.
  float room = static_cast<float>(xRange * 0.94);
  float width = pf::textWidth(text, size, true);
  // Takes the width to grow in step with the font size: a title twice as wide as the room gets
  // half the size.
  if (width > room) size *= room / width;
  auto title = pf::newText(&view(), text, static_cast<float>(xRange / 2), rowY(0.6), size, true);
  title->embossed = true;
  title->color = {0.3f, 0.15f, 0.05f, 1};
  title->name = "title";
  return title;
}

std::shared_ptr<pf::Text> DailyScreen::addLine(const std::string& text, float y) {
  auto line =
      pf::newText(&view(), text, static_cast<float>(xRange / 2), y, static_cast<float>(theFontSize * 0.8));
  line->align = pf::Align::Center;
  line->color = {0.25f, 0.12f, 0.02f, 1};
  return line;
}

void DailyScreen::addStatus(float y) {
  status_ = addLine("", y);
  status_->name = "status";
}

void DailyScreen::addList(float top, float bottom, std::function<void(size_t)> onRow) {
  float width = static_cast<float>(xRange * 0.9);
  list_ = pf::newList(&view(), static_cast<float>(xRange * 0.05), top, width, bottom - top);
  list_->background = {1, 1, 1, 0};
  list_->name = "rowList";
  // Reacting to the end of the touch makes one call per tap rather than one for each phase.
  list_->onRowTouch = [onRow = std::move(onRow)](size_t index, pf::Phase phase) {
    if (phase == pf::Phase::Ended) onRow(index);
  };
}

static float barHeight() { return static_cast<float>(std::max(buttonHeight, theFontSize * 1.8)); }

void DailyScreen::addBar(pf::List& list, const std::string& leftText, const std::string& rightText,
                         pf::Color leftColour) {
  float h = barHeight(), w = list.width;
  size_t index = list.insertRow(h, "", {1, 1, 1, 0});
  pf::Group& row = *list.rows()[index].content;
  // Two less than the row's height and set one down, so a thin gap shows between neighbouring
  // bars.
  auto bar = pf::newImage(&row, "displayBar.png", w, h - 2);
  bar->anchorX = bar->anchorY = 0;
  bar->y = 1;
  bar->name = "row" + std::to_string(index + 1);
  float font = static_cast<float>(theFontSize * 0.75);
  auto right = pf::newText(&row, rightText, w - 12, h / 2, font, true);
  right->anchorX = 1;
  right->color = rowWhite;
  auto left = pf::newText(&row, leftText, 12, h / 2, font);
  left->anchorX = 0;
  left->color = leftColour;
  // A long user id gives way to the score.
  float room = w - 36 - right->width;
  // The 36 covers 12 at either side and 12 between the texts. With w 300 and a score 64 wide the
  // room is 200, so a name 250 wide gets 0.8 of the font. The zero test guards the division.
  if (left->width > room && left->width > 0) left->fontSize = font * room / left->width;
}

// The picture is not a button: taps reach the list's onRowTouch with the row index.
void DailyScreen::addButtonRow(pf::List& list, const std::string& label, const std::string& picture) {
  float h = static_cast<float>(theHeight * 1.1), w = list.width;
  size_t index = list.insertRow(h, label, {1, 1, 1, 0});
  pf::Group& row = *list.rows()[index].content;
  float bw = w * 0.8f;
  auto image = pf::newImage(&row, picture, bw, h * 0.9f);
  image->x = w / 2;
  image->y = h / 2;
  image->name = "row" + std::to_string(index + 1);
  float size = fittedLabelSize(label, bw, static_cast<float>(theFontSize * 0.9));
  auto text = pf::newText(&row, label, w / 2, h / 2, size);
  text->align = pf::Align::Center;
  text->color = picture == stdButton ? pf::Color{1, 0.96f, 0.88f, 1} : pf::Color{0.25f, 0.12f, 0.02f, 1};
}

std::vector<std::shared_ptr<pf::Button>> DailyScreen::addButtons(float y,
                                                                 const std::vector<ButtonSpec>& buttons) {
  size_t n = buttons.size();
  // The share per button times the count stays below the full width: 3 at 0.31 take 0.93, 2 at
  // 0.46 take 0.92.
  float w = static_cast<float>(xRange * (n > 2 ? 0.31 : n == 2 ? 0.46 : 0.6));
  float size = static_cast<float>(theFontSize * 0.8);
  // The row shares one size, but a label that fits only far below it (a long
  // challenge name) shrinks alone instead of taking the others down with it.
  float shared = size;
  for (const ButtonSpec& b : buttons) {
    float fitted = fittedLabelSize(b.label, w, size);
    // With size 20, a label fitting at 16 brings the row down to 16; one fitting at 10 is under
    // the limit of 15 and is left out here, then gets its 10 alone in the loop below.
    if (fitted >= 0.75f * size) shared = std::min(shared, fitted);
  }
  std::vector<std::shared_ptr<pf::Button>> made;
  for (size_t k = 0; k < n; ++k) {
    float x = static_cast<float>(xRange * (k + 0.5) / n);
    float own = std::min(shared, fittedLabelSize(buttons[k].label, w, size));
    made.push_back(pf::newButton(&view(), buttons[k].label, x, y, w, static_cast<float>(theHeight),
                                 stdButtonStyle(own), buttons[k].onRelease));
  }
  return made;
}

std::shared_ptr<pf::Button> DailyScreen::addMore(float x, float y, std::function<void()> onRelease) {
  pf::ButtonStyle s;
  s.defaultFile = "more.png";
  s.overFile = "more-over.png";
  float h = static_cast<float>(theHeight);
  auto more = pf::newButton(&view(), "", x, y, h * 2.5f, h, s, std::move(onRelease));
  more->name = "more";
  return more;
}

std::shared_ptr<pf::Field> DailyScreen::addFieldAndButton(float y, const std::string& placeholder,
                                                          const ButtonSpec& button) {
  float h = static_cast<float>(theHeight);
  auto field = pf::newField(&view(), placeholder, static_cast<float>(xRange * 0.30), y,
                            static_cast<float>(xRange * 0.52), h * 0.9f);
  field->fontSize = static_cast<float>(theFontSize * 0.8);
  float w = static_cast<float>(xRange * 0.36);
  pf::newButton(&view(), button.label, static_cast<float>(xRange * 0.78), y, w, h,
                stdButtonStyle(fittedLabelSize(button.label, w, static_cast<float>(theFontSize * 0.8))),
                button.onRelease);
  // The caller reads the entered text from the field; the button works through its callback, so it
  // is not returned.
  return field;
}

void DailyScreen::startWatcher(WatcherRules rules) { startWatcher(standardTick(std::move(rules))); }

void DailyScreen::startWatcher(BackKeyWatcher::Tick tick) { watcher_.start(std::move(tick)); }

// Empties the view and drops list_ and status_ with it, so the next entry must create them again.
// An override has to call this and then let go of widget pointers of its own.
void DailyScreen::left() {
  pf::stopAllSounds();
  killTimer = true;
  watcher_.stop();
  pf::setKeyboardFocus(nullptr);
  view().clear();
  list_.reset();
  status_.reset();
}

bool replayReply(const RecordedGameReply& reply) {
  if (!reply.ok) return false;
  // In member order: score, date, letters, animation, replayable. The date is left empty for this
  // replay.
  replayGame({reply.game.gameScore, "", reply.game.gameLetters, reply.game.gameAnimation, true});
  return true;
}

}  // namespace qm
