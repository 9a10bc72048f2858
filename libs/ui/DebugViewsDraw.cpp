// Drawing the script views with Dear ImGui. Nothing here runs a script function or writes script
// state: presses and ticks are queued for RunDeferredDebugActions, and a script error raised while
// a checkbox reads its value is queued to be raised again there, once the ImGui frame has ended.
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/Well512.h"
#include "render/ViewPorts.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "ui/DebugViews.h"

namespace tw {

namespace {

int gDebugViewDrawDepth = 0;
Well512State gDebugViewPlacement;
[[maybe_unused]] const bool gDebugViewPlacementSeeded = (Well512Seed(gDebugViewPlacement, 0), true);

struct DebugViewDrawingScope {
    DebugViewDrawingScope() { ++gDebugViewDrawDepth; }
    ~DebugViewDrawingScope() { --gDebugViewDrawDepth; }
    DebugViewDrawingScope(const DebugViewDrawingScope&) = delete;
    DebugViewDrawingScope& operator=(const DebugViewDrawingScope&) = delete;
};

// A ticked checkbox's write, made after the frame through a proxy of its own: the gadget may be
// gone by then.
class DebugStoreAction : public DBGAction<> {
public:
    DebugStoreAction(twval target, bool value) : proxy_(target), value_(value) {}
    bool IsEnabled() override { return true; }
    void Invoke() override { proxy_.Set(value_); }

private:
    BoolProxy proxy_;
    bool value_;
};

// A script error that reading a checkbox's value raised, raised again after the frame.
class DebugRaiseAction : public DBGAction<> {
public:
    explicit DebugRaiseAction(twval error) { RootValue(&error_, error); }
    ~DebugRaiseAction() override { ReleaseRootedValue(&error_); }
    DebugRaiseAction(const DebugRaiseAction&) = delete;
    DebugRaiseAction& operator=(const DebugRaiseAction&) = delete;
    bool IsEnabled() override { return true; }
    void Invoke() override { throw ScriptException{error_}; }

private:
    twval error_ = kUndefined;
};

// A random coordinate that keeps `size` pixels inside `span`; 0 when nothing fits.
int32_t RandomDebugViewPlace(int32_t span, int32_t size) {
    const int64_t room = int64_t(span) - int64_t(size);
    if (room <= 0) return 0;
    return static_cast<int32_t>(Well512RandomRange(gDebugViewPlacement, 0, static_cast<uint32_t>(room)));
}

void DrawDebugSection(DBGSection& section) {
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_AllowItemOverlap;
    if (section.open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    const bool open = ImGui::CollapsingHeader(section.name.c_str(), flags);
    // Copy and Paste sit on the header line; they do nothing yet.
    const float right = ImGui::GetContentRegionMax().x;
    ImGui::SameLine(right - 122.0f);
    ImGui::Button("Copy", ImVec2(60.0f, 20.0f));
    ImGui::SameLine(right - 60.0f);
    ImGui::Button("Paste", ImVec2(60.0f, 20.0f));
    if (!open) return;
    for (size_t i = 0; i < section.gadgets.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        section.gadgets[i]->Draw();
        ImGui::PopID();
    }
}

}  // namespace

bool DebugViewsDrawing() { return gDebugViewDrawDepth > 0; }

void ResetDebugViewPlacement() { Well512Seed(gDebugViewPlacement, 0); }

void ButtonGadget::Draw() {
    const bool disabled = !action || !action->IsEnabled();
    ImGui::BeginDisabled(disabled);
    const ImVec2 size(static_cast<float>(std::max(width, 0)), static_cast<float>(std::max(height, 0)));
    if (ImGui::Button(label.c_str(), size) && !disabled)
        QueueDebugAction(std::make_unique<NullAction>(action->callback));
    ImGui::EndDisabled();
}

void CheckboxGadget::Draw() {
    bool value = false;
    bool readable = false;
    if (proxy) {
        try {
            readable = proxy->Get(value);
        } catch (const ScriptException& e) {
            readable = false;
            value = false;
            QueueDebugAction(std::make_unique<DebugRaiseAction>(e.value));
        }
    }
    ImGui::BeginDisabled(!readable);
    if (ImGui::Checkbox(label.c_str(), &value) && readable)
        QueueDebugAction(std::make_unique<DebugStoreAction>(proxy->value, value));
    ImGui::EndDisabled();
}

void SameLineGadget::Draw() { ImGui::SameLine(0.0f, -1.0f); }

void DBGViewCustom::Draw() {
    DebugViewDrawingScope drawing;
    if (firstDraw && drawCount == 0) {
        const int32_t w = std::max(width, 0);
        const int32_t h = std::max(height, 0);
        const int32_t left = x < 0 ? RandomDebugViewPlace(GetWindowWidth(), w) : x;
        const int32_t top = y < 0 ? RandomDebugViewPlace(GetWindowHeight(), h) : y;
        ImGui::SetNextWindowPos(ImVec2(static_cast<float>(left), static_cast<float>(top)), ImGuiCond_Always);
        // A side of 0 is fitted to the contents.
        ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), static_cast<float>(h)), ImGuiCond_Always);
    }
    // Dear ImGui refuses an empty window name; "##" names the window without a title.
    ImGui::Begin(name.empty() ? "##" : name.c_str(), &visible, 0);
    for (size_t i = 0; i < sections.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        DrawDebugSection(*sections[i]);
        ImGui::PopID();
    }
    ImGui::End();
}

}  // namespace tw
