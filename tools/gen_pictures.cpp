// Draws every picture of the game into the resource directory:
//   gen_pictures OUTDIR REGULAR.ttf BOLD.ttf
// Shapes are drawn on a supersampled canvas and averaged down, so edges come
// out smooth without a display; text comes from SDL_ttf.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Components run from 0 to 1 and are not premultiplied by alpha; Canvas::blend does that
// multiplication when a colour is laid down.
struct Color {
  float r, g, b, a = 1;
};

// Takes 0xRRGGBB: 0xD9713F gives red 217/255, green 113/255 and blue 63/255, about 0.85, 0.44 and
// 0.25.
Color hex(unsigned rgb, float a = 1) {
  return {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, a};
}

// Clamping t makes a gradient hold its end colours outside its span, which background and
// countDown rely on. Alpha is interpolated too, so a colour can fade out.
Color mix(Color x, Color y, float t) {
  t = std::clamp(t, 0.f, 1.f);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

// The house palette: warm wood, ivory tiles, terracotta and a few accents.
namespace pal {
const Color ink = hex(0x3A2415), inkSoft = hex(0x7A4A24);
const Color ivoryTop = hex(0xFFF6E2), ivoryBottom = hex(0xF0D6A4), ivoryEdge = hex(0xB98A4E);
const Color cream = hex(0xFBF1DC), creamDeep = hex(0xF0DCB4);
const Color white = hex(0xFFFFFF);
}  // namespace pal

struct Style {  // a button family: gradient top to bottom, and its rim
  Color top, bottom, rim;
};
const Style kTerracotta{hex(0xD9713F), hex(0xA9432A), hex(0x6E2918)};
const Style kTeal{hex(0x3E9A91), hex(0x22615C), hex(0x143E3A)};
const Style kSlate{hex(0x7587A0), hex(0x4A5A72), hex(0x2E3A4D)};
const Style kGold{hex(0xF0AE2E), hex(0xC27708), hex(0x8A5204)};
const Style kGreen{hex(0x62A84E), hex(0x3B7A2E), hex(0x25501C)};
const Style kWood{hex(0x93613A), hex(0x623C20), hex(0x3E2411)};
const Style kPlum{hex(0x9A5A7E), hex(0x6B3556), hex(0x44203A)};

// Opens a font once per weight and pixel size and keeps it. The cache owns the fonts, so callers
// must not close them, and the object must be destroyed before TTF_Quit.
class Fonts {
 public:
  Fonts(std::string regular, std::string bold) : paths_{std::move(regular), std::move(bold)} {}
  ~Fonts() {
    for (auto& [key, font] : cache_) TTF_CloseFont(font);
  }
  // Returns null when the font cannot be opened. The null is cached as well, so the message
  // appears once for that weight and size, and callers have to check the result.
  TTF_Font* get(bool bold, int px) {
    auto key = std::make_pair(bold, px);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    TTF_Font* f = TTF_OpenFont(paths_[bold ? 1 : 0].c_str(), px);
    if (!f) std::fprintf(stderr, "gen_pictures: %s\n", TTF_GetError());
    return cache_[key] = f;
  }

 private:
  // Index 0 is the regular face and index 1 the bold one, matching the lookup in get.
  std::string paths_[2];
  std::map<std::pair<bool, int>, TTF_Font*> cache_;
};

enum class Align { Center, Right };

// A colour per sample: a flat colour or a gradient function.
class Paint {
 public:
  // Left implicit so that drawing calls can pass a plain Color where a Paint is expected.
  Paint(Color c) : f_([c](float, float) { return c; }) {}
  // Accepts callables that turn two floats into a Color. Other types drop out during overload
  // resolution instead of failing inside std::function.
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<Color, F, float, float>>>
  Paint(F f) : f_(std::move(f)) {}
  Color operator()(float x, float y) const { return f_(x, y); }

 private:
  std::function<Color(float, float)> f_;
};

// Premultiplied RGBA in floats at s samples per picture pixel on each axis.
class Canvas {
 public:
  // Starts fully transparent, with four floats per sample: a 64 by 64 picture at s = 4 holds 256
  // by 256 samples, or 262144 floats.
  Canvas(int w, int h, int s = 4) : w_(w), h_(h), s_(s), px_(size_t(w * s) * h * s * 4, 0.f) {}
  int w() const { return w_; }
  int h() const { return h_; }

  using Inside = std::function<bool(float, float)>;

  // Fills the samples inside a shape within the box (x0,y0)-(x1,y1), in
  // picture pixels, with a paint evaluated per sample.
  void fill(float x0, float y0, float x1, float y1, const Inside& inside, const Paint& paint) {
    // Rounds the box outwards so partly covered samples are still tested, and clips it to the
    // canvas because blend does no bounds check. With s = 4, x0 = 2.24 becomes column 8 and x1 =
    // 5.06 becomes the exclusive end 21.
    int X0 = std::max(0, int(std::floor(x0 * s_))), Y0 = std::max(0, int(std::floor(y0 * s_)));
    int X1 = std::min(w_ * s_, int(std::ceil(x1 * s_))), Y1 = std::min(h_ * s_, int(std::ceil(y1 * s_)));
    for (int Y = Y0; Y < Y1; ++Y)
      for (int X = X0; X < X1; ++X) {
        // Tests the centre of the sample: column 8 at s = 4 is x = 2.125.
        float x = (X + 0.5f) / s_, y = (Y + 0.5f) / s_;
        // A sample is either wholly in or wholly out; soft edges appear later, when resolve
        // averages the samples.
        if (inside(x, y)) blend(X, Y, paint(x, y), 1.f);
      }
  }

  void roundRect(float x, float y, float w, float h, float r, const Paint& paint) {
    // A radius above half the shorter side would make the corner circles overlap, so it is capped
    // there.
    r = std::min({r, w / 2, h / 2});
    fill(x, y, x + w, y + h, [=](float px, float py) {
      // Distance to the inner rectangle whose corners are the centres of the rounding circles,
      // zero along the straight parts. With x = 0, w = 100 and r = 20, px = 5 gives 15 and px = 50
      // gives 0. With r = 0 the test still passes inside the box, leaving square corners.
      float dx = std::max({x + r - px, 0.f, px - (x + w - r)});
      float dy = std::max({y + r - py, 0.f, py - (y + h - r)});
      return px >= x && px <= x + w && py >= y && py <= y + h && dx * dx + dy * dy <= r * r;
    }, paint);
  }

  void circle(float cx, float cy, float r, const Paint& paint) {
    fill(cx - r, cy - r, cx + r, cy + r,
         [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, paint);
  }

  // Fills the bounding box through an even-odd test, so the points may run in either direction and
  // the outline closes itself. The lambda may hold pts by reference because fill finishes before
  // this returns.
  void polygon(const std::vector<std::pair<float, float>>& pts, Color c) {
    float x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto [x, y] : pts) {
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    fill(x0, y0, x1, y1, [&pts](float x, float y) {
      bool in = false;
      // j trails i and starts at the last point, so the closing edge is tested too.
      for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        auto [xi, yi] = pts[i];
        auto [xj, yj] = pts[j];
        // Flips for each edge crossed by a ray running right from the sample. The strict
        // comparisons count a shared vertex once and skip horizontal edges, which also keeps yj -
        // yi from being zero.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
      }
      return in;
    }, c);
  }

  // A stroke with round ends of the given half-width.
  void line(float ax, float ay, float bx, float by, float hw, Color c) {
    fill(std::min(ax, bx) - hw, std::min(ay, by) - hw, std::max(ax, bx) + hw, std::max(ay, by) + hw,
         [=](float x, float y) {
           float vx = bx - ax, vy = by - ay;
           // Position of the nearest point along the segment; clamping it to the ends is what
           // rounds them. For a line from (0,0) to (10,0), the sample (12,1) gives 1.2, clamped to
           // 1, and is measured from (10,0). The two end points must differ, since the divisor is
           // the squared length.
           float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.f, 1.f);
           float dx = x - ax - t * vx, dy = y - ay - t * vy;
           return dx * dx + dy * dy <= hw * hw;
         }, c);
  }

  // Text placed by its inked box: centred on (x, cy), or with its right ink
  // edge at x. Wraps at wrap pixels when wrap > 0 (centred lines).
  void text(Fonts& fonts, const std::string& str, float px, bool bold, Color c, float x, float cy,
            Align align = Align::Center, float wrap = 0) {
    // The font is opened at sample resolution, not picture resolution: 34.56 pixels at s = 4 asks
    // for size 138. Glyph pixels then map one to one onto samples.
    TTF_Font* font = fonts.get(bold, int(std::lround(px * s_)));
    if (!font) return;
    // Rendered in white because just the alpha is read back, as coverage; the colour comes from c
    // when blending.
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* raw = wrap > 0 ? (TTF_SetFontWrappedAlign(font, TTF_WRAPPED_ALIGN_CENTER),
                                   TTF_RenderUTF8_Blended_Wrapped(font, str.c_str(), white,
                                                                  Uint32(wrap * s_)))
                                : TTF_RenderUTF8_Blended(font, str.c_str(), white);
    if (!raw) return;
    // RGBA32 fixes the byte order in memory as R, G, B, A on any platform, so alpha is at offset 3
    // of a pixel.
    SDL_Surface* g = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    if (!g) return;
    auto alpha = [g](int X, int Y) {
      return static_cast<const Uint8*>(g->pixels)[Y * g->pitch + X * 4 + 3] / 255.f;
    };
    // Starts as an inverted box, so text without any ink leaves ix1 at -1 and nothing is drawn.
    int ix0 = g->w, iy0 = g->h, ix1 = -1, iy1 = -1;
    for (int Y = 0; Y < g->h; ++Y)
      for (int X = 0; X < g->w; ++X)
        if (alpha(X, Y) > 0) ix0 = std::min(ix0, X), iy0 = std::min(iy0, Y), ix1 = std::max(ix1, X), iy1 = std::max(iy1, Y);
    if (ix1 >= 0) {
      float inkW = ix1 - ix0 + 1, inkH = iy1 - iy0 + 1;
      // Measures from the ink rather than the font's advance and line height, so a letter sits
      // centred whatever its side bearings or descender.
      float left = align == Align::Center ? x * s_ - inkW / 2 : x * s_ - inkW;
      // Shift from surface to canvas samples. With x = 32, s = 4 and ink in columns 6 to 25, the
      // ink is 20 wide, left is 118 and ox is 112, so column 6 lands on 118.
      int ox = int(std::lround(left)) - ix0, oy = int(std::lround(cy * s_ - inkH / 2)) - iy0;
      for (int Y = iy0; Y <= iy1; ++Y)
        for (int X = ix0; X <= ix1; ++X) {
          int DX = X + ox, DY = Y + oy;
          // Text reaching past the canvas is cut off here, because blend would index outside the
          // buffer.
          if (DX >= 0 && DY >= 0 && DX < w_ * s_ && DY < h_ * s_) blend(DX, DY, c, alpha(X, Y));
        }
    }
    SDL_FreeSurface(g);
  }

  // Another finished picture laid over this one with its top-left at (x, y).
  void draw(const Canvas& src, float x, float y) {
    // Resolving first lets the two canvases have different sample counts: the source is read as
    // finished picture pixels.
    std::vector<float> res = src.resolve();
    for (int Y = 0; Y < h_ * s_; ++Y)
      for (int X = 0; X < w_ * s_; ++X) {
        // Finds the source pixel under this sample: X = 130 at s = 4 with x = 30 gives 2.5, so
        // pixel 2. Rounding down rather than towards zero sends positions just left of the source
        // to -1, which the next test rejects.
        int sx = int(std::floor(float(X) / s_ - x)), sy = int(std::floor(float(Y) / s_ - y));
        if (sx < 0 || sy < 0 || sx >= src.w_ || sy >= src.h_) continue;
        const float* p = &res[(size_t(sy) * src.w_ + sx) * 4];
        // Skips empty pixels, which would otherwise divide by zero in the next step.
        if (p[3] <= 0) continue;
        // Divides the alpha back out because blend expects a straight colour and multiplies again.
        blend(X, Y, {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]}, 1.f);
      }
  }

  // Averages the samples down to picture pixels (premultiplied).
  std::vector<float> resolve() const {
    std::vector<float> out(size_t(w_) * h_ * 4, 0.f);
    float n = float(s_ * s_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        for (int j = 0; j < s_; ++j)
          for (int i = 0; i < s_; ++i) {
            const float* p = &px_[(size_t(y * s_ + j) * w_ * s_ + x * s_ + i) * 4];
            // Averaging premultiplied values keeps empty samples from darkening an edge. If 8 of
            // 16 samples are opaque white, all four channels come to 0.5, and save turns that back
            // into white with alpha 128.
            for (int k = 0; k < 4; ++k) out[(size_t(y) * w_ + x) * 4 + k] += p[k] / n;
          }
    return out;
  }

  // Returns false if the surface cannot be created or the PNG cannot be written; the caller
  // reports the error.
  bool save(const std::string& path) const {
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w_, h_, 32, SDL_PIXELFORMAT_RGBA32);
    if (!out) return false;
    std::vector<float> res = resolve();
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const float* p = &res[(size_t(y) * w_ + x) * 4];
        Uint8* d = static_cast<Uint8*>(out->pixels) + y * out->pitch + x * 4;
        float a = p[3];
        // PNG stores straight alpha, so colour is divided by alpha here; fully transparent pixels
        // are written as black.
        for (int k = 0; k < 3; ++k) d[k] = Uint8(std::lround(std::clamp(a > 0 ? p[k] / a : 0.f, 0.f, 1.f) * 255));
        d[3] = Uint8(std::lround(std::clamp(a, 0.f, 1.f) * 255));
      }
    bool ok = IMG_SavePNG(out, path.c_str()) == 0;
    SDL_FreeSurface(out);
    return ok;
  }

 private:
  // Lays a colour over what is there, in premultiplied form. X and Y are sample positions and must
  // already lie within the canvas. An alpha of 0.5 over an opaque sample gives 0.5 + 1 * 0.5, so
  // it stays opaque.
  void blend(int X, int Y, Color c, float cover) {
    float* p = &px_[(size_t(Y) * w_ * s_ + X) * 4];
    float a = c.a * cover;
    p[0] = c.r * a + p[0] * (1 - a);
    p[1] = c.g * a + p[1] * (1 - a);
    p[2] = c.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }

  // Width and height are in picture pixels, s_ in samples per pixel. px_ runs row by row over w_ *
  // s_ samples, four floats apiece.
  int w_, h_, s_;
  std::vector<float> px_;
};

// The two heights must differ, as their difference is the divisor. Beyond them mix holds the top
// or bottom colour.
Paint vertical(float y0, float y1, Color top, Color bottom) {
  return [=](float, float y) { return mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// Indexed by letter - 'A', so letters must be capitals: Q is entry 16, worth 10.
const int kLetterValue[26] = {1, 3, 4, 2, 1, 3, 2, 3, 1, 6, 5, 1, 3,
                              1, 1, 3, 10, 1, 1, 1, 2, 4, 3, 5, 3, 8};

// An ivory tile filling a square cell, with a soft shadow below it; the
// letter, and its value unless left out, when a letter is given.
Canvas tile(Fonts& f, int size, char letter, bool withValue = true) {
  Canvas c(size, size);
  float s = size, m = s * 0.035f, drop = s * 0.04f, r = s * 0.15f;
  // The height gives up the shadow's drop, so the shadow ends at m + drop + bh = s - m and stays
  // inside the cell. At size 64 the tile is 59.52 by 56.96 and the shadow ends at 61.76.
  float bw = s - 2 * m, bh = s - 2 * m - drop;
  c.roundRect(m, m + drop, bw, bh, r, hex(0x000000, 0.30f));
  c.roundRect(m, m, bw, bh, r, pal::ivoryEdge);
  float e = s * 0.03f;
  // Inset by 0.6e at the top but a full e at the bottom, which makes the rim look thicker below.
  c.roundRect(m + e, m + e * 0.6f, bw - 2 * e, bh - 1.6f * e, r * 0.8f,
              vertical(m, m + bh, pal::ivoryTop, pal::ivoryBottom));
  c.roundRect(m + e * 1.6f, m + e * 1.2f, bw - 3.2f * e, bh * 0.42f, r * 0.7f, hex(0xFFFFFF, 0.22f));
  // A letter of 0 leaves the face blank.
  if (letter) {
    // With a value shown, the letter moves left of centre to leave room for the number.
    c.text(f, std::string(1, letter), s * 0.54f, true, pal::ink, withValue ? s * 0.44f : s * 0.5f, s * 0.45f);
  }
  if (letter && withValue) {
    // Right alignment makes one-digit and two-digit values end at the same edge.
    c.text(f, std::to_string(kLetterValue[letter - 'A']), s * 0.19f, true, pal::inkSoft, s * 0.87f,
           s * 0.78f, Align::Right);
  }
  return c;
}

// One board square: sand with a light upper-left and darker lower-right rim.
Canvas square(int size) {
  Canvas c(size, size);
  float s = size, b = std::max(1.f, s * 0.03f);
  // Three layers form the rims: the dark one covers the cell, the light one leaves a dark strip at
  // the right and bottom, and the inset centre leaves a light strip at the left and top.
  c.roundRect(0, 0, s, s, 0, hex(0xC9A66C));
  c.roundRect(0, 0, s - b, s - b, 0, hex(0xF4E4C1));
  c.roundRect(b, b, s - 2 * b, s - 2 * b, s * 0.06f, vertical(0, s, hex(0xEBD6AA), hex(0xE0C692)));
  c.circle(s / 2, s / 2, s * 0.035f, hex(0xC9A66C, 0.5f));
  return c;
}

// The wooden rack: a dark channel that the tiles sit in, above a lit ledge.
Canvas rack(int w, int h) {
  Canvas c(w, h);
  float r = h * 0.16f;
  c.roundRect(0, 0, w, h, r, kWood.rim);
  c.roundRect(h * 0.03f, h * 0.03f, w - h * 0.06f, h * 0.94f, r * 0.85f, vertical(0, h, hex(0x8A5A33), hex(0x5E3A1F)));
  for (int i = 1; i <= 4; ++i) {  // a little grain
    float y0 = h * (0.12f + 0.15f * i);
    // The box reaches 0.02h either side of the line, enough for the wave's 0.012h swing plus its
    // 0.006h half-thickness; a larger wave would be cut off. Using i in both frequency and phase
    // keeps the four lines from running parallel.
    c.fill(0, y0 - h * 0.02f, w, y0 + h * 0.02f, [=](float x, float y) {
      return std::fabs(y - y0 - h * 0.012f * std::sin(x / h * (1.3f + 0.4f * i) + i)) < h * 0.006f;
    }, [](float, float) { return hex(0x3E2411, 0.25f); });
  }
  float ly = h * 0.84f;
  c.roundRect(h * 0.03f, ly, w - h * 0.06f, h * 0.13f, r * 0.5f, vertical(ly, h, hex(0xC89358), hex(0x8C5A2E)));
  c.roundRect(h * 0.03f, ly, w - h * 0.06f, h * 0.025f, 0, hex(0xF0C88E, 0.8f));
  return c;
}

// A rounded button face with a gloss; pressed faces sit lower and darker.
void buttonFace(Canvas& c, const Style& st, bool pressed) {
  float w = c.w(), h = c.h(), drop = h * 0.07f, r = h * 0.3f;
  // Released, the face spans 0 to 0.93h with its shadow showing below; pressed, it moves down to
  // 0.07h to h, where the shadow was, so the shadow is left out.
  float y = pressed ? drop : 0;
  if (!pressed) c.roundRect(0, drop, w, h - drop, r, hex(0x000000, 0.28f));
  c.roundRect(0, y, w, h - drop, r, st.rim);
  float e = std::max(1.f, h * 0.045f);
  // Pressing turns the gradient over: a darkened bottom colour goes on top and the usual top
  // colour below.
  Color top = pressed ? mix(st.bottom, st.rim, 0.25f) : st.top;
  Color bottom = pressed ? st.top : st.bottom;
  c.roundRect(e, y + e, w - 2 * e, h - drop - 2 * e, r - e, vertical(y, y + h - drop, top, bottom));
  if (!pressed)
    c.roundRect(e * 2.5f, y + e * 1.6f, w - 5 * e, (h - drop) * 0.4f, r * 0.7f, hex(0xFFFFFF, 0.2f));
}

Canvas button(int w, int h, const Style& st, bool pressed) {
  Canvas c(w, h);
  buttonFace(c, st, pressed);
  return c;
}

// A game-screen button: a face with its own bold caption and an optional mark.
enum class Mark { None, Play, Down };
// Shrinks the caption to fit the width, then centres caption and mark together as one group.
Canvas captioned(Fonts& f, int w, int h, const Style& st, bool pressed, const std::string& caption,
                 Mark mark = Mark::None) {
  Canvas c(w, h);
  buttonFace(c, st, pressed);
  // Repeats the proportions of buttonFace, whose drop is 0.07h; changing one without the other
  // would put captions off centre.
  float face = h * 0.93f, cy = (pressed ? h * 0.07f : 0) + face / 2;
  float markW = mark == Mark::None ? 0 : h * 0.3f, gap = mark == Mark::None ? 0 : h * 0.12f;
  float px = h * 0.4f;
  int textW = 0;
  // Measures at picture size, while text renders at sample size, so the width is a close estimate.
  // Without a font it stays 0.
  if (TTF_Font* font = f.get(true, int(px))) TTF_SizeUTF8(font, caption.c_str(), &textW, nullptr);
  float room = w * 0.78f - markW - gap;
  // On a 152 by 80 button with a mark, the room is 118.56 - 33.6 = 84.96. A caption measuring 100
  // would go from 32 to about 27.2 pixels.
  if (textW > room) px *= room / textW, textW = int(room);
  // Moves the caption left by half the space that mark and gap take up; without a mark both are 0
  // and it stays in the middle.
  float cx = w / 2.f - (markW + gap) / 2;
  // The dark copy goes down first, slightly right and lower, as a shadow for the white one.
  c.text(f, caption, px, true, hex(0x000000, 0.35f), cx + h * 0.02f, cy + h * 0.03f);
  c.text(f, caption, px, true, pal::white, cx, cy);
  float mx = cx + textW / 2.f + gap;
  if (mark == Mark::Play)
    c.polygon({{mx, cy - markW / 2}, {mx + markW * 0.85f, cy}, {mx, cy + markW / 2}}, pal::white);
  if (mark == Mark::Down)
    c.polygon({{mx, cy - markW * 0.35f}, {mx + markW, cy - markW * 0.35f}, {mx + markW / 2, cy + markW * 0.45f}}, pal::white);
  return c;
}

// A rounded app-style icon with a symbol drawn by the caller.
Canvas icon(int size, const Style& st, const std::function<void(Canvas&, float)>& symbol) {
  Canvas c(size, size);
  float s = size, m = s * 0.04f, r = s * 0.22f;
  c.roundRect(m, m + s * 0.04f, s - 2 * m, s - 2 * m - s * 0.02f, r, hex(0x000000, 0.3f));
  c.roundRect(m, m, s - 2 * m, s - 2 * m - s * 0.03f, r, st.rim);
  c.roundRect(m + s * 0.03f, m + s * 0.03f, s - 2 * m - s * 0.06f, s - 2 * m - s * 0.09f, r * 0.85f,
              vertical(0, s, st.top, st.bottom));
  c.roundRect(m + s * 0.07f, m + s * 0.06f, s - 2 * m - s * 0.14f, s * 0.36f, r * 0.6f, hex(0xFFFFFF, 0.16f));
  // Runs last so that the symbol lies above the gloss. It receives the side length and scales its
  // own coordinates by it.
  symbol(c, s);
  return c;
}

// Ten points alternating between outer and inner radius, 36 degrees apart. The first is at -90
// degrees, which points up because y grows downwards.
std::vector<std::pair<float, float>> star(float cx, float cy, float ro, float ri) {
  std::vector<std::pair<float, float>> p;
  for (int i = 0; i < 10; ++i) {
    float a = float(M_PI) * (-0.5f + i / 5.f), r = i % 2 ? ri : ro;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

using Emit = std::function<void(const std::string&, const Canvas&)>;

// Symbols are placed by fractions of the side z, so the same code serves both sizes. Their lambdas
// may capture by reference because icon calls them before it returns.
void iconSet(Fonts& f, const std::string& suffix, int s, const Emit& out) {
  out("twoLetter" + suffix, icon(s, kTerracotta, [&](Canvas& c, float z) {
    Canvas q = tile(f, int(z * 0.4f), 'Q', false), i = tile(f, int(z * 0.4f), 'I', false);
    c.draw(q, z * 0.1f, z * 0.27f);
    c.draw(i, z * 0.5f, z * 0.27f);
  }));
  out("credits" + suffix, icon(s, kGold, [&](Canvas& c, float z) {
    // The darker star sits 0.02z lower and is drawn first, as a shadow.
    c.polygon(star(z * 0.5f, z * 0.49f, z * 0.3f, z * 0.13f), hex(0x8A5204, 0.45f));
    c.polygon(star(z * 0.5f, z * 0.47f, z * 0.3f, z * 0.13f), pal::white);
  }));
  out("tutorial" + suffix, icon(s, kTeal, [&](Canvas& c, float z) {
    c.circle(z * 0.5f, z * 0.47f, z * 0.28f, pal::white);
    c.text(f, "?", z * 0.42f, true, kTeal.bottom, z * 0.5f, z * 0.47f);
  }));
  out("mail" + suffix, icon(s, kSlate, [&](Canvas& c, float z) {
    float x0 = z * 0.2f, y0 = z * 0.3f, x1 = z * 0.8f, y1 = z * 0.66f;
    c.roundRect(x0, y0, x1 - x0, y1 - y0, z * 0.04f, pal::white);
    // The flap lines take the icon's lower background colour, so they look cut out of the white
    // envelope.
    Color fold = kSlate.bottom;
    c.line(x0 + z * 0.03f, y0 + z * 0.03f, z * 0.5f, z * 0.5f, z * 0.025f, fold);
    c.line(x1 - z * 0.03f, y0 + z * 0.03f, z * 0.5f, z * 0.5f, z * 0.025f, fold);
  }));
  out("qpmHome" + suffix, icon(s, kGreen, [&](Canvas& c, float z) {
    c.polygon({{z * 0.5f, z * 0.18f}, {z * 0.84f, z * 0.48f}, {z * 0.16f, z * 0.48f}}, pal::white);
    c.roundRect(z * 0.26f, z * 0.44f, z * 0.48f, z * 0.28f, z * 0.02f, pal::white);
    c.roundRect(z * 0.44f, z * 0.54f, z * 0.12f, z * 0.18f, z * 0.02f, kGreen.bottom);
  }));
  out("NASPA" + suffix, icon(s, kPlum, [&](Canvas& c, float z) {
    c.text(f, "NASPA", z * 0.22f, true, pal::white, z * 0.5f, z * 0.42f);
    c.roundRect(z * 0.2f, z * 0.6f, z * 0.6f, z * 0.035f, z * 0.02f, hex(0xFFFFFF, 0.8f));
  }));
}

// The game-screen and replay buttons (the submit button is "2more").
void gameButtons(Fonts& f, const std::string& suffix, int w, int h, const Emit& out) {
  // over tells whether a pressed picture is written as well.
  struct B { const char* name; const char* caption; const Style* st; Mark mark; bool over; };
  const B all[] = {{"2more", "SUBMIT", &kGreen, Mark::None, true},
                   {"Help", "HELP", &kGold, Mark::None, true},
                   {"Quit", "QUIT", &kTerracotta, Mark::None, true},
                   {"replay", "REPLAY", &kTeal, Mark::None, false},
                   {"next", "NEXT", &kSlate, Mark::Play, true}};
  for (const B& b : all) {
    out(b.name + suffix, captioned(f, w, h, *b.st, false, b.caption, b.mark));
    // The suffix comes before "-over", so the large pressed quit button is named "Quit72-over".
    if (b.over) out(b.name + suffix + "-over", captioned(f, w, h, *b.st, true, b.caption, b.mark));
  }
}

// Tutorial cards, shown one per valid submit while the tutorial game runs
// (its letters are G O R F O, then D E, I R, O E, A M, I C).
const char* kTutorial[6] = {
    "Drag tiles onto the board below this card. Spell FROG, put the last O under the G for GO, then press SUBMIT.",
    "Nice! Each good SUBMIT brings two letters and 10 more seconds. Put D and E after the lower O to spell ODE.",
    "Every run of two or more tiles, across or down, must be a word, and all tiles must touch.",
    "Long words pay: four letters score double, five letters triple, and so on.",
    "HELP deals two letters at once. Drag an empty square to slide the whole board.",
    "Place all fifteen letters before the clock runs out to finish early with a time bonus!"};

// The card is shown from the board's top row, which carries the score and the
// word announcements, so its top square-row stays transparent.
Canvas tutorialCard(Fonts& f, int w, int h, int n) {
  Canvas c(w, h);
  // u divides the part below the transparent strip into 150 units. A 200-pixel picture has top =
  // 50 and u = 1, a 400-pixel one top = 100 and u = 2, so both share one layout.
  float top = h / 4.f, u = (h - top) / 150.f, r = 16 * u;
  float ch = h - top;
  c.roundRect(4 * u, top + 7 * u, w - 8 * u, ch - 9 * u, r, hex(0x000000, 0.25f));
  c.roundRect(3 * u, top + 3 * u, w - 8 * u, ch - 9 * u, r, kTerracotta.rim);
  c.roundRect(6 * u, top + 6 * u, w - 14 * u, ch - 15 * u, r - 3 * u,
              vertical(top, h, hex(0xFFF9EC, 0.96f), hex(0xF6E6C4, 0.96f)));
  Paint band = vertical(top + 6 * u, top + 36 * u, kTerracotta.top, kTerracotta.bottom);
  c.roundRect(6 * u, top + 6 * u, w - 14 * u, 30 * u, r - 3 * u, band);
  // Squares off the rounded lower corners of the title band. Sharing one paint keeps the gradient
  // continuous where the two shapes overlap.
  c.roundRect(6 * u, top + 24 * u, w - 14 * u, 12 * u, 0, band);
  c.text(f, "TUTORIAL  " + std::to_string(n) + " OF 6", 14 * u, true, pal::white, w / 2.f - 2 * u, top + 21 * u);
  // n counts from 1 and must not exceed 6, the size of the table.
  c.text(f, kTutorial[n - 1], 14 * u, false, pal::ink, w / 2.f - 2 * u, top + 88 * u, Align::Center, w - 36 * u);
  return c;
}

Canvas countDown(Fonts& f, int size, int digit) {
  Canvas c(size, size);
  float s = size, cx = s / 2, cy = s / 2;
  c.circle(cx, cy + s * 0.02f, s * 0.47f, hex(0x000000, 0.28f));
  c.circle(cx, cy, s * 0.47f, pal::cream);
  // A radial gradient centred up and left of the middle, like light from that side. It reaches the
  // dark colour at 0.6s; the far lower right edge is about 0.62s away and is held there by mix.
  c.circle(cx, cy, s * 0.43f, [=](float x, float y) {
    float d = std::hypot(x - cx + s * 0.12f, y - cy + s * 0.15f) / (s * 0.6f);
    return mix(hex(0xF2A33A), hex(0xB5452A), d);
  });
  std::string t = std::to_string(digit);
  c.text(f, t, s * 0.56f, true, hex(0x5A1E10, 0.45f), cx + s * 0.015f, cy + s * 0.025f);
  c.text(f, t, s * 0.56f, true, pal::white, cx, cy);
  return c;
}

// The shared background: the title artwork in the top 550 pixels (QUIPMOOR
// spelled in tiles on a warm band), then a quiet cream board pattern.
// The screens' backdrop: the title band (the name on tiles) above a board of
// faint squares. Upright it is 1041 x 2200 with a band of 550; the wide one,
// for screens on their side, draws the same at 608 / 550 of its size.
Canvas background(Fonts& f, int w, int h, int title) {
  const float k = title / 550.f;
  Canvas c(w, h, 1);
  c.fill(0, 0, w, h, [](float, float) { return true; }, vertical(title, h, pal::cream, pal::creamDeep));
  const float cell = k * 1041 / 12.f;
  c.fill(0, title, w, h, [=](float x, float y) {
    return (int(x / cell) + int((y - title) / cell)) % 2 == 0;
  }, [](float, float) { return hex(0xB98A4E, 0.06f); });
  c.fill(0, 0, w, title, [](float, float) { return true; }, [=](float x, float y) {
    float glow = std::exp(-(std::pow((x - w / 2.f) / (520 * k), 2) + std::pow((y - 230 * k) / (260 * k), 2)));
    return mix(mix(hex(0x9C3A22), hex(0xD9743A), y / title), hex(0xF4B254), glow * 0.55f);
  });
  c.fill(0, title - 14, w, title, [](float, float) { return true; }, vertical(title - 14, title, hex(0xE9B25A), hex(0xB9782E)));
  c.fill(0, title, w, title + 18, [](float, float) { return true; },
         vertical(title, title + 18, hex(0x5A2A12, 0.35f), hex(0x5A2A12, 0)));
  const std::string name = "QUIPMOOR";
  const int tileSize = static_cast<int>(112 * k), gap = static_cast<int>(10 * k);
  float x0 = (w - (tileSize * 8 + gap * 7)) / 2.f;
  for (size_t i = 0; i < name.size(); ++i)
    c.draw(tile(f, tileSize, name[i]), x0 + i * (tileSize + gap), k * (170 + (i % 2 ? 12 : -12)));
  c.text(f, "THE  TIMED  WORD  GAME", 40 * k, true, hex(0x5A1E10, 0.5f), w / 2.f + 2 * k, k * (392 + 3));
  c.text(f, "THE  TIMED  WORD  GAME", 40 * k, true, pal::cream, w / 2.f, k * 392);
  for (int side = -1; side <= 1; side += 2) {
    c.draw(tile(f, static_cast<int>(30 * k), 0), w / 2.f + side * 330 * k - 15 * k, k * 377);
  }
  return c;
}

// The title band's terracotta, lit in the middle: the ground of the app's icons.
Paint titleGlow(float s) {
  return [=](float x, float y) {
    float glow = std::exp(-(std::pow((x - s / 2) / (s * 0.55f), 2) + std::pow((y - s * 0.42f) / (s * 0.5f), 2)));
    return mix(mix(hex(0x9C3A22), hex(0xD9743A), y / s), hex(0xF4B254), glow * 0.55f);
  };
}

// The installed page's icon: an ivory Q tile on the title's terracotta. A
// full-bleed icon (the maskable one, and Apple's, which the system rounds
// itself) fills its whole square and keeps the tile inside the middle circle
// that every mask leaves; the others are a rounded square of their own.
Canvas appIcon(Fonts& f, int size, bool fullBleed) {
  Canvas c(size, size);
  float s = size;
  auto all = [](float, float) { return true; };
  if (fullBleed) {
    c.fill(0, 0, s, s, all, titleGlow(s));
  } else {
    float m = s * 0.03f, r = s * 0.2f;
    c.roundRect(m, m, s - 2 * m, s - 2 * m, r, kTerracotta.rim);
    c.roundRect(m + s * 0.02f, m + s * 0.02f, s - 2 * m - s * 0.04f, s - 2 * m - s * 0.04f, r * 0.9f, titleGlow(s));
  }
  int t = int(s * (fullBleed ? 0.5f : 0.68f));
  c.draw(tile(f, t, 'Q', false), (s - t) / 2, (s - t) / 2);
  return c;
}

// An icon file of the PNG pictures given, each stored whole (an ICO may hold
// PNG data since Windows Vista; every browser reads it).
bool writeIco(const std::string& path, const std::vector<std::pair<int, std::string>>& sizedPngs) {
  std::vector<std::string> data;
  for (const auto& [size, png] : sizedPngs) {
    std::ifstream in(png, std::ios::binary);
    data.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.back().empty()) return false;
  }
  std::string out;
  auto u16 = [&](unsigned v) { out += char(v & 255), out += char(v >> 8 & 255); };
  auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  u16(0), u16(1), u16(unsigned(data.size()));
  unsigned offset = 6 + 16 * unsigned(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    int size = sizedPngs[i].first;
    out += char(size >= 256 ? 0 : size), out += char(size >= 256 ? 0 : size);
    out += '\0', out += '\0';  // no palette
    u16(1), u16(32);              // one plane, 32 bits a pixel
    u32(unsigned(data[i].size())), u32(offset);
    offset += unsigned(data[i].size());
  }
  for (const std::string& d : data) out += d;
  std::ofstream file(path, std::ios::binary);
  file << out;
  return bool(file);
}

// The installed page's pictures, in app/ (the browser build serves them
// beside the page; the game itself never shows them).
int drawAppIcons(Fonts& f, const std::string& dir, const Emit& out) {
  std::filesystem::create_directories(dir + "/app");
  out("app/icon-192", appIcon(f, 192, false));
  out("app/icon-512", appIcon(f, 512, false));
  out("app/icon-maskable-512", appIcon(f, 512, true));
  out("app/apple-touch-icon", appIcon(f, 180, true));
  std::vector<std::pair<int, std::string>> favicons;
  for (int size : {16, 32, 48}) {
    std::string name = "app/favicon-" + std::to_string(size);
    out(name, appIcon(f, size, false));
    favicons.push_back({size, dir + "/" + name + ".png"});
  }
  if (writeIco(dir + "/app/favicon.ico", favicons)) return 0;
  std::fprintf(stderr, "gen_pictures: cannot write app/favicon.ico\n");
  return 1;
}

// Writes every picture; returns how many could not be written.
int drawAll(Fonts& f, const std::string& dir) {
  int failures = 0;
  int written = 0;
  Emit out = [&](const std::string& name, const Canvas& canvas) {
    if (canvas.save(dir + "/" + name + ".png")) {
      ++written;
    } else {
      std::fprintf(stderr, "gen_pictures: cannot write %s.png: %s\n", name.c_str(), IMG_GetError());
      ++failures;
    }
  };
  for (char l = 'A'; l <= 'Z'; ++l) {
    out(std::string("letter") + l, tile(f, 64, l));
    out(std::string("letter") + l + "2", tile(f, 128, l));
  }
  out("BlnkLtr", tile(f, 64, 0));
  out("BlnkLtr2", tile(f, 128, 0));
  out("square", square(64));
  out("square2", square(128));
  out("rack", rack(432, 62));
  out("rack2", rack(864, 123));
  out("stdButton", button(480, 96, kTerracotta, false));
  out("stdButton-over2", button(480, 96, kTerracotta, true));
  out("stdButtonPlayed2", button(480, 96, kTeal, false));
  out("loserButton", button(480, 96, kSlate, false));
  out("loserButton2", button(480, 96, kGold, false));
  out("unReviewedButton", button(480, 96, kGreen, false));
  out("battleBtn", button(560, 80, kWood, false));
  out("displayBar", button(640, 56, kWood, false));
  out("more", captioned(f, 240, 80, kWood, false, "MORE", Mark::Down));
  out("more-over", captioned(f, 240, 80, kWood, true, "MORE", Mark::Down));
  iconSet(f, "", 64, out);
  iconSet(f, "72", 144, out);
  gameButtons(f, "", 152, 80, out);
  gameButtons(f, "72", 342, 180, out);
  for (int n = 1; n <= 6; ++n) {
    out("ot" + std::to_string(n), tutorialCard(f, 300, 200, n));
    out("ot" + std::to_string(n) + "72", tutorialCard(f, 600, 400, n));
  }
  for (int d = 1; d <= 3; ++d) out("countDown" + std::to_string(d), countDown(f, 512, d));
  out("backGroundiX2", background(f, 1041, 2200, 550));
  out("backGroundWide", background(f, 2048, 1536, 608));
  failures += drawAppIcons(f, dir, out);
  std::printf("gen_pictures: %d pictures in %s\n", written, dir.c_str());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen_pictures OUTDIR REGULAR.ttf BOLD.ttf\n");
    return 2;
  }
  if (TTF_Init() != 0) {
    std::fprintf(stderr, "gen_pictures: %s\n", TTF_GetError());
    return 1;
  }
  // Starts as a failure, so a font that cannot be opened leads to exit status 1.
  int failures = 1;
  {
    // Lives in an inner block so that its destructor closes the fonts before TTF_Quit runs.
    Fonts f(argv[2], argv[3]);
    // Tries both faces before anything is written; without this, text would return early and the
    // pictures would be saved without their lettering.
    if (f.get(false, 12) && f.get(true, 12)) failures = drawAll(f, argv[1]);
  }
  TTF_Quit();
  return failures ? 1 : 0;
}
