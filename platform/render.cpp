#include "platform/render.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/fonts.h"
#include "platform/internal.h"

namespace pf::detail {
namespace {

struct Cache {
  SDL_Renderer* owner = nullptr;
  std::map<std::string, SDL_Texture*> images;  // nullptr: the picture is missing
  std::map<std::string, SDL_Texture*> texts;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::set<std::string>& reportedMissing() {
  static std::set<std::string> s;
  return s;
}

struct Painter {
  SDL_Renderer* r;
  float scale;

  SDL_FRect px(const Box& b) const { return {b.x * scale, b.y * scale, b.w * scale, b.h * scale}; }

  static SDL_Color color(const Color& c, float alpha) {
    auto u8 = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    return {u8(c.r), u8(c.g), u8(c.b), u8(c.a * alpha)};
  }

  // The outline of a rounded box, clockwise from the top-left corner.
  static int cornerSteps(float radius) { return std::clamp(static_cast<int>(radius / 2), 3, 12); }
  static std::vector<SDL_FPoint> outline(const SDL_FRect& b, float radius, int steps) {
    radius = std::min({radius, b.w / 2, b.h / 2});
    std::vector<SDL_FPoint> pts;
    const float cx[4] = {b.x + radius, b.x + b.w - radius, b.x + b.w - radius, b.x + radius};
    const float cy[4] = {b.y + radius, b.y + radius, b.y + b.h - radius, b.y + b.h - radius};
    for (int corner = 0; corner < 4; ++corner)
      for (int i = 0; i <= steps; ++i) {
        float a = static_cast<float>(M_PI) * (1 + corner * 0.5f + 0.5f * i / steps);
        pts.push_back({cx[corner] + radius * std::cos(a), cy[corner] + radius * std::sin(a)});
      }
    return pts;
  }

  void fill(const Box& box, float radius, const Color& c, float alpha) const {
    SDL_Color col = color(c, alpha);
    if (col.a == 0) return;
    SDL_FRect b = px(box);
    if (radius <= 0) {
      SDL_SetRenderDrawColor(r, col.r, col.g, col.b, col.a);
      SDL_RenderFillRectF(r, &b);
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
      idx.push_back(i % static_cast<int>(pts.size()) + 1);
    }
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
  }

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
    for (size_t i = 0; i < o.size(); ++i) {
      v.push_back({o[i], col, {0, 0}});
      v.push_back({in[i], col, {0, 0}});
    }
    std::vector<int> idx;
    int n = static_cast<int>(o.size());
    for (int i = 0; i < n; ++i) {
      int a = 2 * i, b = 2 * ((i + 1) % n);
      idx.insert(idx.end(), {a, a + 1, b, b, a + 1, b + 1});
    }
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
  }

  SDL_Texture* picture(const std::string& file) const {
    auto& c = cache();
    auto it = c.images.find(file);
    if (it != c.images.end()) return it->second;
    SDL_Texture* t = IMG_LoadTexture(r, resourcePath(file).c_str());
    if (!t && reportedMissing().insert(file).second) std::printf("picture %s missing\n", file.c_str());
    return c.images[file] = t;
  }

  void image(const std::string& file, const Box& box, float alpha) const {
    SDL_Texture* t = file.empty() ? nullptr : picture(file);
    if (!t) return fill(box, 0, {0.6f, 0.6f, 0.6f, 1}, alpha);
    SDL_SetTextureAlphaMod(t, static_cast<Uint8>(std::lround(std::clamp(alpha, 0.f, 1.f) * 255)));
    SDL_FRect b = px(box);
    SDL_RenderCopyF(r, t, nullptr, &b);
  }

  SDL_Texture* textTexture(const std::string& s, int size, bool bold, SDL_Color col) const {
    auto& c = cache();
    char key[64];
    std::snprintf(key, sizeof key, "%d|%d|%02x%02x%02x|", size, bold, col.r, col.g, col.b);
    std::string k = key + s;
    auto it = c.texts.find(k);
    if (it != c.texts.end()) return it->second;
    if (c.texts.size() > 2000) {  // a window shows far fewer; drop the lot rather than track use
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
    int size = std::max(1, static_cast<int>(std::lround(fontSize * scale * std::abs(yScale))));
    SDL_Texture* t = textTexture(s, size, bold, col);
    if (!t) return;
    SDL_SetTextureAlphaMod(t, col.a);  // one texture serves every opacity of a fade
    int w = 0, h = 0;
    SDL_QueryTexture(t, nullptr, nullptr, &w, &h);
    SDL_FRect dst{x * scale, y * scale, static_cast<float>(w), static_cast<float>(h)};
    SDL_RenderCopyF(r, t, nullptr, &dst);
  }

  void text(const TextLayout& l, const Box& box, float fontSize, float sx, float sy, bool bold,
            Align align, const Color& c, float alpha, float dy = 0) const {
    for (size_t i = 0; i < l.lines.size(); ++i) {
      float w = layoutText(l.lines[i], fontSize, bold, 0).width * std::abs(sx);
      float x = align == Align::Left ? box.x : align == Align::Center ? box.x + (box.w - w) / 2 : box.x + box.w - w;
      line(l.lines[i], x, box.y + dy + i * l.lineHeight * std::abs(sy), fontSize, sy, bold, c, alpha);
    }
  }

  void draw(const Drawn& d) const {
    Object& o = *d.obj;
    Xform xf = parentXform(o);
    switch (o.kind) {
      case Kind::Image: image(static_cast<Image&>(o).file, d.box, d.alpha); break;
      case Kind::Rect: {
        auto& rc = static_cast<Rect&>(o);
        float radius = rc.cornerRadius * std::abs(xf.sx * rc.xScale);
        fill(d.box, radius, rc.fill, d.alpha);
        stroke(d.box, radius, rc.strokeWidth * std::abs(xf.sx * rc.xScale), rc.stroke, d.alpha);
        break;
      }
      case Kind::Text: {
        auto& t = static_cast<Text&>(o);
        TextLayout l = layoutText(t.text(), t.fontSize, t.bold, t.wrapWidth);
        float sx = xf.sx * t.xScale, sy = xf.sy * t.yScale;
        if (t.embossed) {
          float off = 1 / scale;
          text(l, d.box, t.fontSize, sx, sy, t.bold, t.align, {1, 1, 1, 0.6f}, d.alpha, off);
          text(l, d.box, t.fontSize, sx, sy, t.bold, t.align, {0, 0, 0, 0.5f}, d.alpha, -off);
        }
        text(l, d.box, t.fontSize, sx, sy, t.bold, t.align, t.color, d.alpha);
        break;
      }
      case Kind::Button: {
        auto& b = static_cast<Button&>(o);
        const ButtonStyle& st = b.style;
        if (!st.defaultFile.empty())
          image(b.pressed && !st.overFile.empty() ? st.overFile : st.defaultFile, d.box, d.alpha);
        else
          fill(d.box, st.cornerRadius * std::abs(xf.sx), b.pressed ? st.fillOver : st.fill, d.alpha);
        float sy = xf.sy * b.yScale;
        TextLayout l = layoutText(b.label, st.fontSize, false, 0);
        Box lb{d.box.x, d.box.y + (d.box.h - l.lineHeight * std::abs(sy)) / 2, d.box.w, 0};
        text(l, lb, st.fontSize, xf.sx * b.xScale, sy, false, Align::Center,
             b.pressed ? st.labelColorOver : st.labelColor, d.alpha * (b.enabled ? 1 : 0.5f));
        break;
      }
      case Kind::Field: {
        auto& f = static_cast<Field&>(o);
        fill(d.box, 4, {1, 1, 1, 1}, d.alpha);
        stroke(d.box, 4, 1, {0.55f, 0.55f, 0.55f, 1}, d.alpha);
        std::string shown = f.text;
        if (f.isSecure) {
          shown.clear();
          for (unsigned char ch : f.text)
            if ((ch & 0xC0) != 0x80) shown += "\u2022";
        }
        bool empty = shown.empty();
        TextLayout l = layoutText(empty ? f.placeholder : shown, f.fontSize, false, 0);
        Box tb{d.box.x + f.fontSize * 0.3f, d.box.y + (d.box.h - l.lineHeight) / 2, 0, 0};
        clip(d.box);
        text(l, tb, f.fontSize, 1, 1, false, Align::Left,
             empty ? Color{0.6f, 0.6f, 0.6f, 1} : Color{0, 0, 0, 1}, d.alpha);
        if (&f == keyboardFocus()) {
          float cx = tb.x + (empty ? 0 : l.width) + 1;
          fill({cx, tb.y, std::max(1.f, f.fontSize / 12), l.lineHeight}, 0, {0.1f, 0.3f, 0.9f, 1}, d.alpha);
        }
        SDL_RenderSetClipRect(r, nullptr);
        break;
      }
      case Kind::List: {
        auto& l = static_cast<List&>(o);
        fill(d.box, 0, l.background, d.alpha);
        clip(d.box);
        for (auto [index, top] : layoutRows(l, d.box)) {
          const auto& row = l.rows()[index];
          fill({d.box.x, top, d.box.w, row.height}, 0, row.fill, d.alpha);
          fill({d.box.x, top + row.height - 1, d.box.w, 1}, 0, {0.85f, 0.85f, 0.85f, 1}, d.alpha);
        }
        SDL_RenderSetClipRect(r, nullptr);
        break;
      }
      case Kind::Page: {
        auto& p = static_cast<Page&>(o);
        PageLayout l = layoutPage(p);
        fill(d.box, 0, l.background, d.alpha);
        clip(d.box);
        for (auto& run : l.runs)
          line(run.text, d.box.x + run.x, d.box.y + run.y + p.scrollY, run.fontSize, 1, run.bold,
               {0, 0, 0, 1}, d.alpha);
        SDL_RenderSetClipRect(r, nullptr);
        break;
      }
      case Kind::Group: break;
    }
  }

  void clip(const Box& b) const {
    SDL_Rect c{static_cast<int>(std::floor(b.x * scale)), static_cast<int>(std::floor(b.y * scale)),
               static_cast<int>(std::ceil(b.w * scale)), static_cast<int>(std::ceil(b.h * scale))};
    SDL_RenderSetClipRect(r, &c);
  }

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
      fill(b, f * 0.4f, {0.86f, 0.88f, 0.92f, 1}, 1);
      TextLayout l = layoutText(a.buttons[i], f, true, 0);
      text(l, {b.x, b.y + (b.h - l.lineHeight) / 2, b.w, 0}, f, 1, 1, true, Align::Center,
           {0.1f, 0.3f, 0.8f, 1}, 1);
    }
  }
};

}  // namespace

void releaseTextures() {
  auto& c = cache();
  for (auto& [k, t] : c.images)
    if (t) SDL_DestroyTexture(t);
  for (auto& [k, t] : c.texts)
    if (t) SDL_DestroyTexture(t);
  c = Cache{};
}

void renderFrame(SDL_Renderer* r, float scale) {
  if (cache().owner != r) {
    releaseTextures();
    cache().owner = r;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");  // pictures are drawn scaled down
  }
  Painter p{r, scale};
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  SDL_RenderSetClipRect(r, nullptr);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  for (auto& d : visibleLeaves()) {
    if (d.clipped) p.clip(d.clip);
    p.draw(d);
    if (d.clipped) SDL_RenderSetClipRect(r, nullptr);
  }
  if (const AlertBox* a = alertBox()) p.alert(*a);
}

bool screenshot(const std::string& file, std::string& why) {
  int w = static_cast<int>(std::lround(screenWidth())), h = static_cast<int>(std::lround(screenHeight()));
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = surf ? SDL_CreateSoftwareRenderer(surf) : nullptr;
  if (!r) {
    why = std::string("no software renderer: ") + SDL_GetError();
    if (surf) SDL_FreeSurface(surf);
    return false;
  }
  renderFrame(r, 1);
  SDL_RenderPresent(r);
  releaseTextures();
  SDL_DestroyRenderer(r);
  bool ok = IMG_SavePNG(surf, file.c_str()) == 0;
  if (!ok) why = "cannot write " + file + ": " + IMG_GetError();
  SDL_FreeSurface(surf);
  return ok;
}

}  // namespace pf::detail
