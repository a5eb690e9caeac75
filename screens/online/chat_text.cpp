/*
 * Builds the chat's texts from a server reply: the heading, and the lines, oldest first, each with
 * its poster and age.
 */
#include "screens/online/chat_text.h"

#include <algorithm>

#include "shell/globals.h"

namespace qm {

// Seconds are dropped from one hour on: 3599 gives "59m 59s ago", 3725 gives "1h 2m ago".
std::string chatAge(long long elapsedSecs) {
  long long minutes = elapsedSecs / 60, seconds = elapsedSecs % 60;
  long long hours = minutes / 60;
  minutes %= 60;
  if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "m ago";
  return std::to_string(minutes) + "m " + std::to_string(seconds) + "s ago";
}

// Averages one and a half blanks per character short of 20: length 2 gives 27 blanks, 20 or more
// none.
std::string chatGap(long long userIdLength) {
  std::string gap;
  for (long long i = 1; i <= 20 - userIdLength; ++i) gap += i % 2 ? "  " : " ";
  return gap;
}

std::string chatLinesText(std::vector<ChatLine> lines) {
  // The largest age comes first; equal ages keep the reply's order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ChatLine& a, const ChatLine& b) { return a.elapsedSecs > b.elapsedSecs; });
  std::string text;
  for (const ChatLine& line : lines)
    text += crlf + line.theUser + ":" + chatGap(static_cast<long long>(line.theUser.size())) +
            chatAge(line.elapsedSecs) + crlf + line.theChat + crlf;
  return text;
}

std::string chatHeading(const ChatReply& reply) {
  return "Leader " + reply.currentLeader + " : " + reply.leadScore + crlf + "Best Word: " + reply.bestWord +
         " - " + reply.bestWordPlayer;
}

}  // namespace qm
