// The data-structure module. So far it offers the ds_map and ds_list built-ins that create, fill,
// read and destroy a map or a list, and the ds_grid built-ins that create, size, fill, read and
// destroy a grid.
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

CDS_Map* Impl_ds_map_create(Optional<int32_t> size) {
    return size.present ? CDS_Map::CreateSized(size.value) : CDS_Map::Create();
}

void Impl_ds_map_destroy(CDS_Map* map) { map->Destroy(); }

bool Impl_ds_map_add(CDS_Map* map, twval key, twval value) { return map->Add(key, value, 0); }

twval Impl_ds_map_find_value(CDS_Map* map, twval key) {
    const CDS_Map::Entry* entry = map->FindEntry(key);
    return entry ? entry->value : kUndefined;
}

CDS_List* Impl_ds_list_create() { return CDS_List::Create(); }

void Impl_ds_list_destroy(CDS_List* list) { list->Destroy(); }

double Impl_ds_list_size(CDS_List* list) { return list->Size(); }

// Every argument after the list is appended in order.
void Impl_ds_list_add(const BuiltinCall& call) {
    CDS_List* list = call.Convert<CDS_List*>(0, "list");
    for (int32_t i = 1; i < call.argc; ++i) list->Add(call.argv[i], 0);
}

twval Impl_ds_list_find_value(CDS_List* list, int32_t index) { return list->Get(index); }

CDS_Grid* Impl_ds_grid_create(int32_t width, int32_t height) { return CDS_Grid::Create(width, height); }

void Impl_ds_grid_destroy(CDS_Grid* grid) { grid->Destroy(); }

void Impl_ds_grid_resize(CDS_Grid* grid, int32_t width, int32_t height) { grid->Resize(width, height); }

double Impl_ds_grid_width(CDS_Grid* grid) { return grid->Width(); }

double Impl_ds_grid_height(CDS_Grid* grid) { return grid->Height(); }

void Impl_ds_grid_set(CDS_Grid* grid, int32_t x, int32_t y, twval value) { grid->Set(x, y, value); }

twval Impl_ds_grid_get(CDS_Grid* grid, int32_t x, int32_t y) { return grid->Get(x, y); }

}  // namespace

void DsModuleInit() {
    DefineBuiltin<Impl_ds_map_create, "ds_map_create", "size">({.attributes = 0, .length = 0});
    DefineBuiltin<Impl_ds_map_destroy, "ds_map_destroy", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_add, "ds_map_add", "map", "key", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_value, "ds_map_find_value", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_create, "ds_list_create">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_destroy, "ds_list_destroy", "list">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_size, "ds_list_size", "list">({.attributes = 0});
    DefineVariadicBuiltin<Impl_ds_list_add, "ds_list_add", 1>({.attributes = 0});
    DefineBuiltin<Impl_ds_list_find_value, "ds_list_find_value", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_create, "ds_grid_create", "width", "height">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_destroy, "ds_grid_destroy", "grid">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_resize, "ds_grid_resize", "grid", "width", "height">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_width, "ds_grid_width", "grid">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_height, "ds_grid_height", "grid">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_set, "ds_grid_set", "grid", "x", "y", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_grid_get, "ds_grid_get", "grid", "x", "y">({.attributes = 0});
}

}  // namespace tw
