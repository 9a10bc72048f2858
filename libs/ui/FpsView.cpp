#include "ui/DebugView.h"

namespace tw {

// The frame-statistics window is drawn by the overlay's own code; until it lands the view draws
// nothing.
void FPSView::Draw() {}

}  // namespace tw
