// The data-structure module: the kind constants, ds_set_precision and ds_exists, then the
// families' built-ins in the order stack, queue, list, map, priority, grid.
#include <cmath>

#include "data/DsBuiltins.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPriority.h"
#include "data/DsQueue.h"
#include "data/DsStack.h"
#include "kelcore/ConsoleStringify.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// What ds_exists and the console know of each kind: its number, its class's type id, whether a
// value is a live structure of it, and the marker the console prints for it.
struct DsKindRow {
    int32_t number;
    uint16_t (*typeId)();
    bool (*live)(const twval& value);
    const char* marker;
};

template <class T, T* (*Cast)(const twval&)>
bool IsLive(const twval& value) {
    const T* structure = Cast(value);
    return structure && !structure->destroyed;
}

const DsKindRow kKinds[] = {
    {1, CDS_Map::StaticTypeId, IsLive<CDS_Map, ValueToDSMap>, "@ref ds_map"},
    {2, CDS_List::StaticTypeId, IsLive<CDS_List, ValueToDSList>, "@ref ds_list"},
    {3, CDS_Stack::StaticTypeId, IsLive<CDS_Stack, ValueToDSStack>, "@ref ds_stack"},
    {4, CDS_Queue::StaticTypeId, IsLive<CDS_Queue, ValueToDSQueue>, "@ref ds_queue"},
    {5, CDS_Grid::StaticTypeId, IsLive<CDS_Grid, ValueToDSGrid>, "@ref ds_grid"},
    {6, CDS_Priority::StaticTypeId, IsLive<CDS_Priority, ValueToDSPriority>, "@ref ds_priority"},
};

void Impl_ds_set_precision(double prec) { DsEpsilon = std::fabs(prec); }

bool Impl_ds_exists(twval value, int32_t type) {
    for (const DsKindRow& kind : kKinds)
        if (kind.number == type) return kind.live(value);
    return false;
}

}  // namespace

void DsModuleInit() {
    FindOrMakeHiddenPrototype("Object", "TWDSType", 0);
    static constexpr struct {
        const char* name;
        int64_t value;
    } kConstants[] = {{"ds_type_map", 1},   {"ds_type_list", 2}, {"ds_type_stack", 3},
                      {"ds_type_queue", 4}, {"ds_type_grid", 5}, {"ds_type_priority", 6}};
    for (const auto& constant : kConstants) DefineInt64Constant(nullptr, InternAtom(constant.name), constant.value, 0);
    for (const DsKindRow& kind : kKinds) RegisterConsoleReferenceMarker(kind.typeId(), kind.marker);

    DefineBuiltin<Impl_ds_set_precision, "ds_set_precision", "prec">({.attributes = 0});
    DefineBuiltin<Impl_ds_exists, "ds_exists", "value", "type">({.attributes = 0});
    RegisterDsStackBuiltins();
    RegisterDsQueueBuiltins();
    RegisterDsListBuiltins();
    RegisterDsMapBuiltins();
    RegisterDsMapSecureBuiltins();
    RegisterDsPriorityBuiltins();
    RegisterDsGridBuiltins();
}

}  // namespace tw
