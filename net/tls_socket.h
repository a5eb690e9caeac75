// OpenSSL over a socket for both ends, the game's and the server's: writes
// never raise SIGPIPE at a peer that is gone (OpenSSL's own socket BIO
// writes with write(2)), so neither has to ignore that signal for the whole
// process.
#pragma once
#include <openssl/ssl.h>

#include <string>

namespace qm {

// Sets the socket under `ssl` (not owned: the caller closes it).
bool attachSocket(SSL* ssl, int fd);

// Key exchange by X25519, then P-256, whatever the host's OpenSSL
// configuration prefers: a handshake on P-384 costs several times the
// processor of one on X25519, on both ends.
bool useOwnGroups(SSL_CTX* ctx);

// What OpenSSL last said went wrong on this thread, as one line; clears it.
std::string tlsFailure();

}  // namespace qm
