/*
 * Converts a game's turns to compact JSON text and back. A turn is an array of four: two offsets,
 * the total, and either a list of [letterloc, col, row] triples or a plain 0 for a letter request.
 * Reading checks the shape and range of every element and gives back the whole record or nothing.
 */
#include "game/turnrecord.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace qm {

namespace {

void appendInt(std::string& out, int v) { out += std::to_string(v); }

// Read wide and then narrowed, so that 3000000000 is refused instead of wrapping. A fraction, even
// 2.0, is refused too.
bool readInt(const nlohmann::json& j, int& out) {
  if (!j.is_number_integer()) return false;
  auto v = j.get<long long>();
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool readTurn(const nlohmann::json& j, Turn& turn) {
  if (!j.is_array() || j.size() != 4) return false;
  if (!readInt(j[0], turn.offsetX) || !readInt(j[1], turn.offsetY) || !readInt(j[2], turn.total))
    return false;
  const auto& tiles = j[3];
  // A number in place of the list marks a letter request, which must be zero throughout:
  // [0,0,12,0] is refused.
  if (tiles.is_number_integer()) {
    turn.letterRequest = true;
    return tiles.get<long long>() == 0 && turn.offsetX == 0 && turn.offsetY == 0 && turn.total == 0;
  }
  if (!tiles.is_array()) return false;
  for (const auto& t : tiles) {
    TurnTile tile;
    if (!t.is_array() || t.size() != 3 || !readInt(t[0], tile.letterloc) || !readInt(t[1], tile.col) ||
        !readInt(t[2], tile.row))
      return false;
    turn.tiles.push_back(tile);
  }
  return true;
}

}  // namespace

Turn submitTurn(int offsetX, int offsetY, int total, const Board& board) {
  Turn turn{false, offsetX, offsetY, total, {}};
  turn.tiles.reserve(board.tiles.size());
  for (const auto& t : board.tiles) turn.tiles.push_back({t.letterloc, t.cell.col, t.cell.row});
  return turn;
}

Turn letterRequestTurn() { return Turn{true, 0, 0, 0, {}}; }

// One turn with offsets 1 and 0, total 12 and letter 3 at column 2, row -1 gives
// [[1,0,12,[[3,2,-1]]]].
std::string turnRecordText(const std::vector<Turn>& turns) {
  std::string out = "[";
  for (size_t i = 0; i < turns.size(); ++i) {
    const Turn& t = turns[i];
    if (i) out += ',';
    if (t.letterRequest) {
      out += "[0,0,0,0]";
      continue;
    }
    out += '[';
    appendInt(out, t.offsetX);
    out += ',';
    appendInt(out, t.offsetY);
    out += ',';
    appendInt(out, t.total);
    out += ",[";
    for (size_t k = 0; k < t.tiles.size(); ++k) {
      if (k) out += ',';
      out += '[';
      appendInt(out, t.tiles[k].letterloc);
      out += ',';
      appendInt(out, t.tiles[k].col);
      out += ',';
      appendInt(out, t.tiles[k].row);
      out += ']';
    }
    out += "]]";
  }
  out += ']';
  return out;
}

bool parseTurnRecord(std::string_view text, std::vector<Turn>& turns) {
  turns.clear();
  // With exceptions turned off, bad syntax comes back as a discarded value.
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_array()) return false;
  // Collected apart, so a bad turn late in the text leaves the caller's list empty.
  std::vector<Turn> parsed;
  parsed.reserve(j.size());
  for (const auto& element : j) {
    Turn turn;
    if (!readTurn(element, turn)) return false;
    parsed.push_back(std::move(turn));
  }
  turns = std::move(parsed);
  return true;
}

std::string clockText(int remainingSeconds) {
  int s = std::max(remainingSeconds, 0);
  char text[16];
  // 125 gives "2:05"; minutes run on past the hour, so 3600 gives "60:00".
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

}  // namespace qm
