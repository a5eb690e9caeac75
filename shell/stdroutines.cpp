/*
 * Keeps at most one web page on the stage, tracked by the shared stdOverlay: opening closes what
 * is there, hides the visible text fields, then adds the touch layer and the page. A touch on the
 * layer and checkClearViewStd both end in closeStdOverlay, which undoes all of that. The division
 * and the address check are pure functions that share no state with it.
 */
#include "shell/stdroutines.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "shell/globals.h"
#include "shell/ui.h"

namespace qm {

// The two results round differently below zero: for -7 and 2 the whole part is -3 but the
// remainder is 1, so whole * b + remainder gives -5, not a.
Quotient myMath(double a, double b) {
  return {std::trunc(a / b), a - b * std::floor(a / b)};
}

namespace {

struct StdOverlay {
  std::shared_ptr<pf::Rect> layer;
  std::shared_ptr<pf::Page> page;
  // Text fields stand above every layer: they step aside while the page shows,
  // so that a touch beside the page closes it instead of opening the keyboard.
  std::vector<std::weak_ptr<pf::Object>> hiddenFields;
};
StdOverlay stdOverlay;

// An invisible object ends the walk, so a field that was already hidden, or sits in a hidden
// group, is not recorded and closing the page does not reveal it.
void hideFields(pf::Object& obj) {
  if (!obj.isVisible) return;
  if (obj.kind == pf::Kind::Field) {
    obj.isVisible = false;
    stdOverlay.hiddenFields.push_back(obj.shared_from_this());
  } else if (obj.kind == pf::Kind::Group) {
    for (const auto& child : static_cast<pf::Group&>(obj).children()) hideFields(*child);
  }
}

void closeStdOverlay() {
  if (stdOverlay.page) stdOverlay.page->removeSelf();
  if (stdOverlay.layer) stdOverlay.layer->removeSelf();
  for (auto& weak : stdOverlay.hiddenFields)
    if (auto field = weak.lock()) field->isVisible = true;
  stdOverlay = {};
}

}  // namespace

void webDisplayStd(const std::string& address) {
  closeStdOverlay();
  pf::Group& stage = pf::stage();
  hideFields(stage);
  stdOverlay.layer = touchLayer(&stage, 0.01f, closeStdOverlay);
  stdOverlay.layer->name = "webLayer";
  stdOverlay.page = pf::newPage(&stage, address, static_cast<float>(xRange / 2),
                                static_cast<float>(contentCenterY), static_cast<float>(0.8 * xRange),
                                static_cast<float>(0.8 * yRange));
}

bool checkClearViewStd() {
  // A layer that no longer hangs on the stage was taken down with everything else.
  bool wasOpen = stdOverlay.layer && stdOverlay.layer->parent();
  closeStdOverlay();
  return wasOpen;
}

EmailCheck validemail(std::string_view text) {
  auto at = text.rfind('@');
  bool hasAt = at != std::string_view::npos;
  std::string_view local = hasAt ? text.substr(0, at) : text;
  std::string_view domain = hasAt ? text.substr(at + 1) : text;
  size_t domainStart = hasAt ? at + 1 : 0;  // 0-based index of the domain's first character
  auto refuse = [](const char* why) { return EmailCheck{false, why}; };

  if (domain.empty()) return refuse("Domain is invalid");
  if (local.size() > 64) return refuse("Local name must be less than 64 characters");
  if (domain.size() > 253) return refuse("Domain must be less than 253 characters");
  if (domainStart >= 64) return refuse("Invalid @ symbol usage");
  auto quote = local.find('"');
  if (quote != std::string_view::npos && quote != 0) return refuse("Invalid usage of quotes");
  if (local.find('@') != std::string_view::npos && quote == std::string_view::npos)
    return refuse("Invalid @ symbol usage in local part");
  if (domain.find('.') == std::string_view::npos) return refuse("No TLD found in domain");
  if (domain.find("..") != std::string_view::npos) return refuse("Too many periods in domain");
  if (local.find("..") != std::string_view::npos) return refuse("Too many periods in local part");
  if (!hasAt) return refuse("Email pattern test failed");
  return {true, ""};
}

}  // namespace qm
