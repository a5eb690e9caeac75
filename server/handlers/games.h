// Letters, ids and recorded games shared by the message groups.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/store/store.h"

namespace qm::server {

// Fifteen letters drawn with the game's own bag, from a fresh random seed.
std::string freshLetters();

// What the daily letters are drawn from: the server's secret, from the first
// day after the ones already played when it was made.
struct DailyKey {
  std::string secret;
  std::string since;  // "YYYY-MM-DD"
};
// The daily challenge's letters: the same bag, seeded from a keyed hash of
// the date, so that every player gets the same letters on the same day and
// nobody without the secret can tell a day's letters ahead. Days before
// `since` keep the letters drawn from the date alone, as they were played.
std::string dailyLetters(const DailyKey& key, std::string_view day);
// The key of the store with this secret.
DailyKey readDailyKey(const std::string& secret, Connection& c);

// The daily challenge is always a 121-second game; each valid submit adds
// ten seconds to its clock.
inline constexpr int kDailySeconds = 121;
// How long after its letters were fetched a game's result may arrive: the
// game's clock and what the network may add to it.
int64_t reportWindow(int gameSeconds, int validSubmits);
// The same for the longest game: every letter dealt by a valid submit.
int64_t longestReportWindow(int gameSeconds);
int64_t longestDailyWindow();
// The first day that can still get daily results; days before it are over.
std::string firstOpenDay(int64_t now);

std::string dailyGameId(std::string_view day);            // "DC2026-12-23"
std::optional<std::string> dayOfDailyGame(std::string_view id);
std::string numberedId(std::string_view prefix, int64_t n);  // "FC12"
// A game id nobody can guess: the prefix and 64 random bits, as 20 digits.
std::string randomId(std::string_view prefix);
std::optional<int64_t> numberOfId(std::string_view id, std::string_view prefix);

}  // namespace qm::server
