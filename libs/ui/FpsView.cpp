#include "ui/DebugView.h"

namespace tw {

// The frame-statistics window draws nothing until the overlay draws.
void FPSView::Draw() {}

}  // namespace tw
