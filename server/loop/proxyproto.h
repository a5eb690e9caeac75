// The PROXY protocol header (versions 1 and 2) that a TCP balancer sends
// ahead of a client's bytes, naming the client it connects for. Read
// strictly: a header that is not exactly one of the two forms is refused,
// never half taken, since whatever it names becomes the player's address.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::server {

struct ProxyHeader {
  enum class Status {
    Incomplete,  // a header's beginning; more bytes are needed
    Done,        // `length` bytes are the header; the request follows
    Bad,         // not a header of either version
  };
  Status status = Status::Incomplete;
  size_t length = 0;
  // The client's address and port; for a connection of the balancer's own
  // (its health check: version 1 "UNKNOWN", version 2 LOCAL) there is none,
  // and the connection's own address stands.
  bool hasSource = false;
  sockaddr_storage source{};
};

// Reads the header at the start of the bytes received so far.
ProxyHeader readProxyHeader(std::string_view bytes);

// A balancer's address as the server writes a peer's (an IPv4 address
// mapped into IPv6 reads as the IPv4 one); none for text that is not an
// address.
std::optional<std::string> addressOfBalancer(std::string_view text);

// The most bytes a header takes here: version 1's 107, or version 2's 16
// and an address block with room for the extensions that HAProxy sends.
inline constexpr size_t kMaxProxyHeader = 16 + 1024;

}  // namespace qm::server
