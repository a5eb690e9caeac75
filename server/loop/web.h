// The web port's protocol, apart from any socket: HTTP/1.1 requests for the
// browser game's files, and the WebSocket connections (RFC 6455) on /game and
// /word that carry one request of the game's protocol per message, each
// answered by one message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qm::server::web {

// A request head larger than this is refused.
inline constexpr size_t kMaxHeadBytes = 16 * 1024;

struct HttpRequest {
  std::string method, target, version;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string header(const std::string& lowerName) const;
};

enum class Parse { Incomplete, Done, Bad };

// Reads the head of a request (through the blank line); `used` gets its
// length. Anything after it is not looked at.
Parse parseRequest(std::string_view data, HttpRequest& out, size_t& used);

// ------------------------------------------------------------ WebSocket
// The channel a request asks to speak WebSocket on: "game" or "word"; empty
// when it asks for no WebSocket, or for one that is not well-formed.
// The game's channel may ask for notices too ("/game?notices").
std::string upgradeChannel(const HttpRequest& req);
// Whether the page takes notices on its game channel: sent as text
// messages between the replies, which are binary. Only pages that ask get
// them; an older page would take any message for the reply it waits for.
bool takesNotices(const HttpRequest& req);
// Sec-WebSocket-Accept for a Sec-WebSocket-Key.
std::string acceptKey(std::string_view key);
// The 101 reply that turns the connection into a WebSocket.
std::string handshakeReply(const HttpRequest& req);
// Whether a handshake may become a WebSocket: a browser names the page that
// opens it (Origin), and a page of another site, opened in a player's
// browser, must not act from the player's address. One without Origin (no
// browser's) is taken; else the origin must be the server's own page, whose
// host and port are the request's Host, or one of `listed` (lower case).
bool originAllowed(const HttpRequest& req, const std::vector<std::string>& listed);
// Whether text is an origin as browsers send it: http or https, "://", a
// host and an optional port, nothing after.
bool isOrigin(std::string_view text);

enum Opcode : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

struct Frame {
  bool fin = true;
  uint8_t opcode = kBinary;
  std::string payload;  // unmasked
};

// Decodes one frame from a client. Clients must mask their frames, and
// control frames must be short and whole; a payload above maxPayload is Bad
// as well, found from the frame's header alone.
Parse decodeFrame(std::string_view data, size_t maxPayload, Frame& out, size_t& used);
// A frame from the server: whole and unmasked.
std::string encodeFrame(uint8_t opcode, std::string_view payload);
// Gathers a message from its frames; control frames stay out of it.
class Message {
 public:
  // Adds a data frame; Bad when it does not continue a message as it must,
  // or makes it longer than maxBytes; Done when the message is whole.
  Parse add(const Frame& frame, size_t maxBytes);
  // The whole message, taken out (the next frame starts another).
  std::string take();
  // A message has begun and awaits more frames.
  bool open() const { return open_; }

 private:
  bool open_ = false;
  std::string text_;
};

// ------------------------------------------------------------ files
// The whole reply to a request that is not a WebSocket: a file below root
// for GET and HEAD ("/" is "/index.html"), the pre-compressed FILE.br or
// FILE.gz beside it when the client takes br or gzip, its content type, an ETag and a caching
// rule that has the browser ask again each time (the names never change), a
// 304 when its copy is current; 404 for what is not a file below root (no
// "..", no way out through a link), 405 for other methods, 400 for a target
// that is not a path.
std::string fileReply(const std::string& root, const HttpRequest& req);
// The reply to a request that cannot be read, with its status ("400 Bad Request").
std::string errorReply(const std::string& status);

}  // namespace qm::server::web
