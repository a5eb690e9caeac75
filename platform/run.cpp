/*
 * Picks how the program runs: from a script when headless, else in the browser under Emscripten,
 * else in a window.
 */
#include "platform/internal.h"

namespace pf {

int run(const Options& options, const std::function<void()>& launch) {
  if (options.headless) {
    if (options.script.empty()) {
      std::fprintf(stderr, "--headless needs --script FILE or --script -\n");
      return 2;
    }
    return detail::runScript(options, launch);
  }
#ifdef __EMSCRIPTEN__
  return detail::runBrowser(options, launch);
#else
  return detail::runWindow(options, launch);
#endif
}

}  // namespace pf
