/*
 * Puts a socket under an SSL object through a variant of OpenSSL's socket BIO that writes with
 * send and MSG_NOSIGNAL; one method table, built on first use, serves all connections.
 */
#include "net/tls_socket.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>

namespace qm {

namespace {

int sendQuietly(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  // Without the retry flag, SSL_get_error would report a full send buffer as a failure, not as
  // SSL_ERROR_WANT_WRITE, and the caller would give up instead of waiting.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// OpenSSL's socket BIO with the one change.
const BIO_METHOD* quietSocket() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* socket = BIO_s_socket();
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    BIO_meth_set_write(m, sendQuietly);
    BIO_meth_set_read(m, BIO_meth_get_read(socket));
    BIO_meth_set_puts(m, BIO_meth_get_puts(socket));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket));
    BIO_meth_set_create(m, BIO_meth_get_create(socket));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket));
    return m;
  }();
  return method;
}

}  // namespace

bool attachSocket(SSL* ssl, int fd) {
  BIO* bio = BIO_new(quietSocket());
  if (!bio) return false;
  BIO_set_fd(bio, fd, BIO_NOCLOSE);
  // One BIO serves both directions; SSL_set_bio takes over its single reference, so SSL_free frees
  // it.
  SSL_set_bio(ssl, bio, bio);
  return true;
}

bool useOwnGroups(SSL_CTX* ctx) { return SSL_CTX_set1_groups_list(ctx, "X25519:P-256") == 1; }

std::string tlsFailure() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "connection lost";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace qm
