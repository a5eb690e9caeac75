// TLS for the server's connections, the same for every port: one context
// (certificate chain and key) that a reload replaces whole, and each
// connection's TLS over its own non-blocking socket, driven by whoever
// watches that socket. A connection that never finishes its handshake is
// only a slow client: it is read like one and meets the same deadline.
#pragma once
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::server {

struct TlsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TlsContext {
 public:
  // Reads the certificate chain (PEM, the server's first) and its key;
  // throws TlsError when they do not load or do not match.
  TlsContext(std::string certFile, std::string keyFile);
  // Reads both files again, for the connections that come after (a renewed
  // certificate). When they do not load the old pair stays and it throws.
  void reload();
  // The pair in use now, held by each connection for its life.
  std::shared_ptr<SSL_CTX> current() const;

 private:
  std::shared_ptr<SSL_CTX> load() const;
  std::string certFile_, keyFile_;
  mutable std::mutex mutex_;
  std::shared_ptr<SSL_CTX> ctx_;
};

// Whether the first byte a client sent opens a TLS handshake (a plain
// request starts with its code's digits, an HTTP one with a letter).
inline bool opensTls(unsigned char firstByte) { return firstByte == 0x16; }

// One connection's TLS, over a socket it does not own or close. Each call
// does what the socket allows now and says what it waits for.
class TlsStream {
 public:
  enum class Status {
    Done,       // read: what there was now is read; write, close: all went
    WantRead,   // call again once the socket is readable
    WantWrite,  // call again once the socket is writable
    Ended,      // read: the client closed its sending side properly
    Failed,     // the connection is of no more use
  };
  TlsStream(const TlsContext& context, int fd);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Moves the handshake on, then appends what arrived to `into`, up to
  // `limit` bytes in all; WantRead once the socket has no more now.
  Status read(std::string& into, size_t limit);
  // Sends `data` from `sent` on, as far as the socket takes it.
  Status write(std::string_view data, size_t& sent);
  // Sends the end of the reply (TLS's close notice).
  Status close();
  // The client came back with a session of an earlier connection (no full handshake).
  bool resumed() const;
  bool handshakeDone() const;

 private:
  Status status(int result);
  std::shared_ptr<SSL_CTX> ctx_;
  SSL* ssl_;
};

}  // namespace qm::server
