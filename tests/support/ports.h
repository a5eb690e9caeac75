// Loopback ports for tests that start the real server program.
#pragma once

namespace qm::test {

// A port on 127.0.0.1 that nothing listened on a moment ago.
int freePort();

// Whether something accepts connections on the port of 127.0.0.1.
bool accepts(int port);

}  // namespace qm::test
