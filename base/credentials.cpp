#include "base/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/paths.h"

namespace qm {
namespace {

constexpr unsigned kOwnerOnly = 0600;

bool writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The rename is only durable once the directory entry itself reaches the disk.
void syncDirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Every user id with its password; an unreadable or foreign file holds none.
nlohmann::json readStore() {
  std::ifstream in(credentialsPath(), std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::stringstream text;
  text << in.rdbuf();
  auto store = nlohmann::json::parse(text.str(), nullptr, false);
  return store.is_object() ? store : nlohmann::json::object();
}

}  // namespace

std::string credentialsPath() { return documentsPath("QPMCredentials.json"); }

std::string storedPassword(const std::string& userId) {
  auto store = readStore();
  auto it = store.find(userId);
  return it != store.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool storePassword(const std::string& userId, const std::string& password) {
  auto store = readStore();
  store[userId] = password;
  return writeFileAtomically(credentialsPath(), store.dump(), kOwnerOnly);
}

bool writeFileAtomically(const std::string& path, const std::string& data, unsigned mode) {
  // A temporary file left by a crash is removed first; O_EXCL then makes sure the
  // file written is a new one (never a link planted there, never one with wider rights).
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  syncDirectoryOf(path);
  return true;
}

}  // namespace qm
