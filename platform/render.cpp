/*
 * Turns the list of visible leaves into SDL2 draw calls, measuring in content units and
 * multiplying by a scale to reach pixels. renderFrame walks the leaves back to front, handing runs
 * that belong to a still group to Painter::still and the others to Painter::draw, and paints an
 * open alert last. Pictures, text and still groups are kept as textures in one shared Cache that
 * is tied to a single renderer; a frame from another renderer empties it first. The textures must
 * therefore be released while the renderer that made them is still alive, the order screenshot
 * follows.
 */
#include "platform/render.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/fonts.h"
#include "platform/internal.h"

namespace pf::detail {
namespace {

// A picture as loaded, kept so that it can be scaled again for a new size.
struct Source {
  // Owned by the cache and freed in releaseTextures. picture lends it out unscaled when the size
  // already matches, so it must not be freed there.
  SDL_Surface* surface = nullptr;  // ARGB8888; nullptr: the picture is missing
  bool opaque = false;             // no pixel lets what lies beneath show through
};

// A texture already at the pixel size it is drawn at, so a frame only copies it.
struct Sized {
  SDL_Texture* texture = nullptr;
  bool opaque = false;
};

// What a still group's picture was drawn from: per leaf its object, place,
// relative opacity and looks. A picture whose marks differ is drawn afresh.
struct Mark {
  // Compared by address and never dereferenced, so it may outlive the object. The mark that stands
  // for the scale has nullptr here.
  const Object* obj;
  // Box, then relative opacity, in the first five places; an image leaves the other nine at zero,
  // while a rectangle fills them with its colours and its border figures.
  std::array<float, 14> v;
  std::string file;
  bool operator==(const Mark&) const = default;
};

// The kept picture of one still group. The map finds it by the group's raw address, which a new
// group may take over once the old one is gone; the weak pointer tells the two apart, since it
// locks to null after its own group has died.
struct Still {
  std::weak_ptr<const Object> group;
  SDL_Texture* texture = nullptr;
  SDL_Rect at{};  // in pixels
  std::vector<Mark> marks;
  // Cleared for each entry at the start of a frame and set by Painter::still; entries still false
  // at the end are dropped with their texture.
  bool used = false;  // drawn in this frame
};

struct Cache {
  // The renderer the textures below belong to. SDL textures cannot be drawn by another renderer,
  // so renderFrame compares this before it draws anything.
  SDL_Renderer* owner = nullptr;
  std::map<std::string, Source> sources;
  std::map<std::string, Sized> sized;  // key: file|width|height
  // Keyed by size, weight, colour and text, without opacity. A null value is kept as well, so a
  // text that could not be rendered is not tried again each frame.
  std::map<std::string, SDL_Texture*> texts;
  std::map<const Group*, Still> stills;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Caches that grow with what was shown keep a bound: a window shows far fewer
// entries, so the lot is dropped rather than tracking use.
constexpr size_t kCacheBound = 2000;

// Expects 32-bit ARGB8888, where the top byte of a pixel is its alpha. Rows are reached through
// pitch, which counts bytes and may exceed w * 4. Both loops stop at the first pixel that is not
// fully opaque.
bool allOpaque(SDL_Surface* s) {
  SDL_LockSurface(s);
  bool opaque = true;
  for (int y = 0; y < s->h && opaque; ++y) {
    auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w && opaque; ++x) opaque = (row[x] >> 24) == 0xff;
  }
  SDL_UnlockSurface(s);
  return opaque;
}

// Smooth scaling in halving steps, then one bilinear step: bilinear alone
// skips source pixels when it shrinks by more than half.
SDL_Surface* scaled(SDL_Surface* src, int w, int h) {
  SDL_Surface* cur = src;
  while (true) {
    int nw = cur->w >= 2 * w ? cur->w / 2 : w, nh = cur->h >= 2 * h ? cur->h / 2 : h;
    SDL_Surface* next = SDL_CreateRGBSurfaceWithFormat(0, nw, nh, 32, SDL_PIXELFORMAT_ARGB8888);
    if (next && SDL_SoftStretchLinear(cur, nullptr, next, nullptr) != 0) {
      SDL_FreeSurface(next);
      next = nullptr;
    }
    // Frees the intermediate steps but not src, which belongs to the caller.
    if (cur != src) SDL_FreeSurface(cur);
    if (!next || (nw == w && nh == h)) return next;
    cur = next;
  }
}

// Kept apart from Cache so that releasing the textures does not make the same missing picture be
// reported again.
std::set<std::string>& reportedMissing() {
  static std::set<std::string> s;
  return s;
}

struct Painter {
  SDL_Renderer* r;
  float scale;
  // Subtracted after scaling, so these are pixels and not content units. They stay zero when
  // drawing to the screen; still sets them so that the group's top-left corner lands at 0,0 of its
  // own texture.
  float ox = 0, oy = 0;  // pixel origin of the target (a still group's picture)

  SDL_FRect px(const Box& b) const { return {b.x * scale - ox, b.y * scale - oy, b.w * scale, b.h * scale}; }

  // Opacity multiplies the colour's own alpha, and the result is clamped and rounded: an opaque
  // colour at 0.5 gives 127.5, so 128. Callers test the rounded value, which means 0 skips the
  // drawing and 255 counts as opaque.
  static SDL_Color color(const Color& c, float alpha) {
    auto u8 = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    return {u8(c.r), u8(c.g), u8(c.b), u8(c.a * alpha)};
  }

  // The outline of a rounded box, clockwise from the top-left corner.
  static int cornerSteps(float radius) { return std::clamp(static_cast<int>(radius / 2), 3, 12); }
  static std::vector<SDL_FPoint> outline(const SDL_FRect& b, float radius, int steps) {
    // The radius is held to half the shorter side so that the corner arcs cannot cross: a box of
    // 100 by 20 with radius 30 gets 10 and has round ends.
    radius = std::min({radius, b.w / 2, b.h / 2});
    std::vector<SDL_FPoint> pts;
    const float cx[4] = {b.x + radius, b.x + b.w - radius, b.x + b.w - radius, b.x + radius};
    const float cy[4] = {b.y + radius, b.y + radius, b.y + b.h - radius, b.y + b.h - radius};
    for (int corner = 0; corner < 4; ++corner)
      for (int i = 0; i <= steps; ++i) {
        // Each corner sweeps a quarter turn. Corner 0 runs from pi, the left edge, to 1.5 pi, the
        // top edge, because y grows downwards. Every corner yields steps + 1 points, so the total
        // is 4 * (steps + 1) whatever the radius.
        float a = static_cast<float>(M_PI) * (1 + corner * 0.5f + 0.5f * i / steps);
        pts.push_back({cx[corner] + radius * std::cos(a), cy[corner] + radius * std::sin(a)});
      }
    return pts;
  }

  // Square boxes go through SDL's plain rectangle fill; rounded ones become a fan of triangles
  // around the centre. The radius is in content units, like the box.
  void fill(const Box& box, float radius, const Color& c, float alpha) const {
    SDL_Color col = color(c, alpha);
    if (col.a == 0) return;
    SDL_FRect b = px(box);
    if (radius <= 0) {
      // Blending an opaque colour changes nothing but costs most of a frame.
      SDL_SetRenderDrawBlendMode(r, col.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(r, col.r, col.g, col.b, col.a);
      SDL_RenderFillRectF(r, &b);
      // Puts blending back on, because the rounded shapes are drawn with the renderer's current
      // blend mode and would otherwise lose their transparency after an opaque fill.
      SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
      return;
    }
    auto pts = outline(b, radius * scale, cornerSteps(radius * scale));
    std::vector<SDL_Vertex> v;
    v.push_back({{b.x + b.w / 2, b.y + b.h / 2}, col, {0, 0}});
    for (auto& p : pts) v.push_back({p, col, {0, 0}});
    std::vector<int> idx;
    for (int i = 1; i <= static_cast<int>(pts.size()); ++i) {
      idx.push_back(0);
      idx.push_back(i);
      // Vertex 0 is the centre and the outline holds 1 to n, so the modulo closes the fan: for i =
      // n it gives 1, the first outline point.
      idx.push_back(i % static_cast<int>(pts.size()) + 1);
    }
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
  }

  // Draws the border inside the box as a ring between two outlines, at least one pixel wide. When
  // the box is too small to leave a hole, the whole box is filled with the border colour instead.
  void stroke(const Box& box, float radius, float width, const Color& c, float alpha) const {
    SDL_Color col = color(c, alpha);
    if (col.a == 0 || width <= 0) return;
    SDL_FRect outer = px(box);
    float w = std::max(1.f, width * scale);
    SDL_FRect inner{outer.x + w, outer.y + w, outer.w - 2 * w, outer.h - 2 * w};
    if (inner.w <= 0 || inner.h <= 0) return fill(box, radius, c, alpha);
    int steps = cornerSteps(radius * scale);  // both outlines need the same number of points
    auto o = outline(outer, radius * scale, steps), in = outline(inner, std::max(0.f, radius * scale - w), steps);
    std::vector<SDL_Vertex> v;
    // Outer points take the even places and inner points the odd ones, so point i is found at 2i
    // and 2i + 1.
    for (size_t i = 0; i < o.size(); ++i) {
      v.push_back({o[i], col, {0, 0}});
      v.push_back({in[i], col, {0, 0}});
    }
    std::vector<int> idx;
    int n = static_cast<int>(o.size());
    for (int i = 0; i < n; ++i) {
      int a = 2 * i, b = 2 * ((i + 1) % n);
      // Two triangles make the piece of ring between point i and the next; the modulo above joins
      // the last point to the first.
      idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
  }

  // Loads a picture once and remembers the outcome, failure included, so a missing file is not
  // looked for on each frame. The reference points into a std::map, so it survives later
  // insertions and ends when releaseTextures empties the cache.
  static const Source& source(const std::string& file) {
    auto& c = cache();
    auto it = c.sources.find(file);
    if (it != c.sources.end()) return it->second;
    Source s;
    if (SDL_Surface* loaded = IMG_Load(resourcePath(file).c_str())) {
      s.surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(loaded);
    }
    if (s.surface)
      s.opaque = allOpaque(s.surface);
    else if (reportedMissing().insert(file).second)
      std::printf("picture %s missing\n", file.c_str());
    return c.sources[file] = s;
  }

  // Gives the texture for exactly w by h pixels, scaling from the kept source on first use. The
  // pointer must be used before the next call, since a full cache is cleared as a whole. It
  // returns nullptr when the picture is missing or the texture cannot be made, and image then
  // paints a grey box.
  const Sized* picture(const std::string& file, int w, int h) const {
    const Source& src = source(file);
    if (!src.surface) return nullptr;
    auto& c = cache();
    std::string key = file + "|" + std::to_string(w) + "|" + std::to_string(h);
    if (auto it = c.sized.find(key); it != c.sized.end()) return &it->second;
    if (c.sized.size() > kCacheBound) {  // scale tweens pass through many sizes
      for (auto& [k, s] : c.sized) SDL_DestroyTexture(s.texture);
      c.sized.clear();
    }
    bool same = src.surface->w == w && src.surface->h == h;
    SDL_Surface* surf = same ? src.surface : scaled(src.surface, w, h);
    Sized s{surf ? SDL_CreateTextureFromSurface(r, surf) : nullptr, src.opaque};
    if (surf && !same) SDL_FreeSurface(surf);
    if (!s.texture) return nullptr;
    return &(c.sized[key] = s);
  }

  void image(const std::string& file, const Box& box, float alpha) const {
    SDL_FRect b = px(box);
    // Rounded edges rather than sizes, so that pictures side by side leave no gap.
    int x0 = static_cast<int>(std::lround(b.x)), y0 = static_cast<int>(std::lround(b.y));
    // A box from 10.4 to 20.6 covers pixels 10 to 21, and a neighbour starting at 20.6 begins at
    // 21. Rounding the width of 10.2 to 10 would leave column 20 empty.
    SDL_Rect dst{x0, y0, static_cast<int>(std::lround(b.x + b.w)) - x0, static_cast<int>(std::lround(b.y + b.h)) - y0};
    if (dst.w <= 0 || dst.h <= 0) return;
    const Sized* p = file.empty() ? nullptr : picture(file, dst.w, dst.h);
    if (!p) return fill(box, 0, {0.6f, 0.6f, 0.6f, 1}, alpha);
    auto mod = static_cast<Uint8>(std::lround(std::clamp(alpha, 0.f, 1.f) * 255));
    SDL_SetTextureAlphaMod(p->texture, mod);
    // Blending is turned off only when neither the pixels nor the opacity let anything through.
    // Both settings stick to the shared texture, so they are set again before each copy.
    SDL_SetTextureBlendMode(p->texture, p->opaque && mod == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderCopy(r, p->texture, nullptr, &dst);
  }

  // Renders the text fully opaque whatever alpha col has; line applies the opacity when it copies
  // the texture. The cache owns the result, which may be nullptr.
  SDL_Texture* textTexture(const std::string& s, int size, bool bold, SDL_Color col) const {
    auto& c = cache();
    char key[64];
    std::snprintf(key, sizeof key, "%d|%d|%02x%02x%02x|", size, bold, col.r, col.g, col.b);
    std::string k = key + s;
    auto it = c.texts.find(k);
    if (it != c.texts.end()) return it->second;
    if (c.texts.size() > kCacheBound) {
      for (auto& [name, t] : c.texts) SDL_DestroyTexture(t);
      c.texts.clear();
    }
    TTF_Font* f = font(size, bold);
    SDL_Texture* t = nullptr;
    if (f) {
      SDL_Color opaque{col.r, col.g, col.b, 255};
      if (SDL_Surface* surf = TTF_RenderUTF8_Blended(f, s.c_str(), opaque)) {
        t = SDL_CreateTextureFromSurface(r, surf);
        SDL_FreeSurface(surf);
      }
    }
    return c.texts[k] = t;
  }

  // One line of text with its left edge at x and top at y (content units).
  void line(const std::string& s, float x, float y, float fontSize, float yScale, bool bold,
            const Color& c, float alpha) const {
    if (s.empty()) return;
    SDL_Color col = color(c, alpha);
    if (col.a == 0) return;
    // Glyphs are rendered at their final pixel height and copied unstretched: size 24 at scale 1.5
    // gives a 36 pixel font. The minimum of 1 keeps a tiny scale from asking for size 0.
    int size = std::max(1, static_cast<int>(std::lround(fontSize * scale * std::abs(yScale))));
    SDL_Texture* t = textTexture(s, size, bold, col);
    if (!t) return;
    SDL_SetTextureAlphaMod(t, col.a);  // one texture serves every opacity of a fade
    int w = 0, h = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
    SDL_FRect dst{x * scale - ox, y * scale - oy, static_cast<float>(w), static_cast<float>(h)};
    SDL_RenderCopyF(r, t, nullptr, &dst);
  }

  void text(const TextLayout& l, const Box& box, float fontSize, float sx, float sy, bool bold,
            Align align, const Color& c, float alpha, float dy = 0) const {
    for (size_t i = 0; i < l.lines.size(); ++i) {
      // Lines are already broken, so each one is measured again with no wrap width to get its own
      // width for aligning.
      float w = layoutText(l.lines[i], fontSize, bold, 0).width * std::abs(sx);
      float x = align == Align::Left ? box.x : align == Align::Center ? box.x + (box.w - w) / 2 : box.x + box.w - w;
      line(l.lines[i], x, box.y + dy + i * l.lineHeight * std::abs(sy), fontSize, sy, bold, c, alpha);
    }
  }

  // Paints one leaf. Groups paint nothing themselves. The caller sets the leaf's clip beforehand,
  // since this method does not look at d.clipped.
  void draw(const Drawn& d) const {
    Object& o = *d.obj;
    switch (o.kind) {
      case Kind::Image: image(static_cast<Image&>(o).file, d.box, d.alpha); break;
      case Kind::Rect: drawRect(static_cast<Rect&>(o), d); break;
      case Kind::Text: drawText(static_cast<Text&>(o), d); break;
      case Kind::Button: drawButton(static_cast<Button&>(o), d); break;
      case Kind::Field: drawField(static_cast<Field&>(o), d); break;
      case Kind::List: drawList(static_cast<List&>(o), d); break;
      case Kind::Page: drawPage(static_cast<Page&>(o), d); break;
      case Kind::Group: break;
    }
  }

  void drawRect(const Rect& rc, const Drawn& d) const {
    // The radius and border follow the horizontal scale alone, taken as a positive number so that
    // a mirrored rectangle keeps them.
    float sx = std::abs(parentXform(rc).sx * rc.xScale);
    float radius = rc.cornerRadius * sx;
    fill(d.box, radius, rc.fill, d.alpha);
    stroke(d.box, radius, rc.strokeWidth * sx, rc.stroke, d.alpha);
  }

  void drawText(const Text& t, const Drawn& d) const {
    Xform xf = parentXform(t);
    TextLayout l = layoutText(t.text(), t.fontSize, t.bold, t.wrapWidth);
    float sx = xf.sx * t.xScale, sy = xf.sy * t.yScale;
    if (t.embossed) {
      // One pixel expressed in content units. A light copy goes one pixel below and a dark copy
      // one pixel above, both before the real text so that it lies on top.
      float off = 1 / scale;
      text(l, d.box, t.fontSize, sx, sy, t.bold, t.align, {1, 1, 1, 0.6f}, d.alpha, off);
      text(l, d.box, t.fontSize, sx, sy, t.bold, t.align, {0, 0, 0, 0.5f}, d.alpha, -off);
    }
    text(l, d.box, t.fontSize, sx, sy, t.bold, t.align, t.color, d.alpha);
  }

  void drawButton(const Button& b, const Drawn& d) const {
    Xform xf = parentXform(b);
    const ButtonStyle& st = b.style;
    if (!st.defaultFile.empty())
      image(b.pressed && !st.overFile.empty() ? st.overFile : st.defaultFile, d.box, d.alpha);
    else
      fill(d.box, st.cornerRadius * std::abs(xf.sx), b.pressed ? st.fillOver : st.fill, d.alpha);
    float sy = xf.sy * b.yScale;
    TextLayout l = layoutText(b.label, st.fontSize, false, 0);
    // The label's box starts where a single line sits centred in the button; its height is unused
    // by text, hence 0. A disabled button fades its label to half while its background keeps the
    // full opacity.
    Box lb{d.box.x, d.box.y + (d.box.h - l.lineHeight * std::abs(sy)) / 2, d.box.w, 0};
    text(l, lb, st.fontSize, xf.sx * b.xScale, sy, false, Align::Center,
         b.pressed ? st.labelColorOver : st.labelColor, d.alpha * (b.enabled ? 1 : 0.5f));
  }

  // Hidden input shows a dot a character.
  static std::string shownText(const Field& f) {
    if (!f.isSecure) return f.text;
    std::string shown;
    for (unsigned char ch : f.text)
      if ((ch & 0xC0) != 0x80) shown += "\u2022";
    return shown;
  }

  void drawField(const Field& f, const Drawn& d) const {
    fill(d.box, 4, {1, 1, 1, 1}, d.alpha);
    stroke(d.box, 4, 1, {0.55f, 0.55f, 0.55f, 1}, d.alpha);
    std::string shown = shownText(f);
    bool empty = shown.empty();
    TextLayout l = layoutText(empty ? f.placeholder : shown, f.fontSize, false, 0);
    Box tb{d.box.x + f.fontSize * 0.3f, d.box.y + (d.box.h - l.lineHeight) / 2, 0, 0};
    clip(d.box);
    // The highlight is painted before the text, which would otherwise be covered by it.
    if (f.selected && !empty) fill({tb.x, tb.y, l.width, l.lineHeight}, 0, {0.65f, 0.78f, 1, 1}, d.alpha);
    text(l, tb, f.fontSize, 1, 1, false, Align::Left, empty ? Color{0.6f, 0.6f, 0.6f, 1} : Color{0, 0, 0, 1},
         d.alpha);
    if (&f == keyboardFocus()) {
      // In an empty field the caret stands at the start, ignoring the width of the placeholder.
      float cx = tb.x + (empty ? 0 : l.width) + 1;
      fill({cx, tb.y, std::max(1.f, f.fontSize / 12), l.lineHeight}, 0, {0.1f, 0.3f, 0.9f, 1}, d.alpha);
    }
    SDL_RenderSetClipRect(r, nullptr);
  }

  void drawList(List& l, const Drawn& d) const {
    fill(d.box, 0, l.background, d.alpha);
    clip(d.box);
    // Rows come with their top already in screen coordinates. The last unit of each row's height
    // is painted over as a separator line.
    for (auto [index, top] : layoutRows(l, d.box)) {
      const auto& row = l.rows()[index];
      fill({d.box.x, top, d.box.w, row.height}, 0, row.fill, d.alpha);
      fill({d.box.x, top + row.height - 1, d.box.w, 1}, 0, {0.85f, 0.85f, 0.85f, 1}, d.alpha);
    }
    SDL_RenderSetClipRect(r, nullptr);
  }

  void drawPage(const Page& p, const Drawn& d) const {
    PageLayout l = layoutPage(p);
    fill(d.box, 0, l.background, d.alpha);
    clip(d.box);
    for (auto& run : l.runs)
      line(run.text, d.box.x + run.x, d.box.y + run.y + p.scrollY, run.fontSize, 1, run.bold, {0, 0, 0, 1},
           d.alpha);
    SDL_RenderSetClipRect(r, nullptr);
  }

  // SDL keeps one clip rectangle, not a stack, so a new one replaces the old. Callers reset it
  // with nullptr when they are done.
  void clip(const Box& b) const {
    SDL_Rect c{static_cast<int>(std::floor(b.x * scale - ox)), static_cast<int>(std::floor(b.y * scale - oy)),
               static_cast<int>(std::ceil(b.w * scale)), static_cast<int>(std::ceil(b.h * scale))};
    SDL_RenderSetClipRect(r, &c);
  }

  // Whether a leaf hides all of `area` beneath it.
  bool opaqueOver(const Drawn& d, const Box& area) const {
    const Box& b = d.box;
    // Box and area must both be in content units. A leaf that covers the area but is itself
    // clipped does not count, since part of it may be cut away.
    bool covers = b.x <= area.x && b.y <= area.y && b.x + b.w >= area.x + area.w && b.y + b.h >= area.y + area.h;
    if (!covers || d.clipped) return false;
    if (d.obj->kind == Kind::Rect) {
      auto& rc = static_cast<const Rect&>(*d.obj);
      return rc.cornerRadius <= 0 && color(rc.fill, d.alpha).a == 255;
    }
    // Asks source, which loads the picture if this is its first use; a missing one stays not
    // opaque.
    if (d.obj->kind == Kind::Image) return color({}, d.alpha).a == 255 && source(static_cast<const Image&>(*d.obj).file).opaque;
    return false;
  }

  static Mark mark(const Drawn& d, float relAlpha) {
    Mark m{d.obj, {d.box.x, d.box.y, d.box.w, d.box.h, relAlpha}, {}};
    if (d.obj->kind == Kind::Image) {
      m.file = static_cast<const Image&>(*d.obj).file;
    } else {
      // The cast relies on still having turned away every kind but Image and Rect before it calls
      // this.
      auto& rc = static_cast<const Rect&>(*d.obj);
      const Color& f = rc.fill;
      const Color& k = rc.stroke;
      // Border width and corner radius share the last place: width 2 with radius 8 is stored as
      // 2008.
      m.v = {d.box.x, d.box.y, d.box.w, d.box.h, relAlpha, f.r, f.g, f.b, f.a, k.r, k.g, k.b, k.a,
             rc.strokeWidth * 1000 + rc.cornerRadius};
    }
    return m;
  }

  // Draws leaves [from, to) of one still group from its kept picture, drawing
  // the picture afresh when they changed; false when the group cannot be kept
  // as a picture (then its leaves are drawn one by one).
  bool still(const std::vector<Drawn>& leaves, size_t from, size_t to) const {
    const Group* g = leaves[from].still;
    const float groupAlpha = g->effectiveAlpha();
    if (groupAlpha <= 0) return false;
    Drawn back = leaves[from];
    // Takes the group's own opacity out again, so that a fade of the whole group leaves the marks
    // equal and the kept picture in use. A leaf drawn at 0.5 inside a group at 0.5 is recorded as
    // 1.
    back.alpha /= groupAlpha;
    const Box& area = back.box;
    // The first leaf must be an opaque background for the whole area. It sets the size of the
    // picture, and because it covers every pixel, the texture needs no clearing before a redraw.
    if (!opaqueOver(back, area)) return false;
    std::vector<Mark> marks;
    marks.reserve(to - from + 1);
    // The scale goes first as a mark of its own, so a change of scale also forces a redraw.
    marks.push_back({nullptr, {scale}, {}});
    for (size_t k = from; k < to; ++k) {
      const Drawn& d = leaves[k];
      const Box& b = d.box;
      bool inside = b.x >= area.x && b.y >= area.y && b.x + b.w <= area.x + area.w && b.y + b.h <= area.y + area.h;
      // A leaf reaching past the background would be cut off at the texture's edge, so the group
      // is refused as a picture.
      if (!inside || d.clipped || (d.obj->kind != Kind::Image && d.obj->kind != Kind::Rect)) return false;
      marks.push_back(mark(d, d.alpha / groupAlpha));
    }
    Still& st = cache().stills[g];
    st.used = true;
    if (st.group.lock().get() != g || st.marks != marks) {
      SDL_FRect f = px(area);
      int x0 = static_cast<int>(std::lround(f.x)), y0 = static_cast<int>(std::lround(f.y));
      SDL_Rect at{x0, y0, static_cast<int>(std::lround(f.x + f.w)) - x0, static_cast<int>(std::lround(f.y + f.h)) - y0};
      if (at.w <= 0 || at.h <= 0) return false;
      // A texture of the right size is painted over; a new one is made only when the pixel size
      // changes.
      if (!st.texture || st.at.w != at.w || st.at.h != at.h) {
        if (st.texture) SDL_DestroyTexture(st.texture);
        st.texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, at.w, at.h);
        if (!st.texture) return false;
      }
      st.group = g->weak_from_this();
      st.at = at;
      st.marks = std::move(marks);
      // The earlier target is put back after drawing, as the rest of the frame has to go where
      // renderFrame was drawing.
      SDL_Texture* previous = SDL_GetRenderTarget(r);
      SDL_SetRenderTarget(r, st.texture);
      // The origin is added to the present one, so a leaf at the group's corner lands at pixel 0,0
      // of the texture.
      Painter onto{r, scale, ox + static_cast<float>(at.x), oy + static_cast<float>(at.y)};
      for (size_t k = from; k < to; ++k) {
        Drawn d = leaves[k];
        // Leaves are painted without the group's opacity, which is applied once to the finished
        // picture below. Applying it in both places would fade them twice.
        d.alpha /= groupAlpha;
        onto.draw(d);
      }
      SDL_SetRenderTarget(r, previous);
    }
    auto mod = static_cast<Uint8>(std::lround(std::clamp(groupAlpha, 0.f, 1.f) * 255));
    SDL_SetTextureAlphaMod(st.texture, mod);
    SDL_SetTextureBlendMode(st.texture, mod == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderCopy(r, st.texture, nullptr, &st.at);
    return true;
  }

  // Dims the whole screen, then paints box, title, message and buttons from the places held in
  // AlertBox. buttonBoxes must have an entry for each button, as both are read with the same
  // index.
  void alert(const AlertBox& a) const {
    fill({0, 0, screenWidth(), screenHeight()}, 0, {0, 0, 0, 0.4f}, 1);
    float f = a.fontSize, inner = a.box.w - 2 * f;
    fill(a.box, f * 0.6f, {0.97f, 0.97f, 0.97f, 1}, 1);
    Box tb{a.box.x + f, a.titleTop, inner, 0};
    text(layoutText(a.title, f * 1.1f, true, inner), tb, f * 1.1f, 1, 1, true, Align::Center, {0, 0, 0, 1}, 1);
    Box mb{a.box.x + f, a.messageTop, inner, 0};
    text(layoutText(a.message, f, false, inner), mb, f, 1, 1, false, Align::Center, {0.15f, 0.15f, 0.15f, 1}, 1);
    for (size_t i = 0; i < a.buttons.size(); ++i) {
      const Box& b = a.buttonBoxes[i];
      // defaultButton counts from 1, so 0 matches no button and none is marked.
      const bool isDefault = a.defaultButton == static_cast<int>(i) + 1;  // what Enter presses
      fill(b, f * 0.4f, {0.86f, 0.88f, 0.92f, 1}, 1);
      if (isDefault) stroke(b, f * 0.4f, std::max(2.f, f / 8), {0.1f, 0.3f, 0.8f, 1}, 1);
      TextLayout l = layoutText(a.buttons[i], f, true, 0);
      text(l, {b.x, b.y + (b.h - l.lineHeight) / 2, b.w, 0}, f, 1, 1, true, Align::Center,
           {0.1f, 0.3f, 0.8f, 1}, 1);
    }
  }
};

}  // namespace

// Must run before the owning renderer is destroyed, because SDL frees a renderer's textures along
// with it and destroying them afterwards would touch freed memory. Resetting the cache also clears
// the owner, so the next frame starts afresh and loads its pictures again.
void releaseTextures() {
  auto& c = cache();
  for (auto& [g, st] : c.stills)
    if (st.texture) SDL_DestroyTexture(st.texture);
  for (auto& [k, s] : c.sources)
    if (s.surface) SDL_FreeSurface(s.surface);
  for (auto& [k, s] : c.sized) SDL_DestroyTexture(s.texture);
  for (auto& [k, t] : c.texts)
    if (t) SDL_DestroyTexture(t);
  c = Cache{};
}

// Draws a complete frame but does not present it; the caller does that. scale is pixels per
// content unit.
void renderFrame(SDL_Renderer* r, float scale) {
  if (cache().owner != r) {
    releaseTextures();
    cache().owner = r;
  }
  Painter p{r, scale};
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_RenderSetClipRect(r, nullptr);
  const std::vector<Drawn> leaves = visibleLeaves();
  // Clearing costs as much as drawing the whole screen: skip it when the first
  // thing drawn hides the whole output anyway.
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(r, &outW, &outH);
  SDL_Rect vp;
  SDL_RenderGetViewport(r, &vp);
  // A viewport smaller than the output leaves margins that no leaf paints, so the clear is needed
  // to keep old pixels out of them.
  bool wholeOutput = vp.x == 0 && vp.y == 0 && vp.w >= outW && vp.h >= outH;
  if (!wholeOutput || leaves.empty() || !p.opaqueOver(leaves[0], {0, 0, screenWidth(), screenHeight()})) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
  }
  for (auto& [g, st] : cache().stills) st.used = false;
  for (size_t i = 0; i < leaves.size();) {
    const Drawn& d = leaves[i];
    if (d.still) {
      size_t end = i;
      while (end < leaves.size() && leaves[end].still == d.still) ++end;
      // When the run is refused, only leaf i is drawn below and the remainder is tried again from
      // the next leaf. With three leaves whose first is see-through, leaves two and three may
      // still become a picture.
      if (p.still(leaves, i, end)) {
        i = end;
        continue;
      }
    }
    if (d.clipped) p.clip(d.clip);
    p.draw(d);
    if (d.clipped) SDL_RenderSetClipRect(r, nullptr);
    ++i;
  }
  // Groups that were not drawn as a picture in this frame give up their texture, which keeps this
  // map from growing with groups that have gone.
  std::erase_if(cache().stills, [](auto& entry) {
    if (entry.second.used) return false;
    if (entry.second.texture) SDL_DestroyTexture(entry.second.texture);
    return true;
  });
  if (const AlertBox* a = alertBox()) p.alert(*a);
}

// Paints over whatever the target already holds, without clearing or presenting. Eight dots stand
// in a ring, dot 0 at the top and the others clockwise.
void renderSpinner(SDL_Renderer* r, float scale, int64_t ms) {
  constexpr int kDots = 8;
  constexpr float kPi = 3.14159265f;
  Painter p{r, scale};
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_RenderSetClipRect(r, nullptr);
  float cx = screenWidth() / 2, cy = screenHeight() / 2;
  float ring = std::min(screenWidth(), screenHeight()) * 0.05f, dot = ring * 0.32f;
  p.fill({cx - ring * 1.8f, cy - ring * 1.8f, ring * 3.6f, ring * 3.6f}, ring * 0.6f, {0, 0, 0, 1}, 0.45f);
  // The light moves on every 100 ms and goes round in 800. At ms = 250 dot 2 is lit with opacity
  // 1, dot 1 behind it has about 0.91, and dot 3, just ahead, has about 0.34.
  int lit = static_cast<int>(ms / 100 % kDots);
  for (int k = 0; k < kDots; ++k) {
    float a = 2 * kPi * static_cast<float>(k) / kDots;
    // The lit dot is brightest; the ones behind it fade out.
    float fade = 1 - static_cast<float>((lit - k + kDots) % kDots) / kDots;
    p.fill({cx + ring * std::sin(a) - dot / 2, cy - ring * std::cos(a) - dot / 2, dot, dot}, dot / 2,
           {1, 1, 1, 1}, 0.25f + 0.75f * fade);
  }
}

// Draws the present screen at one pixel per content unit into a memory surface and saves it as
// PNG. On failure it returns false with the reason in why.
bool screenshot(const std::string& file, std::string& why) {
  int w = static_cast<int>(std::lround(screenWidth())), h = static_cast<int>(std::lround(screenHeight()));
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = surf ? SDL_CreateSoftwareRenderer(surf) : nullptr;
  if (!r) {
    why = std::string("no software renderer: ") + SDL_GetError();
    if (surf) SDL_FreeSurface(surf);
    return false;
  }
  // The new renderer makes renderFrame drop the textures of the window's renderer, which must
  // still exist at this point; the window's next frame builds them again.
  renderFrame(r, 1);
  // Carries out the drawing SDL has queued, so that surf holds the finished picture before it is
  // saved.
  SDL_RenderPresent(r);
  releaseTextures();
  SDL_DestroyRenderer(r);
  bool ok = IMG_SavePNG(surf, file.c_str()) == 0;
  if (!ok) why = "cannot write " + file + ": " + IMG_GetError();
  SDL_FreeSurface(surf);
  return ok;
}

}  // namespace pf::detail
