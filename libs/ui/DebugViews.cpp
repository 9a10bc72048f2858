/*
 * Builds the tree of views, sections and gadgets that scripts add to the debug overlay, and ties
 * gadgets to script values. Building works through a cursor: a new view becomes current, a new
 * section goes to the current view and a gadget to the current section, with defaults made where
 * none is set. The view list owns the views, which own their sections and gadgets. The registry
 * holds plain pointers into that tree, so a deletion must clear those that lead into the removed
 * part. Creating, adding and deleting are refused while views are drawn.
 */
#include "ui/DebugViews.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/BigInt.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "ui/DebugViewsValueRef.h"

namespace tw {

namespace {

// None of these pointers owns anything. Null means that nothing is chosen, and the next section or
// gadget then finds or makes a default.
struct DebugViewRegistry {
    DBGViewCustom* currentView = nullptr;
    DBGViewCustom* defaultView = nullptr;
    DBGSection* currentSection = nullptr;
};

DebugViewRegistry gDebugViewRegistry;

// Gives null for a view of another class, so callers test the result before they touch its
// sections.
DBGViewCustom* AsCustomView(DBGView* view) { return dynamic_cast<DBGViewCustom*>(view); }

// A getter that a checkbox reads while its view draws must not change the lists being walked.
void RefuseDebugViewChangeWhileDrawing() {
    if (DebugViewsDrawing()) RaiseError("debug views cannot change while they are drawn");
}

DBGViewCustom* AppendDebugView(std::unique_ptr<DBGViewCustom> view) {
    // Taken before the move empties the unique_ptr. The address stays good when the list grows,
    // because the vector moves the owning pointers and not the views.
    DBGViewCustom* raw = view.get();
    ScriptDebugViews().push_back(std::move(view));
    return raw;
}

// The view a new section goes to: the current one, else the default view, made when missing.
DBGViewCustom* DebugViewForSection() {
    // The default view is remembered apart from the current one: when a view made later is
    // deleted, the current view is null and the same default is used again.
    if (gDebugViewRegistry.currentView) return gDebugViewRegistry.currentView;
    if (!gDebugViewRegistry.defaultView)
        gDebugViewRegistry.defaultView = AppendDebugView(std::make_unique<DBGViewCustom>("Default", false, -1, -1, -1, -1));
    gDebugViewRegistry.currentView = gDebugViewRegistry.defaultView;
    return gDebugViewRegistry.currentView;
}

DBGSection* AppendDebugSection(DBGViewCustom* view, const char* name, bool open) {
    auto section = std::make_unique<DBGSection>();
    section->name = name;
    section->open = open;
    DBGSection* raw = section.get();
    view->sections.push_back(std::move(section));
    // Gadgets that follow land here until another section or view is made, or this section goes
    // away.
    gDebugViewRegistry.currentSection = raw;
    return raw;
}

// The section a new gadget goes to: the current one, else a new "Default" section.
DBGSection* DebugSectionForGadget() {
    if (gDebugViewRegistry.currentSection) return gDebugViewRegistry.currentSection;
    // With neither a view nor a section chosen, a single gadget call makes both: a hidden view
    // "Default" holding an open section "Default".
    return AppendDebugSection(DebugViewForSection(), "Default", true);
}

void ShowOverlayForNewDebugItem() { GetOverlaySettings().shown = true; }

}  // namespace

// ---- actions and proxies ----

NullAction::NullAction(twval callbackValue) { RootValue(&callback, callbackValue); }
// Pairs with the RootValue of the constructor and must name the same field; the callback stays
// rooted for as long as the action exists.
NullAction::~NullAction() { ReleaseRootedValue(&callback); }

void NullAction::Invoke() {
    // Resolved at each call and not when the button is made, so a callback given as a reference is
    // looked up afresh. A result that is no function is ignored.
    const twval function = ResolveValRef(callback);
    if (!ValueIsFunction(function)) return;
    CallFromNative(BoxObject(CurrentThread().globalObject), function);
}

BoolProxy::BoolProxy(twval heldValue) { RootValue(&value, heldValue); }
BoolProxy::~BoolProxy() { ReleaseRootedValue(&value); }

// The result tells whether the value has a kind that can be read as a flag. `out` is written
// either way: a string, an object or undefined gives false in both.
bool BoolProxy::Get(bool& out) {
    const twval v = ResolveValRef(value);
    switch (ValueKind(v)) {
        case kKindNumber:
        case kKindInt32:
        case kKindBool:
        case kKindInt64: out = ArgToBool(v); return true;
        case kKindBigInt: {
            // The boolean converter takes no BigInt; like the other integers, true above 0.
            const BigIntValue& big = UnboxBigInt(v);
            out = !BigIntIsZero(big) && !BigIntIsNegative(big);
            return true;
        }
        default: out = false; return false;
    }
}

void BoolProxy::Set(bool flag) { StoreThroughValRef(value, flag); }

// ---- views ----

DBGViewCustom::DBGViewCustom(std::string viewName, bool isVisible, int32_t left, int32_t top, int32_t w, int32_t h)
    : DBGView(std::move(viewName)), x(left), y(top), width(w), height(h) {
    // A base-class member cannot be set in this constructor's initialiser list, so it is assigned
    // here.
    visible = isVisible;
}

DBGViewCustom* CreateDebugView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Comes before any change, so a refusal leaves the lists, the registry and the shown flag as
    // they were.
    RefuseDebugViewChangeWhileDrawing();
    ShowOverlayForNewDebugItem();
    DBGViewCustom* view = AppendDebugView(std::make_unique<DBGViewCustom>(name, visible, x, y, width, height));
    gDebugViewRegistry.currentView = view;
    // Otherwise the next gadget would still join a section of the previous view.
    gDebugViewRegistry.currentSection = nullptr;
    return view;
}

// The pointer is compared and not read through, so null or the address of a deleted view may be
// passed.
bool DebugViewExists(const void* view) {
    for (const auto& v : ScriptDebugViews())
        if (v.get() == view) return true;
    return false;
}

bool DeleteDebugView(const void* view) {
    RefuseDebugViewChangeWhileDrawing();
    DebugViewList& views = ScriptDebugViews();
    auto it = std::find_if(views.begin(), views.end(), [view](const auto& v) { return v.get() == view; });
    // An unknown view is logged and answered with false, not raised as a script error.
    if (it == views.end()) {
        log::Write(log::kError, "debug view does not exist\n");
        return false;
    }
    DBGViewCustom* custom = AsCustomView(it->get());
    if (custom && custom == gDebugViewRegistry.currentView) {
        gDebugViewRegistry.currentView = nullptr;
        gDebugViewRegistry.currentSection = nullptr;
    }
    if (custom && custom == gDebugViewRegistry.defaultView) gDebugViewRegistry.defaultView = nullptr;
    // The current section may belong to a view other than the current one (a section made in the
    // default view stays current while no view is); never keep a pointer into a deleted view.
    if (custom)
        for (const auto& s : custom->sections)
            if (s.get() == gDebugViewRegistry.currentSection) gDebugViewRegistry.currentSection = nullptr;
    // Ownership moves out first, so the view is destroyed on return, when the list and the
    // registry no longer refer to it.
    std::unique_ptr<DBGView> doomed = std::move(*it);
    views.erase(it);
    return true;
}

// ---- sections ----

DBGSection* CreateDebugSection(const char* name, bool open) {
    RefuseDebugViewChangeWhileDrawing();
    ShowOverlayForNewDebugItem();
    return AppendDebugSection(DebugViewForSection(), name, open);
}

namespace {

// The view holding the section at that address, and the section's place in it.
bool FindDebugSection(const void* section, DBGViewCustom** view, size_t* index) {
    for (const auto& v : ScriptDebugViews()) {
        DBGViewCustom* custom = AsCustomView(v.get());
        if (!custom) continue;
        for (size_t i = 0; i < custom->sections.size(); ++i) {
            if (custom->sections[i].get() == section) {
                *view = custom;
                *index = i;
                return true;
            }
        }
    }
    // The outputs are untouched here; callers may use them only after a true result.
    return false;
}

}  // namespace

bool DebugSectionExists(const void* section) {
    DBGViewCustom* view = nullptr;
    size_t index = 0;
    return FindDebugSection(section, &view, &index);
}

bool DeleteDebugSection(const void* section) {
    RefuseDebugViewChangeWhileDrawing();
    DBGViewCustom* view = nullptr;
    size_t index = 0;
    if (!FindDebugSection(section, &view, &index)) {
        log::Write(log::kError, "debug section does not exist\n");
        return false;
    }
    // The current view stays chosen, so the next gadget starts a new "Default" section in it.
    if (view->sections[index].get() == gDebugViewRegistry.currentSection) gDebugViewRegistry.currentSection = nullptr;
    std::unique_ptr<DBGSection> doomed = std::move(view->sections[index]);
    view->sections.erase(view->sections.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// ---- gadgets ----

void AddDebugButton(const char* label, twval callback, int32_t width, int32_t height) {
    RefuseDebugViewChangeWhileDrawing();
    ShowOverlayForNewDebugItem();
    DBGSection* section = DebugSectionForGadget();
    section->gadgets.push_back(
        std::make_unique<ButtonGadget>(label, std::make_unique<NullAction>(callback), width, height));
}

void AddDebugCheckboxes(twval value, const char* label) {
    RefuseDebugViewChangeWhileDrawing();
    // Reading an array's elements may run getters: every element is read, and every label formed,
    // before the section is chosen, so that nothing those getters delete is held.
    std::vector<twval> values;
    if (VXArray* array = ScriptArrayOf(value)) {
        const uint64_t length = array->Length();
        // Tested before any element is read, so an oversized array runs no getter and adds
        // nothing. The limit is per call and does not count gadgets already in the section.
        if (length > kMaxCheckboxesPerCall) RaiseError("too many checkboxes for one debug section");
        values.reserve(static_cast<size_t>(length));
        // The length was read once, so a getter that resizes the array does not change the number
        // of checkboxes. An unset element becomes undefined and still gets one.
        for (uint64_t i = 0; i < length; ++i) values.push_back(UnsetToUndefined(array->Get(i)));
    } else {
        values.push_back(value);
    }
    std::vector<std::string> labels;
    labels.reserve(values.size());
    for (const twval v : values) {
        std::string text;
        if (label) {
            text = label;
        } else if (!AppendValRefPath(text, v)) {
            // Assigns instead of appending, which drops any partial path left in the text.
            text = "...";
        }
        labels.push_back(std::move(text));
    }
    ShowOverlayForNewDebugItem();
    // An empty array gets this far too: it shows the overlay and may make the default view and
    // section, though it adds no gadget.
    DBGSection* section = DebugSectionForGadget();
    for (size_t i = 0; i < values.size(); ++i)
        section->gadgets.push_back(
            std::make_unique<CheckboxGadget>(std::move(labels[i]), std::make_unique<BoolProxy>(values[i])));
}

void AddDebugSameLine() {
    RefuseDebugViewChangeWhileDrawing();
    ShowOverlayForNewDebugItem();
    DebugSectionForGadget()->gadgets.push_back(std::make_unique<SameLineGadget>());
}

DBGViewCustom* CurrentDebugView() { return gDebugViewRegistry.currentView; }
DBGViewCustom* DefaultDebugView() { return gDebugViewRegistry.defaultView; }
DBGSection* CurrentDebugSection() { return gDebugViewRegistry.currentSection; }

void ResetDebugViews() {
    // Cleared before the views are destroyed, so the registry does not point at freed ones.
    gDebugViewRegistry = DebugViewRegistry{};
    ScriptDebugViews().clear();
    // Actions still waiting are dropped without being run.
    ClearQueuedDebugActions();
    ResetDebugViewPlacement();
}

}  // namespace tw
