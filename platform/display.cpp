/*
 * Keeps the tree of display objects that starts at stage() and turns it into the flat list of what
 * a frame shows. Groups own their children by shared reference, while each child points back to
 * its group with a plain pointer, so insertion, removal and destruction must keep the two in step.
 * The content group of a list row has no parent and is linked to its list through rowOwners(),
 * which walks up the tree consult when the parents run out. For a frame, visibleLeaves goes down
 * from the stage, multiplying alpha, combining transforms and laying out list rows on the way;
 * frameLook then hashes the result, so that two frames can be compared by one number.
 */
#include "platform/display.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/internal.h"

namespace pf {
namespace {

// Row content groups have no parent; this maps each to the list that shows it.
std::unordered_map<const Object*, std::weak_ptr<List>>& rowOwners() {
  // Weak references, so that this map never keeps a list alive; the key is an address used for
  // lookup and is not followed.
  static std::unordered_map<const Object*, std::weak_ptr<List>> owners;
  return owners;
}

const Object* root(const Object& obj) {
  const Object* o = &obj;
  while (o->parent()) o = o->parent();
  return o;
}

// Null for a root that is no row's content and for a row whose list is gone; in the second case
// the stale entry is dropped here.
std::shared_ptr<List> ownerOf(const Object* rowRoot) {
  auto it = rowOwners().find(rowRoot);
  if (it == rowOwners().end()) return nullptr;
  auto list = it->second.lock();
  if (!list) rowOwners().erase(it);
  return list;
}

template <class T>
std::shared_ptr<T> make(Group* into) {
  auto obj = std::make_shared<T>();
  if (into) into->insert(obj);
  return obj;
}

// The same, at (x, y) with a size of w x h.
template <class T>
std::shared_ptr<T> make(Group* into, float x, float y, float w, float h) {
  auto obj = make<T>(into);
  obj->x = x;
  obj->y = y;
  obj->width = w;
  obj->height = h;
  return obj;
}

}  // namespace

// ------------------------------------------------------------ Object

void Object::removeSelf() {
  // The group may hold the last reference: a caller that uses the object afterwards must hold one
  // of its own.
  if (parent_) parent_->remove(this);
}

// Inserting into the group it is already in moves it to the end, and later children come later in
// visibleLeaves.
void Object::toFront() {
  if (parent_) parent_->insert(shared_from_this());
}

void Object::toBack() {
  if (parent_) parent_->insertAt(0, shared_from_this());
}

// x is where the anchor stands in the parent's units: with x 60, width 100 and anchorX 0.5 the
// left edge is at 10 there, which the parents' transform then takes to the screen.
float Object::screenLeft() const {
  return detail::parentXform(*this).applyX(x - anchorX * width);
}

float Object::screenTop() const {
  return detail::parentXform(*this).applyY(y - anchorY * height);
}

// The product of the alphas up to the root, going on from a row's content to its list: 0.5 in a
// row of a list at 0.5 gives 0.25.
float Object::effectiveAlpha() const {
  float a = 1;
  const Object* o = this;
  while (true) {
    a *= o->alpha;
    if (o->parent()) {
      o = o->parent();
    } else if (auto list = ownerOf(o)) {
      o = list.get();
    } else {
      break;
    }
  }
  return a;
}

// ------------------------------------------------------------ Group

void Group::insert(const Ref& child) { insertAt(children_.size(), child); }

void Group::insertAt(size_t index, const Ref& child) {
  Ref keep = child;  // the old group may hold the only reference
  if (child->parent_) child->parent_->remove(child.get());
  // Clamped after the removal, which may have shortened this very group: moving one of three
  // children to the end asks for index 3, but two are left, so it goes in at 2.
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->parent_ = this;
}

void Group::remove(Object* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const Ref& r) { return r.get() == child; });
  if (it == children_.end()) return;
  // Holds the child until its parent pointer is cleared, as the erased entry may have been the
  // last reference. A child that is not in this group is left alone.
  Ref keep = *it;
  children_.erase(it);
  keep->parent_ = nullptr;
}

// Children held elsewhere outlive the group and must not keep a pointer to it.
Group::~Group() {
  for (auto& c : children_) c->parent_ = nullptr;
}

void Group::clear() {
  // The group is already empty when the children are released, at the end of the function.
  auto old = std::move(children_);
  children_.clear();
  for (auto& c : old) c->parent_ = nullptr;
}

// ------------------------------------------------------------ Text

void Text::setText(const std::string& t) {
  text_ = t;
  detail::measure(*this);
}

// ------------------------------------------------------------ List

size_t List::insertRow(float height, const std::string& key, Color fill) {
  Row row;
  row.height = height;
  row.fill = fill;
  row.key = key;
  row.content = newGroup();
  // Registered before the callback runs, so that what it puts into the row can already be traced
  // to this list. The list itself must be held by a shared_ptr.
  rowOwners()[row.content.get()] = std::static_pointer_cast<List>(shared_from_this());
  rows_.push_back(row);
  size_t index = rows_.size() - 1;
  if (onRowRender) {
    Row copy = rows_[index];  // the callback may insert more rows
    onRowRender(index, copy);
    // Rows are added at the end, so the index still names this row after nested inserts; the
    // callback must not delete rows, or there is no place to write back to.
    rows_[index] = copy;
  }
  return index;
}

void List::deleteAllRows() {
  // The owners go first, while the contents' addresses can still be read from the rows.
  for (auto& r : rows_) rowOwners().erase(r.content.get());
  rows_.clear();
  scrollY = 0;
}

// scrollY is 0 at the top and negative further down. Ten rows of 40 in a list 100 high can scroll
// to -300: index 3 gives -120, index 9 would give -360 and stops at -300. An index past the end
// scrolls to the top.
void List::scrollToIndex(size_t index) {
  float top = 0, total = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i == index) top = total;
    total += rows_[i].height;
  }
  // Never above 0, even when the rows do not fill the list, as clamp needs its lower bound first.
  float lowest = std::min(0.f, height - total);
  scrollY = std::clamp(-top, lowest, 0.f);
}

// ------------------------------------------------------------ factories

std::shared_ptr<Group> newGroup(Group* into) { return make<Group>(into); }

std::shared_ptr<Image> newImage(Group* into, const std::string& file, float w, float h) {
  auto img = make<Image>(into);
  img->file = file;
  img->width = w;
  img->height = h;
  return img;
}

std::shared_ptr<Rect> newRect(Group* into, float x, float y, float w, float h) {
  return make<Rect>(into, x, y, w, h);
}

std::shared_ptr<Rect> newRoundedRect(Group* into, float x, float y, float w, float h, float radius) {
  auto r = newRect(into, x, y, w, h);
  r->cornerRadius = radius;
  return r;
}

std::shared_ptr<Text> newText(Group* into, const std::string& text, float x, float y,
                              float fontSize, bool bold, float wrapWidth) {
  auto t = make<Text>(into);
  t->x = x;
  t->y = y;
  t->fontSize = fontSize;
  t->bold = bold;
  t->wrapWidth = wrapWidth;
  // Last, because setText measures at once and needs the font size, weight and wrap width in
  // place.
  t->setText(text);
  return t;
}

std::shared_ptr<Button> newButton(Group* into, const std::string& label, float x, float y,
                                  float w, float h, const ButtonStyle& style,
                                  std::function<void()> onRelease) {
  auto b = make<Button>(into, x, y, w, h);
  b->label = label;
  b->style = style;
  b->onRelease = std::move(onRelease);
  return b;
}

std::shared_ptr<Field> newField(Group* into, const std::string& placeholder, float x, float y,
                                float w, float h) {
  auto f = make<Field>(into, x, y, w, h);
  f->placeholder = placeholder;
  // Half the height, but at least 12: a field 30 high gets 15, one 20 high gets 12.
  f->fontSize = std::max(12.f, h * 0.5f);
  return f;
}

std::shared_ptr<List> newList(Group* into, float left, float top, float w, float h) {
  return make<List>(into, left, top, w, h);
}

std::shared_ptr<Page> newPage(Group* into, const std::string& address, float x, float y,
                              float w, float h) {
  auto p = make<Page>(into, x, y, w, h);
  p->address = address;
  // The address must be set by now: loadPage is given nothing but the page.
  detail::loadPage(*p);
  return p;
}

Group& stage() {
  static std::shared_ptr<Group> s = std::make_shared<Group>();
  return *s;
}

float textWidth(const std::string& text, float fontSize, bool bold) {
  return detail::layoutText(text, fontSize, bold, 0).width;
}

// ------------------------------------------------------------ geometry

namespace detail {

Xform parentXform(const Object& obj) {
  std::vector<const Object*> chain;
  for (const Object* o = obj.parent(); o; o = o->parent()) chain.push_back(o);
  Xform xf;
  // The outermost ancestor, or the object itself when it has no parent. A row's content group thus
  // gets the identity, its x and y being screen units already.
  const Object* top = chain.empty() ? &obj : chain.back();
  // A row's content group stands where layoutRows put it, in screen units.
  if (top != &obj && ownerOf(top)) {
    xf.tx = top->x;
    xf.ty = top->y;
    chain.pop_back();
  }
  // The chain was gathered from the nearest parent outwards, so it is applied backwards, outermost
  // first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) xf = ownXform(**it, xf);
  return xf;
}

Xform ownXform(const Object& obj, const Xform& p) {
  Xform xf;
  xf.tx = p.applyX(obj.x);
  xf.ty = p.applyY(obj.y);
  xf.sx = p.sx * obj.xScale;
  xf.sy = p.sy * obj.yScale;
  return xf;
}

Box screenBox(const Object& obj, const Xform& p) {
  Xform own = ownXform(obj, p);
  float x0 = own.applyX(-obj.anchorX * obj.width), x1 = own.applyX((1 - obj.anchorX) * obj.width);
  float y0 = own.applyY(-obj.anchorY * obj.height), y1 = own.applyY((1 - obj.anchorY) * obj.height);
  // A negative scale swaps the edges, hence the minimum and the absolute size.
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

std::shared_ptr<List> rowList(const Object& rowContent) { return ownerOf(&rowContent); }

// An object in a row counts as on stage when its list does, through lists within lists.
// Visibility, alpha and scrolling play no part.
bool onStage(const Object& obj) {
  const Object* top = root(obj);
  if (top == &stage()) return true;
  auto list = ownerOf(top);
  return list && onStage(*list);
}

// Moves every row's content, even out of view, but returns just the rows that overlap the box,
// with their tops. With the box at y 100, scrollY -50 and rows of 40, the first spans 50 to 90 and
// is left out; the second, from 90 to 130, is shown.
std::vector<std::pair<size_t, float>> layoutRows(List& list, const Box& box) {
  std::vector<std::pair<size_t, float>> shown;
  float top = box.y + list.scrollY;
  auto& rows = list.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& c = rows[i].content;
    c->x = box.x;
    c->y = top;
    if (top + rows[i].height > box.y && top < box.y + box.h) shown.emplace_back(i, top);
    top += rows[i].height;
  }
  return shown;
}

namespace {

void collect(Object& obj, const Xform& p, float alpha, std::vector<Drawn>& out,
             std::vector<Drawn>& native, const Box* clip, const Group* still = nullptr) {
  if (!obj.isVisible) return;
  float a = alpha * obj.alpha;
  if (a <= 0) return;
  if (obj.kind == Kind::Group) {
    auto& g = static_cast<Group&>(obj);
    Xform own = ownXform(obj, p);
    // The outermost group marked still wins; one nested inside it changes nothing.
    if (!still && g.still) still = &g;
    // Copy: a child's measurement must not disturb the iteration.
    auto kids = g.children();
    for (auto& c : kids) collect(*c, own, a, out, native, clip, still);
    return;
  }
  // Before the box is taken, which depends on the text's width and height.
  if (obj.kind == Kind::Text) measure(static_cast<Text&>(obj));
  // The clip is copied, since it may point to a local of the calling collect.
  Drawn d{&obj, screenBox(obj, p), a, clip != nullptr, clip ? *clip : Box{}, still};
  if (obj.kind == Kind::Field || obj.kind == Kind::Page) {
    native.push_back(d);
    return;
  }
  out.push_back(d);
  if (obj.kind == Kind::List) {
    auto& list = static_cast<List&>(obj);
    Box window = d.box;
    if (clip) {  // a list inside a list row: clip to both
      float x0 = std::max(window.x, clip->x), y0 = std::max(window.y, clip->y);
      float x1 = std::min(window.x + window.w, clip->x + clip->w);
      float y1 = std::min(window.y + window.h, clip->y + clip->h);
      // Lists that do not overlap give a size of 0, not a negative one.
      window = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
    }
    // Laid out from the list's own box, not the clipped window, so that clipping cuts rows without
    // shifting them.
    for (auto [index, top] : layoutRows(list, d.box)) {
      auto content = list.rows()[index].content;
      // A fresh transform, as layoutRows has placed the content in screen units; the alpha does
      // carry on from the list.
      collect(*content, Xform{}, a, out, native, &window);
    }
  }
}

}  // namespace

// In tree order, a list before its rows, except that fields and pages come after everything else.
// The entries point to the objects without owning them.
std::vector<Drawn> visibleLeaves() {
  std::vector<Drawn> out, native;
  collect(stage(), Xform{}, 1, out, native, nullptr);
  out.insert(out.end(), native.begin(), native.end());
  return out;
}

namespace {

// FNV-1a over the bytes of what a frame shows.
struct LookHash {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  // Hashes the raw bytes of a value, so it suits numbers, enums and pointers; a type that holds
  // its data elsewhere or has padding needs an overload of its own.
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  void add(const std::string& s) {
    // The length goes first, so that "ab" then "c" differs from "a" then "bc".
    add(s.size());
    bytes(s.data(), s.size());
  }
  void add(const Color& c) {
    for (float v : {c.r, c.g, c.b, c.a}) add(v);
  }
  void add(const Box& b) {
    for (float v : {b.x, b.y, b.w, b.h}) add(v);
  }
};

// Adds what the box and alpha do not tell. A new property that changes how an object is drawn
// belongs here too, or frameLook will not notice it change.
void addLooks(LookHash& h, Object& o) {
  switch (o.kind) {
    case Kind::Image: h.add(static_cast<const Image&>(o).file); break;
    case Kind::Rect: {
      auto& r = static_cast<const Rect&>(o);
      h.add(r.fill);
      h.add(r.stroke);
      h.add(r.strokeWidth);
      h.add(r.cornerRadius);
      break;
    }
    case Kind::Text: {
      auto& t = static_cast<const Text&>(o);
      h.add(t.text());
      h.add(t.color);
      for (float v : {t.fontSize, t.wrapWidth, t.xScale, t.yScale}) h.add(v);
      h.add(t.bold);
      h.add(t.embossed);
      h.add(t.align);
      break;
    }
    case Kind::Button: {
      auto& b = static_cast<const Button&>(o);
      h.add(b.label);
      h.add(b.pressed);
      h.add(b.enabled);
      h.add(b.style.defaultFile);
      h.add(b.style.overFile);
      for (const Color& c : {b.style.fill, b.style.fillOver, b.style.labelColor, b.style.labelColorOver}) h.add(c);
      h.add(b.style.fontSize);
      h.add(b.style.cornerRadius);
      break;
    }
    case Kind::Field: {
      auto& f = static_cast<const Field&>(o);
      h.add(f.text);
      h.add(f.placeholder);
      h.add(f.isSecure);
      h.add(f.selected);
      h.add(f.fontSize);
      h.add(&f == keyboardFocus());
      break;
    }
    case Kind::List: {
      auto& l = static_cast<List&>(o);
      h.add(l.background);
      h.add(l.scrollY);
      h.add(l.rows().size());
      // Row heights and fills appear in no other entry; the rows' contents come as leaves of their
      // own.
      for (auto& row : l.rows()) {
        h.add(row.height);
        h.add(row.fill);
      }
      break;
    }
    case Kind::Page: {
      auto& pg = static_cast<const Page&>(o);
      h.add(pg.html);
      h.add(pg.scrollY);
      break;
    }
    case Kind::Group: break;
  }
}

}  // namespace

// Not a pure look: by way of visibleLeaves it measures texts and places list rows.
uint64_t frameLook() {
  LookHash h;
  for (const Drawn& d : visibleLeaves()) {
    h.add(d.obj);
    h.add(d.obj->kind);
    h.add(d.box);
    h.add(d.alpha);
    h.add(d.clipped);
    if (d.clipped) h.add(d.clip);
    addLooks(h, *d.obj);
  }
  // The alert is not in the stage's tree, so it is added apart.
  if (const AlertBox* a = alertBox()) {
    h.add(a->title);
    h.add(a->message);
    for (auto& b : a->buttons) h.add(b);
    h.add(a->box);
  }
  h.add(screenWidth());
  h.add(screenHeight());
  return h.h;
}

}  // namespace detail
}  // namespace pf
