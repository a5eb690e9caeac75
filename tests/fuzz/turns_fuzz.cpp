// The turn-record reader and what reads a record after it: a record read
// must write back to the same turns, in a form the server's field check
// accepts, and replaying it, by the rules or by the replay's tile placement,
// must hold whatever the numbers in it.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "game/dictionary.h"
#include "game/game.h"
#include "game/turnrecord.h"
#include "net/protocol.h"
#include "game/centring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<qm::Turn> turns;
  if (!qm::parseTurnRecord(text, turns)) return 0;
  const std::string written = qm::turnRecordText(turns);
  std::vector<qm::Turn> back;
  if (!qm::parseTurnRecord(written, back) || back != turns) abort();
  if (written.size() <= qm::longestTurnRecord && qm::checkField(qm::FieldKind::Turns, written)) abort();

  qm::Geometry g;
  g.numColumns = 7;
  g.numRows = 9;
  g.letterSize = 48;
  for (const qm::Turn& t : turns) qm::centredTargets(g, t.tiles);

  static const qm::WordList words = qm::WordList::of({"at", "cat", "quiz", "quit", "tea", "team"});
  qm::Game::replay(qm::GameSetup{"QUIZTEAMCATSROD"}, words, text);
  return 0;
}
