// Work a screen starts beside what it shows (a search while the results
// show). Where the program has threads it runs on one at once; the browser
// build has none, so it runs when its result is first asked for.
#pragma once
#include <future>

namespace qm {

inline constexpr std::launch kBackground =
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    std::launch::deferred;
#else
    std::launch::async;
#endif

}  // namespace qm
