/*
 * Delivers one push message to a browser: a subscription text is decoded and checked, the message
 * is encrypted to the browser's key, an authorization value is signed, and the result is POSTed
 * over a socket of its own. The caller joins these steps, handing the output of encrypt() to
 * post() as the body and the output of VapidKey::authorization() as a header. Endpoints are judged
 * twice, by their text in parseEndpoint() and by their resolved addresses in post(). Unacceptable
 * input comes back as an empty result with a reason, while failed cryptography throws. One
 * deadline and one Cancel cover the connect and the exchange, and Cancel is the state shared
 * between threads.
 */
#include "server/push/webpush.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/account_messages.h"
#include "net/tls_socket.h"

namespace qm::server::webpush {

namespace {

constexpr size_t kMostEndpointBytes = 2048;
constexpr size_t kPublicKeyBytes = 65;  // an uncompressed P-256 point
constexpr size_t kAuthBytes = 16;
constexpr size_t kSaltBytes = 16;
// Announced in the header encrypt() writes. The longest plain text, 4079 bytes, plus one delimiter
// and a 16-byte tag comes to exactly 4096, so one record is enough.
constexpr uint32_t kRecordSize = 4096;

// The free function is part of the type, so a unique_ptr with this deleter needs no constructor
// argument and stores no function pointer. It serves the BIO and addrinfo owners further down too.
template <typename T, void (*Free)(T*)>
struct Freeing {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freeing<EVP_PKEY, EVP_PKEY_free>>;
using KeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freeing<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// Callers release their raw OpenSSL handles before they come here, since the throw would skip any
// cleanup placed after it.
[[noreturn]] void failed(const std::string& what) { throw std::runtime_error(what + ": " + qm::tlsFailure()); }

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Key newP256() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) failed("cannot make a P-256 key");
  return key;
}

// The length must be exactly 65, because encrypt() writes it into one byte and mixes the point
// into the key derivation. A compressed point of 33 bytes would fail here.
std::string publicPoint(EVP_PKEY* key) {
  std::string out(kPublicKeyBytes, '\0');
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                      reinterpret_cast<unsigned char*>(out.data()), out.size(), &length) != 1 ||
      length != kPublicKeyBytes)
    failed("cannot read a public key");
  return out;
}

// The browser's public key, checked to be a point of the curve.
Key publicKeyFrom(std::string_view point) {
  KeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  // OpenSSL's own name for P-256. It is a writable array because the parameter constructor takes a
  // plain char pointer; the size 0 given there means the string's length is measured.
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.data()), point.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  // Owned from here on, so the return after a failed check frees it as well.
  Key held(key);
  KeyCtx check(EVP_PKEY_CTX_new(key, nullptr));
  // Gives null and does not throw: parseSubscription() turns that into a refusal and encrypt()
  // into its own error.
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return held;
}

// Derives twice: the first call, without a buffer, asks for the length and the second fills it.
// For P-256 the secret is the 32-byte x coordinate of the shared point.
std::string sharedSecret(EVP_PKEY* mine, EVP_PKEY* theirs) {
  KeyCtx ctx(EVP_PKEY_CTX_new(mine, nullptr));
  size_t length = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1)
    failed("cannot agree on a key");
  std::string out(length, '\0');
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
    failed("cannot agree on a key");
  out.resize(length);
  return out;
}

// Does HKDF's extract and expand steps in one call. All inputs go in with explicit lengths, so the
// zero bytes inside `info` count as data.
std::string hkdf(std::string_view salt, std::string_view ikm, std::string_view info, size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  // The context holds its own reference to the algorithm, so this one can go at once; freeing null
  // does nothing.
  EVP_KDF_free(kdf);
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  std::string out(length, '\0');
  bool ok = ctx && EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), length, params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) failed("cannot derive a key");
  return out;
}

// Gives the ciphertext with its 16-byte tag behind it: 6 bytes in, 22 out. The key must be 16
// bytes long, as OpenSSL reads that many without being told a length.
std::string aes128gcm(std::string_view key, std::string_view nonce, std::string_view plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain.size() + 16, '\0');
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, last = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and then key and nonce
  // are loaded under that length. The tag exists only after the final step.
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
            EVP_EncryptUpdate(ctx, to, &n, bytes(plain), static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, to + n, &last) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, to + n + last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) failed("cannot encrypt");
  out.resize(static_cast<size_t>(n + last) + 16);
  return out;
}

// ------------------------------------------------------------ addresses

bool inV4(uint32_t a, uint32_t net, int bits) { return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits)); }

// Takes the address in host byte order, since inV4() compares the leading bits by shifting. For
// the entry 0xAC100000 with 12 bits, 0xAC1F0001 shifts to 0xAC1 and matches, so it is not public;
// 0xAC200001 shifts to 0xAC2 and does not match that entry.
bool publicV4(uint32_t a) {
  static const std::pair<uint32_t, int> kNotPublic[] = {
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
      {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
      {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 3}};
  return std::none_of(std::begin(kNotPublic), std::end(kNotPublic),
                      [&](const auto& n) { return inV4(a, n.first, n.second); });
}

// A public address, or one of the machine's own when loopback is allowed.
bool allowedAddress(const sockaddr* sa, bool allowLoopback) {
  if (sa->sa_family == AF_INET) {
    uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
    return publicV4(a) || (allowLoopback && inV4(a, 0x7F000000, 8));
  }
  if (sa->sa_family != AF_INET6) return false;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a)) return allowLoopback;
  // These forms carry an IPv4 address in their last four bytes, so the IPv4 rules decide.
  // Otherwise a private IPv4 address could be judged by its IPv6 spelling.
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
    uint32_t v4;
    std::memcpy(&v4, a.s6_addr + 12, 4);
    return publicV4(ntohl(v4)) || (allowLoopback && inV4(ntohl(v4), 0x7F000000, 8));
  }
  // The mask below keeps the top three bits: 0x2A gives 0x20 and goes on, while 0xFC and 0xFE, the
  // private and link-local ranges, both give 0xE0 and are refused.
  const uint8_t first = a.s6_addr[0];
  // Global unicast is 2000::/3; of it, the documentation and translation blocks are no host's.
  if ((first & 0xE0) != 0x20) return false;
  const bool documentation = a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x01 && a.s6_addr[2] == 0x0d && a.s6_addr[3] == 0xb8;
  // Such an address has an IPv4 address embedded in it that the IPv4 rules above have not seen.
  const bool sixToFour = a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x02;
  return !documentation && !sixToFour;
}

// The host as an address, when it is written as one.
std::optional<sockaddr_storage> literalAddress(const std::string& host) {
  // Zeroed, so the port and the unused fields are defined. inet_pton takes IPv4 in full dotted
  // form only; a shorter numeric spelling counts as a name here and is judged once post() has
  // resolved it.
  sockaddr_storage ss{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return ss;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    return ss;
  }
  return std::nullopt;
}

// The cast is needed because isalnum is undefined for negative char values.
bool hostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// ------------------------------------------------------------ the POST

using Clock = std::chrono::steady_clock;

// Gives 0 once the deadline has passed, and at most 2^30 so that a distant deadline still fits an
// int.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Each blocking call on the socket waits no longer than what is left.
bool boundBy(int fd, Clock::time_point deadline) {
  int ms = remainingMs(deadline);
  // A zero timeout would mean "wait forever" to the socket, so no time left has to be a failure
  // and not a setting.
  if (ms == 0) return false;
  // 2500 ms becomes 2 seconds and 500000 microseconds.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Gives a connected, blocking socket that `cancel` follows, or -1 with nothing left open. The
// caller must call forget() and then close it.
int connectBy(const addrinfo* ai, Clock::time_point deadline, Cancel& cancel) {
  int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Followed before the connect, so that cancel() can reach the socket during the wait. A false
  // answer means it was not recorded, and closing it is all that remains.
  if (!cancel.follow(fd)) {
    close(fd);
    return -1;
  }
  int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turns writable when a connect fails as well as when it succeeds; SO_ERROR tells
    // the two apart.
    if (poll(&p, 1, remainingMs(deadline)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0)
      rc = 0;
  }
  // Stream relies on blocking calls with socket timeouts, which have no effect on a non-blocking
  // socket.
  if (rc != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    cancel.forget(fd);
    close(fd);
    return -1;
  }
  return fd;
}

// Built once, on first use, and shared by all connections; C++ makes that first use thread-safe.
// If building it throws, the next call tries again.
SSL_CTX* clientContext() {
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (!c) failed("cannot make a TLS context");
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(c);
    // A certificate chain that does not verify fails the handshake. Whether the certificate
    // belongs to the host is set for each connection in Stream.
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    return c;
  }();
  return ctx;
}

// One connection's writes and reads, plain or TLS.
class Stream {
 public:
  // A failed handshake is recorded in problem_ and not thrown, so write() and read() then do
  // nothing and return false. Without TLS ssl_ stays null, which selects send and recv.
  Stream(int fd, const Endpoint& to, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {
    if (!to.tls) return;
    ssl_ = SSL_new(clientContext());
    if (!ssl_ || !qm::attachSocket(ssl_, fd)) {
      fail("no TLS");
      return;
    }
    // An address is matched against the certificate's IP entries. A name is matched against its
    // host names and also sent in the handshake, where literal addresses are not permitted.
    if (literalAddress(to.host)) X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), to.host.c_str());
    else {
      SSL_set_tlsext_host_name(ssl_, to.host.c_str());
      SSL_set1_host(ssl_, to.host.c_str());
    }
    if (!boundBy(fd_, deadline_) || SSL_connect(ssl_) != 1) fail("TLS handshake failed: " + qm::tlsFailure());
  }
  // Leaves the socket open: post() owns it and closes it afterwards.
  ~Stream() {
    if (ssl_) SSL_free(ssl_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool write(std::string_view data) {
    // One call may take only part of the data, so the loop drops what was sent and sets the
    // timeouts afresh from the time left.
    while (ok() && !data.empty()) {
      if (!boundBy(fd_, deadline_)) return fail("no reply in time"), false;
      // MSG_NOSIGNAL turns a connection closed by the peer into an error return, where SIGPIPE
      // could end the process.
      long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                    : send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return fail("the endpoint closed while sent to"), false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
  }
  // Some more of the reply; false at its end or the deadline.
  bool read(std::string& into) {
    char buffer[4096];
    // Failing here or below leaves problem_ empty, which is how post() knows to report a missing
    // reply and not a broken connection.
    if (!ok() || !boundBy(fd_, deadline_)) return false;
    long n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  // Keeps the first reason, as later failures tend to follow from it.
  void fail(const std::string& why) {
    if (problem_.empty()) problem_ = why;
  }
  int fd_;
  Clock::time_point deadline_;
  SSL* ssl_ = nullptr;
  std::string problem_;
};

// "HTTP/1.1 201 Created..." -> 201.
int statusOf(const std::string& head) {
  // Twelve characters reach to the end of the status code, so the loop stays within the text. In
  // the example the digits at 9 to 11 build 2, 20 and 201. An empty reply gives -1.
  if (!head.starts_with("HTTP/1.") || head.size() < 12 || head[8] != ' ') return -1;
  int code = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(head[i]))) return -1;
    code = code * 10 + (head[i] - '0');
  }
  return code;
}

}  // namespace

// Shuts the sockets down without closing them: the posting thread wakes from its blocked call and
// closes its own. Holding the lock keeps forget() from finishing meanwhile, so no number in the
// set can have been closed and reused. Nothing clears the flag, so later posts with this object
// fail too.
void Cancel::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  for (int fd : fds_) shutdown(fd, SHUT_RDWR);
}

bool Cancel::follow(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return false;
  fds_.insert(fd);
  return true;
}

// Must come before close(): once closed, the number may be given to an unrelated socket, which
// cancel() would then shut down.
void Cancel::forget(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.erase(fd);
}

std::string base64url(std::string_view data) {
  // The length macro counts a terminating zero, which the resize below cuts off. The 65 bytes of a
  // public key need 88 here and end as 87 characters.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes(data), data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Padding is dropped first because the variant used accepts none; texts with and without it decode
// alike.
std::optional<std::string> fromBase64url(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Roomy on purpose: 22 characters get 16 + 3 = 19 bytes, and the resize below leaves the 16 that
  // were decoded.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium reports success even when it stops at a foreign character, so the
  // comparison with the text's end is what rejects trailing rubbish.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Judges the text alone and looks up no name. `problem` is written only on refusal.
std::optional<Endpoint> parseEndpoint(std::string_view url, bool allowLoopback, std::string& problem) {
  Endpoint e;
  auto refuse = [&](const std::string& why) -> std::optional<Endpoint> {
    problem = "push endpoint " + why;
    return std::nullopt;
  };
  if (url.size() > kMostEndpointBytes) return refuse("too long");
  // The path goes into the request head as it stands, so a line break let through here could add
  // headers of its own.
  for (char c : url)
    if (c <= 32 || c >= 127 || c == '#') return refuse("not a plain URL");
  if (url.starts_with("https://")) url.remove_prefix(8);
  else if (allowLoopback && url.starts_with("http://")) url.remove_prefix(7), e.tls = false;
  else return refuse("not https://");
  // Without a path or query the search gives npos, and the whole rest is the authority.
  size_t authorityEnd = std::min(url.find_first_of("/?"), url.size());
  std::string_view authority = url.substr(0, authorityEnd);
  std::string_view rest = url.substr(authorityEnd);
  // What stands before an '@' is not the host, though it can look like one.
  if (authority.find('@') != std::string_view::npos) return refuse("with a user name");
  std::string_view port;
  // An IPv6 address contains colons, so its port can only be looked for after the closing bracket.
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return refuse("with a bad address");
    e.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return refuse("with a bad address");
    if (!after.empty()) port = after.substr(1);
    if (!literalAddress(e.host)) return refuse("with a bad address");
  } else {
    size_t colon = authority.find(':');
    e.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (e.host.empty() || !std::all_of(e.host.begin(), e.host.end(), hostChar)) return refuse("with a bad host");
  }
  // Lower case before the comparison with localhost and before the origin is built, so spelling
  // changes neither.
  std::transform(e.host.begin(), e.host.end(), e.host.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  const std::string defaultPort = e.tls ? "443" : "80";
  e.port = port.empty() ? defaultPort : std::string(port);
  // The size and digit tests come first and short-circuit, so stoi sees one to five digits and can
  // neither throw nor overflow.
  if (e.port.size() > 5 || !std::all_of(e.port.begin(), e.port.end(), ::isdigit) || std::stoi(e.port) < 1 ||
      std::stoi(e.port) > 65535)
    return refuse("with a bad port");
  // The browsers' push services all listen on 443; another port of a public
  // host is nobody's push service.
  if (!allowLoopback && e.port != "443") return refuse("not on port 443");
  // Catches what the text already shows. Any other name passes here, and post() checks the
  // addresses it resolves to.
  if (e.host == "localhost" || e.host.ends_with(".localhost")) {
    if (!allowLoopback) return refuse("on this machine");
  } else if (auto literal = literalAddress(e.host)) {
    if (!allowedAddress(reinterpret_cast<const sockaddr*>(&*literal), allowLoopback))
      return refuse("at a private or local address");
  }
  // A query directly after the host gets the slash a request line needs: "?x=1" becomes "/?x=1".
  e.path = rest.empty() ? "/" : rest.starts_with("?") ? "/" + std::string(rest) : std::string(rest);
  const bool v6 = e.host.find(':') != std::string::npos;
  // The default port is left out and IPv6 gets its brackets back. post() takes its Host header
  // from this string, so both must remain in URL form.
  e.origin = std::string(e.tls ? "https://" : "http://") + (v6 ? "[" + e.host + "]" : e.host) +
             (e.port == defaultPort ? "" : ":" + e.port);
  return e;
}

bool isSubscriptionId(std::string_view pushId) { return pushId.starts_with(qm::webPushIdPrefix); }

std::optional<Subscription> parseSubscription(std::string_view pushId, bool allowLoopback, std::string& problem) {
  auto refuse = [&](const std::string& why) -> std::optional<Subscription> {
    problem = why;
    return std::nullopt;
  };
  if (!isSubscriptionId(pushId)) return refuse("not a push subscription");
  auto text = fromBase64url(pushId.substr(qm::webPushIdPrefix.size()));
  if (!text) return refuse("push subscription not in base64url");
  // With exceptions off, bad JSON gives a discarded value, which is no object and falls into the
  // refusal below. The type tests there let the later get calls run without throwing.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("endpoint") || !j["endpoint"].is_string() || !j.contains("keys") ||
      !j["keys"].is_object() || !j["keys"].contains("p256dh") || !j["keys"]["p256dh"].is_string() ||
      !j["keys"].contains("auth") || !j["keys"]["auth"].is_string())
    return refuse("push subscription without endpoint, keys.p256dh and keys.auth");
  Subscription s;
  s.endpoint = j["endpoint"].get<std::string>();
  // Run for its verdict: the parsed form is dropped and the text kept, and `problem` already holds
  // the reason.
  if (!parseEndpoint(s.endpoint, allowLoopback, problem)) return std::nullopt;
  auto p256dh = fromBase64url(j["keys"]["p256dh"].get<std::string>());
  auto auth = fromBase64url(j["keys"]["auth"].get<std::string>());
  if (!p256dh || p256dh->size() != kPublicKeyBytes || !publicKeyFrom(*p256dh))
    return refuse("push subscription's p256dh is no P-256 public key");
  if (!auth || auth->size() != kAuthBytes) return refuse("push subscription's auth is not 16 bytes");
  s.p256dh = *p256dh;
  s.auth = *auth;
  return s;
}

std::string newKey() {
  Key key = newP256();
  std::unique_ptr<BIO, Freeing<BIO, BIO_free_all>> out(BIO_new(BIO_s_mem()));
  // No cipher is passed, so the private key is written unencrypted; whoever stores the text must
  // protect it.
  if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    failed("cannot write a key");
  char* data = nullptr;
  // The pointer is into the BIO's own memory, so the text is copied out before the BIO is freed.
  long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

VapidKey::VapidKey(const std::string& pem) {
  std::unique_ptr<BIO, Freeing<BIO, BIO_free_all>> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  key_.reset(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  char group[32] = "";
  // A PEM can hold other key types or curves, but ES256 signing needs P-256, so both are checked.
  // A PEM that could not be read leaves key_ null and ends here too.
  if (!key_ || !EVP_PKEY_is_a(key_.get(), "EC") ||
      EVP_PKEY_get_utf8_string_param(key_.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
      std::string_view(group) != "prime256v1")
    throw std::runtime_error("the push key is no P-256 private key");
  public_ = base64url(publicPoint(key_.get()));
}

std::string VapidKey::authorization(const std::string& audience, int64_t expires, const std::string& subject) const {
  nlohmann::json claims{{"aud", audience}, {"exp", expires}};
  if (!subject.empty()) claims["sub"] = subject;
  // This same string is signed and sent; dumping the claims a second time for either use would
  // risk bytes that differ.
  const std::string signedPart = base64url(R"({"typ":"JWT","alg":"ES256"})") + "." + base64url(claims.dump());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t length = 0;
  std::string der;
  // The first call gives only an upper bound for the length. DER signatures vary in size, so the
  // text is cut to the real length after the second.
  bool ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
            EVP_DigestSign(md, nullptr, &length, bytes(signedPart), signedPart.size()) == 1;
  if (ok) {
    der.resize(length);
    ok = EVP_DigestSign(md, reinterpret_cast<unsigned char*>(der.data()), &length, bytes(signedPart),
                        signedPart.size()) == 1;
    der.resize(length);
  }
  EVP_MD_CTX_free(md);
  if (!ok) failed("cannot sign");
  // A JWT's ES256 signature is r and s side by side, not DER.
  const unsigned char* p = bytes(der);
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (!sig) failed("cannot read a signature");
  std::string raw(64, '\0');
  auto* to = reinterpret_cast<unsigned char*>(raw.data());
  // Each number is padded to 32 bytes on the left: an r of 31 bytes gets a leading zero, without
  // which s would start in the wrong place.
  ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), to, 32) == 32 && BN_bn2binpad(ECDSA_SIG_get0_s(sig), to + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  if (!ok) failed("cannot write a signature");
  return "vapid t=" + signedPart + "." + base64url(raw) + ", k=" + public_;
}

// The result is salt (16 bytes), record size (4), key length (1), the server's point (65) and the
// ciphertext. A 5-byte message makes a 6-byte record, 22 bytes once encrypted, and 86 + 22 = 108
// in all.
std::string encrypt(const Subscription& to, std::string_view plain) {
  if (plain.size() > kMostPlainBytes) throw std::runtime_error("a push message too long");
  Key theirs = publicKeyFrom(to.p256dh);
  if (!theirs) throw std::runtime_error("a push subscription's key is no P-256 point");
  Key mine = newP256();
  const std::string ours = publicPoint(mine.get());
  const std::string ecdh = sharedSecret(mine.get(), theirs.get());
  // The zero byte is added as a char because a string literal would end at it. The browser's key
  // comes first and the server's second; the browser builds the same bytes, so swapping them makes
  // the message unreadable.
  const std::string keyInfo = std::string("WebPush: info") + '\0' + to.p256dh + ours;
  const std::string ikm = hkdf(to.auth, ecdh, keyInfo, 32);
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    failed("no random bytes");
  // Key and nonce come from the same secret and salt; their different info strings keep them
  // apart. A fresh salt and key pair for each message mean the pair is not reused.
  const std::string cek = hkdf(salt, ikm, std::string("Content-Encoding: aes128gcm") + '\0', 16);
  const std::string nonce = hkdf(salt, ikm, std::string("Content-Encoding: nonce") + '\0', 12);
  // One record, the last: its padding is the delimiter 2 alone.
  const std::string record = std::string(plain) + '\x02';
  std::string out = salt;
  // Most significant byte first: 4096 is written as 00 00 10 00.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((kRecordSize >> shift) & 0xFF);
  out += static_cast<char>(ours.size());
  out += ours;
  return out + aes128gcm(cek, nonce, record);
}

// Header names and values are copied in as given, so they must hold no line breaks. The caller
// should leave out Host, Content-Length and Connection, which are added here.
int post(const Endpoint& to, const std::vector<std::pair<std::string, std::string>>& headers,
         const std::string& body, Clock::time_point deadline, bool allowLoopback, Cancel& cancel,
         std::string& problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(to.host.c_str(), to.port.c_str(), &hints, &found); rc != 0) {
    problem = std::string("cannot resolve ") + to.origin + ": " + gai_strerror(rc);
    return -1;
  }
  std::unique_ptr<addrinfo, Freeing<addrinfo, freeaddrinfo>> addresses(found);
  // A name that leads to any address of a private network or of this
  // machine is refused whole, whatever else it resolves to.
  for (const addrinfo* ai = found; ai; ai = ai->ai_next)
    if (!allowedAddress(ai->ai_addr, allowLoopback)) {
      problem = to.origin + " resolves to a private or local address";
      return -1;
    }
  int fd = -1;
  // Uses the very list checked above. Resolving the name again could bring addresses that were not
  // checked.
  for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = connectBy(ai, deadline, cancel);
  if (fd < 0) {
    problem = "cannot connect to " + to.origin;
    return -1;
  }
  std::string head = "POST " + to.path + " HTTP/1.1\r\nHost: " + to.origin.substr(to.origin.find("//") + 2) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  int status = -1;
  {
    // The block ends the Stream, and with it the TLS state, before the socket is closed below.
    Stream stream(fd, to, deadline);
    std::string reply;
    // The status line is all that is wanted, so reading stops at the first line end or once 1024
    // bytes have come, and the rest of the reply is left unread.
    if (stream.write(head) && stream.write(body))
      while (reply.find("\r\n") == std::string::npos && reply.size() < 1024 && stream.read(reply)) {
      }
    status = statusOf(reply);
    if (status < 0) problem = stream.ok() ? "no reply from " + to.origin + " in time" : stream.problem();
  }
  cancel.forget(fd);
  close(fd);
  return status;
}

}  // namespace qm::server::webpush
