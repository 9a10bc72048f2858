#include "twvm/Tagged.h"

#include <cstdio>
#include <cstdlib>

#include "twvm/CellPool.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"

namespace tw {

namespace {
// Constant-initialised, so registration from any static initialiser finds it ready.
TypeEntry gTypes[kTypeRegistryCapacity];
bool gTypeUsed[kTypeRegistryCapacity];
uint16_t gNextFreeId = kFirstFreeTypeId;

[[noreturn]] void FatalRegistry(const char* what, const char* name, unsigned id) {
    std::fprintf(stderr, "Type registry: %s (type \"%s\", id %u)\n", what, name ? name : "", id);
    std::fflush(stderr);
    std::abort();
}

uint16_t TakeNextFreeId(const char* name) {
    while (gNextFreeId < kTypeRegistryCapacity && gTypeUsed[gNextFreeId]) gNextFreeId++;
    if (gNextFreeId >= kTypeRegistryCapacity) FatalRegistry("no free type id left", name, gNextFreeId);
    return gNextFreeId++;
}

// Handle classes encode the low byte of their id in tagged-id handles, so they must stay below 256.
uint16_t TakeHandleId(const char* name) {
    while (gNextFreeId < 256 && gTypeUsed[gNextFreeId]) gNextFreeId++;
    if (gNextFreeId < 256) return gNextFreeId++;
    for (int id = 255; id >= kFirstFreeTypeId; id--)
        if (!gTypeUsed[id]) return static_cast<uint16_t>(id);
    FatalRegistry("no type id below 256 left for a handle class", name, 256);
}
}  // namespace

TypeEntry* TypeEntryOf(uint16_t id) { return id < kTypeRegistryCapacity ? &gTypes[id] : nullptr; }

const char* TypeName(uint16_t id) {
    const TypeEntry* e = TypeEntryOf(id);
    return e && e->name ? e->name : "";
}

void RegisterTypeId(uint16_t* outId, uint16_t parentId, const char* name, uint16_t fixedId, bool handleClass) {
    uint16_t id;
    if (fixedId != 0) {
        id = fixedId & 0xff;
        if (gTypeUsed[id]) FatalRegistry("fixed type id registered twice", name, id);
    } else {
        id = handleClass ? TakeHandleId(name) : TakeNextFreeId(name);
    }
    if (parentId >= kTypeRegistryCapacity) FatalRegistry("parent type id out of range", name, parentId);
    TypeEntry* parent = &gTypes[parentId];
    parent->hasSubtypes = 1;
    gTypes[id] = TypeEntry{parent, static_cast<uint16_t>(parent->depth + 1), 0, name};
    gTypeUsed[id] = true;
    *outId = id;
}

bool TypeIsA(const TypeEntry* type, const TypeEntry* target) {
    if (!target || !target->hasSubtypes) return false;
    for (const TypeEntry* cur = type; cur && cur->depth > target->depth; cur = cur->parent) {
        if (cur->parent == target) return true;
    }
    return false;
}

bool TypeIdIsDerivedFrom(uint16_t type, uint16_t target) { return TypeIsA(TypeEntryOf(type), TypeEntryOf(target)); }

// Every object made passes here: the collector's table is reached directly rather than through
// its process-wide entry points.
TracedGCBase::TracedGCBase(uint8_t k) : kind(k), markStamp(0), objectIndex(-1) {
    typeId = 0;
    if (GCHeap* heap = gGCHeap) {
        markStamp = heap->MarkEpoch();
        heapTag = heap->Tag();
        objectIndex = heap->RegisterObject(this);
    }
}

TracedGCBase::TracedGCBase(uint8_t k, OutsideTable) : kind(k), markStamp(0), objectIndex(-1) { typeId = 0; }

// The header fits in 24 bytes with the vtable: it is read for every object marking visits.
static_assert(sizeof(TracedGCBase) == 24);

TracedGCBase::~TracedGCBase() { GCUnregisterObject(this); }

void* TracedGCBase::operator new(size_t size) { return AllocateCell(size); }

void TracedGCBase::operator delete(void* p, size_t size) { FreeCell(p, size); }

namespace {
// Registers the core classes in a fixed order before main, so their ids do not depend on which
// class happens to be used first.
struct CoreTypeIds {
    CoreTypeIds() {
        TaggedId::StaticTypeId();
        TWTaggedId::StaticTypeId();
        TaggedGC::StaticTypeId();
        GCLeaf::StaticTypeId();
        OwnedData::StaticTypeId();
        TWInstance::StaticTypeId();
        ResourceGC::StaticTypeId();
        TWResource::StaticTypeId();
        VXObjectBase::StaticTypeId();
        VXString::StaticTypeId();
        VXInt64::StaticTypeId();
        VXBigIntBox::StaticTypeId();
        VXSymbolBox::StaticTypeId();
    }
} gCoreTypeIds;
}  // namespace

}  // namespace tw
