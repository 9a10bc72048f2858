// The data-structure module: the kind constants, ds_set_precision and ds_exists, then the
// families' built-ins in the order stack, queue, list, map, priority, grid.
#include <cmath>

#include "data/DsBuiltins.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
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
    {5, CDS_Grid::StaticTypeId, IsLive<CDS_Grid, ValueToDSGrid>, "@ref ds_grid"},
};

void Impl_ds_set_precision(double prec) { DsEpsilon = std::fabs(prec); }

bool Impl_ds_exists(twval value, int32_t type) {
    for (const DsKindRow& kind : kKinds)
        if (kind.number == type) return kind.live(value);
    return false;
}

CDS_Grid* Impl_ds_grid_create(int32_t width, int32_t height) { return CDS_Grid::Create(width, height); }

void Impl_ds_grid_destroy(CDS_Grid* grid) { grid->Destroy(); }

void Impl_ds_grid_resize(CDS_Grid* grid, int32_t width, int32_t height) { grid->Resize(width, height); }

double Impl_ds_grid_width(CDS_Grid* grid) { return grid->Width(); }

double Impl_ds_grid_height(CDS_Grid* grid) { return grid->Height(); }

void Impl_ds_grid_set(CDS_Grid* grid, int32_t x, int32_t y, twval value) { grid->Set(x, y, value); }

twval Impl_ds_grid_get(CDS_Grid* grid, int32_t x, int32_t y) { return grid->Get(x, y); }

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
    RegisterDsListBuiltins();
    RegisterDsMapBuiltins();
    DefineBuiltin<Impl_ds_grid_create, "ds_grid_create", "width", "height">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_destroy, "ds_grid_destroy", "grid">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_resize, "ds_grid_resize", "grid", "width", "height">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_width, "ds_grid_width", "grid">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_height, "ds_grid_height", "grid">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_set, "ds_grid_set", "grid", "x", "y", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_get, "ds_grid_get", "grid", "x", "y">({.attributes = 0});
}

}  // namespace tw
