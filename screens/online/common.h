// What the online screens share: their titles and lists of row buttons, the
// bottom row of buttons, the friend challenge that two screens start, the
// challenge notifications and the replay of a game.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/challenge_messages.h"
#include "platform/display.h"

namespace qm {

// An embossed heading centred at y, in the colours of the other list screens.
std::shared_ptr<pf::Text> addHeading(pf::Group& into, const std::string& text, float y, float size);

// A plain line for status and failure texts.
std::shared_ptr<pf::Text> addLine(pf::Group& into, float y, float size);

// A list between top and bottom whose height is a whole number of rows of
// rowHeight (plus 5), so that no row is cut at the bottom.
std::shared_ptr<pf::List> newRowList(pf::Group& into, float top, float bottom, float width,
                                     float rowHeight);
float listRowHeight();

// Appends a row holding one button across the list. A finger that moves more
// than 10 points up or down hands its touch to the list, which scrolls, and
// the button does not act.
std::shared_ptr<pf::Button> addRowButton(pf::List& list, const std::string& label,
                                         const pf::ButtonStyle& style,
                                         std::function<void()> onRelease);

// Buttons side by side across the bottom at y, sharing one label size.
struct BottomButton {
  std::string label;
  std::function<void()> onRelease;
};
void addBottomRow(pf::Group& into, float y, const std::vector<BottomButton>& buttons);

// A wide bar (battleBtn.png unless `picture` says otherwise) with a player's
// id on the left and a score on the right; releasing it runs onRelease.
std::shared_ptr<pf::Button> addPlayerBar(pf::Group& into, float y, float width,
                                         const std::string& player, const std::string& score,
                                         std::function<void()> onRelease,
                                         const std::string& picture = "battleBtn.png");

// The lower part of the paged list screens: a list from `top` down to the
// "more" button, which fetches the next page, and the row of buttons below.
std::shared_ptr<pf::List> addPagedList(pf::Group& into, float top, float width, float rowHeight,
                                       std::function<void()> onMore,
                                       const std::vector<BottomButton>& buttons);

// How rows and results name a player: the house player's id, alone or at the
// end of a label ("Pro: theMoor"), says that it is the house.
std::string playerLabel(const std::string& nameOrLabel);

// Characters 6 to 16 of a date-time: "MM-DD HH:MM".
std::string monthDayMinutes(const std::string& gameDate);

// Sends "018". When the challenge is created, posts the challenge
// notification to the friend, puts the game into globalParams and goes to
// the game screen; the caller shows the other outcomes in its own words.
FriendChallengeReply::Outcome startFriendChallenge(const std::string& friendId, int gameSeconds);

// Posts a notification from this player to one push id, unless it is "None".
void notifyPlayer(const std::string& pushId, const std::string& text, const std::string& testType);

// Puts a game into globalParams and shows the replay over the screen.
void openReplay(const std::string& letters, const std::string& turns, int score,
                const std::string& overlay = "animate");

}  // namespace qm
