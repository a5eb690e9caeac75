// What the window and the browser backends share: where the content sits in
// the output, the mouse, fingers and wheel as touches and scrolls of the
// content, and the frame drawn while a server call waits.
#pragma once
#include <SDL2/SDL.h>

#include <chrono>

#include "platform/internal.h"

namespace pf::detail {

// The window's renderer: accelerated (with the flags given) where the
// system has one, else in software; null without a window or when neither works.
SDL_Renderer* createRenderer(SDL_Window* win, Uint32 accelerated);

// Where the content sits in the output: letterboxed, scaled to fit.
struct View {
  float scale = 1, offX = 0, offY = 0;
  float contentWidth = 0, contentHeight = 0;  // what it was fitted for

  void fit(SDL_Renderer* r);
  // Whether it was fitted for the content's present size.
  bool fitsContent() const { return contentWidth == screenWidth() && contentHeight == screenHeight(); }
  float x(float px) const { return (px - offX) / scale; }
  float y(float py) const { return (py - offY) / scale; }
};

// The mouse's touch while its button is down, with where it was last seen.
struct MouseTouch {
  bool down = false;
  float x = 0, y = 0;

  void to(Phase phase, float cx, float cy);
  // The button's release was never seen (it happened while another window
  // had the mouse): the touch is cancelled where it was last seen.
  void lost();
};

// Handles e when it is a mouse, finger or wheel event; false for any other.
bool pointerEvent(const SDL_Event& e, const View& view, SDL_Renderer* r, SDL_Window* win, MouseTouch& mouse);

// Draws and presents a frame when what it would show (frameLook) or where
// the content sits differs from the frame last presented, or after
// redrawAll; true when it drew. A still screen costs no drawing at all.
bool drawFrame(SDL_Renderer* r, const View& view);
// The next drawFrame draws whatever it shows: the output was uncovered, or
// something else was drawn over it.
void redrawAll();
// Frames drawFrame has presented since the program started.
long framesDrawn();

// A frame while a server call waits: the display drawn as it stands, with a
// spinner once the wait is long enough to notice. Touches and keys of the
// wait are dropped, since nothing may handle them meanwhile; the rest (a
// resize, the window closed) waits for the backend's loop.
void waitFrame(SDL_Renderer* r, const View& view, std::chrono::milliseconds waited);

// The end of a run in either backend: the exit event, then sounds,
// pictures and the engine's state, and SDL last.
void closeView(SDL_Renderer* r, SDL_Window* win);

}  // namespace pf::detail
