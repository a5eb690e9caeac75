// Custom challenges: a daily game for a private group, run by its owner.
// Each challenge has a current game, a new one each day of the owner's time
// zone and another after each reset; earlier games make up its archive.
#include <ctime>

#include "net/challenge_messages.h"
#include "net/daily_messages.h"
#include "server/handlers/accounts.h"
#include "server/handlers/games.h"
#include "server/handlers/handlers.h"
#include "server/handlers/signins.h"
#include "server/handlers/results.h"

namespace qm::server {

namespace {

constexpr size_t kPageRows = 20;

struct Custom {
  int64_t id = 0;
  std::string name, owner;
  int seconds = 0;
  double offset = 24;
};

struct Game {
  int64_t id = 0;
  int64_t challengeId = 0;
  std::string day;
  int64_t number = 0;
  std::string letters;
  std::string publicId;
  int64_t created = 0;  // seconds since 1970
  const std::string& gameId() const { return publicId; }
};

std::optional<Custom> findCustom(Connection& c, const std::string& name) {
  Statement& q = c.prepare("SELECT id, name, owner, seconds, utc_offset FROM custom_challenges WHERE name = ?");
  q.bind(1, name);
  std::optional<Custom> found;
  if (q.step()) found = Custom{q.integer(0), q.text(1), q.text(2), static_cast<int>(q.integer(3)), q.real(4)};
  return found;
}

// The challenge, when the asker names its owner (and length, where sent) rightly.
Custom ownedCustom(Connection& c, const std::string& name, const std::string& owner, const std::string* seconds) {
  auto ch = findCustom(c, name);
  if (!ch || !samePlayer(ch->owner, owner)) throw Refused("no custom challenge " + name + " of " + owner);
  if (seconds && ch->seconds != wholeValue(*seconds)) throw Refused("custom challenge of another length");
  return *ch;
}

bool isMember(Connection& c, int64_t challengeId, const std::string& uid) {
  Statement& q = c.prepare("SELECT EXISTS(SELECT 1 FROM custom_members WHERE challenge_id = ? AND uid = ?)");
  q.bind(1, challengeId).bind(2, uid).step();
  bool member = q.integer(0) != 0;
  return member;
}

// Today in the owner's zone (the offset arrives as hours plus 24).
std::string localDay(const Service& s, double offset) {
  std::time_t t = static_cast<std::time_t>(s.now() + static_cast<int64_t>((offset - 24) * 3600));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

const char* const kGameColumns =
    "SELECT id, challenge_id, day, number, letters, public_id, created FROM custom_games ";

Game readGame(Statement& q) {
  return Game{q.integer(0), q.integer(1), q.text(2), q.integer(3), q.text(4), q.text(5), q.integer(6)};
}

std::optional<Game> latestGame(Connection& c, int64_t challengeId) {
  Statement& q = c.prepare(std::string(kGameColumns) + "WHERE challenge_id = ? ORDER BY id DESC LIMIT 1");
  q.bind(1, challengeId);
  std::optional<Game> g;
  if (q.step()) g = readGame(q);
  return g;
}

std::optional<Game> gameById(Connection& c, const std::string& gameId) {
  Statement& q = c.prepare(std::string(kGameColumns) + "WHERE public_id = ?");
  q.bind(1, gameId);
  std::optional<Game> g;
  if (q.step()) g = readGame(q);
  return g;
}

// The length of the challenge's games.
int challengeSeconds(Connection& c, int64_t challengeId) {
  Statement& length = c.prepare("SELECT seconds FROM custom_challenges WHERE id = ?");
  length.bind(1, challengeId);
  return length.step() ? static_cast<int>(length.integer(0)) : 121;
}

// Whether the game still takes results: it is the challenge's current one,
// or the one before it while a player who began it just before the current
// one began may still be playing. An older game's records are open to every
// member, so a result for it could be a copy.
bool takesResults(Service& s, Connection& c, const Game& g) {
  Statement& later = c.prepare("SELECT created FROM custom_games WHERE challenge_id = ? AND id > ? ORDER BY id LIMIT 2");
  later.bind(1, g.challengeId).bind(2, g.id);
  if (!later.step()) return true;
  const int64_t next = later.integer(0);
  if (later.step()) return false;
  return s.now() <= next + longestReportWindow(challengeSeconds(c, g.challengeId));
}

// A game that takes results goes only to members who have played it: anyone
// else could send the leader's game as theirs.
void requirePlayedWhileOpen(Service& s, Connection& c, const Request& r, const Game& g) {
  if (takesResults(s, c, g) && !s.config().trustAnyAddress &&
      !signedInAsOneOf(s, c, r, "SELECT uid FROM custom_results WHERE game_id = ?1", std::to_string(g.id)))
    throw Refused(r.address + " has not signed in as a member who has played this game");
}

// The game, for a request from an address signed in as one of its players.
Game memberGame(Service& s, Connection& c, const Request& r, const std::string& gameId) {
  auto g = gameById(c, gameId);
  if (!g) throw Refused("no such custom game");
  requireSignedInMember(s, c, r, g->challengeId);
  return *g;
}

Game newGame(Service& s, Connection& c, int64_t challengeId, const std::string& day) {
  Statement& n = c.prepare("SELECT COALESCE(MAX(number), 0) + 1 FROM custom_games WHERE challenge_id = ? AND day = ?");
  n.bind(1, challengeId).bind(2, day).step();
  Game g{0, challengeId, day, n.integer(0), freshLetters(), randomId("CG"), s.now()};
  c.prepare("INSERT INTO custom_games(challenge_id, day, number, letters, public_id, created) VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, challengeId).bind(2, day).bind(3, g.number).bind(4, g.letters).bind(5, g.publicId).bind(6, g.created)
      .run();
  g.id = c.lastInsertId();
  return g;
}

bool playedGame(Connection& c, int64_t gameId, const std::string& uid) {
  Statement& q = c.prepare("SELECT EXISTS(SELECT 1 FROM custom_results WHERE game_id = ? AND uid = ?)");
  q.bind(1, gameId).bind(2, uid).step();
  bool played = q.integer(0) != 0;
  return played;
}

}  // namespace

Answer onMyChallenges(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  Statement& q = c.prepare(
      "SELECT ch.id, ch.name, ch.owner, ch.utc_offset FROM custom_challenges ch JOIN custom_members m "
      "ON m.challenge_id = ch.id WHERE m.uid = ? AND ch.seconds = ? ORDER BY ch.id");
  const std::string& me = r[Field::user];
  q.bind(1, me).bind(2, wholeValue(r[Field::seconds]));
  std::vector<Custom> rows;
  while (q.step()) rows.push_back(Custom{q.integer(0), q.text(1), q.text(2), 0, q.real(3)});
  std::vector<CustomChallengeRow> out;
  for (const Custom& ch : rows) {
    auto g = latestGame(c, ch.id);
    bool done = g && g->day == localDay(s, ch.offset) && playedGame(c, g->id, me);
    out.push_back({ch.name, ch.owner, done ? "Y" : "N"});
  }
  return writeCustomList(out);
}

Answer onPlayCustom(Service& s, Connection& c, const Request& r) {
  Custom ch = ownedCustom(c, r[Field::challenge], r[Field::owner], &r[Field::seconds]);
  std::string me = actingPlayer(s, c, r);
  if (!isMember(c, ch.id, me)) throw Refused(me + " is not a member of " + ch.name);
  std::string day = localDay(s, ch.offset);
  auto g = latestGame(c, ch.id);
  if (!g || g->day != day) g = newGame(s, c, ch.id, day);
  using O = ChallengeStartReply::Outcome;
  if (playedGame(c, g->id, me))
    return writeChallengeStart({.outcome = O::alreadyPlayed, .challengeGameId = g->gameId()});
  return writeChallengeStart({.outcome = O::play, .challengeGameId = g->gameId(), .letters = g->letters});
}

// The game a result is reported for, refused unless it takes the player's
// result: it may be deleted, the player removed or the game closed between
// the result's check and its write, so both ask.
Game openGameOf(Service& s, Connection& c, const Request& r, const std::string& me) {
  auto g = gameById(c, r[Field::game]);
  if (!g) throw Refused("no such custom game");
  if (!isMember(c, g->challengeId, me)) throw Refused(me + " is not a member");
  if (!takesResults(s, c, *g)) throw Refused("custom game " + g->gameId() + " takes no more results");
  return *g;
}

// A game's letters and length never change: its record is replayed before the write.
void checkCustomResult(Service& s, Connection& c, const Request& r) {
  Game g = openGameOf(s, c, r, actingPlayer(s, c, r));
  requireLegalResult(s.words().list(), {g.letters, Mode::CustomDaily, challengeSeconds(c, g.challengeId)},
                     r[Field::turns], wholeValue(r[Field::score]));
}

// The check found the player, and players are never removed: the insert
// takes their id as stored.
Answer onCustomResult(Service& s, Connection& c, const Request& r) {
  Game g = openGameOf(s, c, r, r[Field::user]);
  const std::string& turns = r[Field::turns];
  int64_t score = wholeValue(r[Field::score]);
  c.prepare(
       "INSERT INTO custom_results(game_id, uid, score, word_score, animation, best_word, best_word_score, played) "
       "SELECT ?1, uid, ?3, ?4, ?5, ?6, ?7, ?8 FROM users WHERE uid = ?2 ON CONFLICT DO NOTHING")
      .bind(1, g.id).bind(2, r[Field::user]).bind(3, score).bind(4, wordPointsOf(turns, score)).bind(5, turns)
      .bind(6, r[Field::bestWord]).bind(7, wholeValue(r[Field::bestWordScore])).bind(8, s.nowText())
      .run();
  return std::string(customResultFiled);
}

// Ranked rows below the score key; a page never splits rows of equal score.
Answer onCustomResults(Service& s, Connection& c, const Request& r) {
  Game g = memberGame(s, c, r, r[Field::game]);
  int64_t key = wholeValue(r[Field::scoreKey]);
  Statement& q = c.prepare(
      "SELECT uid, score, word_score FROM custom_results WHERE game_id = ? AND (? OR score < ?) "
      "ORDER BY score DESC, word_score DESC, played ASC");
  q.bind(1, g.id).bind(2, key >= 5000 ? 1 : 0).bind(3, key);
  std::vector<ResultRow> rows;
  int64_t last = -1;
  while (q.step()) {
    if (rows.size() >= kPageRows && q.integer(1) != last) break;
    last = q.integer(1);
    rows.push_back({q.text(0), static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2))});
  }
  return writeCustomResults(rows);
}

Answer onCustomGame(Service& s, Connection& c, const Request& r) {
  Game g = memberGame(s, c, r, r[Field::game]);
  requirePlayedWhileOpen(s, c, r, g);
  Statement& q = c.prepare("SELECT animation, score FROM custom_results WHERE game_id = ? AND uid = ?");
  q.bind(1, g.id).bind(2, r[Field::player]);
  if (!q.step()) throw Refused("no game of this player");
  return writeRecordedGame({g.letters, q.text(0), static_cast<int>(q.integer(1))}, customGameCode);
}

Answer onReset(Service& s, Connection& c, const Request& r) {
  auto g = gameById(c, r[Field::game]);
  if (!g) throw Refused("no such custom game");
  auto current = latestGame(c, g->challengeId);
  Statement& q = c.prepare("SELECT utc_offset, owner FROM custom_challenges WHERE id = ?");
  q.bind(1, g->challengeId);
  if (!q.step()) throw Refused("no such custom challenge");
  double offset = q.real(0);
  std::string owner = q.text(1);
  requireSignedIn(s, c, r, owner);
  // Only a reset of the game being played starts another; a repeated reset
  // of the same game leaves things as the first one left them.
  if (current && current->id == g->id) newGame(s, c, g->challengeId, localDay(s, offset));
  return std::string(customReset);
}

// Past games of the challenge, newest first, after the key (date, game
// number, score); a page never splits rows of one game with equal scores.
Answer onCustomArchive(Service& s, Connection& c, const Request& r) {
  Custom ch = ownedCustom(c, r[Field::challenge], r[Field::owner], nullptr);
  requireSignedInMember(s, c, r, ch.id);
  auto current = latestGame(c, ch.id);
  Statement& q = c.prepare(
      "SELECT res.id, res.uid, res.score, g.day, g.number FROM custom_results res JOIN custom_games g "
      "ON g.id = res.game_id WHERE g.challenge_id = ?1 AND g.id != ?2 AND (g.day < ?3 OR "
      "(g.day = ?3 AND g.number < ?4) OR (g.day = ?3 AND g.number = ?4 AND res.score < ?5)) "
      "ORDER BY g.day DESC, g.number DESC, res.score DESC, res.id ASC");
  q.bind(1, ch.id).bind(2, current ? current->id : 0).bind(3, r[Field::dateKey])
      .bind(4, wholeValue(r[Field::numberKey])).bind(5, wholeValue(r[Field::scoreKey]));
  std::vector<CustomArchiveRow> rows;
  std::tuple<std::string, int64_t, int64_t> last;
  while (q.step()) {
    std::tuple<std::string, int64_t, int64_t> key{q.text(3), q.integer(4), q.integer(2)};
    if (rows.size() >= kPageRows && key != last) break;
    last = key;
    rows.push_back({numberedId("CR", q.integer(0)), q.text(1), static_cast<int>(q.integer(2)), q.text(3),
                    static_cast<int>(q.integer(4))});
  }
  return writeCustomArchive(rows);
}

Answer onArchivedGame(Service& s, Connection& c, const Request& r) {
  auto id = numberOfId(r[Field::game], "CR");
  if (!id) throw Refused("no such archived game");
  Statement& q = c.prepare(
      "SELECT g.letters, res.animation, res.score, g.challenge_id, g.id FROM custom_results res JOIN custom_games g "
      "ON g.id = res.game_id WHERE res.id = ? AND res.uid = ?");
  q.bind(1, *id).bind(2, r[Field::player]);
  if (!q.step()) throw Refused("no such archived game of this player");
  std::string reply = writeRecordedGame({q.text(0), q.text(1), static_cast<int>(q.integer(2))});
  Game g;
  g.challengeId = q.integer(3);
  g.id = q.integer(4);
  requireSignedInMember(s, c, r, g.challengeId);
  requirePlayedWhileOpen(s, c, r, g);
  return reply;
}

Answer onOwnChallenges(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  Statement& q = c.prepare("SELECT name FROM custom_challenges WHERE owner = ? AND seconds = ? ORDER BY id");
  q.bind(1, me).bind(2, wholeValue(r[Field::seconds]));
  std::vector<std::string> names;
  while (q.step()) names.push_back(q.text(0));
  return writeOwnChallenges(names);
}

Answer onCreateCustom(Service& s, Connection& c, const Request& r) {
  std::string me = actingPlayer(s, c, r);
  const std::string& name = r[Field::challenge];
  if (findCustom(c, name)) throw Refused("challenge name " + name + " is taken");
  c.prepare("INSERT INTO custom_challenges(name, owner, seconds, utc_offset, created) VALUES (?, ?, ?, ?, ?)")
      .bind(1, name).bind(2, me).bind(3, wholeValue(r[Field::seconds])).bind(4, numberValue(r[Field::offset]))
      .bind(5, s.nowText())
      .run();
  int64_t id = c.lastInsertId();
  c.prepare("INSERT INTO custom_members(challenge_id, uid) VALUES (?, ?)").bind(1, id).bind(2, me).run();
  return std::string(customCreated);
}

Answer onDeleteCustom(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  Custom ch = ownedCustom(c, r[Field::challenge], r[Field::user], &r[Field::seconds]);
  c.prepare("DELETE FROM chat_lines WHERE game IN (SELECT public_id FROM custom_games WHERE challenge_id = ?)").bind(1, ch.id).run();
  c.prepare("DELETE FROM custom_results WHERE game_id IN (SELECT id FROM custom_games WHERE challenge_id = ?)").bind(1, ch.id).run();
  c.prepare("DELETE FROM custom_games WHERE challenge_id = ?").bind(1, ch.id).run();
  c.prepare("DELETE FROM custom_members WHERE challenge_id = ?").bind(1, ch.id).run();
  c.prepare("DELETE FROM custom_challenges WHERE id = ?").bind(1, ch.id).run();
  return std::string(customDeleted);
}

Answer onMembers(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  Custom ch = ownedCustom(c, r[Field::challenge], r[Field::user], &r[Field::seconds]);
  Statement& q = c.prepare("SELECT uid FROM custom_members WHERE challenge_id = ? ORDER BY id");
  q.bind(1, ch.id);
  std::vector<std::string> members;
  while (q.step()) members.push_back(q.text(0));
  return writeMembers(members);
}

Answer onAddMember(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  Custom ch = ownedCustom(c, r[Field::challenge], r[Field::user], &r[Field::seconds]);
  auto member = storedUserId(c, r[Field::member]);
  if (!member) return writeAddMember(AddMemberOutcome::noSuchPlayer);
  c.prepare("INSERT INTO custom_members(challenge_id, uid) VALUES (?, ?) ON CONFLICT DO NOTHING").bind(1, ch.id).bind(2, *member).run();
  return writeAddMember(AddMemberOutcome::added);
}

Answer onRemoveMember(Service& s, Connection& c, const Request& r) {
  actingPlayer(s, c, r);
  Custom ch = ownedCustom(c, r[Field::challenge], r[Field::user], nullptr);
  c.prepare("DELETE FROM custom_members WHERE challenge_id = ? AND uid = ?")
      .bind(1, ch.id).bind(2, r[Field::member])
      .run();
  return std::string(memberRemoved);
}

}  // namespace qm::server
