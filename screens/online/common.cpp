/*
 * Builds the shared parts of the online list screens, starts friend challenges and opens replays.
 * addPagedList works up from the bottom of the screen, and newRowList trims the list it makes to
 * whole rows; the screens then fill that list, some through addRowButton. The display helpers keep
 * no state of their own. startFriendChallenge and openReplay hand a game on through globalParams,
 * which they fill before they change scene or show the overlay.
 */
#include "screens/online/common.h"

#include <algorithm>
#include <cmath>

#include "net/transport.h"
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

namespace {
constexpr float kHandOff = 10;  // points a finger moves on a row before the list takes it
}

std::shared_ptr<pf::Text> addHeading(pf::Group& into, const std::string& text, float y, float size) {
  auto t = pf::newText(&into, text, static_cast<float>(xRange / 2), y, size, true);
  t->embossed = true;
  t->color = {0.3f, 0.15f, 0.05f, 1};
  return t;
}

std::shared_ptr<pf::Text> addLine(pf::Group& into, float y, float size) {
  auto t = pf::newText(&into, "", static_cast<float>(xRange / 2), y, size);
  t->align = pf::Align::Center;
  t->color = {0.25f, 0.12f, 0.02f, 1};
  return t;
}

// Callers pass this height to addPagedList and addRowButton uses it for the rows it inserts, so
// the whole-row height worked out in newRowList fits the rows that arrive later. A theHeight of 40
// gives rows of 44.
float listRowHeight() { return static_cast<float>(std::round(theHeight * 1.1)); }

std::shared_ptr<pf::List> newRowList(pf::Group& into, float top, float bottom, float width,
                                     float rowHeight) {
  // The cast drops the part row: with 405 points between top and bottom and rows of 44, 400 / 44
  // gives 9 rows and a height of 401. With too little room the list still gets one row and then
  // reaches past bottom.
  int rows = std::max(1, static_cast<int>((bottom - top - 5) / rowHeight));
  auto list = pf::newList(&into, static_cast<float>((xRange - width) / 2), top, width,
                          rows * rowHeight + 5);
  list->background = {1, 1, 1, 0};
  list->name = "rowList";
  return list;
}

std::shared_ptr<pf::Button> addRowButton(pf::List& list, const std::string& label,
                                         const pf::ButtonStyle& style,
                                         std::function<void()> onRelease) {
  float h = listRowHeight();
  // insertRow returns the index of the new row, and the button is placed in that row's own group,
  // so its coordinates count from the row and not from the screen.
  size_t index = list.insertRow(h, "", {1, 1, 1, 0});
  pf::Group& row = *list.rows()[index].content;
  float w = list.width * 0.96f;
  auto button = pf::newButton(&row, label, list.width / 2, h / 2, w, h * 0.9f, style,
                              std::move(onRelease));
  // The touch handler holds the list weakly, so it does not keep the list alive. shared_from_this
  // needs a list that a shared_ptr already owns, as newRowList returns it.
  std::weak_ptr<pf::List> owner = std::static_pointer_cast<pf::List>(list.shared_from_this());
  // The handler is stored in the button itself, so a shared_ptr here would make the button own
  // itself and it would not be freed.
  pf::Button* self = button.get();
  button->onTouch = [owner, self](const pf::Touch& t) {
    // Returning false leaves the touch with the button. From a start at y = 300, a move to 310
    // still belongs to the button and a move to 311 goes to the list.
    if (t.phase != pf::Phase::Moved || std::abs(t.y - t.yStart) <= kHandOff) return false;
    self->pressed = false;
    if (auto l = owner.lock()) l->takeFocus(t);
    return true;
  };
  return button;
}

// The "more" button (picture only).
static std::shared_ptr<pf::Button> addMoreButton(pf::Group& into, float y,
                                                 std::function<void()> onRelease) {
  pf::ButtonStyle s;
  s.defaultFile = "more.png";
  s.overFile = "more-over.png";
  float h = static_cast<float>(theHeight);
  auto b = pf::newButton(&into, "", static_cast<float>(xRange / 2), y, h * 3, h, s,
                         std::move(onRelease));
  b->name = "more";
  return b;
}

void addBottomRow(pf::Group& into, float y, const std::vector<BottomButton>& buttons) {
  size_t n = buttons.size();
  // Two buttons take 0.84 of the width and three take 0.93; a fourth at 0.31 would make neighbours
  // overlap.
  float w = static_cast<float>(xRange * (n > 2 ? 0.31 : 0.42));
  float size = static_cast<float>(theFontSize * 0.8);
  // Each label starts from the size the labels before it allowed, so the longest one decides and
  // the row looks even.
  for (const BottomButton& b : buttons) size = std::min(size, fittedLabelSize(b.label, w, size));
  pf::ButtonStyle style = stdButtonStyle(size);
  for (size_t k = 0; k < n; ++k) {
    // Centres of n equal columns: two buttons stand at 0.25 and 0.75 of xRange. An empty row skips
    // the loop, so n is not zero in the division.
    float x = static_cast<float>(xRange * (k + 0.5) / n);
    pf::newButton(&into, buttons[k].label, x, y, w, static_cast<float>(theHeight), style,
                  buttons[k].onRelease);
  }
}

// Positions are worked out from the bottom up. With theHeight 40 and absoluteYbottom 480, the
// button row is centred at 444, the "more" button at 396, and the list may reach down to 368,
// which is 8 points above the top edge of "more".
std::shared_ptr<pf::List> addPagedList(pf::Group& into, float top, float width, float rowHeight,
                                       std::function<void()> onMore,
                                       const std::vector<BottomButton>& buttons) {
  float h = static_cast<float>(theHeight);
  float bottomY = static_cast<float>(absoluteYbottom - 0.9 * theHeight);
  float moreY = bottomY - 1.2f * h;
  auto list = newRowList(into, top, moreY - 0.7f * h, width, rowHeight);
  addMoreButton(into, moreY, std::move(onMore));
  addBottomRow(into, bottomY, buttons);
  return list;
}

std::string playerLabel(const std::string& nameOrLabel) {
  const std::string house = houseplayerId;
  // The blank before the house id is part of the comparison, so "Pro: theMoor" matches and
  // "xtheMoor" does not. The size test comes first because the subtraction below it is unsigned
  // and would wrap on a shorter text.
  const bool endsWithHouse =
      nameOrLabel == house ||
      (nameOrLabel.size() > house.size() &&
       nameOrLabel.compare(nameOrLabel.size() - house.size() - 1, std::string::npos, " " + house) == 0);
  return endsWithHouse ? nameOrLabel + " (house)" : nameOrLabel;
}

std::shared_ptr<pf::Button> addPlayerBar(pf::Group& into, float y, float width,
                                         const std::string& player, const std::string& score,
                                         std::function<void()> onRelease,
                                         const std::string& picture) {
  pf::ButtonStyle s;
  s.defaultFile = s.overFile = picture;
  float cx = static_cast<float>(xRange / 2), h = static_cast<float>(theHeight);
  auto bar = pf::newButton(&into, "", cx, y, width, h, s, std::move(onRelease));
  bar->name = "bar:" + player;
  float size = static_cast<float>(theFontSize * 0.8);
  // The bar carries no label; id and score are separate texts set in from its ends by 0.4 of its
  // height. With a centre of 160, a width of 300 and a height of 40 they start at 26 and end at
  // 294.
  auto id = pf::newText(&into, playerLabel(player), cx - width / 2 + h * 0.4f, y, size, true);
  id->anchorX = 0;
  auto points = pf::newText(&into, score, cx + width / 2 - h * 0.4f, y, size, true);
  points->anchorX = 1;
  id->color = points->color = {1, 0.96f, 0.88f, 1};
  return bar;
}

std::string monthDayMinutes(const std::string& gameDate) {
  // substr throws when its start lies beyond the end, hence the length test: up to five characters
  // give an empty text. A text shorter than 16 characters gives what there is, so "abcdefgh"
  // becomes "fgh".
  return gameDate.size() > 5 ? gameDate.substr(5, 11) : "";
}

void notifyPlayer(const std::string& pushId, const std::string& text, const std::string& testType) {
  if (pushId == "None" || pushId.empty()) return;
  pf::pushPost(pushId, text, {{"testType", testType}, {"testTest", "test"}});
}

FriendChallengeReply::Outcome startFriendChallenge(const std::string& friendId, int gameSeconds) {
  FriendChallengeReply reply =
      readFriendChallenge(TCPManager(friendChallengeRequest(globalParams.userId, friendId, gameSeconds)));
  // Any other outcome returns before globalParams is touched, so a refused challenge leaves the
  // current game data as it was.
  if (reply.outcome != FriendChallengeReply::Outcome::created) return reply.outcome;
  globalParams.theGame = reply.game;
  globalParams.gameName = reply.gameName;
  globalParams.gameSeconds = gameSeconds;
  notifyPlayer(reply.osid, globalParams.userId + " has challenged you to a game ", "challenge");
  globalParams.totalLettersToWin = -2;
  globalParams.gameType = "FC";
  goTo("level1", 200);
  return reply.outcome;
}

void openReplay(const std::string& letters, const std::string& turns, int score,
                const std::string& overlay) {
  // These must be set before showOverlay, whose sceneParams() call is made once they are in place.
  globalParams.theGame = letters;
  globalParams.gameAnimate = turns;
  globalParams.wordScoreTotal = score;
  pf::showOverlay(overlay, 200, sceneParams());
}

}  // namespace qm
