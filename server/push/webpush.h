// Web Push from the server's side: a browser's push subscription as the
// page registers it, the server's VAPID key (RFC 8292), the aes128gcm
// content coding of a message (RFC 8291), and the POST of one message to a
// subscription's endpoint. OpenSSL does every computation.
#pragma once
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::server::webpush {


std::string base64url(std::string_view bytes);
std::optional<std::string> fromBase64url(std::string_view text);

// Where a subscription's messages go: an https:// URL; http:// and the
// machine's own addresses only for a server that allows loopback endpoints
// (tests). Never another private or local address: the server makes this
// request to an address a player gave.
struct Endpoint {
  bool tls = true;
  std::string host;  // without brackets
  std::string port;
  std::string path;    // with its query, "/" at least
  std::string origin;  // "https://host[:port]", the VAPID audience
};
// The endpoint, or why it is refused.
std::optional<Endpoint> parseEndpoint(std::string_view url, bool allowLoopback, std::string& problem);

struct Subscription {
  std::string endpoint;
  std::string p256dh;  // the browser's P-256 public key, 65 bytes uncompressed
  std::string auth;    // its 16-byte authentication secret
};
// Whether a "076" push id names a Web Push subscription (webPushIdPrefix).
bool isSubscriptionId(std::string_view pushId);
// The subscription it names, checked whole (its endpoint too),
// or why it is refused.
std::optional<Subscription> parseSubscription(std::string_view pushId, bool allowLoopback, std::string& problem);

// A new P-256 key pair, as PKCS#8 PEM.
std::string newKey();

class VapidKey {
 public:
  // From newKey()'s PEM; throws when it is not a P-256 private key.
  explicit VapidKey(const std::string& pem);
  // The public key as the page hands it to the Push API: base64url of
  // the uncompressed point.
  const std::string& publicKey() const { return public_; }
  // The Authorization header's value for a message to `audience` (an
  // endpoint's origin): "vapid t=JWT, k=KEY", the JWT good until `expires`
  // (seconds since 1970), with `subject` (a mailto: or https: contact) as
  // its sub when not empty.
  std::string authorization(const std::string& audience, int64_t expires, const std::string& subject) const;

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string public_;
};

// The message body for the subscription: `plain` encrypted under a new key
// of the server's and a fresh salt, in one record; throws on a bad key.
std::string encrypt(const Subscription& to, std::string_view plain);
// The most a message holds: one record of 4096 bytes less its padding
// delimiter and tag.
inline constexpr size_t kMostPlainBytes = 4096 - 17;

// Ends posts in flight from another thread, at once: a stopping server
// waits for no push service.
class Cancel {
 public:
  void cancel();
  // Follows a post's socket; false once cancelled.
  bool follow(int fd);
  void forget(int fd);

 private:
  std::mutex mutex_;
  std::set<int> fds_;
  bool cancelled_ = false;
};

// POSTs the body to the endpoint and gives the reply's status code, or -1
// (and why) when no reply came by the deadline. Connects only to the public
// addresses the endpoint's host resolves to (and loopback when allowed),
// and with TLS checks the certificate against the system's and the host.
int post(const Endpoint& to, const std::vector<std::pair<std::string, std::string>>& headers,
         const std::string& body, std::chrono::steady_clock::time_point deadline, bool allowLoopback,
         Cancel& cancel, std::string& problem);

}  // namespace qm::server::webpush
