// Loopback ports for tests that start the real server program.
#pragma once

namespace qm::test {

// A port on 127.0.0.1 kept for the test: only a listener that sets
// SO_REUSEADDR can bind it, until 64 more have been handed out.
int freePort();

// Whether something accepts connections on the port of 127.0.0.1.
bool accepts(int port);

// A socket connected from the loopback address `source` (as "127.0.0.2")
// to the port of 127.0.0.1, for a test that plays another client; -1 when
// the connection failed.
int connectFrom(const char* source, int port);

// A socket listening on the port of 127.0.0.1 (0: any free one), for a
// stand-in server of a test; -1 when the port is taken.
int listenOn(int port);
// The port a socket is bound to.
int portOf(int fd);

}  // namespace qm::test
