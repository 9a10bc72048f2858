// show_debug_overlay writes the overlay's settings: the shown flag always, scale and alpha only when
// given. The other runtime state built-ins are checked by tests/scripts/runtime_state.js.
#include <gtest/gtest.h>

#include "ScriptCalls.h"
#include "ui/DebugView.h"

using namespace tw;
using namespace tw::test;

namespace {

TEST(RuntimeStateBuiltins, ShowDebugOverlayChangesOnlyWhatItIsGiven) {
    OverlaySettings& settings = GetOverlaySettings();
    const OverlaySettings saved = settings;
    settings.scale = 1.5f;
    settings.alpha = 0.25f;

    CallGlobal("show_debug_overlay", {BoxBool(true)});
    EXPECT_TRUE(settings.shown);
    EXPECT_EQ(settings.scale, 1.5f);
    EXPECT_EQ(settings.alpha, 0.25f);
    // Shown, but scripts are told it is closed.
    EXPECT_EQ(CallGlobal("is_debug_overlay_open", {}), kFalse);

    CallGlobal("show_debug_overlay", {BoxBool(false), BoxBool(true), BoxInt32(2), BoxDouble(0.1)});
    EXPECT_FALSE(settings.shown);
    EXPECT_EQ(settings.scale, 2.0f);
    EXPECT_EQ(settings.alpha, 0.1f);  // as a 32-bit float

    // A scale that does not convert changes nothing, the shown flag included.
    EXPECT_NE(Raised("show_debug_overlay", {BoxBool(true), BoxBool(false), Str("big")}), "<nothing raised>");
    EXPECT_FALSE(settings.shown);
    EXPECT_EQ(settings.scale, 2.0f);
    settings = saved;
}

}  // namespace
