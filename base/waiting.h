// What the program does while a server call waits for its reply: the engine
// draws frames (a spinner once the wait grows long), and in the browser gives
// the page its turn, so that the screen stays alive. No timer fires and no
// touch is handled meanwhile; the calls stay synchronous for their callers.
#pragma once
#include <chrono>
#include <functional>

namespace qm {

// Called with the time the call has waited so far. The engine's backends set
// it; without one (the headless driver, tools, the server) waiting does nothing.
using WaitStep = std::function<void(std::chrono::milliseconds waited)>;
void setWaitStep(WaitStep step);

// A waiting call runs the step between its looks at the network.
void waitStep(std::chrono::milliseconds waited);
bool hasWaitStep();

}  // namespace qm
