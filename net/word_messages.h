// Word and chat server messages (TCPManager2): word searches and the chat of
// a challenge game. Fields are joined by character 29, so they may hold
// blanks. Same pattern as account_messages.h.
#pragma once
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

// ---- "202" chat flag.
std::string chatFlagRequest(std::string_view challengeGameId);
// True only for "202" followed by "Y".
bool readChatFlag(std::string_view reply);

}  // namespace qm
