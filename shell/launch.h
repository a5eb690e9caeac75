// Start-up: what `main` does before the first screen shows, shared with the
// tests that run the program in-process.
#pragma once
#include <string>

namespace qm {

// Registers with the push service, loads what every screen shares (word
// list, flags, metrics, background, globalParams, life-cycle handlers) and
// opens the scene: "first", or another one for trying a screen directly, in
// which case the session is prepared as entering `first` would before its sign-in.
void launch(const std::string& scene = "first");

// The part of entering `first` that comes before the sign-in: the system
// record, the version number and the back-key handler.
void prepareSession();

// Lets the driver read the shared state and set fields of globalParams.
void installDriverHooks();

}  // namespace qm
