/*
 * Builds the requests for word searches and game chat, turns the replies into structs, and writes
 * the chat replies in the form the readers take apart. Each list or chat reader starts from a
 * struct whose ok is false and sets ok last, so a reply that fails halfway is never marked good.
 * Fetching and posting chat share one reader and one writer and differ only in their code.
 */
#include "net/word_messages.h"

#include <algorithm>

#include "net/framing.h"
#include "net/protocol.h"
#include "net/json_fields.h"

namespace qm {

std::string wordListRequest(std::string_view letters, std::string_view maxLength) {
  return buildRequest(Req::wordList, {letters, maxLength});
}

std::string wordsWithRequest(std::string_view requiredLetters, std::string_view minLength,
                             std::string_view maxLength) {
  return buildRequest(Req::wordsWith, {requiredLetters, minLength, maxLength});
}

WordListReply readWordList(std::string_view reply) {
  WordListReply r;
  std::string_view code = replyCode(reply);
  // Either code is accepted, and the one received is used to find the object, so one reader serves
  // both searches.
  if (code != "213" && code != "214") return r;
  auto j = keyedListAfter(reply, code);
  if (!j) return r;
  for (const auto& [word, score] : j->items()) {
    WordScore w;
    w.word = word;
    // One refused score discards the whole list. A fresh reply is returned because r may already
    // hold earlier words.
    if (!readWhole(&score, w.score)) return WordListReply{};
    r.words.push_back(std::move(w));
  }
  std::stable_sort(r.words.begin(), r.words.end(),
                   [](const WordScore& a, const WordScore& b) { return a.score > b.score; });
  r.ok = true;
  return r;
}

std::string chatRequest(std::string_view challengeGameId, std::string_view cursor,
                        std::string_view gameType) {
  return buildRequest(Req::chat, {challengeGameId, cursor, gameType});
}

std::string postChatRequest(std::string_view challengeGameId, std::string_view userId,
                            std::string_view line, std::string_view cursor,
                            std::string_view gameType) {
  std::string clean(line);
  // The separator marks where fields end, so one inside the text would split the line in two and
  // shift the cursor and game type behind it.
  std::erase(clean, wordFieldSeparator);
  return buildRequest(Req::postChat, {challengeGameId, userId, clean, cursor, gameType});
}

namespace {
ChatReply readChatReply(std::string_view reply, std::string_view code) {
  ChatReply r;
  auto j = objectAfter(reply, code);
  // nextDate is the one required field; the four texts below fall back to empty.
  if (!j || !readText(member(*j, "nextDate"), r.nextDate)) return r;
  r.currentLeader = optionalText(*j, "currentLeader").value_or("");
  r.leadScore = optionalText(*j, "leadScore").value_or("");
  r.bestWord = optionalText(*j, "bestWord").value_or("");
  r.bestWordPlayer = optionalText(*j, "bestWordPlayer").value_or("");
  // Missing or null chatData means no lines, and the reply is still ok.
  if (const Json* chat = member(*j, "chatData"); chat && !chat->is_null()) {
    if (!isKeyedList(*chat)) return ChatReply{};
    for (const auto& [age, row] : chat->items()) {
      ChatLine l;
      // The key is the age in seconds written as text, and the row holds the user id and then the
      // message.
      std::optional<double> secs = numberFrom(std::string_view(age));
      if (!secs || !readText(element(row, 0), l.theUser) || !readText(element(row, 1), l.theChat))
        return ChatReply{};
      l.elapsedSecs = static_cast<long long>(*secs);
      r.lines.push_back(std::move(l));
    }
  }
  // Ages are compared as numbers, since as text "9" would rank above "100".
  std::stable_sort(r.lines.begin(), r.lines.end(), [](const ChatLine& a, const ChatLine& b) {
    return a.elapsedSecs > b.elapsedSecs;
  });
  r.ok = true;
  return r;
}

std::string writeChatReply(std::string_view code, const ChatReply& chat) {
  ReplyJson lines = ReplyJson::object();
  for (const ChatLine& l : chat.lines) {
    std::string age = std::to_string(l.elapsedSecs);
    if (!lines.contains(age)) lines[age] = {l.theUser, l.theChat};
  }
  ReplyJson score = chat.leadScore;
  // A score of "57" goes out as the number 57 and a fraction is cut off; text that is no number
  // stays text.
  if (std::optional<double> n = numberFrom(std::string_view(chat.leadScore))) score = static_cast<long long>(*n);
  return withJson(code, {{"currentLeader", chat.currentLeader},
                         {"leadScore", score},
                         {"bestWord", chat.bestWord},
                         {"bestWordPlayer", chat.bestWordPlayer},
                         {"nextDate", chat.nextDate},
                         {"chatData", lines}});
}
}  // namespace

ChatReply readChat(std::string_view reply) { return readChatReply(reply, "203"); }

ChatReply readPostChat(std::string_view reply) { return readChatReply(reply, "201"); }

std::string writeChat(const ChatReply& chat) { return writeChatReply("203", chat); }

std::string writePostChat(const ChatReply& chat) { return writeChatReply("201", chat); }

std::string chatFlagRequest(std::string_view challengeGameId) {
  return buildRequest(Req::chatFlag, {challengeGameId});
}

bool readChatFlag(std::string_view reply) {
  // The size test must come before reply[3], as a bare "202" has no fourth character.
  return replyCode(reply) == "202" && reply.size() >= 4 && reply[3] == 'Y';
}

std::string writeChatFlag(bool flag) { return flag ? "202Y" : "202N"; }

}  // namespace qm
