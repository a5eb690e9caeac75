#include <cstdio>

#include "platform/internal.h"

namespace pf::detail {

int runWindow(const Options&, const std::function<void()>&) {
  std::fprintf(stderr, "the window backend is not built yet; use --headless\n");
  return 2;
}

}  // namespace pf::detail
