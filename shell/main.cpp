/*
 * Turns the command line into options and runs the chosen scene.
 */
#include "platform/platform.h"
#include "shell/launch.h"

int main(int argc, char** argv) {
  pf::Options options;
  if (!pf::parseOptions(argc, argv, options)) return 2;
  qm::installDriverHooks();
  // Capturing by reference works because options lives until main returns.
  return pf::run(options, [&options] { qm::launch(options.scene); });
}
