// Word and chat server messages (TCPManager2): word searches and the chat of
// a challenge game. Fields are joined by character 29, so they may hold
// blanks. Same pattern as account_messages.h: a reader and, beside it, the
// server's writer of each reply.
#pragma once
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// ---- "213" every word the letters allow, "214" every word holding the
// letters. Lengths are sent as given (the word search sends its fields as typed).
std::string wordListRequest(std::string_view letters, std::string_view maxLength);
std::string wordsWithRequest(std::string_view requiredLetters, std::string_view minLength,
                             std::string_view maxLength);
struct WordScore {
  std::string word;
  int score = 0;
};
struct WordListReply {
  bool ok = false;  // code "213" (also "214") with a JSON object of words and scores
  std::vector<WordScore> words;  // highest score first; equal scores in reply order
};
WordListReply readWordList(std::string_view reply);
// Any words with `word` (plain a-z, so written as they are) and `score`:
// the server writes the words of its index without copying them.
template <typename Words>
std::string writeWordList(const Words& words) {
  std::string out = "213{";
  out.reserve(words.size() * 14 + 8);
  bool first = true;
  for (const auto& w : words) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += w.word;
    out += "\":";
    char score[16];
    out.append(score, std::to_chars(score, score + sizeof score, w.score).ptr);
  }
  out += '}';
  return out;
}

// ---- "203" fetch and "201" post chat lines.
inline constexpr std::string_view firstChatCursor = "top";
std::string chatRequest(std::string_view challengeGameId, std::string_view cursor,
                        std::string_view gameType);
// Characters 29 are dropped from the line, which is otherwise sent whole.
std::string postChatRequest(std::string_view challengeGameId, std::string_view userId,
                            std::string_view line, std::string_view cursor,
                            std::string_view gameType);
struct ChatLine {
  long long elapsedSecs = 0;  // seconds since the line was posted
  std::string theUser;
  std::string theChat;
};
struct ChatReply {
  bool ok = false;  // the expected code with a JSON object holding `nextDate`
  std::string nextDate;
  std::string currentLeader;
  std::string leadScore;  // as text: the server may send a number or text
  std::string bestWord;
  std::string bestWordPlayer;
  std::vector<ChatLine> lines;  // oldest first (largest elapsedSecs first)
};
ChatReply readChat(std::string_view reply);      // "203"
ChatReply readPostChat(std::string_view reply);  // "201"
// The lead score is written as a number when it is one; lines of one age
// after the first are left out: the age is the key.
std::string writeChat(const ChatReply& chat);
std::string writePostChat(const ChatReply& chat);

// ---- "202" chat flag.
std::string chatFlagRequest(std::string_view challengeGameId);
// True only for "202" followed by "Y".
bool readChatFlag(std::string_view reply);
std::string writeChatFlag(bool flag);

}  // namespace qm
