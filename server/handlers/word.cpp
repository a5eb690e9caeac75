// The word and chat server: word searches over a game's letters, and the
// chat kept for each daily and custom challenge game.
#include <algorithm>
#include <charconv>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "net/word_messages.h"
#include "server/handlers/accounts.h"
#include "server/handlers/games.h"
#include "server/handlers/handlers.h"
#include "server/handlers/notices.h"
#include "server/handlers/signins.h"

namespace qm::server {

namespace {

constexpr int kLongestWord = 30;
constexpr int kChatLinesPerReply = 200;
constexpr int kChatNoticeReaders = 20;
// A search asks about the letters of a game, and a game has fifteen.
constexpr size_t kMostSearchLetters = 15;
// Every player of a daily challenge asks about the same letters.
constexpr size_t kSearchCacheBytes = 64u << 20;

// Replies by request, the least recently asked dropped first.
class SearchCache {
 public:
  std::optional<std::string> find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = at_.find(key);
    if (it == at_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void keep(const std::string& key, const std::string& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (at_.count(key) || reply.size() > kSearchCacheBytes) return;
    order_.emplace_front(key, reply);
    at_[key] = order_.begin();
    bytes_ += key.size() + reply.size();
    while (bytes_ > kSearchCacheBytes) {
      auto& [k, r] = order_.back();
      bytes_ -= k.size() + r.size();
      at_.erase(k);
      order_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<std::string, std::string>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> at_;
  size_t bytes_ = 0;
};

int lengthField(const std::string& text) {
  return static_cast<int>(std::min<long long>(wholeValue(text), kLongestWord));
}

// The letters in order and in one case: the same search by any spelling.
std::string searchKey(const Request& r, int minLength, int maxLength) {
  std::string letters = r[Field::letters];
  if (letters.size() > kMostSearchLetters) throw Refused("more letters than a game holds");
  for (char& c : letters) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::sort(letters.begin(), letters.end());
  return std::string(r.form->code) + letters + ' ' + std::to_string(minLength) + ' ' + std::to_string(maxLength);
}

std::string cachedSearch(Service& s, const std::string& key, const std::function<std::vector<FoundWord>()>& search) {
  static SearchCache cache;
  auto kept = cache.find(key);
  s.metrics().searchCache(kept.has_value());
  if (kept) return *kept;
  std::string reply = writeWordList(search());
  cache.keep(key, reply);
  return reply;
}

}  // namespace

Answer onMadeFrom(Service& s, Connection&, const Request& r) {
  int longest = lengthField(r[Field::maxLength]);
  return cachedSearch(s, searchKey(r, 2, longest), [&] { return s.words().madeFrom(r[Field::letters], longest); });
}

Answer onIncluding(Service& s, Connection&, const Request& r) {
  int shortest = lengthField(r[Field::minLength]), longest = lengthField(r[Field::maxLength]);
  return cachedSearch(s, searchKey(r, shortest, longest),
                      [&] { return s.words().including(r[Field::letters], shortest, longest); });
}

namespace {

// The chat of a custom game is its players' alone.
void requireGame(Service& s, Connection& c, const Request& r, const std::string& gameId) {
  if (dayOfDailyGame(gameId)) return;
  Statement& q = c.prepare("SELECT challenge_id FROM custom_games WHERE public_id = ?");
  q.bind(1, gameId);
  if (!q.step()) throw Refused("no challenge game " + gameId);
  int64_t challengeId = q.integer(0);
  requireSignedInMember(s, c, r, challengeId);
}

int64_t cursorOf(const std::string& text) {
  if (text == qm::firstChatCursor) return 0;
  int64_t n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) throw Refused("bad chat cursor");
  return n;
}

// Leader and best word of the game so far.
void describeGame(Connection& c, const std::string& gameId, ChatReply& out) {
  out.leadScore = "0";
  std::string table, where;
  std::optional<std::string> day = dayOfDailyGame(gameId);
  if (day) {
    table = "daily_results";
    where = "day = ?";
  } else {
    table = "custom_results";
    where = "game_id = (SELECT id FROM custom_games WHERE public_id = ?)";
  }
  auto bindGame = [&](Statement& q) -> Statement& {
    if (day) return q.bind(1, *day);
    return q.bind(1, gameId);
  };
  Statement& lead = c.prepare("SELECT uid, score FROM " + table + " WHERE " + where +
                              " ORDER BY score DESC, word_score DESC, played ASC LIMIT 1");
  if (bindGame(lead).step()) {
    out.currentLeader = lead.text(0);
    out.leadScore = std::to_string(lead.integer(1));
  }
  Statement& best = c.prepare("SELECT best_word, uid FROM " + table + " WHERE " + where +
                              " AND best_word != '' ORDER BY best_word_score DESC, played ASC LIMIT 1");
  if (bindGame(best).step()) {
    out.bestWord = best.text(0);
    out.bestWordPlayer = best.text(1);
  }
}

// The lines after the cursor, keyed by their age. Lines of one reply must not
// share a key, so going from the newest back, a line no younger than the one
// after it is reported a second older than that one: every line arrives, in
// its order, and the newest (a poster's own) keeps its true age.
ChatReply chatSince(Service& s, Connection& c, const std::string& gameId, int64_t cursor) {
  ChatReply out;
  describeGame(c, gameId, out);
  Statement& q = c.prepare("SELECT id, uid, line, posted FROM chat_lines WHERE game = ? AND id > ? ORDER BY id LIMIT ?");
  q.bind(1, gameId).bind(2, cursor).bind(3, kChatLinesPerReply);
  int64_t next = cursor;
  while (q.step()) {
    out.lines.push_back({std::max<int64_t>(s.now() - q.integer(3), 0), q.text(1), q.text(2)});
    next = q.integer(0);
  }
  int64_t younger = -1;
  for (auto it = out.lines.rbegin(); it != out.lines.rend(); ++it) {
    younger = std::max<int64_t>(it->elapsedSecs, younger + 1);
    it->elapsedSecs = younger;
  }
  out.nextDate = std::to_string(next);
  return out;
}

}  // namespace

Answer onChatFetch(Service& s, Connection& c, const Request& r) {
  const std::string& game = r[Field::game];
  requireGame(s, c, r, game);
  return writeChat(chatSince(s, c, game, cursorOf(r[Field::cursor])));
}

namespace {

// A daily game has no other player as such: the others of its chat are
// those who wrote in it, the latest few.
std::vector<DueNotice> tellTheChat(Connection& c, const Request& r, const std::string& game, const std::string& me) {
  Statement& q = c.prepare(
      "SELECT uid FROM chat_lines WHERE game = ? GROUP BY uid ORDER BY MAX(id) DESC LIMIT ?");
  q.bind(1, game).bind(2, kChatNoticeReaders + 1);
  const Notice notice = chatNotice(me, r[Field::line], game, r[Field::gameType]);
  std::vector<DueNotice> told;
  while (q.step())
    if (std::string uid = q.text(0); !samePlayer(uid, me)) told.push_back({uid, notice});
  return told;
}

}  // namespace

Answer onChatPost(Service& s, Connection& c, const Request& r) {
  const std::string& game = r[Field::game];
  requireGame(s, c, r, game);
  int64_t cursor = cursorOf(r[Field::cursor]);
  std::string me = actingPlayer(s, c, r);
  c.prepare("INSERT INTO chat_lines(game, uid, line, posted) VALUES (?, ?, ?, ?)")
      .bind(1, game).bind(2, me).bind(3, r[Field::line]).bind(4, s.now())
      .run();
  std::vector<DueNotice> told = tellTheChat(c, r, game, me);
  Answer posted = writePostChat(chatSince(s, c, game, cursor));
  posted.notices = std::move(told);
  return posted;
}

Answer onChatFlag(Service&, Connection& c, const Request& r) {
  Statement& q = c.prepare("SELECT EXISTS(SELECT 1 FROM chat_lines WHERE game = ?)");
  q.bind(1, r[Field::game]).step();
  bool any = q.integer(0) != 0;
  return writeChatFlag(any);
}

}  // namespace qm::server
