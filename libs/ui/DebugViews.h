// The debug views that scripts build: windows (DBGViewCustom) of collapsible sections, each holding
// gadgets (buttons, checkboxes, same-line breaks). Gadgets reach script state through variable
// references (ui/DebugViewsValueRef.h). Main thread only.
//
// Gadgets never run script code while Dear ImGui builds its frame: a pressed button or a ticked
// checkbox queues its call or write, and RunDeferredDebugActions (ui/DebugView.h) runs the queue
// once the ImGui frame has ended, so a script error leaves no ImGui frame half built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "twvm/Value.h"
#include "ui/DebugView.h"

namespace tw {

// Something a gadget does, taking no arguments.
template <class... Args>
class DBGAction {
public:
    virtual ~DBGAction() = default;
    virtual bool IsEnabled() = 0;
    virtual void Invoke(Args... args) = 0;
};

// A value of type T that lives somewhere else.
template <class T>
class DBGProxy {
public:
    virtual ~DBGProxy() = default;
    // Whether a value could be read into `out`.
    virtual bool Get(T& out) = 0;
    virtual void Set(T value) = 0;
};

// Calls the function its value holds (through references), with the global object as this.
class NullAction : public DBGAction<> {
public:
    explicit NullAction(twval callbackValue);
    ~NullAction() override;
    NullAction(const NullAction&) = delete;
    NullAction& operator=(const NullAction&) = delete;

    bool IsEnabled() override { return true; }
    // A script error raised by the call is not caught here.
    void Invoke() override;

    twval callback = kUndefined;  // rooted
};

// A bool read and written through a reference; a plain value can be read but not written.
class BoolProxy : public DBGProxy<bool> {
public:
    explicit BoolProxy(twval heldValue);
    ~BoolProxy() override;
    BoolProxy(const BoolProxy&) = delete;
    BoolProxy& operator=(const BoolProxy&) = delete;

    // Readable when the value resolves to a number, int32, boolean, int64 or BigInt.
    bool Get(bool& out) override;
    void Set(bool value) override;

    twval value = kUndefined;  // rooted
};

class DBGGadget {
public:
    virtual ~DBGGadget() = default;
    virtual void Draw() = 0;
};

class ButtonGadget : public DBGGadget {
public:
    ButtonGadget(std::string buttonLabel, std::unique_ptr<NullAction> buttonAction, int32_t w, int32_t h)
        : label(std::move(buttonLabel)), action(std::move(buttonAction)), width(w), height(h) {}
    void Draw() override;

    std::string label;
    std::unique_ptr<NullAction> action;
    int32_t width = 0;  // 0: fitted to the label
    int32_t height = 0;
};

class CheckboxGadget : public DBGGadget {
public:
    CheckboxGadget(std::string boxLabel, std::unique_ptr<BoolProxy> boxProxy)
        : label(std::move(boxLabel)), proxy(std::move(boxProxy)) {}
    void Draw() override;

    std::string label;
    std::unique_ptr<BoolProxy> proxy;
};

class SameLineGadget : public DBGGadget {
public:
    void Draw() override;
};

struct DBGSection {
    std::string name;
    bool open = true;  // the header starts open
    std::vector<std::unique_ptr<DBGGadget>> gadgets;
};

class DBGViewCustom : public DBGView {
public:
    DBGViewCustom(std::string viewName, bool isVisible, int32_t left, int32_t top, int32_t w, int32_t h);
    void Draw() override;

    int32_t x = -1;  // first position; -1 places the window at random
    int32_t y = -1;
    int32_t width = 500;  // first size; 0 or less fits that side to the contents
    int32_t height = 400;
    std::vector<std::unique_ptr<DBGSection>> sections;
};

// ---- the registries and what the built-ins do to them ----
// Views and sections go to scripts as raw pointer values; every lookup compares addresses only, so
// a forged or stale pointer finds nothing. Making or deleting a view, section or gadget while a
// view is being drawn (from a getter that a checkbox reads) raises an Error instead.

// A new view, appended to the script views; it becomes the current view with no current section.
DBGViewCustom* CreateDebugView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
bool DebugViewExists(const void* view);
// False, after logging "debug view does not exist" at level 2, when no script view has that address.
bool DeleteDebugView(const void* view);

// A new section in the current view (made as "Default" when there is none); it becomes current.
DBGSection* CreateDebugSection(const char* name, bool open);
bool DebugSectionExists(const void* section);
bool DeleteDebugSection(const void* section);

// Gadgets go to the current section (made as "Default" when there is none).
void AddDebugButton(const char* label, twval callback, int32_t width, int32_t height);
// One checkbox for the value, or one per element of a script array; labels are the given one or
// else each value's path text ("..." without one). An array longer than kMaxCheckboxesPerCall
// raises an Error: a sparse array's length may run to billions.
constexpr uint64_t kMaxCheckboxesPerCall = 65536;
void AddDebugCheckboxes(twval value, const char* label);
void AddDebugSameLine();

DBGViewCustom* CurrentDebugView();
DBGViewCustom* DefaultDebugView();
DBGSection* CurrentDebugSection();

// Deletes every script view and queued action and seeds the placement generator again (tests).
void ResetDebugViews();

// Whether a script view is being drawn.
bool DebugViewsDrawing();
// The placement generator back to its start (seed 0).
void ResetDebugViewPlacement();

// Work that gadgets queue for RunDeferredDebugActions, in the order they asked.
void QueueDebugAction(std::unique_ptr<DBGAction<>> action);
size_t QueuedDebugActionCount();
void ClearQueuedDebugActions();

}  // namespace tw
