#include "platform/render.h"

#include "platform/internal.h"

namespace pf::detail {

void renderFrame(SDL_Renderer*, float) {}
bool screenshot(const std::string&, std::string& why) {
  why = "screenshots are not available yet";
  return false;
}
void releaseTextures() {}

}  // namespace pf::detail
