/*
 * Draws the letters of a game, works out how late a result may still arrive, and builds and reads
 * game ids. freshLetters and dailyLetters differ in where the seed comes from; both hand a
 * generator to drawGame. The daily path needs a DailyKey first, which readDailyKey puts together
 * from the secret and the store.
 */
#include "server/handlers/games.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "game/dictionary.h"
#include "game/game.h"
#include "game/letterbag.h"
#include "base/clock.h"
#include "base/random.h"
#include "server/handlers/fields.h"

namespace qm::server {

namespace {

// The start letter is picked before the bag is made, from the same generator. Another order of
// draws would give other letters for the same seed, and so change the daily games.
std::string drawGame(qm::Random& rng) {
  std::string start = qm::pickStartLetters(1, rng);
  qm::LetterBag bag(rng, start, false);
  return bag.getTheGame(15);
}

}  // namespace

std::string freshLetters() {
  uint64_t seed;
  randombytes_buf(&seed, sizeof seed);
  qm::Random rng(seed);
  return drawGame(rng);
}

std::string dailyLetters(const DailyKey& key, std::string_view day) {
  uint64_t seed = 0;
  // Days in "YYYY-MM-DD" form compare as text in date order. Before key.since the seed is the
  // date's digits read as one number: "2026-12-23" gives 20261223.
  if (day < key.since) {
    for (char c : day)
      if (c >= '0' && c <= '9') seed = seed * 10 + static_cast<uint64_t>(c - '0');
  } else {
    unsigned char hash[crypto_generichash_BYTES_MIN];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(day.data()), day.size(),
                       reinterpret_cast<const unsigned char*>(key.secret.data()), key.secret.size());
    // The seed is the first eight bytes of the hash in the machine's own byte order, so servers
    // that should agree on a day's letters need the same one.
    std::memcpy(&seed, hash, sizeof seed);
  }
  qm::Random rng(seed);
  return drawGame(rng);
}

// One row, and the latest day should there be more: a copy into PostgreSQL
// made by an earlier server kept the schema's own row, the earliest day of
// all ("0000-00-00"), beside the copied one.
DailyKey readDailyKey(const std::string& secret, Connection& c) {
  Statement& q = c.prepare("SELECT MAX(day) FROM daily_secret_since");
  DailyKey key{secret, q.step() && !q.isNull(0) ? q.text(0) : ""};
  q.run();
  return key;
}

namespace {
// The client's own deadline for a reply, the fades around the game and a
// slow network to spare.
constexpr int64_t kNetworkAllowance = 15;
}  // namespace

// With 121 seconds, three valid submits at ten seconds each and the allowance of 15, the window is
// 166 seconds.
int64_t reportWindow(int gameSeconds, int validSubmits) {
  return gameSeconds + int64_t{qm::Game::kSubmitSeconds} * validSubmits + kNetworkAllowance;
}

int64_t longestReportWindow(int gameSeconds) {
  constexpr int letters = 15;
  // One submit for each deal after the first, and one more for the letters of the last deal.
  return reportWindow(gameSeconds, (letters - qm::Game::kFirstDeal) / qm::Game::kDealSize + 1);
}

int64_t longestDailyWindow() { return longestReportWindow(kDailySeconds); }

// A game fetched just before midnight may report after it, so at one minute past midnight this
// still gives the day before.
std::string firstOpenDay(int64_t now) { return qm::dateText(now - longestDailyWindow()); }

std::string dailyGameId(std::string_view day) { return "DC" + std::string(day); }

std::optional<std::string> dayOfDailyGame(std::string_view id) {
  // Two characters of prefix and ten of date make 12.
  if (id.size() != 12 || id.substr(0, 2) != "DC" || !isDay(id.substr(2))) return std::nullopt;
  return std::string(id.substr(2));
}

std::string numberedId(std::string_view prefix, int64_t n) { return std::string(prefix) + std::to_string(n); }

std::string randomId(std::string_view prefix) {
  uint64_t n = 0;
  randombytes_buf(&n, sizeof n);
  char digits[24];
  // The largest 64-bit number has 20 digits; padding with zeros gives smaller ones the same
  // length.
  std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(n));
  return std::string(prefix) + digits;
}

// "FC12" with the prefix "FC" gives 12. At most 18 digits are taken, which cannot overflow an
// int64_t, so the 20 digits of a randomId are refused here. The whole rest must be digits:
// from_chars would accept a minus sign, hence the separate test for it.
std::optional<int64_t> numberOfId(std::string_view id, std::string_view prefix) {
  if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix || id.size() > prefix.size() + 18)
    return std::nullopt;
  std::string_view digits = id.substr(prefix.size());
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits[0] == '-') return std::nullopt;
  return n;
}

}  // namespace qm::server
