// Bad input of every kind gets the failure reply and a warning in the log,
// and leaves every stored row as it was.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mutex>
#include <random>

#include "harness.h"
#include "base/clock.h"

namespace qm::test {
namespace {

// Every row of every table, as text.
std::string storedData(const std::filesystem::path& dir) {
  // This is a second connection, beside the running server's own, opened read-only so that taking
  // the dump cannot itself change what is being compared.
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "quipmoor.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string all;
  std::vector<std::string> tables;
  // The names are gathered before any table is read, and in sorted order, so that two dumps of the
  // same data come out as the same text.
  sqlite3_exec(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
               [](void* out, int, char** v, char**) {
                 static_cast<std::vector<std::string>*>(out)->push_back(v[0]);
                 return 0;
               },
               &tables, nullptr);
  for (const auto& t : tables) {
    // The bracketed name goes in even for an empty table, so a table that appears or vanishes also
    // changes the text.
    all += "[" + t + "]";
    sqlite3_exec(db, ("SELECT * FROM " + t + " ORDER BY rowid").c_str(),
                 [](void* out, int n, char** v, char**) {
                   // SQLite hands a NULL column over as a null pointer, which cannot be appended
                   // to a string. The bar after each value keeps neighbours apart: "ab", "c" gives
                   // ab|c| while "a", "bc" gives a|bc|.
                   for (int i = 0; i < n; ++i) *static_cast<std::string*>(out) += (v[i] ? v[i] : "NULL") + std::string("|");
                   return 0;
                 },
                 &all, nullptr);
  }
  sqlite3_close(db);
  return all;
}

// One refused request: the port it goes to, its exact bytes, and the words printed when an
// expectation fails.
struct Bad {
  bool wordPort;
  std::string request;
  const char* what;
};

TEST(MalformedInput, FailsAndLogsWithoutChangingStoredData) {
  // The server's log sink writes to these lines while the test reads them, hence the mutex. Both
  // are declared before the server so that they outlive it, since the sink holds references to
  // them.
  std::mutex m;
  std::vector<std::string> lines;
  TestServer s(freshDataDir(), [&](server::Config& c) {
    c.logLevel = server::Level::Debug;
    c.logSink = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(m);
      lines.push_back(line);
    };
  });
  const std::string turns = "[[0,0,6,[[1,0,0],[2,1,0],[3,2,0]]]]";
  // The setup fills the store with rows that a bad request could damage. Its game id and chat id
  // go into the cases below, so that those fail for the one flaw they carry and not for an unknown
  // id.
  s.game("102 anna secretpw 1.682");
  s.game("102 bob pw 1.682");
  std::string fc = s.json(s.game("018 anna bob 121"), "024")["gameName"];
  s.game("014 anna 30 " + turns + " CAT 6");
  s.game("041 anna fam 24 121");
  std::string dc = "DC" + qm::dateText(qm::wallClockSeconds());
  s.word("201", {dc, "anna", "hi", "top", "DC"});
  // A wrong password has its own reply, 003 rather than 000, so it is checked apart from the
  // table. It is the last request before the look at lines.back(), which must be its warning.
  EXPECT_EQ(s.game("102 anna wrongpw9 1.682"), "003");
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_NE(lines.back().find(" warn "), std::string::npos) << lines.back();
  }
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("secretpw"), std::string::npos) << line;
    EXPECT_EQ(line.find("wrongpw9"), std::string::npos) << line;
  }

  const std::string before = storedData(s.dir());
  // Fields are parted by blanks on the game port and by byte 0x1d on the word port. A literal is
  // split after \x1d where the next character is a hex digit, because the escape would swallow it:
  // "\x1d" "12" is three characters, while "\x1dtop" needs no split.
  const std::vector<Bad> table = {
      {false, "", "empty request"},
      {false, "12", "too short for a code"},
      {false, "abc def", "letters for a code"},
      {false, "999 anna", "unknown code"},
      {false, "1234", "no blank after the code"},
      {false, "027anna 2001-01-01 12:00:00 2001-01-01 13:00:00", "no blank after the code"},
      {false, "027 anna", "too few fields"},
      {false, "027 anna 2001-01-01 12:00:00", "half a date pair"},
      {false, "102 anna secretpw 1.682 extra", "too many fields"},
      {false, "077 ", "a field where none belongs"},
      {false, "102 an'na pw 1.682", "quote in a user id"},
      {false, "102 aaaaaaaaaaaaaaaaaaaaa pw 1.682", "user id of 21 characters"},
      {false, "013 x'OR'1'='1", "injection in a user id"},
      {false, "018 anna bob;DROP 121", "injection in a friend id"},
      {false, "018 anna bob 120", "game length not 121 or 181"},
      {false, "027 anna 2001-13-01 12:00:00 2001-01-01 13:00:00", "month 13"},
      {false, "027 anna 2001-01-01 25:00:00 2001-01-01 13:00:00", "hour 25"},
      {false, "020 bob yesterday today 9", "page key not a date"},
      {false, std::string("102 anna p\x01w 1.682"), "control byte"},
      {false, "102 anna p\xffw 1.682", "byte that is not text"},
      {false, "061 anna 10 notjson ABC", "turn record not JSON"},
      {false, "061 anna 10 [[0,0,1,[]]] abc", "lowercase letters"},
      {false, "061 anna -5 [] ABC", "negative score"},
      {false, "061 anna 10 [] ABC'--", "injection in the letters"},
      {false, "061 anna 1 [] " + std::string(70000, 'A'), "request over 64 KiB"},
      {false, "082 anna no-at-sign No NASPA No", "e-mail without @"},
      {false, "082 anna a@b.example Maybe NASPA No", "neither Yes nor No"},
      {false, "022 anna 10 FC999 []", "no such challenge"},
      {false, "022 nobody 10 " + fc + " []", "unknown player"},
      {false, "019 " + fc + "x", "malformed game id"},
      {false, "041 anna bad!name 24 121", "bad challenge name"},
      {false, "041 anna fam2 49 121", "UTC offset out of range"},
      {false, "044 bob fam 121", "not the owner"},
      {false, "017 ", "restart not enabled"},
      {false, "017 now", "restart with a field"},
      {true, "213 AEIRST 12", "blank instead of the separator"},
      {true, "213\x1d" "AB';DROP\x1d" "12", "injection in the letters"},
      {true, "213\x1d" "AEIRST", "missing length"},
      {true, "201\x1d" + dc + "\x1d" "anna\x1d" "hi\x01there\x1dtop\x1d" "DC", "control byte in a chat line"},
      {true, "201\x1d" + dc + "\x1d" "anna\x1d\xc3\x28\x1dtop\x1d" "DC", "broken UTF-8 in a chat line"},
      {true, "201\x1d" + dc + "\x1d" "anna\x1d" + std::string(600, 'x') + "\x1dtop\x1d" "DC", "chat line too long"},
      {true, "201\x1d" + dc + "\x1d" "nobody\x1d" "hi\x1dtop\x1d" "DC", "unknown poster"},
      {true, "203\x1dnogame\x1dtop\x1d" "DC", "no such chat"},
      {true, "203\x1d" + dc + "\x1d" "-1\x1d" "DC", "bad chat cursor"},
  };
  for (const Bad& bad : table) {
    size_t logged;
    {
      // The lock is dropped before the request is sent. The sink takes the same mutex, so holding
      // it across ask() could leave the server stuck in its logging and the test waiting for a
      // reply.
      std::lock_guard<std::mutex> lock(m);
      logged = lines.size();
    }
    int port = bad.wordPort ? s.server().wordPort() : s.server().gamePort();
    EXPECT_EQ(ask(port, bad.request), "000") << bad.what;
    std::lock_guard<std::mutex> lock(m);
    // Exactly one new line per request, already there when the reply has arrived. The test stops
    // here otherwise, as lines.back() could then belong to another request.
    ASSERT_EQ(lines.size(), logged + 1) << bad.what;
    EXPECT_NE(lines.back().find("-> 000"), std::string::npos) << bad.what << ": " << lines.back();
  }
  // Compared once after all the cases, so a difference shows that some request wrote to the store
  // but not which one.
  EXPECT_EQ(storedData(s.dir()), before);
  EXPECT_EQ(s.game("027 anna 2001-01-01 12:00:00 2001-01-01 13:00:00").substr(0, 5), "027NN");
}

TEST(MalformedInput, ClientThatKeepsItsSideOpenIsStillAnswered) {
  TestServer s;
  // No shutdown of the sending side: the server answers once the client is quiet.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(s.server().gamePort()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = "013 theMoor";
  // The first four bytes are "013 ", a code and its blank; the name follows after 20 ms. A server
  // that answered the first piece by itself could not return the name.
  send(fd, request.data(), 4, 0);
  usleep(20000);
  send(fd, request.data() + 4, request.size() - 4, 0);
  char buf[64];
  std::string reply;
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fd);
  EXPECT_EQ(reply, "002theMoor");
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// Valid requests with bytes flipped, cut or repeated: whatever arrives, the
// server answers and goes on serving.
TEST(MalformedInput, MutatedRequestsNeverStopTheServer) {
  TestServer s;
  s.signIn("anna");
  const std::string dc = "DC" + qm::dateText(qm::wallClockSeconds());
  // Well-formed starting points for both ports; the flag is true for the word port.
  const std::vector<std::pair<bool, std::string>> seeds = {
      {false, "027 anna 2001-01-01 12:00:00 2001-01-01 13:00:00"},
      {false, "061 anna 10 [[0,0,6,[[1,0,0],[2,1,0],[3,2,0]]]] CATDOGSEAEIOUXQ"},
      {false, "018 anna theMoor 121"},
      {false, "020 anna top top 9"},
      {false, "057 fam anna 2050-01-01 500 1"},
      {false, "014 anna 30 [[0,0,6,[]]] CAT 6"},
      {true, "213\x1dQUIZERSTAEONLID\x1d" "12"},
      {true, "201\x1d" + dc + "\x1d" "anna\x1d" "hello\x1dtop\x1d" "DC"},
  };
  // A fixed seed gives the same choices on each run, so the index printed on a failure leads back
  // to the same edits.
  std::mt19937 rng(7);
  for (int i = 0; i < 400; ++i) {
    // The binding holds a copy of the pair, so the edits leave the seed request whole for later
    // rounds.
    auto [wordPort, request] = seeds[rng() % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 4);
    // An erase or a cut at position 0 can empty the request, and the remainder by its size would
    // then divide by zero.
    for (int e = 0; e < edits && !request.empty(); ++e) {
      size_t at = rng() % request.size();
      // With "018 anna theMoor 121" and position 4, erasing three bytes gives "018 a theMoor 121",
      // repeating five gives "018 anna anna theMoor 121", and cutting leaves "018 ". Lengths that
      // run past the end are clipped by std::string.
      switch (rng() % 4) {
        case 0: request[at] = static_cast<char>(rng() % 256); break;
        case 1: request.erase(at, 1 + rng() % 8); break;
        case 2: request.insert(at, request.substr(at, 1 + rng() % 16)); break;
        case 3: request.resize(at); break;
      }
    }
    std::string reply = ask(wordPort ? s.server().wordPort() : s.server().gamePort(), request);
    // Only the length of a reply code is required, since an edited request may still be valid and
    // earn any answer. For the same reason the stored rows are not compared here.
    ASSERT_GE(reply.size(), 3u) << i;
  }
  EXPECT_EQ(s.game("013 anna"), "002anna");
}

}  // namespace
}  // namespace qm::test
