#include "base/waiting.h"

namespace qm {
namespace {

WaitStep& step() {
  static WaitStep s;
  return s;
}

}  // namespace

void setWaitStep(WaitStep s) { step() = std::move(s); }

void waitStep(std::chrono::milliseconds waited) {
  if (step()) step()(waited);
}

bool hasWaitStep() { return static_cast<bool>(step()); }

}  // namespace qm
