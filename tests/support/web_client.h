// A client of the server's web port over a real socket, as a browser's page
// speaks to it: HTTP, the WebSocket handshake, and masked frames.
#pragma once
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/loop/web.h"

namespace qm::test {

// A frame as a browser sends it: masked with a key of its choosing.
std::string clientFrame(uint8_t opcode, std::string_view payload, bool fin = true);

// From a loopback address of its choosing; under TLS when given the
// authority to trust, as a browser on an https:// page.
class WebClient {
 public:
  WebClient(int port, const char* source = "127.0.0.1", const std::string& trusted = "");
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes);
  // Reads until `whole` says the bytes so far are enough, the server closes
  // or the time passes; what came.
  std::string readUntil(const std::function<bool(const std::string&)>& whole,
                        std::chrono::milliseconds within = std::chrono::seconds(5));
  // Whether the server closes the connection within the time, whatever it
  // sends before.
  bool closedByServer(std::chrono::milliseconds within = std::chrono::seconds(5));
  // The handshake on a channel with these header lines besides the
  // WebSocket's own; the head of the reply.
  std::string handshake(const std::string& channel, const std::string& headers = "Host: 127.0.0.1\r\n");
  // The handshake as a client that is no browser sends it; true when it was accepted.
  bool upgrade(const std::string& channel) { return handshake(channel).rfind("HTTP/1.1 101 ", 0) == 0; }
  // One frame from the server.
  server::web::Frame frame();
  // A request as one message, and the payload of the next frame.
  std::string ask(const std::string& request);

 private:
  bool startTls(const std::string& trusted);
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connected_ = false, closed_ = false;
  std::string in_;
};

}  // namespace qm::test
