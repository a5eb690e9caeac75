// The server's request handling end to end, sockets aside: every line of the
// input is one request to the game port, or to the word port when the line
// starts with "W". The requests run against one throwaway database for the
// whole run, in which two players have signed in, so that handlers get past
// their first checks and later inputs meet what earlier ones stored. Game ids
// cannot be guessed, so "$g" in a line stands for the last id a reply named.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/protocol.h"
#include "server/handlers/service.h"

namespace {

using qm::Channel;
using qm::server::Service;

std::string& dataDir() {
  static std::string dir;
  return dir;
}

Service& service() {
  static Service* s = [] {
    char dir[] = "/tmp/qm-fuzz-server-XXXXXX";
    if (!mkdtemp(dir)) abort();
    dataDir() = dir;
    std::atexit([] { std::filesystem::remove_all(dataDir()); });
    qm::server::Config c;
    c.dataDir = dataDir();
    c.logLevel = qm::server::Level::Off;
    c.wordFile = QM_SOURCE_RESOURCE_DIR "/enable2k.txt";
    c.startFile = QM_SOURCE_RESOURCE_DIR "/StartLetters.txt";
    auto* made = new Service(c);
    for (const char* signIn : {"102 anna pw 1.682", "102 bob pw 1.682"})
      made->handle(Channel::game, signIn, true);
    return made;
  }();
  return *s;
}

// The game id a reply names, or "".
std::string idIn(std::string_view reply) {
  for (std::string_view key : {"\"gameName\":\"", "\"gameId\":\""}) {
    size_t at = reply.find(key);
    if (at == std::string_view::npos) continue;
    at += key.size();
    return std::string(reply.substr(at, reply.find('"', at) - at));
  }
  std::string_view code = reply.substr(0, 3);
  if (code == "006" || code == "014" || code == "053") return std::string(reply.substr(3));
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Service& s = service();
  std::string lastId;
  size_t start = 0;
  for (int n = 0; start <= input.size() && n < 16; ++n) {
    size_t end = std::min(input.find('\n', start), input.size());
    std::string line(input.substr(start, end - start));
    start = end + 1;
    Channel port = Channel::game;
    if (!line.empty() && line.front() == 'W') {
      port = Channel::word;
      line.erase(0, 1);
    }
    for (size_t at = 0; (at = line.find("$g", at)) != std::string::npos; at += lastId.size())
      line.replace(at, 2, lastId);
    // Password hashing is slow by design; sign-ins are taken apart, not served.
    std::string code = line.substr(0, 3);
    if (port == Channel::game && (code == "102" || code == "002")) {
      qm::parseRequest(qm::Channel::game, line);
      continue;
    }
    std::string id = idIn(s.handle(port, line, true));
    if (!id.empty()) lastId = id;
  }
  return 0;
}
