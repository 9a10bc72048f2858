// The data-structure module. So far it offers the ds_map and ds_list built-ins that create, fill,
// read and destroy a map or a list, and the ds_grid built-ins that create, size, fill, read and
// destroy a grid.
#include "data/DsFamilyBuiltins.h"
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

}  // namespace

void DsModuleInit() {
    RegisterDsStackBuiltins();
    RegisterDsQueueBuiltins();
    DefineBuiltin<Impl_ds_map_create, "ds_map_create", "size">({.attributes = 0, .length = 0});
    DefineBuiltin<Impl_ds_map_destroy, "ds_map_destroy", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_add, "ds_map_add", "map", "key", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_value, "ds_map_find_value", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_create, "ds_list_create">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_destroy, "ds_list_destroy", "list">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_size, "ds_list_size", "list">({.attributes = 0});
    DefineVariadicBuiltin<Impl_ds_list_add, "ds_list_add", 1>({.attributes = 0});
    DefineBuiltin<Impl_ds_list_find_value, "ds_list_find_value", "list", "index">({.attributes = 0});
    RegisterDsPriorityBuiltins();
    RegisterDsGridBuiltins();
}

}  // namespace tw
