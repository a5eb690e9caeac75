#include "platform/internal.h"

namespace pf::detail {

void loadPage(Page&) {}
float pageContentHeight(Page&) { return 0; }

}  // namespace pf::detail
