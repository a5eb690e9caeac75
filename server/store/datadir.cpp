/*
 * Keeps a server's data directory and the files in it to their owner alone, and holds two keys
 * there as small files. prepareDataDir() must come first on a new directory, since the key
 * functions do not create it. Each key is read if its file exists, and otherwise made, stored and
 * returned, so later calls give the same one.
 */
#include "server/store/datadir.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "server/push/webpush.h"

namespace qm::server {

namespace {

constexpr size_t kSecretBytes = 32;
constexpr const char* kSecretFile = "server-secret";
constexpr const char* kPushKeyFile = "push-key";

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// A missing file is no error: the "-wal" and "-shm" files beside the database come and go with
// SQLite's use of it.
void narrow(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0 && errno != ENOENT) fail("cannot protect", path);
}

// Opens the file, creating it owner-only when missing, and narrows an
// existing one.
int openPrivate(const std::string& path, int flags) {
  // The mode given here counts only when the file is created; the fchmod below covers one that
  // already exists. A failed open is returned, not thrown, so that readPrivate() can tell a
  // missing file from other errors.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return fd;
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    fail("cannot protect", path);
  }
  return fd;
}

// The whole file, or nothing when there is none.
std::optional<std::string> readPrivate(const std::string& path) {
  int fd = openPrivate(path, O_RDONLY);
  if (fd < 0) {
    if (errno != ENOENT) fail("cannot read", path);
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0) fail("cannot read", path);
  return out;
}

// Written aside and renamed, so that a crash never leaves half a file.
void writePrivate(const std::string& path, const std::string& data) {
  std::string part = path + ".new";
  int fd = openPrivate(part, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) fail("cannot write", part);
  // A short write counts as failure. The fsync comes before the rename, so that the final name
  // never points at data not yet on disk.
  bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(part.c_str(), path.c_str()) != 0) fail("cannot write", path);
}

}  // namespace

void prepareDataDir(const std::string& dir, const std::string& database) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot make the data directory " + dir + ": " + ec.message());
  // A directory everybody shares (/tmp) is never narrowed: the server needs one of its own.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) fail("cannot read", dir);
  // Tested before narrowing: mode 1777 has the sticky bit and is refused untouched, while 0755
  // goes on to become 0700.
  if (st.st_mode & S_ISVTX) throw std::runtime_error("the data directory " + dir + " is shared; give one of its own");
  narrow(dir, 0700);
  int fd = openPrivate(database, O_RDWR | O_CREAT);
  if (fd < 0) fail("cannot open", database);
  ::close(fd);
  for (const char* suffix : {"-wal", "-shm"}) narrow(database + suffix, 0600);
}

std::string serverSecret(const std::string& dir) {
  std::string path = dir + "/" + kSecretFile;
  if (auto secret = readPrivate(path)) {
    // A secret of the wrong length throws rather than being replaced; only a missing file leads to
    // a new one.
    if (secret->size() != kSecretBytes) throw std::runtime_error("the secret in " + path + " is damaged");
    return *secret;
  }
  std::string secret(kSecretBytes, '\0');
  randombytes_buf(secret.data(), secret.size());
  storeServerSecret(dir, secret);
  return secret;
}

void storeServerSecret(const std::string& dir, const std::string& secret) {
  std::string path = dir + "/" + kSecretFile;
  if (secret.size() != kSecretBytes) throw std::runtime_error("a secret for " + path + " is damaged");
  writePrivate(path, secret);
}

std::string serverPushKey(const std::string& dir) {
  std::string path = dir + "/" + kPushKeyFile;
  if (auto key = readPrivate(path)) return *key;
  std::string key = webpush::newKey();
  storeServerPushKey(dir, key);
  return key;
}

void storeServerPushKey(const std::string& dir, const std::string& pem) {
  // Built before the write, so if the constructor throws, the stored key stays as it was.
  webpush::VapidKey check(pem);
  writePrivate(dir + "/" + kPushKeyFile, pem);
}

}  // namespace qm::server
