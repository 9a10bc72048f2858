// The ds_map_ built-ins.
#include "data/ArrayValues.h"
#include "data/DsBuiltins.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "twvm/Array.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A missing entry becomes undefined, so a script that steps through the keys knows the walk is
// over when it gets undefined. The key is copied out of the entry, because an entry pointer lasts
// only until the next insertion.
twval KeyOrUndefined(const CDS_Map::Entry* entry) { return entry ? entry->key : kUndefined; }

// The size is a hint for the number of buckets, not a limit on the keys: 100 gives 128 buckets,
// and 0 or a negative number gives the same 256 as no size at all.
CDS_Map* Impl_ds_map_create(Optional<int32_t> size) {
    return size.present ? CDS_Map::CreateSized(size.value) : CDS_Map::Create();
}

// The object stays behind with its destroyed flag set, so a script that still holds the reference
// gets the invalid-reference error when its argument is converted, before the body of a built-in
// runs. A cleared map stays usable.
void Impl_ds_map_destroy(CDS_Map* map) { map->Destroy(); }
void Impl_ds_map_clear(CDS_Map* map) { map->Clear(); }
// Marks are not carried over: a key that held a nested map or list in src answers false to
// ds_map_is_map and ds_map_is_list in dest.
void Impl_ds_map_copy(CDS_Map* dest, CDS_Map* src) { dest->CopyFrom(*src); }
double Impl_ds_map_size(CDS_Map* map) { return map->Size(); }
bool Impl_ds_map_empty(CDS_Map* map) { return map->Size() == 0; }
// Mark 0 goes in whatever the value is, so a map stored through here counts as a plain value. An
// existing key keeps its old value and the script gets false.
bool Impl_ds_map_add(CDS_Map* map, twval key, twval value) { return map->Add(key, value, 0); }
// Overwrites where ds_map_add refuses. An existing entry keeps its mark here, while ds_map_replace
// resets it to 0. The old value that Set returns is dropped.
void Impl_ds_map_set(CDS_Map* map, twval key, twval value) { map->Set(key, value); }

// The nested forms store the structure's native reference, even for its wrapper object.
bool Impl_ds_map_add_list(CDS_Map* map, twval key, CDS_List* val) { return map->Add(key, BoxLeaf(val), 2); }
// Mark 1 is what ds_map_is_map later tests, so it has to go in together with the reference.
bool Impl_ds_map_add_map(CDS_Map* map, twval key, CDS_Map* val) { return map->Add(key, BoxLeaf(val), 1); }
// True means the key was there and false means it was added, the reverse of ds_map_add, where true
// means added.
bool Impl_ds_map_replace(CDS_Map* map, twval key, twval value) { return map->Replace(key, value, 0); }
bool Impl_ds_map_replace_list(CDS_Map* map, twval key, CDS_List* val) { return map->Replace(key, BoxLeaf(val), 2); }
bool Impl_ds_map_replace_map(CDS_Map* map, twval key, CDS_Map* val) { return map->Replace(key, BoxLeaf(val), 1); }
void Impl_ds_map_delete(CDS_Map* map, twval key) { map->Delete(key); }
// A null, big integer or symbol key raises an error instead of answering false, because the lookup
// has to hash the key first.
bool Impl_ds_map_exists(CDS_Map* map, twval key) { return map->Exists(key); }

// Keys or values go at the array's end, in the map's walk order.
VXArray* AppendToArray(const CDS_Map& map, Optional<VXArray*> array, bool keys) {
    // A given array is extended in place and handed back, so the script sees the new elements
    // through its own reference too.
    VXArray* out = array.present ? array.value : VXArray::Create(0);
    // The length is taken once, before the first write. With 2 elements present and 3 entries in
    // the map, the loop writes indexes 2, 3 and 4.
    int64_t at = static_cast<int64_t>(out->Length());
    for (int32_t node = map.First(); node >= 0; node = map.Next(node))
        out->Set(at++, keys ? map.At(node).key : map.At(node).value);
    return out;
}

// Keys and values come from the same walk, so the two arrays line up index by index if both start
// at the same length and the map does not change between the calls.
VXArray* Impl_ds_map_keys_to_array(CDS_Map* map, Optional<VXArray*> array) { return AppendToArray(*map, array, true); }
VXArray* Impl_ds_map_values_to_array(CDS_Map* map, Optional<VXArray*> array) {
    return AppendToArray(*map, array, false);
}

// Undefined can mean a missing key or a stored undefined; ds_map_exists tells them apart.
twval Impl_ds_map_find_value(CDS_Map* map, twval key) {
    const CDS_Map::Entry* entry = map->FindEntry(key);
    return entry ? entry->value : kUndefined;
}

// The mark decides, not the stored value, so the answer depends on which built-in stored the
// entry.
bool Impl_ds_map_is_map(CDS_Map* map, twval key) {
    const CDS_Map::Entry* entry = map->FindEntry(key);
    return entry && entry->mark == 1;
}

bool Impl_ds_map_is_list(CDS_Map* map, twval key) {
    const CDS_Map::Entry* entry = map->FindEntry(key);
    return entry && entry->mark == 2;
}

twval Impl_ds_map_find_previous(CDS_Map* map, twval key) { return KeyOrUndefined(map->FindPrevious(key)); }
// The given key is searched for again at each step, so a script must pass the key it was last
// given. Once that key has been deleted the walk cannot go on from it.
twval Impl_ds_map_find_next(CDS_Map* map, twval key) { return KeyOrUndefined(map->FindNext(key)); }
twval Impl_ds_map_find_first(CDS_Map* map) { return KeyOrUndefined(map->FindFirst()); }
twval Impl_ds_map_find_last(CDS_Map* map) { return KeyOrUndefined(map->FindLast()); }
twval Impl_ds_map_write(CDS_Map* map) { return map->Write(); }

// The text's own header tells its version, so legacy changes nothing once converted.
void Impl_ds_map_read(CDS_Map* map, const char* str, Optional<bool>) { map->Read(str); }

}  // namespace

// Each definition ties a function above to its script name, and the argument names follow the
// order of that function's parameters after the map itself is named first.
void RegisterDsMapBuiltins() {
    // The size is optional and so is left out of the length, as are the array and legacy arguments
    // further down.
    DefineBuiltin<Impl_ds_map_create, "ds_map_create", "size">({.attributes = 0, .length = 0});
    DefineBuiltin<Impl_ds_map_destroy, "ds_map_destroy", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_clear, "ds_map_clear", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_copy, "ds_map_copy", "dest", "src">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_size, "ds_map_size", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_empty, "ds_map_empty", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_add, "ds_map_add", "map", "key", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_set, "ds_map_set", "map", "key", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_add_list, "ds_map_add_list", "map", "key", "val">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_add_map, "ds_map_add_map", "map", "key", "val">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_replace, "ds_map_replace", "map", "key", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_replace_list, "ds_map_replace_list", "map", "key", "val">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_replace_map, "ds_map_replace_map", "map", "key", "val">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_delete, "ds_map_delete", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_exists, "ds_map_exists", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_keys_to_array, "ds_map_keys_to_array", "map", "array">({.attributes = 0, .length = 1});
    DefineBuiltin<Impl_ds_map_values_to_array, "ds_map_values_to_array", "map", "array">({.attributes = 0, .length = 1});
    DefineBuiltin<Impl_ds_map_find_value, "ds_map_find_value", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_is_map, "ds_map_is_map", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_is_list, "ds_map_is_list", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_previous, "ds_map_find_previous", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_next, "ds_map_find_next", "map", "key">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_first, "ds_map_find_first", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_find_last, "ds_map_find_last", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_write, "ds_map_write", "map">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_read, "ds_map_read", "map", "str", "legacy">({.attributes = 0, .length = 2});
}

}  // namespace tw
