// Building blocks that the shell's screens lay out the same way: the standard
// button, touch-catching layers, the menu column and the icon row with its
// web page overlay and message box.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"

namespace qm {

// The standard button pictures with text of the given size.
pf::ButtonStyle stdButtonStyle(float fontSize);
// The standard button pictures, or the marked ones when `marked`.
pf::ButtonStyle menuButtonStyle(bool marked);
// `size`, or the largest size below it at which the label keeps clear of the
// rounded ends of a button of this width.
float fittedLabelSize(const std::string& label, float buttonWidth, float size);

// The least size a line of text may be shrunk to where it must fit: 12 CSS
// pixels on a phone 390 pixels wide, in content units.
float readableTextSize();

// A screen-sized rectangle of the given opacity that takes every touch and
// hands the ends of touches to onTap.
std::shared_ptr<pf::Rect> touchLayer(pf::Group* into, float alpha, std::function<void()> onTap);

// Centre y of the first of n menu buttons stacked theGap apart above the icon row.
double menuStartY(int options);

// A menu column: buttons theGap apart above the icon row, each as wide as
// its share of the screen, all with the one label size at which every label
// fits. Gives the centre y of the first button.
struct MenuChoice {
  std::string label;
  double width;  // share of the screen's width
  std::function<void()> action;
  bool marked = false;  // shown in the marked pictures
};
double createMenuColumn(pf::Group& into, const std::vector<MenuChoice>& choices);

// The six icons along the bottom of the menus.
enum class Icon { TwoLetter, Credits, Tutorial, Mail, Home, Naspa };
using IconHandlers = std::array<std::function<void()>, 6>;
// Centre x of icon k on a screen of the given content width.
double iconCenterX(int k, double contentWidth);
void createIcons(pf::Group& into, const IconHandlers& handlers);

// Goes to the scene when this build has it; otherwise tells the player, in
// an alert with this title and message, that it is still to come.
void goToIfBuilt(const std::string& scene, int fadeMs, const std::string& title,
                 const std::string& message);

// An address of the product web site.
std::string webPage(const std::string& path);
// The mail composer, addressed to support, about this device.
void composeHelpMail();

// The web page overlay and the message box of a menu. While either is open
// clearMessage and activeMessage are set; a touch on its layer closes all.
class MenuOverlay {
 public:
  // backdrop: the opacity of the layer under the web page.
  explicit MenuOverlay(pf::Group& into, float backdrop = 0.05f) : into_(into), backdrop_(backdrop) {}
  ~MenuOverlay() { close(); }
  void webDisplay(const std::string& address);
  void showMessage(const std::string& text);
  // Closes the web page and the message box and clears both flags.
  void close();
  bool open() const { return webLayer_ || boxLayer_; }

 private:
  pf::Group& into_;
  float backdrop_;
  std::shared_ptr<pf::Rect> webLayer_, boxLayer_;
  std::shared_ptr<pf::Page> page_;
  std::shared_ptr<pf::Group> box_;
};

// The icon row's usual actions: the help pages in the overlay, a mail to
// support, the product web site and the NASPA page in the browser.
IconHandlers standardIcons(MenuOverlay& overlay);

}  // namespace qm
