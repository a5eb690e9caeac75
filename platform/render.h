// The software renderer: draws the display tree onto an SDL renderer, the
// same code for the window and for screenshots.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

struct SDL_Renderer;

namespace pf::detail {

// Draws the whole stage (and an open alert) at `scale` pixels per content unit.
void renderFrame(SDL_Renderer* r, float scale);
// A ring of dots, turning with the time in ms, over the middle of the screen:
// drawn on top of the frame while a server call waits.
void renderSpinner(SDL_Renderer* r, float scale, int64_t ms);
inline constexpr std::chrono::milliseconds kSpinnerAfter{300};
// Renders the current display in software to a PNG of the screen's size.
bool screenshot(const std::string& file, std::string& why);
// Drops cached textures (they belong to one renderer).
void releaseTextures();

}  // namespace pf::detail
