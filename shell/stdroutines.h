// Small routines that every screen shares: whole-number division, the
// standard web page overlay and the e-mail address check.
#pragma once
#include <string>
#include <string_view>

namespace qm {

struct Quotient {
  double whole;      // a / b with the fraction dropped
  double remainder;  // a - b * floor(a / b): never negative for a positive b
};
Quotient myMath(double a, double b);

// Opens the page full-screen-ish over the showing screen, above a layer that
// catches every touch; a touch on that layer closes both.
void webDisplayStd(const std::string& address);
// Closes the standard web page overlay; true when one was open.
bool checkClearViewStd();

struct EmailCheck {
  bool valid = false;
  std::string message;  // why the address was refused; "" when valid
};
EmailCheck validemail(std::string_view text);

}  // namespace qm
