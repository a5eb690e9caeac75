#include "server/loop/tls.h"

#include <openssl/err.h>

#include <vector>

#include "net/tls_socket.h"

namespace qm::server {

namespace {

std::shared_ptr<SSL_CTX> own(SSL_CTX* ctx) { return std::shared_ptr<SSL_CTX>(ctx, SSL_CTX_free); }

// The keys that seal session tickets pass to a reloaded context, so that
// clients keep resuming across a renewed certificate.
void keepTicketKeys(SSL_CTX* from, SSL_CTX* to) {
  long size = SSL_CTX_get_tlsext_ticket_keys(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<unsigned char> keys(static_cast<size_t>(size));
  if (SSL_CTX_get_tlsext_ticket_keys(from, keys.data(), size) == 1)
    SSL_CTX_set_tlsext_ticket_keys(to, keys.data(), size);
}

}  // namespace

TlsContext::TlsContext(std::string certFile, std::string keyFile)
    : certFile_(std::move(certFile)), keyFile_(std::move(keyFile)), ctx_(load()) {}

std::shared_ptr<SSL_CTX> TlsContext::load() const {
  ERR_clear_error();
  auto ctx = own(SSL_CTX_new(TLS_server_method()));
  if (!ctx) throw TlsError("cannot make a TLS context: " + tlsFailure());
  SSL_CTX* c = ctx.get();
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  // Our order of groups too, not the client's: a client whose first key
  // share is on another group is asked again for X25519.
  SSL_CTX_set_options(c, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (!useOwnGroups(c)) throw TlsError("cannot set the key exchange groups: " + tlsFailure());
  // Idle connections give their buffers back; replies go out in parts.
  SSL_CTX_set_mode(c, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Resumption by tickets that the client keeps: the loops share no cache
  // of sessions to lock, and one ticket serves a client's next connection.
  SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(c, 1);
  static const unsigned char kId[] = "quipmoor-server";
  SSL_CTX_set_session_id_context(c, kId, sizeof kId - 1);
  if (SSL_CTX_use_certificate_chain_file(c, certFile_.c_str()) != 1)
    throw TlsError("cannot read the certificate " + certFile_ + ": " + tlsFailure());
  if (SSL_CTX_use_PrivateKey_file(c, keyFile_.c_str(), SSL_FILETYPE_PEM) != 1)
    throw TlsError("cannot read the key " + keyFile_ + ": " + tlsFailure());
  if (SSL_CTX_check_private_key(c) != 1)
    throw TlsError("the key " + keyFile_ + " is not the certificate's: " + tlsFailure());
  return ctx;
}

void TlsContext::reload() {
  std::shared_ptr<SSL_CTX> fresh = load();
  std::lock_guard<std::mutex> lock(mutex_);
  keepTicketKeys(ctx_.get(), fresh.get());
  ctx_ = std::move(fresh);
}

std::shared_ptr<SSL_CTX> TlsContext::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ctx_;
}

TlsStream::TlsStream(const TlsContext& context, int fd) : ctx_(context.current()), ssl_(SSL_new(ctx_.get())) {
  if (!ssl_ || !attachSocket(ssl_, fd)) {
    SSL_free(ssl_);
    throw TlsError("cannot start TLS on a connection: " + tlsFailure());
  }
  SSL_set_accept_state(ssl_);
}

TlsStream::~TlsStream() { SSL_free(ssl_); }

TlsStream::Status TlsStream::status(int result) {
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ: return Status::WantRead;
    case SSL_ERROR_WANT_WRITE: return Status::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return Status::Ended;
    default:
      ERR_clear_error();
      return Status::Failed;
  }
}

TlsStream::Status TlsStream::read(std::string& into, size_t limit) {
  char buf[16384];
  while (into.size() < limit) {
    ERR_clear_error();
    size_t got = 0;
    int r = SSL_read_ex(ssl_, buf, sizeof buf, &got);
    if (r <= 0) return status(r);
    into.append(buf, got);
  }
  return Status::Done;
}

TlsStream::Status TlsStream::write(std::string_view data, size_t& sent) {
  while (sent < data.size()) {
    ERR_clear_error();
    size_t n = 0;
    int r = SSL_write_ex(ssl_, data.data() + sent, data.size() - sent, &n);
    if (r <= 0) return status(r);
    sent += n;
  }
  return Status::Done;
}

TlsStream::Status TlsStream::close() {
  ERR_clear_error();
  int r = SSL_shutdown(ssl_);
  // 0: the notice went, and the client's own is not awaited.
  return r >= 0 ? Status::Done : status(r);
}

bool TlsStream::resumed() const { return SSL_session_reused(ssl_) == 1; }

bool TlsStream::handshakeDone() const { return SSL_is_init_finished(ssl_) == 1; }

}  // namespace qm::server
