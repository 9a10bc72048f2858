// The frame-statistics view. Until its window is drawn it shows nothing; defining Draw here gives
// the class its type information, which the overlay's settings code needs to link.
#include "ui/DebugView.h"

namespace tw {

void FPSView::Draw() {}

}  // namespace tw
