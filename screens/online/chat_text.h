// The texts of the game chat: the heading with the leader and the best word,
// and the running text's lines with their ages.
#pragma once
#include <string>
#include <vector>

#include "net/word_messages.h"

namespace qm {

// "0m 42s ago", or "1h 5m ago" from an hour on; hours are the largest unit.
std::string chatAge(long long elapsedSecs);
// The blanks between a user id of this many characters and the age: for
// n = 20 - length, two blanks at each odd step and one at each even step.
std::string chatGap(long long userIdLength);
// The lines oldest first, each: line break, user id, ":", gap, age, line
// break, text, line break.
std::string chatLinesText(std::vector<ChatLine> lines);
// "Leader <leader> : <score>", a line break, "Best Word: <word> - <player>".
std::string chatHeading(const ChatReply& reply);

}  // namespace qm
