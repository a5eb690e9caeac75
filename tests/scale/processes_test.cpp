// Three server processes over one PostgreSQL database serve players as one
// server does: any request may reach any process.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "harness.h"
#include "server/store/pgconn.h"
#include "servers.h"

namespace qm::test {
namespace {

nlohmann::json payload(const std::string& reply, const std::string& code) {
  EXPECT_EQ(reply.substr(0, 3), code) << reply;
  auto j = nlohmann::json::parse(reply.size() > 3 ? reply.substr(3) : "null", nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << reply;
  return j;
}

class ThreeServers : public ::testing::Test {
 protected:
  // More new accounts from one address than a player makes: the tests sign many up.
  ServersOverOneDatabase servers{3, {"--accounts-per-hour", "100"}};
};

TEST_F(ThreeServers, AnAccountMadeOnOneSignsInOnTheOthers) {
  ASSERT_EQ(servers[0].game("102 ann pw 1.682").substr(0, 3), "102");
  EXPECT_EQ(servers[1].game("002 ann pw 1.682").substr(0, 3), "002");
  EXPECT_EQ(servers[2].game("002 ann nope 1.682"), "003");
  // The address that signed in on the first may act for her on the third.
  EXPECT_EQ(servers[2].game("074 ann"), "074N");
  EXPECT_EQ(servers[2].game("074 ann", "127.0.0.9"), "000");
}

TEST_F(ThreeServers, AFriendChallengeMadeThroughOneIsDecidedThroughTheOthers) {
  ASSERT_EQ(servers[0].game("102 ann pw 1.682").substr(0, 3), "102");
  ASSERT_EQ(servers[1].game("102 bob pw 1.682").substr(0, 3), "102");
  auto offer = payload(servers[0].game("018 ann bob 121"), "024");
  std::string id = offer["gameName"], letters = offer["game"];
  auto pending = payload(servers[1].game("020 bob top top 9"), "020");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending.begin().value()[2], id);
  EXPECT_EQ(servers[2].game("019 " + id), "019");
  EXPECT_EQ(servers[0].game("020 bob top top 9"), "020{}");
  const LegalGame bobs = firstWordGame(letters);
  EXPECT_EQ(servers[1].game("022 ann 0 " + id + " []"), "025bob");
  auto result = payload(servers[2].game("022 bob " + std::to_string(bobs.score) + " " + id + " " + bobs.turns), "011");
  EXPECT_EQ(result["score2"], bobs.score);
  EXPECT_EQ(result["wins2"], 1);
  EXPECT_EQ(servers.query("SELECT count(*) FROM challenges WHERE finished IS NOT NULL"), "1");
}

TEST_F(ThreeServers, PlayersWaitingOnDifferentProcessesArePairedToOneGame) {
  for (const char* uid : {"ann", "bob"}) ASSERT_EQ(servers[0].game(std::string("102 ") + uid + " pw 1.682").substr(0, 3), "102");
  EXPECT_EQ(servers[0].game("006 ann 121").substr(0, 3), "006");
  auto bob = payload(servers[1].game("006 bob 121"), "010");
  auto ann = payload(servers[2].game("012 ann 121"), "010");
  // One game; each is told the other as the opponent.
  EXPECT_EQ(ann["gameName"], bob["gameName"]);
  EXPECT_EQ(ann["game"], bob["game"]);
  EXPECT_EQ(ann["opponent"]["userId"], "bob");
  EXPECT_EQ(bob["opponent"]["userId"], "ann");
}

TEST_F(ThreeServers, RacingPairingsNeverShareAWaitingPlayer) {
  // Many players ask at once, spread over the processes: each game pairs
  // exactly two of them, and nobody is in two games.
  const int kPlayers = 24;
  for (int i = 0; i < kPlayers; ++i)
    ASSERT_EQ(servers[0].game("102 p" + std::to_string(i) + " pw 1.682").substr(0, 3), "102");
  std::vector<std::string> first(kPlayers);
  std::vector<std::thread> askers;
  for (int i = 0; i < kPlayers; ++i)
    askers.emplace_back([&, i] { first[i] = servers[i % 3].game("006 p" + std::to_string(i) + " 121"); });
  for (auto& t : askers) t.join();
  std::map<std::string, int> players;  // per game
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < kPlayers; ++i) {
      std::string reply = first[i].starts_with("010") ? first[i] : servers[(i + 1) % 3].game("012 p" + std::to_string(i) + " 121");
      if (reply.starts_with("010")) first[i] = reply;
    }
  for (int i = 0; i < kPlayers; ++i) {
    ASSERT_TRUE(first[i].starts_with("010")) << "p" << i << ": " << first[i];
    ++players[payload(first[i], "010")["gameName"].get<std::string>()];
  }
  EXPECT_EQ(players.size(), kPlayers / 2u);
  for (auto& [game, n] : players) EXPECT_EQ(n, 2) << game;
}

TEST_F(ThreeServers, DealTheSameDailyLetters) {
  for (size_t i = 0; i < servers.size(); ++i)
    ASSERT_EQ(servers[i].game("102 p" + std::to_string(i) + " pw 1.682").substr(0, 3), "102");
  std::string letters = servers[0].game("001 p0");
  EXPECT_EQ(letters.size(), 15u);
  EXPECT_EQ(servers[1].game("001 p1"), letters);
  EXPECT_EQ(servers[2].game("001 p2"), letters);
}

size_t occurrences(const std::string& text, const std::string& of) {
  size_t n = 0;
  for (size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1)) ++n;
  return n;
}

TEST_F(ThreeServers, PasswordGuessesSpreadOverTheProcessesGetOnlyTheAllowedChecks) {
  ASSERT_EQ(servers[0].game("102 ann pw 1.682").substr(0, 3), "102");
  const char* guesser = "127.0.0.5";
  for (int i = 0; i < 9; ++i) EXPECT_EQ(servers[i % 3].game("002 ann guess" + std::to_string(i) + " 1.682", guesser), "003");
  // Five free failures, and the sixth starts a pause of a second; the
  // guesses take about that long, so one more may be checked after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the logs are written each second
  size_t checked = occurrences(servers.warnings(), "wrong password for ann");
  EXPECT_GE(checked, 6u);
  EXPECT_LE(checked, 7u);
  // The owner, from the address she signed in from, is spared the pause.
  EXPECT_EQ(servers[1].game("002 ann pw 1.682"), "002");
}

// Bob's pending-challenges flag as a status through `server` tells it, once
// it says `flag` or after five seconds.
char pendingFlag(const ServerOverDatabase& server, char flag) {
  std::string reply;
  for (int i = 0; i < 500; ++i) {
    reply = server.game("027 bob 2001-01-01 12:00:00 2001-01-01 13:00:00");
    if (reply.size() > 3 && reply[3] == flag) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(reply.substr(0, 3), "027") << reply;
  return reply.size() > 3 ? reply[3] : '?';
}

TEST_F(ThreeServers, AStatusShowsAChallengeMadeOrTakenThroughAnotherProcess) {
  ASSERT_EQ(servers[0].game("102 ann pw 1.682").substr(0, 3), "102");
  ASSERT_EQ(servers[1].game("102 bob pw 1.682").substr(0, 3), "102");
  for (size_t i = 0; i < servers.size(); ++i) EXPECT_EQ(pendingFlag(servers[i], 'N'), 'N') << i;
  auto offer = payload(servers[0].game("018 ann bob 121"), "024");
  // The process that made it knows at once; the others as soon as they hear.
  EXPECT_EQ(servers[0].game("027 bob 2001-01-01 12:00:00 2001-01-01 13:00:00").substr(0, 4), "027Y");
  EXPECT_EQ(pendingFlag(servers[2], 'Y'), 'Y');
  EXPECT_EQ(servers[1].game("019 " + offer["gameName"].get<std::string>()), "019");
  for (size_t i = 0; i < servers.size(); ++i) EXPECT_EQ(pendingFlag(servers[i], 'N'), 'N') << i;
  // Still refused from an address that never signed in as bob.
  EXPECT_EQ(servers[2].game("027 bob 2001-01-01 12:00:00 2001-01-01 13:00:00", "127.0.0.9"), "000");
}

TEST(ServersOverOneDatabase, AStatusReadsAgainWhatItMayHaveMissedWhileTheDatabaseWasAway) {
  ServersOverOneDatabase servers(2);
  ASSERT_EQ(servers[0].game("102 ann pw 1.682").substr(0, 3), "102");
  ASSERT_EQ(servers[0].game("102 bob pw 1.682").substr(0, 3), "102");
  EXPECT_EQ(pendingFlag(servers[1], 'N'), 'N');
  // A challenge nobody is told of, as one made while a process could not hear.
  servers.query("ALTER TABLE challenges DISABLE TRIGGER USER");
  payload(servers[0].game("018 ann bob 121"), "024");
  servers.query("ALTER TABLE challenges ENABLE TRIGGER USER");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(pendingFlag(servers[1], 'N'), 'N') << "what the process keeps is not what it answers from";
  servers.cluster().stop();
  servers.cluster().start();
  // Asked once both listen again, lest the answer come from a read while they do not.
  for (int i = 0; i < 500 && servers.query("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'LISTEN%'") != "2"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pendingFlag(servers[1], 'Y'), 'Y');
}

TEST(ServersOverOneDatabase, NewAccountsFromOneAddressAreCountedOverAllProcesses) {
  ServersOverOneDatabase servers(3);  // ten an hour, as by default
  int made = 0;
  for (int i = 0; i < 13; ++i)
    made += servers[static_cast<size_t>(i) % 3].game("102 new" + std::to_string(i) + " pw 1.682", "127.0.0.6").starts_with("102");
  EXPECT_EQ(made, 10);
}

TEST(ServersOverOneDatabase, TheOperatorsMessageSetOnOneIsShownByAll) {
  ServersOverOneDatabase servers(2);
  ASSERT_EQ(servers[0].game("102 ann pw 1.682").substr(0, 3), "102");
  ServerOverDatabase announcer(servers.url(), "/dev/null", {"--message", "Back at noon"});
  for (size_t i = 0; i < servers.size(); ++i)
    EXPECT_NE(servers[i].game("027 ann 2001-01-01 12:00:00 2001-01-01 12:00:00").find("Back at noon"), std::string::npos) << i;
}

// A game with no turns is a legal result only with a total of 0, so each
// result is told apart by its letters: the number in base 26, A for 0.
std::string lettersOf(int64_t n) {
  std::string letters(15, 'A');
  for (int i = 14; i >= 0 && n > 0; --i, n /= 26) letters[i] = static_cast<char>('A' + n % 26);
  return letters;
}

TEST_F(ThreeServers, AProcessKilledMidStreamLosesNoAcknowledgedResultAndTheOthersServeOn) {
  ASSERT_EQ(servers[0].game("102 loader pw 1.682").substr(0, 3), "102");
  std::atomic<bool> stop{false};
  std::atomic<bool> killed{false};
  std::mutex m;
  std::set<std::string> acknowledged;
  std::atomic<int> failedAfterKill{0}, servedAfterKill{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t)
    clients.emplace_back([&, t] {
      for (int64_t k = 0; !stop; ++k) {
        std::string letters = lettersOf(t * 1000000 + k);
        bool ok = servers[static_cast<size_t>(k % 3)].game("061 loader 0 [] " + letters) == "061";
        if (ok) {
          std::lock_guard<std::mutex> lock(m);
          acknowledged.insert(letters);
        }
        if (killed && k % 3 != 1) (ok ? servedAfterKill : failedAfterKill)++;
      }
    });
  auto waitFor = [&](size_t n) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (acknowledged.size() >= n) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  waitFor(60);
  servers[1].kill();
  killed = true;
  size_t before;
  {
    std::lock_guard<std::mutex> lock(m);
    before = acknowledged.size();
  }
  waitFor(before + 60);
  stop = true;
  for (auto& c : clients) c.join();
  EXPECT_GE(servedAfterKill.load(), 60);
  EXPECT_EQ(failedAfterKill.load(), 0);
  server::PgConnection db(servers.url());
  auto& q = db.prepare("SELECT letters FROM solo_games");
  std::set<std::string> stored;
  while (q.step()) stored.insert(q.text(0));
  for (const std::string& letters : acknowledged) EXPECT_TRUE(stored.count(letters)) << "lost result " << letters;
}

// Each process has more clients sending results than write workers when the
// database stops and while it is away; once it is back, every kind of request is
// served again on every process within two seconds: each connection of
// every pool (loop readers, sign-in hashers, writers) opens again by itself.
TEST(ServersOverOneDatabase, ServeEveryRequestAgainSoonAfterTheDatabaseRestarts) {
  ServersOverOneDatabase servers(3, {"--write-workers", "4", "--hash-workers", "2"});
  ASSERT_EQ(servers[0].game("102 loader pw 1.682").substr(0, 3), "102");
  using Clock = std::chrono::steady_clock;
  struct Kind {
    const char* name;
    int clients;  // at once on each process: more writers than write workers
    std::function<std::string(int64_t)> request;
    std::string served;
  };
  const std::vector<Kind> kinds = {
      {"read", 2, [](int64_t) { return std::string("074 loader"); }, "074N"},
      {"sign-in", 2, [](int64_t) { return std::string("002 loader pw 1.682"); }, "002"},
      {"write", 8, [](int64_t k) { return "061 loader 0 [] " + lettersOf(k); }, "061"},
  };
  struct Sent {
    Clock::time_point at;
    std::string reply;
  };
  std::atomic<bool> stop{false};
  std::mutex m;
  std::map<std::pair<size_t, std::string>, std::vector<Sent>> sent;  // by process and kind
  std::vector<std::thread> clients;
  int64_t next = 0;
  for (size_t p = 0; p < servers.size(); ++p)
    for (const Kind& kind : kinds)
      for (int i = 0; i < kind.clients; ++i, next += 1000000)
        clients.emplace_back([&, p, first = next] {
          for (int64_t k = first; !stop; ++k) {
            const auto at = Clock::now();
            std::string reply = servers[p].game(kind.request(k));
            {
              std::lock_guard<std::mutex> lock(m);
              sent[{p, kind.name}].push_back({at, std::move(reply)});
            }
            // A pause, so that the failures while the database is away do
            // not flood the machine with connections.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  servers.cluster().stop();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  servers.cluster().start();
  const auto returned = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  stop = true;
  for (auto& c : clients) c.join();
  for (const Kind& kind : kinds)
    for (size_t p = 0; p < servers.size(); ++p) {
      int servedLate = 0, failedLate = 0;
      std::string firstLate;
      Clock::time_point lastFailure = returned;
      for (const Sent& s : sent[{p, kind.name}]) {
        const bool served = s.reply.starts_with(kind.served), late = s.at >= returned + std::chrono::seconds(2);
        if (!served) lastFailure = std::max(lastFailure, s.at);
        if (!served && late && failedLate++ == 0) firstLate = s.reply;
        servedLate += served && late;
      }
      EXPECT_EQ(failedLate, 0) << "process " << p << ", " << kind.name << ": " << firstLate;
      EXPECT_GT(servedLate, 0) << "process " << p << ", " << kind.name;
      std::cout << "process " << p << ", " << kind.name << ": served from "
                << std::chrono::duration_cast<std::chrono::milliseconds>(lastFailure - returned).count()
                << " ms after the database's return on\n";
    }
}

}  // namespace
}  // namespace qm::test
