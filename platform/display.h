// The display tree: retained objects drawn back to front. Screens build their
// objects on entering and remove them on leaving; the engine draws, hit-tests
// and (in the driver) lists them. Positions are content units; an object's
// (x, y) is where its anchor point sits in its parent group's coordinates.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;  // 0..1
};

enum class Kind { Group, Image, Rect, Text, Button, Field, List, Page };

enum class Phase { Began, Moved, Ended, Cancelled };

class Object;
class Group;
using Ref = std::shared_ptr<Object>;

struct Touch {
  Phase phase;
  float x, y;            // screen coordinates now
  float xStart, yStart;  // where the touch began
  int id = 0;
  Object* target = nullptr;  // the object the event is delivered to
};

// A touch handler returns true when it took the event; false passes it to
// what lies beneath.
using TouchHandler = std::function<bool(const Touch&)>;

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;

  const Kind kind;
  float x = 0, y = 0;
  float width = 0, height = 0;
  float anchorX = 0.5f, anchorY = 0.5f;  // 0 = left/top edge, 1 = right/bottom
  float alpha = 1, xScale = 1, yScale = 1;
  bool isVisible = true;
  std::string name;  // free label (for example "theRack"); shown by the driver's tree
  TouchHandler onTouch;

  Group* parent() const { return parent_; }
  // Detaches the object from its group; it is no longer drawn or touched.
  void removeSelf();
  void toFront();
  void toBack();
  // Top-left corner of the object's unscaled box in screen coordinates.
  float screenLeft() const;
  float screenTop() const;
  float effectiveAlpha() const;

 private:
  friend class Group;
  Group* parent_ = nullptr;
};

class Group : public Object {
 public:
  Group() : Object(Kind::Group) { anchorX = anchorY = 0; }
  // A child that outlives its group (held elsewhere) is left detached.
  ~Group() override;
  // Adds (or moves) a child to the top of this group.
  void insert(const Ref& child);
  void insertAt(size_t index, const Ref& child);
  void remove(Object* child);
  void clear();
  const std::vector<Ref>& children() const { return children_; }
  size_t numChildren() const { return children_.size(); }
  // A group that seldom changes, backed by an opaque rectangle under all of
  // it (its first child): the renderer keeps it as one picture and draws it
  // afresh only when something in it changed.
  bool still = false;

 private:
  friend class Object;
  std::vector<Ref> children_;
};

// A picture from the resource directory, drawn scaled to width x height.
class Image : public Object {
 public:
  Image() : Object(Kind::Image) {}
  std::string file;
};

// A rectangle, rounded when cornerRadius > 0.
class Rect : public Object {
 public:
  Rect() : Object(Kind::Rect) {}
  Color fill{1, 1, 1, 1};
  Color stroke{0, 0, 0, 0};
  float strokeWidth = 0;
  float cornerRadius = 0;
};

enum class Align { Left, Center, Right };

// Text: one line when wrapWidth is 0, otherwise wrapped into lines of at most
// wrapWidth; width and height are measured by the engine when the text changes.
class Text : public Object {
 public:
  Text() : Object(Kind::Text) {}
  void setText(const std::string& t);
  const std::string& text() const { return text_; }
  float fontSize = 24;
  bool bold = false;
  bool embossed = false;  // a light highlight below and a dark shadow above
  float wrapWidth = 0;
  Align align = Align::Left;
  Color color{0, 0, 0, 1};

 private:
  std::string text_;
};

struct ButtonStyle {
  std::string defaultFile;  // picture, empty for a rounded rectangle
  std::string overFile;     // picture while pressed
  Color fill{0.95f, 0.95f, 0.95f, 1}, fillOver{0.8f, 0.8f, 0.8f, 1};
  Color labelColor{0, 0, 0, 1}, labelColorOver{0.3f, 0.3f, 0.3f, 1};
  float fontSize = 24;
  float cornerRadius = 8;
};

// A button with a label or a picture and a pressed picture. onRelease runs
// when a touch that began on the button ends on it.
class Button : public Object {
 public:
  Button() : Object(Kind::Button) {}
  std::string label;
  ButtonStyle style;
  bool pressed = false;
  bool enabled = true;
  std::function<void()> onPress;
  std::function<void()> onRelease;
};

enum class FieldEvent { Began, Editing, Submitted, Ended };

// One-line text input. The keyboard shows while the field has focus.
class Field : public Object {
 public:
  Field() : Object(Kind::Field) {}
  std::string text;
  std::string placeholder;
  bool isSecure = false;  // hidden input
  bool numeric = false;   // number input: digits only
  // The whole text is selected (Ctrl+A): typing replaces it, Backspace clears it.
  bool selected = false;
  float fontSize = 24;
  std::function<void(FieldEvent)> onInput;
};

// A vertically scrolling list of rows. Each row is a group built by onRowRender
// when the row is inserted; onRowTouch gets the row index on a tap.
class List : public Object {
 public:
  List() : Object(Kind::List) { anchorX = anchorY = 0; }
  struct Row {
    float height = 40;
    Color fill{1, 1, 1, 1};
    std::shared_ptr<Group> content;  // row coordinates: (0,0) is the row's top-left
    std::string key;                 // caller's data for the row
  };
  Color background{1, 1, 1, 1};
  std::function<void(size_t index, Row&)> onRowRender;
  std::function<void(size_t index, Phase)> onRowTouch;
  size_t insertRow(float height, const std::string& key = "", Color fill = {1, 1, 1, 1});
  void deleteAllRows();
  std::vector<Row>& rows() { return rows_; }
  float scrollY = 0;  // content offset, <= 0
  void scrollToIndex(size_t index);
  // Hands a touch that began on an object in a row to the list, which then
  // scrolls with it.
  void takeFocus(const Touch& t);

 private:
  std::vector<Row> rows_;
};

// The page view: shows a documents file or an address in a small HTML subset
// (text, <p>, <br>, <h1>-<h3>, <b>, <font size>, font-size styles, background colour).
class Page : public Object {
 public:
  Page() : Object(Kind::Page) {}
  std::string address;  // what was asked for
  std::string html;     // what is shown
  float scrollY = 0;
};

// Factories: create the object and insert it into `into` (when given).
std::shared_ptr<Group> newGroup(Group* into = nullptr);
std::shared_ptr<Image> newImage(Group* into, const std::string& file, float w, float h);
std::shared_ptr<Rect> newRect(Group* into, float x, float y, float w, float h);
std::shared_ptr<Rect> newRoundedRect(Group* into, float x, float y, float w, float h, float radius);
std::shared_ptr<Text> newText(Group* into, const std::string& text, float x, float y,
                              float fontSize, bool bold = false, float wrapWidth = 0);
std::shared_ptr<Button> newButton(Group* into, const std::string& label, float x, float y,
                                  float w, float h, const ButtonStyle& style,
                                  std::function<void()> onRelease);
std::shared_ptr<Field> newField(Group* into, const std::string& placeholder, float x, float y,
                                float w, float h);
std::shared_ptr<List> newList(Group* into, float left, float top, float w, float h);
std::shared_ptr<Page> newPage(Group* into, const std::string& address, float x, float y,
                              float w, float h);

// The whole stage: scenes, then the overlay layer, then fields and pages
// (native-like, above everything), then alerts.
Group& stage();

// Measures a text without creating it.
float textWidth(const std::string& text, float fontSize, bool bold = false);

}  // namespace pf
