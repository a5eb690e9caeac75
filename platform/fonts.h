// The engine's fonts, opened once per pixel size; shared by text measuring
// and the renderer.
#pragma once
#include <SDL2/SDL_ttf.h>

namespace pf::detail {

// nullptr when no font file can be opened (text is then measured by estimate).
TTF_Font* font(int pixelSize, bool bold);

}  // namespace pf::detail
