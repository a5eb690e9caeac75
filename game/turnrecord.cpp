#include "game/turnrecord.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace qm {

namespace {

void appendInt(std::string& out, int v) { out += std::to_string(v); }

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
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_array()) return false;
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

bool checkRecordedGame(const std::string& letters, const std::vector<Turn>& turns,
                       int& wordScoreTotal) {
  const int total = static_cast<int>(letters.size());
  int ln = std::min(total, 5) + 1;
  int onBoard = 0;
  bool over = false;
  GameScore score;
  for (const Turn& turn : turns) {
    if (over) return false;
    int dealt = ln - 1;
    if (turn.letterRequest) {
      if (canRequestLetters(dealt - onBoard, ln, total)) ln += 2;
      continue;
    }
    if (static_cast<int>(turn.tiles.size()) != dealt) return false;
    Board board;
    std::vector<bool> laid(dealt + 1, false);
    for (const TurnTile& t : turn.tiles) {
      if (t.letterloc < 1 || t.letterloc > dealt || laid[t.letterloc]) return false;
      laid[t.letterloc] = true;
      for (const auto& other : board.tiles)
        if (other.cell == Cell{t.col, t.row}) return false;
      board.tiles.push_back({{t.col, t.row}, letters[t.letterloc - 1], t.letterloc});
    }
    if (!checkBoard(board, score).valid || score.wordScoreTotal != turn.total) return false;
    onBoard = dealt;
    over = lastLetterPlaced(onBoard, total, 1);
    if (!over) ln += lettersToDeal(ln, total);
  }
  wordScoreTotal = score.wordScoreTotal;
  return true;
}

std::string clockText(int remainingSeconds) {
  int s = std::max(remainingSeconds, 0);
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

int lettersToDeal(int ln, int totalLettersToWin) {
  return std::clamp(totalLettersToWin - ln + 1, 0, 2);
}

bool canRequestLetters(int rackCount, int ln, int totalLettersToWin) {
  return rackCount < 8 && ln < totalLettersToWin;
}

bool lastLetterPlaced(int tilesOnBoard, int totalLettersToWin, int remainingSeconds) {
  return tilesOnBoard >= totalLettersToWin && remainingSeconds > 0;
}

int lastLetterBonus(const std::string& gameType, int gameSeconds, bool tutorial,
                    int remainingSeconds) {
  int bonus = remainingSeconds;
  if (tutorial) bonus = kTutorialBonus;
  if (gameSeconds == 181) bonus = 0;
  if (gameType == "practice") bonus = 0;
  return std::max(bonus, 0);
}

GameEnd finishGame(const GameEndInput& in) {
  GameEnd end;
  end.wordScoreTotal = std::max(in.wordScoreTotal, 0);
  end.scene = in.challenge ? "scene6" : "scene2";
  switch (in.reason) {
    case GameEndReason::LastLetter:
      end.gameSecondsRemaining =
          lastLetterBonus(in.gameType, in.gameSeconds, in.tutorial, in.remainingSeconds);
      if (in.challenge) end.wordScoreTotal += end.gameSecondsRemaining;
      break;
    case GameEndReason::Time:
      break;
    case GameEndReason::Quit:
      if (!in.challenge) end.scene.clear();
      break;
  }
  return end;
}

}  // namespace qm
