// Script debug views drawn by Dear ImGui in a headless window and clicked through SDL events: the
// mouse is moved by SDL, the button presses are pushed as SDL events that the frame's event pump
// hands to the overlay's input (Dear ImGui's SDL back-end), and each frame draws the visible script views between the ImGui new
// frame and the render, then runs the deferred debug actions, as the overlay does.
#include <gtest/gtest.h>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/ScriptCalls.h"
#include "base/Well512.h"
#include "core/GameExit.h"
#include "framework/RenderFramework.h"
#include "input/InputListeners.h"
#include "render/RenderState.h"
#include "twvm/Accessor.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "ui/DebugView.h"
#include "ui/DebugViews.h"
#include "ui/Overlay.h"

namespace tw {
namespace {

using test::CallGlobal;
using test::Str;

constexpr int32_t kWindowWidth = 640;
constexpr int32_t kWindowHeight = 480;

class DebugViewClickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearGameExit();
        ResetDebugViews();
        GetOverlaySettings() = OverlaySettings{};
        FrameworkInit(nullptr, nullptr, kWindowWidth, kWindowHeight, true, false, true, false, "", "");
        ASSERT_TRUE(OverlayStarted());
        // The overlay's own start builds the font atlas in the game; here the test does.
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }

    void TearDown() override {
        ResetDebugViews();
        GetOverlaySettings() = OverlaySettings{};
        ReleaseFrameworkObjects();
        ResetRenderState();
        OverlayShutdown();
        if (SDL_WasInit(0)) SDL_Quit();
        GetRenderFramework().window = WindowRecord{};
        unsetenv("SDL_VIDEODRIVER");
        ClearGameExit();
    }

    // One overlay frame: the events pumped, the visible script views drawn inside the ImGui frame,
    // the frame ended, then the deferred actions run.
    static void Frame() {
        PumpSDLEvents(false);
        ImGui_ImplSDL2_NewFrame();
        // SDL's offscreen driver gives no window the mouse focus, so the back-end reports no mouse
        // position; it is read from SDL's mouse state, as the back-end reads it for a focused window.
        if (!SDL_GetMouseFocus()) {
            int x = 0;
            int y = 0;
            SDL_GetMouseState(&x, &y);
            ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
        }
        ImGui::NewFrame();
        for (const auto& view : ScriptDebugViews()) {
            if (!view->visible) continue;
            view->Draw();
            if (view->firstDraw) {
                view->firstDraw = 0;
                ++view->drawCount;
            }
        }
        ImGui::EndFrame();
        ImGui::Render();
        RunDeferredDebugActions();
    }

    static void PushButton(Uint32 type, int x, int y) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(Framework_GetWindow());
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }

    // Moves the mouse there, then presses and releases the left button over three frames.
    static void Click(ImVec2 at) {
        const int x = static_cast<int>(at.x);
        const int y = static_cast<int>(at.y);
        SDL_WarpMouseInWindow(Framework_GetWindow(), x, y);
        Frame();
        PushButton(SDL_MOUSEBUTTONDOWN, x, y);
        Frame();
        PushButton(SDL_MOUSEBUTTONUP, x, y);
        Frame();
    }

    // The middle of the square or button that starts gadget line `line` (0: the first line under the
    // first section's header) of a view that has been drawn once.
    static ImVec2 GadgetLineStart(const char* viewName, int line, float itemWidth) {
        ImGuiWindow* window = ImGui::FindWindowByName(viewName);
        EXPECT_NE(window, nullptr) << viewName;
        if (!window) return ImVec2(-1, -1);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float frame = ImGui::GetFrameHeight();
        // The header line holds the 20-pixel Copy and Paste buttons as well.
        const float headerLine = std::max(frame, 20.0f) + style.ItemSpacing.y;
        const float lineHeight = frame + style.ItemSpacing.y;
        const ImVec2 start = window->DC.CursorStartPos;
        return ImVec2(start.x + itemWidth / 2, start.y + headerLine + lineHeight * float(line) + frame / 2);
    }
};

int gPressCount = 0;
twval CountPress(twval, twval, int32_t, twval*) {
    ++gPressCount;
    // The ImGui frame has ended by the time a button's script function runs.
    EXPECT_FALSE(ImGui::GetCurrentContext()->WithinFrameScope);
    return kUndefined;
}

twval RaiseFromCallback(twval, twval, int32_t, twval*) { RaiseError("callback failed"); }

TEST_F(DebugViewClickTest, ClickingACheckboxOnAMemberHoldingOneStoresFalse) {
    VXObjectBase* s = NewEmptyObject();
    s->SetPropertyByName("flag", BoxInt32(1));
    CallGlobal("dbg_view", {Str("Flags"), kTrue, BoxInt32(0), BoxInt32(0), BoxInt32(400), BoxInt32(300)});
    CallGlobal("dbg_section", {Str("Section")});
    CallGlobal("dbg_checkbox", {CallGlobal("ref_create", {BoxObject(s), Str("flag")})});

    Frame();
    const ImVec2 box = GadgetLineStart("Flags", 0, ImGui::GetFrameHeight());
    EXPECT_EQ(ImGui::FindWindowByName("Flags")->Pos.x, 0.0f);
    EXPECT_EQ(ImGui::FindWindowByName("Flags")->Pos.y, 0.0f);
    Click(box);
    EXPECT_EQ(s->GetPropertyByName("flag"), kFalse);
    Click(box);
    EXPECT_EQ(s->GetPropertyByName("flag"), kTrue);
}

TEST_F(DebugViewClickTest, AButtonsFunctionRunsAfterTheImGuiFrameOnce) {
    gPressCount = 0;
    CallGlobal("dbg_view", {Str("Buttons"), kTrue, BoxInt32(0), BoxInt32(0), BoxInt32(400), BoxInt32(300)});
    CallGlobal("dbg_button", {Str("Press"), BoxObject(NewNativeFunction(CountPress, 0, false, "countPress")),
                              BoxInt32(100), BoxInt32(30)});
    Frame();
    ImVec2 at = GadgetLineStart("Buttons", 0, 100.0f);
    at.y += (30.0f - ImGui::GetFrameHeight()) / 2;  // the button is 30 pixels high
    Click(at);
    EXPECT_EQ(gPressCount, 1);
    EXPECT_EQ(QueuedDebugActionCount(), 0u);
}

TEST_F(DebugViewClickTest, ACallbacksErrorLeavesTheFrameWithDearImGuiBetweenFrames) {
    CallGlobal("dbg_view", {Str("Failing"), kTrue, BoxInt32(0), BoxInt32(0), BoxInt32(400), BoxInt32(300)});
    CallGlobal("dbg_button",
               {Str("Fail"), BoxObject(NewNativeFunction(RaiseFromCallback, 0, false, "fail")), BoxInt32(100)});
    Frame();
    const ImVec2 at = GadgetLineStart("Failing", 0, 100.0f);
    SDL_WarpMouseInWindow(Framework_GetWindow(), int(at.x), int(at.y));
    Frame();
    PushButton(SDL_MOUSEBUTTONDOWN, int(at.x), int(at.y));
    Frame();
    PushButton(SDL_MOUSEBUTTONUP, int(at.x), int(at.y));
    EXPECT_THROW(Frame(), ScriptException);
    ImGuiContext* context = ImGui::GetCurrentContext();
    EXPECT_FALSE(context->WithinFrameScope);
    EXPECT_EQ(context->FrameCountEnded, context->FrameCount);
    EXPECT_EQ(QueuedDebugActionCount(), 0u);
    // The next frame starts cleanly and presses nothing.
    Frame();
}

// A getter that deletes the view drawing it, and one that raises.
twval gDoomedView = kUndefined;
twval DeleteWhileDrawn(twval, twval, int32_t, twval*) {
    CallGlobal("dbg_view_delete", {gDoomedView});
    return kTrue;
}
twval RaiseWhileDrawn(twval, twval, int32_t, twval*) { RaiseError("getter failed"); }

TEST_F(DebugViewClickTest, ScriptErrorsWhileACheckboxReadsAreRaisedAfterTheFrame) {
    const struct {
        NativeFunction getter;
        const char* error;
    } cases[] = {
        {DeleteWhileDrawn, "debug views cannot change while they are drawn"},
        {RaiseWhileDrawn, "getter failed"},
    };
    test::RecordErrors record;
    for (const auto& c : cases) {
        ResetDebugViews();
        VXObjectBase* s = NewEmptyObject();
        DefineAccessorProperty(s, InternAtom("flag"), c.getter, nullptr, "flag", kAttrRegistration);
        gDoomedView = CallGlobal("dbg_view", {Str("Getter"), kTrue, BoxInt32(0), BoxInt32(0)});
        CallGlobal("dbg_checkbox", {CallGlobal("ref_create", {BoxObject(s), Str("flag")})});
        std::string raised;
        try {
            Frame();
        } catch (const ScriptException& e) {
            raised = test::RaisedText(e);
        }
        EXPECT_NE(raised.find(c.error), std::string::npos) << raised;
        EXPECT_FALSE(ImGui::GetCurrentContext()->WithinFrameScope) << c.error;
        EXPECT_EQ(CallGlobal("dbg_view_exists", {gDoomedView}), kTrue) << c.error;
    }
    gDoomedView = kUndefined;
}

TEST_F(DebugViewClickTest, AClosedSectionHidesItsGadgetsUntilItIsOpened) {
    VXObjectBase* s = NewEmptyObject();
    s->SetPropertyByName("flag", kTrue);
    CallGlobal("dbg_view", {Str("Closed"), kTrue, BoxInt32(0), BoxInt32(0), BoxInt32(400), BoxInt32(300)});
    CallGlobal("dbg_section", {Str("Hidden"), kFalse});
    CallGlobal("dbg_checkbox", {CallGlobal("ref_create", {BoxObject(s), Str("flag")})});
    Frame();
    const ImVec2 box = GadgetLineStart("Closed", 0, ImGui::GetFrameHeight());
    Click(box);
    EXPECT_EQ(s->GetPropertyByName("flag"), kTrue);
    // Opening the header (a click on its left end) shows the checkbox.
    ImGuiWindow* window = ImGui::FindWindowByName("Closed");
    Click(ImVec2(window->DC.CursorStartPos.x + 30, window->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2));
    Click(box);
    EXPECT_EQ(s->GetPropertyByName("flag"), kFalse);
}

TEST_F(DebugViewClickTest, AStringMemberGivesADisabledUntickedCheckbox) {
    VXObjectBase* s = NewEmptyObject();
    s->SetPropertyByName("flag", Str("yes"));
    CallGlobal("dbg_view", {Str("Text"), kTrue, BoxInt32(0), BoxInt32(0), BoxInt32(400), BoxInt32(300)});
    CallGlobal("dbg_checkbox", {CallGlobal("ref_create", {BoxObject(s), Str("flag")})});
    Frame();
    Click(GadgetLineStart("Text", 0, ImGui::GetFrameHeight()));
    EXPECT_TRUE(ValueIsString(s->GetPropertyByName("flag")));
    EXPECT_EQ(QueuedDebugActionCount(), 0u);
}

TEST_F(DebugViewClickTest, EmptyNamesAndLabelsDrawWithoutTrippingDearImGui) {
    // Dear ImGui asserts on a window without a name; the other empty labels it takes.
    CallGlobal("dbg_view", {Str(""), kTrue, BoxInt32(0), BoxInt32(0), BoxInt32(0), BoxInt32(0)});
    CallGlobal("dbg_section", {Str("")});
    CallGlobal("dbg_button", {Str(""), kUndefined, BoxInt32(-5), BoxInt32(-5)});
    CallGlobal("dbg_same_line", {});
    CallGlobal("dbg_checkbox", {kTrue, Str("")});
    Frame();
    Frame();
    EXPECT_NE(ImGui::FindWindowByName("##"), nullptr);
}

TEST_F(DebugViewClickTest, AViewWithoutAPlaceOpensAtARandomPlaceInsideTheWindowOnce) {
    CallGlobal("dbg_view", {Str("Anywhere"), kTrue});
    Well512State expected;
    Well512Seed(expected, 0);
    const float x = float(Well512RandomRange(expected, 0, kWindowWidth - 500));
    const float y = float(Well512RandomRange(expected, 0, kWindowHeight - 400));
    Frame();
    ImGuiWindow* window = ImGui::FindWindowByName("Anywhere");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, x);
    EXPECT_EQ(window->Pos.y, y);
    EXPECT_EQ(window->Size.x, 500.0f);
    EXPECT_EQ(window->Size.y, 400.0f);
    // Later frames leave the place to the user: no second draw from the generator.
    Frame();
    EXPECT_EQ(window->Pos.x, x);
    EXPECT_EQ(window->Pos.y, y);
    EXPECT_EQ(ScriptDebugViews()[0]->drawCount, 1);
}

}  // namespace
}  // namespace tw
