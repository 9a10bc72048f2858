// The ds_list_ built-ins.
#include "base/Log.h"
#include "data/DsBuiltins.h"
#include "data/DsList.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The bodies below use their list without testing it: the argument converter raises a script error
// for a value that is no list or for a destroyed one and does not hand over null.
CDS_List* Impl_ds_list_create() { return CDS_List::Create(); }
// Unlike clearing, this ends the list's use: the next conversion of a reference to it raises the
// invalid-reference error.
void Impl_ds_list_destroy(CDS_List* list) { list->Destroy(); }
void Impl_ds_list_clear(CDS_List* list) { list->Clear(); }
void Impl_ds_list_copy(CDS_List* dest, CDS_List* src) { dest->CopyFrom(*src); }
double Impl_ds_list_size(CDS_List* list) { return list->Size(); }
bool Impl_ds_list_empty(CDS_List* list) { return list->Size() == 0; }

// Every argument after the list is appended in order.
void Impl_ds_list_add(const BuiltinCall& call) {
    CDS_List* list = call.Convert<CDS_List*>(0, "list");
    // A call with the list alone appends nothing. Values go in as plain entries even when they are
    // maps or lists themselves; marking is a separate step.
    for (int32_t i = 1; i < call.argc; ++i) list->Add(call.argv[i], 0);
}

// An index equal to the size appends here, while ds_list_replace does nothing at that index.
void Impl_ds_list_insert(CDS_List* list, int32_t index, twval value) { list->Insert(index, value); }
void Impl_ds_list_replace(CDS_List* list, int32_t index, twval value) { list->Replace(index, value); }
void Impl_ds_list_delete(CDS_List* list, int32_t index) { list->Delete(index); }
double Impl_ds_list_find_index(CDS_List* list, twval value) { return list->FindIndex(value); }
// An index outside the list gives undefined, which a script cannot tell from a stored undefined.
twval Impl_ds_list_find_value(CDS_List* list, int32_t index) { return list->Get(index); }

bool Impl_ds_list_is_map(CDS_List* list, int32_t index) {
    const CDS_List::Entry* entry = list->GetEntry(index);
    // The answer comes from the mark, not from the value: a map added with ds_list_add is reported
    // as no map until it is marked.
    return entry && entry->mark == 1;
}

bool Impl_ds_list_is_list(CDS_List* list, int32_t index) {
    const CDS_List::Entry* entry = list->GetEntry(index);
    return entry && entry->mark == 2;
}

// The mark is set without looking at the value, and a later mark_as_map replaces it, since an
// entry has one mark.
twval Impl_ds_list_mark_as_list(CDS_List* list, int32_t index) { return list->SetMark(index, 2); }
twval Impl_ds_list_mark_as_map(CDS_List* list, int32_t index) { return list->SetMark(index, 1); }
void Impl_ds_list_sort(CDS_List* list, bool ascending) { list->Sort(ascending); }
void Impl_ds_list_shuffle(CDS_List* list) { list->Shuffle(); }
twval Impl_ds_list_write(CDS_List* list) { return list->Write(); }

// The text's own header tells its version, so legacy changes nothing once converted.
void Impl_ds_list_read(CDS_List* list, const char* str, Optional<bool>) { list->Read(str); }

void Impl_ds_list_set(CDS_List* list, int32_t index, twval value) {
    // A negative index is logged and ignored rather than raised. It must not reach Set, which has
    // no lower bound test and turns the index into an unsigned one.
    if (index < 0) {
        log::Write(log::kInfo, "LIST index is negative ({})\n", index);
        return;
    }
    // Checked before Set, which would pad the list up to the index. The highest one allowed is
    // 33554431.
    if (index > CDS_List::kMaxSetIndex)
        RaiseErrorF("ds_list_set :: index %d is too large (at most %d)", index, CDS_List::kMaxSetIndex);
    list->Set(index, value);
}

}  // namespace

// Ties each function to its script name. The strings after that name are the argument names, in
// the order of the C++ parameters.
void RegisterDsListBuiltins() {
    DefineBuiltin<Impl_ds_list_create, "ds_list_create">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_destroy, "ds_list_destroy", "list">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_clear, "ds_list_clear", "list">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_copy, "ds_list_copy", "dest", "src">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_size, "ds_list_size", "list">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_empty, "ds_list_empty", "list">({.attributes = 0});
    DefineVariadicBuiltin<Impl_ds_list_add, "ds_list_add", 1>({.attributes = 0});
    DefineBuiltin<Impl_ds_list_insert, "ds_list_insert", "list", "index", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_replace, "ds_list_replace", "list", "index", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_delete, "ds_list_delete", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_find_index, "ds_list_find_index", "list", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_find_value, "ds_list_find_value", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_is_map, "ds_list_is_map", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_is_list, "ds_list_is_list", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_mark_as_list, "ds_list_mark_as_list", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_mark_as_map, "ds_list_mark_as_map", "list", "index">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_sort, "ds_list_sort", "list", "ascending">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_shuffle, "ds_list_shuffle", "list">({.attributes = 0});
    DefineBuiltin<Impl_ds_list_write, "ds_list_write", "list">({.attributes = 0});
    // Three arguments are named but the length is 2, as legacy is optional.
    DefineBuiltin<Impl_ds_list_read, "ds_list_read", "list", "str", "legacy">({.attributes = 0, .length = 2});
    DefineBuiltin<Impl_ds_list_set, "ds_list_set", "list", "index", "value">({.attributes = 0});
}

}  // namespace tw
