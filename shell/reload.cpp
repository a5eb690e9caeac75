// A pass-through scene: going through it lets a screen be left and entered
// afresh, even when that screen is the one that was showing.
#include "platform/platform.h"
#include "shell/backkey.h"
#include "shell/globals.h"

namespace qm {
namespace {

class Reload : public pf::Scene {
 public:
  void entered(const pf::Params& params) override {
    resumingPlay = false;
    std::string next = "menu";
    if (params.is_object() && params.contains("var1") && params["var1"].is_string())
      next = params["var1"].get<std::string>();
    goTo(next, 10);
  }
};

// "reload": a pass-through that rebuilds the screen named in its parameter.
pf::SceneRegistration registration("reload", [] { return std::make_unique<Reload>(); });

}  // namespace
}  // namespace qm
