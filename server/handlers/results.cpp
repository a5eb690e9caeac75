/*
 * Holds a reported result against a replay of its turn record, and counts the submits in such a
 * record.
 */
#include "server/handlers/results.h"

#include <algorithm>
#include <vector>

#include "game/turnrecord.h"
#include "server/handlers/service.h"

namespace qm::server {

Game requireLegalResult(const WordList& words, const ReportedGame& game, std::string_view turns,
                        long long total) {
  GameSetup setup{game.letters, game.mode, game.gameSeconds, game.challenge, false};
  auto replayed = Game::replay(std::move(setup), words, turns);
  if (!replayed) throw Refused("turn record is not a legal game of its letters");
  // The total is bounded, not matched: with a word score of 40 and a largest bonus of 10, 50
  // stands and 51 is refused.
  const long long allowed = replayed->wordScoreTotal() + replayed->largestBonus();
  if (total > allowed)
    throw Refused("total " + std::to_string(total) + " above the " + std::to_string(allowed) +
                  " its game allows");
  return *std::move(replayed);
}

int submitsOf(std::string_view turns) {
  std::vector<Turn> parsed;
  parseTurnRecord(turns, parsed);
  // Letter requests are turns too: three turns with one request among them give 2.
  return static_cast<int>(std::count_if(parsed.begin(), parsed.end(), [](const Turn& t) { return !t.letterRequest; }));
}

}  // namespace qm::server
