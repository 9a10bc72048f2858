// The data-structure module. So far it offers the ds_map built-ins that create, fill, read and
// destroy a map.
#include "modules/DsMap.h"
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

}  // namespace

void DsModuleInit() {
    DefineBuiltin<Impl_ds_map_create, "ds_map_create", "size">({.attributes = 0, .length = 0});
    DefineBuiltin<Impl_ds_map_destroy, "ds_map_destroy", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_add, "ds_map_add", "map", "key", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_value, "ds_map_find_value", "map", "key">({.attributes = 0});
}

}  // namespace tw
