/*
 * Plays the browser's side of the web port over one socket, plain or TLS. Everything passes
 * through send and readUntil, which pick the path by whether ssl_ is set; handshake, frame and ask
 * are built on them. Bytes that arrive behind a frame wait in in_ for the next read.
 */
#include "web_client.h"

#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "ports.h"

namespace qm::test {

using namespace server::web;

// Turns a server frame into a client one by setting the mask bit, inserting the key after the
// header and XORing the payload. "Hi" gets length byte 0x82, and its bytes 48 69 become 5a f3.
std::string clientFrame(uint8_t opcode, std::string_view payload, bool fin) {
  std::string server = encodeFrame(opcode, payload);
  size_t headerLength = server.size() - payload.size();
  std::string out = server.substr(0, headerLength);
  if (!fin) out[0] = static_cast<char>(out[0] & 0x7f);
  out[1] = static_cast<char>(out[1] | 0x80);
  const char mask[4] = {'\x12', '\x9a', '\x00', '\xff'};
  out.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ mask[i % 4]);
  return out;
}

WebClient::WebClient(int port, const char* source, const std::string& trusted) {
  fd_ = connectFrom(source, port);
  connected_ = fd_ >= 0;
  if (connected_ && !trusted.empty()) connected_ = startTls(trusted);
}

WebClient::~WebClient() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  close(fd_);
}

void WebClient::send(const std::string& bytes) {
  // Without MSG_NOSIGNAL, writing to a plain socket the server has closed would raise SIGPIPE and
  // end the test process.
  ssize_t n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                   : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
}

std::string WebClient::readUntil(const std::function<bool(const std::string&)>& whole,
                                 std::chrono::milliseconds within) {
  auto end = std::chrono::steady_clock::now() + within;
  while (!whole(in_) && std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    // Bytes already decrypted inside the SSL object don't make the socket readable, so poll alone
    // could miss them. The 100 ms slices let the loop recheck its deadline.
    if (!(ssl_ && SSL_pending(ssl_)) && poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    ssize_t n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    in_.append(buf, static_cast<size_t>(n));
  }
  std::string out;
  out.swap(in_);
  return out;
}

bool WebClient::closedByServer(std::chrono::milliseconds within) {
  // The condition is never met, so this reads, and discards, until close or timeout.
  readUntil([](const std::string&) { return false; }, within);
  return closed_;
}

std::string WebClient::handshake(const std::string& channel, const std::string& headers) {
  send("GET " + channel + " HTTP/1.1\r\n" + headers + "Upgrade: websocket\r\nConnection: Upgrade\r\n" +
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  return readUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
}

Frame WebClient::frame() {
  Frame f;
  size_t length = 0;
  std::string got = readUntil([&](const std::string& s) {
    // A server frame is a client frame without the mask: decode it as one.
    if (s.size() < 2) return false;
    size_t header = (s[1] & 0x7f) == 126 ? 4 : (s[1] & 0x7f) == 127 ? 10 : 2;
    if (s.size() < header) return false;
    // A zero key leaves the payload unchanged under XOR. A 4-byte "Hi" frame grows to 8, and
    // taking 4 from used gives its length on the wire.
    std::string masked = s.substr(0, header) + std::string(4, '\0') + s.substr(header);
    masked[1] = static_cast<char>(masked[1] | 0x80);
    size_t used = 0;
    if (decodeFrame(masked, 1 << 26, f, used) != Parse::Done) return false;
    length = used - 4;
    return true;
  });
  // One read may bring the next frame too (a pong and the reply after it,
  // when the reader is slow): it is kept for the next call.
  if (length > 0) in_ = got.substr(length);
  return f;
}

std::string WebClient::ask(const std::string& request) {
  send(clientFrame(kBinary, request));
  return frame().payload;
}

bool WebClient::startTls(const std::string& trusted) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx_, trusted.c_str(), nullptr);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // The certificate must also name this address; a trusted signature alone isn't enough.
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
  return SSL_connect(ssl_) == 1;
}

}  // namespace qm::test
