#include "twvm/Heap.h"

#include <vector>

namespace tw {

namespace {
struct ObjectTable {
    std::vector<TracedGCBase*> slots;
    std::vector<int32_t> freeSlots;
    int32_t live = 0;
    uint32_t epoch = 1;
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

}  // namespace tw
