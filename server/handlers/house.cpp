/*
 * Has the house player play a whole game, either at the default style or aimed at one player's
 * level. For the second, recordedLevel reads the player's rating and latest totals from the store,
 * houseAim turns that level into an aim, and playHouseGame plays with it over the layouts and word
 * list of the WordIndex.
 */
#include "server/handlers/house.h"

namespace qm::server {

qm::HouseGame houseGame(const std::string& letters, Mode mode, int gameSeconds, const WordIndex& words) {
  return playHouseGame(words.layouts(), words.list(), letters, mode, gameSeconds);
}

qm::HouseGame houseGameAgainst(Connection& c, const std::string& player, const std::string& letters, Mode mode,
                               int gameSeconds, const WordIndex& words) {
  HouseStyle style;
  style.aim = houseAim(recordedLevel(c, player));
  return playHouseGame(words.layouts(), words.list(), letters, mode, gameSeconds, style);
}

double recordedLevel(Connection& c, const std::string& player) {
  Statement& rating = c.prepare("SELECT rating FROM users WHERE uid = ?");
  rating.bind(1, player);
  // A player with no row in users counts as rated 1500.
  const double elo = rating.step() ? rating.real(0) : 1500;
  // UNION ALL keeps two games with equal score and time as two; a plain UNION would merge them. In
  // challenges the player may be on either side, and a side without a score yet is left out.
  Statement& q = c.prepare(
      "SELECT score, at FROM ("
      " SELECT score, played AS at FROM solo_games WHERE uid = ?1"
      " UNION ALL SELECT score1, created FROM challenges WHERE player1 = ?1 AND score1 IS NOT NULL"
      " UNION ALL SELECT score2, created FROM challenges WHERE player2 = ?1 AND score2 IS NOT NULL"
      " UNION ALL SELECT score, played FROM daily_results WHERE uid = ?1"
      " UNION ALL SELECT score, played FROM custom_results WHERE uid = ?1) AS games"
      " ORDER BY at DESC LIMIT ?2");
  q.bind(1, player).bind(2, static_cast<int64_t>(kLevelGames));
  std::vector<int> totals;
  while (q.step()) totals.push_back(static_cast<int>(q.integer(0)));
  // The totals run from the newest game to the oldest, at most kLevelGames of them. Without games
  // the list is empty and the rating is what is left to judge by.
  return playerLevel(totals, elo);
}

}  // namespace qm::server
