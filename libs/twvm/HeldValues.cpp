/*
 * Links each thread's live holders, innermost first, so that one root scanner can mark their
 * values.
 */
#include "twvm/HeldValues.h"

#include "twvm/Heap.h"

namespace tw {

namespace {
thread_local HeldValues* tInnermost = nullptr;
}  // namespace

void MarkHeldValues() {
    for (HeldValues* h = tInnermost; h; h = h->outer_)
        for (size_t i = 0; i < h->count_; i++) GCMarkRootValue(h->values_[i]);
}

HeldValues::HeldValues(twval* values, size_t count) : values_(values), count_(count), outer_(tInnermost) {
    static const bool kScannerAdded = (GCAddRootScanner(MarkHeldValues), true);
    (void)kScannerAdded;
    tInnermost = this;
}

// Holders must end in reverse order of creation, or tInnermost could point at a dead one.
HeldValues::~HeldValues() { tInnermost = outer_; }

}  // namespace tw
