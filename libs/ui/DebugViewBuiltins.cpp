// The debug-view built-ins: variable references, views, sections and their gadgets.
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"
#include "ui/DebugViews.h"
#include "ui/DebugViewsValueRef.h"

namespace tw {

namespace {

TWValRef* Impl_ref_create(twval context, twval key, Optional<int32_t> arrayIndex) {
    // An omitted index travels as null, which keeps it distinct from an explicit 0. The pointer
    // leads into this call's own parameter, so it is valid only until the call returns.
    return CreateValRef(context, key, arrayIndex.present ? &arrayIndex.value : nullptr);
}

twval Impl_dbg_view(const char* name, bool visible, Optional<int32_t> x, Optional<int32_t> y, Optional<int32_t> width,
                    Optional<int32_t> height) {
    // The script gets the view's address as an untraced pointer value, so holding it keeps nothing
    // alive. With only a name and a visibility given, x and y are -1 and the size is 500 by 400.
    return BoxPtr(CreateDebugView(name, visible, x.Or(-1), y.Or(-1), width.Or(500), height.Or(400)));
}

// The payload is taken as an address whatever the value's tag; it is only compared with the views
// in the list.
bool Impl_dbg_view_exists(twval view) { return DebugViewExists(ValuePointer(view)); }

void Impl_dbg_view_delete(twval view) { DeleteDebugView(ValuePointer(view)); }

twval Impl_dbg_section(const char* name, Optional<bool> open) {
    return BoxPtr(CreateDebugSection(name, open.Or(true)));
}

bool Impl_dbg_section_exists(twval section) { return DebugSectionExists(ValuePointer(section)); }

void Impl_dbg_section_delete(twval section) { DeleteDebugSection(ValuePointer(section)); }

void Impl_dbg_button(const char* label, twval callback, Optional<int32_t> width, Optional<int32_t> height) {
    AddDebugButton(label, callback, width.Or(0), height.Or(0));
}

void Impl_dbg_checkbox(twval reference, Optional<const char*> label) {
    // Null asks for labels formed from each value's reference path, while a given label is
    // repeated on every checkbox of an array.
    AddDebugCheckboxes(reference, label.present ? label.value : nullptr);
}

void Impl_dbg_same_line() { AddDebugSameLine(); }

}  // namespace

void DebugViewModuleInit() {
    // The length given in these calls counts the parameters that are not Optional: ref_create
    // takes three and is given 2.
    DefineBuiltin<Impl_ref_create, "ref_create", "context", "key", "arrayIndex">({.length = 2});
    DefineBuiltin<Impl_dbg_view, "dbg_view", "name", "visible", "x", "y", "width", "height">({.length = 2});
    DefineBuiltin<Impl_dbg_view_exists, "dbg_view_exists", "view">();
    DefineBuiltin<Impl_dbg_view_delete, "dbg_view_delete", "view">();
    DefineBuiltin<Impl_dbg_section, "dbg_section", "name", "open">({.length = 1});
    DefineBuiltin<Impl_dbg_section_exists, "dbg_section_exists", "section">();
    DefineBuiltin<Impl_dbg_section_delete, "dbg_section_delete", "section">();
    DefineBuiltin<Impl_dbg_button, "dbg_button", "label", "callback", "width", "height">({.length = 2});
    DefineBuiltin<Impl_dbg_checkbox, "dbg_checkbox", "reference", "label">({.length = 1});
    DefineBuiltin<Impl_dbg_same_line, "dbg_same_line">();
}

}  // namespace tw
