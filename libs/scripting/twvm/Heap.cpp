/*
 * Maps slot indices to registered objects and runs the marking half of a collection, with all
 * state in one process-wide ObjectTable. A cycle calls GCBeginMark, marks its roots through
 * GCMarkObject or GCMarkValue, then calls GCDrainMarkStack, whose Trace calls may mark further
 * objects. GCIsMarked answers for that cycle until the next GCBeginMark.
 */
#include "twvm/Heap.h"

#include <vector>

#include "twvm/Tagged.h"

namespace tw {

namespace {
struct ObjectTable {
    std::vector<TracedGCBase*> slots;
    std::vector<int32_t> freeSlots;
    int32_t live = 0;
    uint32_t epoch = 1;
    std::vector<TracedGCBase*> markStack;
    bool runFinalizers = true;
};

ObjectTable& Table() {
    static ObjectTable* table = new ObjectTable;  // lives to process exit; objects may outlive statics
    return *table;
}
}  // namespace

int32_t GCRegisterObject(TracedGCBase* object) {
    ObjectTable& t = Table();
    t.live++;
    if (!t.freeSlots.empty()) {
        int32_t index = t.freeSlots.back();
        t.freeSlots.pop_back();
        t.slots[index] = object;
        return index;
    }
    t.slots.push_back(object);
    return static_cast<int32_t>(t.slots.size() - 1);
}

// A freed index is handed out again by the next registration, so a stale index may name a
// different object. A call on an already empty slot returns early, which keeps the index from
// entering freeSlots twice and live from dropping twice.
void GCUnregisterObject(int32_t index) {
    ObjectTable& t = Table();
    if (index < 0 || index >= static_cast<int32_t>(t.slots.size()) || !t.slots[index]) return;
    t.slots[index] = nullptr;
    t.freeSlots.push_back(index);
    t.live--;
}

TracedGCBase* GCObjectAt(int32_t index) {
    ObjectTable& t = Table();
    if (index < 0 || index >= static_cast<int32_t>(t.slots.size())) return nullptr;
    return t.slots[index];
}

int32_t GCLiveObjectCount() { return Table().live; }

uint32_t GCCurrentEpoch() { return Table().epoch; }

void GCBeginMark() {
    ObjectTable& t = Table();
    t.epoch++;
    if (t.epoch == 0) t.epoch = 1;  // 0 never names a cycle
    t.markStack.clear();
}

void GCMarkObject(TracedGCBase* object) {
    if (!object) return;
    ObjectTable& t = Table();
    if (object->markStamp == t.epoch) return;
    // Stamped before queueing, so an object reached twice or through a cycle is queued once per
    // epoch; one with nothing to trace counts as marked without being queued.
    object->markStamp = t.epoch;
    if (!(object->flags & kFlagNothingToTrace)) t.markStack.push_back(object);
}

void GCMarkValue(const twval& value) {
    if (ValueIsObjectTag(value) || ValueIsLeafTag(value)) GCMarkObject(static_cast<TracedGCBase*>(ValuePointer(value)));
}

void GCDrainMarkStack() {
    ObjectTable& t = Table();
    while (!t.markStack.empty()) {
        TracedGCBase* object = t.markStack.back();
        // Popped before Trace, which can push onto this same stack.
        t.markStack.pop_back();
        object->Trace();
    }
}

bool GCIsMarked(const TracedGCBase* object) { return object && object->markStamp == Table().epoch; }

bool GCRunFinalizers() { return Table().runFinalizers; }

void GCWriteBarrier(TracedGCBase* owner, TracedGCBase* target) {
    // Old-to-young recording arrives with the generational collector; nothing is remembered yet.
    (void)owner;
    (void)target;
}

void WriteBarrierValue(TracedGCBase* owner, const twval& value) {
    if (ValueIsObjectTag(value) || ValueIsLeafTag(value))
        GCWriteBarrier(owner, static_cast<TracedGCBase*>(ValuePointer(value)));
}

}  // namespace tw
