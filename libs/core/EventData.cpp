/*
 * Keeps one process-wide value together with the collector root on its object.
 */
#include "core/EventData.h"

#include "twvm/Heap.h"

namespace tw {

namespace {

twval gCurrentEventData = kUndefined;

TracedGCBase* Traced(const twval& v) {
    return ValueIsObjectTag(v) || ValueIsLeafTag(v) ? static_cast<TracedGCBase*>(ValuePointer(v)) : nullptr;
}

}  // namespace

twval GetCurrentEventData() { return gCurrentEventData; }

void SetCurrentEventData(twval map) {
    const twval before = gCurrentEventData;
    gCurrentEventData = kUndefined;
    if (TracedGCBase* object = Traced(map)) {
        GCAddRoot(object);
        gCurrentEventData = map;
    }
    // The old root goes last, so a map set again over itself is not unrooted before it is rooted
    // anew.
    if (TracedGCBase* object = Traced(before)) GCReleaseRoot(object);
}

}  // namespace tw
