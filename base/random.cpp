#include "base/random.h"

namespace qm {

Random& programRandom() {
  static Random rng;
  return rng;
}

}  // namespace qm
