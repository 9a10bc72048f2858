// The ds_priority_ built-ins.
#include "data/DsBuiltins.h"
#include "data/DsPriority.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The new queue goes back to the script as the handle that the other built-ins take as their first
// argument.
CDS_Priority* Impl_ds_priority_create() { return CDS_Priority::Create(); }
// Final for the handle: later calls with it raise the invalid-reference error during argument
// conversion. To empty a queue and go on using it, scripts call ds_priority_clear.
void Impl_ds_priority_destroy(CDS_Priority* handle) { handle->Destroy(); }
void Impl_ds_priority_clear(CDS_Priority* handle) { handle->Clear(); }
// The old contents of dest are dropped, not merged. Both handles are converted first, so a
// destroyed src raises an error while dest is still intact.
void Impl_ds_priority_copy(CDS_Priority* dest, CDS_Priority* src) { dest->CopyFrom(*src); }
double Impl_ds_priority_size(CDS_Priority* handle) { return handle->Size(); }
bool Impl_ds_priority_empty(CDS_Priority* handle) { return handle->Empty(); }
// The value comes before the priority, here as in the stored pair. Swapping them raises no error,
// as both are plain script values.
void Impl_ds_priority_add(CDS_Priority* handle, twval value, twval priority) { handle->Add(value, priority); }
// The script gets no sign of whether the value was found; ds_priority_find_priority can be asked
// beforehand.
void Impl_ds_priority_change_priority(CDS_Priority* handle, twval value, twval priority) {
    handle->ChangePriority(value, priority);
}
twval Impl_ds_priority_find_priority(CDS_Priority* handle, twval value) { return handle->FindPriority(value); }
void Impl_ds_priority_delete_value(CDS_Priority* handle, twval value) { handle->DeleteValue(value); }
// Removes the entry as well as returning its value, not its priority. An empty queue gives 0 here
// but undefined from ds_priority_find_min, so a loop that drains a queue should test
// ds_priority_empty.
twval Impl_ds_priority_delete_min(CDS_Priority* handle) { return handle->DeleteMin(); }
twval Impl_ds_priority_find_min(CDS_Priority* handle) { return handle->FindMin(); }
twval Impl_ds_priority_delete_max(CDS_Priority* handle) { return handle->DeleteMax(); }
twval Impl_ds_priority_find_max(CDS_Priority* handle) { return handle->FindMax(); }
// Write builds a standard string, which is turned into a script string only here.
VXString* Impl_ds_priority_write(CDS_Priority* handle) { return VXString::FromStdString(handle->Write()); }
// The text's own header tells its version, so legacy changes nothing once converted.
void Impl_ds_priority_read(CDS_Priority* handle, const char* str, Optional<bool>) { handle->Read(str); }

}  // namespace

// The template arguments give the function, its script name and then its argument names, which
// must stay in the order of the function's parameters.
void RegisterDsPriorityBuiltins() {
    DefineBuiltin<Impl_ds_priority_create, "ds_priority_create">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_destroy, "ds_priority_destroy", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_clear, "ds_priority_clear", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_copy, "ds_priority_copy", "dest", "src">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_size, "ds_priority_size", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_empty, "ds_priority_empty", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_add, "ds_priority_add", "handle", "value", "priority">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_change_priority, "ds_priority_change_priority", "handle", "value", "priority">(
        {.attributes = 0});
    DefineBuiltin<Impl_ds_priority_find_priority, "ds_priority_find_priority", "handle", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_delete_value, "ds_priority_delete_value", "handle", "value">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_delete_min, "ds_priority_delete_min", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_find_min, "ds_priority_find_min", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_delete_max, "ds_priority_delete_max", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_find_max, "ds_priority_find_max", "handle">({.attributes = 0});
    DefineBuiltin<Impl_ds_priority_write, "ds_priority_write", "handle">({.attributes = 0});
    // The length of 2 counts handle and str and leaves out the optional legacy.
    DefineBuiltin<Impl_ds_priority_read, "ds_priority_read", "handle", "str", "legacy">({.attributes = 0, .length = 2});
}

}  // namespace tw
