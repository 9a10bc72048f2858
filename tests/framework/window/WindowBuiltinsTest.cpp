// The window and display built-ins called as scripts call them: in a window of SDL's offscreen
// driver (one 1024 x 768 display) and, after it has closed, on the stored stand-in that runs
// without rendering have. The GUI-size built-ins against the GUI transform's base sizes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/FrameTimer.h"
#include "core/GameExit.h"
#include "framework/FrameworkOptions.h"
#include "framework/GameWindow.h"
#include "framework/RenderFramework.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/GpuTextures.h"
#include "render/RenderState.h"
#include "render/ViewPorts.h"
#include "ui/Overlay.h"
#include "views/ViewRender.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/Value.h"

namespace tw {
namespace {

// Calls the window and display functions by name through the script global object, then compares
// the answers with SDL, the render framework's record, the input state and the GUI state. Call
// makes the invocation and turns a script exception into text in raised; Number wraps it for
// results read as numbers, and Read fetches global variables. The state behind these calls is
// shared by the process, so the fixture resets it both before and after a test. Tests with a
// window check some results straight after the call and others after FrameworkFrame has run.
twval Num(double d) { return BoxDouble(d); }

// A script can throw a plain string or an object with a message property, so both forms are tried
// in turn. The last resort is a non-empty text because Call's users read an empty raised as
// success.
std::string MessageOf(twval v) {
    if (ValueIsString(v)) return ValueCString(v);
    if (VXObjectBase* o = ValueToObjectOrNull(v)) {
        twval m = o->GetPropertyByName("message");
        if (ValueIsString(m)) return ValueCString(m);
    }
    return "<no message>";
}

// Opens no window by itself. A test that wants one calls OpenWindow first; the others run on the
// stored values.
class WindowBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearGameExit();
        ResetGameWindow();
        ResetViewRenderState();
        ResetViewPortState();
    }

    // The window closes first because closing runs one more frame; the resets below then also
    // clear whatever that frame wrote.
    void TearDown() override {
        CloseWindow();
        ResetRenderState();
        GetRenderFramework().window = WindowRecord{};
        GetRenderFramework().windowCursor = 0;
        // The display_reset test ends on a count of -3 but expects to read 1 when it starts, so
        // the count has to go back to 1 here.
        GetRenderFramework().multisample = 1;
        // StoredAndFixedValues leaves the cursor at -3 and the mouse lock on; both are plain
        // globals that the reset functions in SetUp are not handed.
        RequestedCursor = 0;
        MouseLockRequested = false;
        GetInputManager().Device(0).windowX = GetInputManager().Device(0).windowY = 0;
        SetSleepMargin(0);
        ResetDrawColourState();
        ResetCameraManager();
        ResetGameWindow();
        ResetViewRenderState();
        ResetViewPortState();
        ClearGameExit();
    }

    // Goes through the framework's own start-up, so that FrameworkFrame and Framework_GetWindow
    // work on this window afterwards.
    void OpenWindow(int32_t width, int32_t height) {
        FrameworkInit(nullptr, nullptr, width, height, true, false, true, false, "", "");
    }

    // Can run without a window and more than once: the bad-input test closes its window halfway,
    // and TearDown then calls this again.
    void CloseWindow() {
        if (Framework_GetWindow()) FrameworkLoop(true);  // one frame, then the window and SDL go
        ReleaseFrameworkObjects();
        OverlayShutdown();
        // With 0 as its argument SDL_WasInit returns the mask of all initialised subsystems, so
        // SDL_Quit is skipped when none is up.
        if (SDL_WasInit(0)) SDL_Quit();
    }

    // Clears raised first, so an error from an earlier call can't be taken for this one's. A
    // ScriptException becomes its message and an undefined result; an exception of another type
    // passes through and fails the test.
    twval Call(const char* name, std::vector<twval> args) {
        raised.clear();
        try {
            twval f = CurrentThread().globalObject->GetPropertyByName(name);
            return InvokeFunction(BoxObject(CurrentThread().globalObject), f, static_cast<int32_t>(args.size()),
                                  args.data());
        } catch (const ScriptException& e) {
            raised = MessageOf(e.value);
        }
        return kUndefined;
    }

    // Booleans become 1 or 0, which lets EXPECT_TRUE and EXPECT_FALSE take the result directly. A
    // raised error is recorded as a failure without stopping the test, so the number returned
    // after one means nothing.
    double Number(const char* name, std::vector<twval> args = {}) {
        twval v = Call(name, std::move(args));
        EXPECT_EQ(raised, "") << name;
        return ValueIsInt32(v) ? ValueInt32(v) : ValueIsBool(v) ? (v == kTrue ? 1.0 : 0.0) : ValueDouble(v);
    }

    // A global variable's value (its getter runs).
    twval Read(const char* name) { return JS_Get(CurrentThread().globalObject, InternAtom(name)); }

    // Message of the latest Call, empty if it returned normally. Number goes through Call too and
    // overwrites it, so check it before asking for a number.
    std::string raised;
};

TEST_F(WindowBuiltinsTest, ASizeSetNowIsTheWindowsAndTheFramesSizeNextFrame) {
    OpenWindow(320, 200);
    Call("window_set_size", {Num(300), Num(180)});
    EXPECT_EQ(Number("window_get_width"), 300);
    EXPECT_EQ(Number("window_get_height"), 180);
    FrameworkFrame();
    EXPECT_EQ(GetRenderFramework().windowWidth, 300);
    EXPECT_EQ(GetRenderFramework().windowHeight, 180);
    // The GUI layer follows the window while no application surface exists.
    EXPECT_EQ(Number("display_get_gui_width"), 300);

    // The arguments are x, y, width and height, not two corners: corners would make the width 200
    // - 40 = 160 instead of 200.
    Call("window_set_rectangle", {Num(40), Num(30), Num(200), Num(100)});
    EXPECT_EQ(Number("window_get_x"), 40);
    EXPECT_EQ(Number("window_get_y"), 30);
    EXPECT_EQ(Number("window_get_width"), 200);
}

TEST_F(WindowBuiltinsTest, SizesTheDesktopCannotHoldAreCutAndEmptyOnesIgnored) {
    OpenWindow(320, 200);
    // One bad side drops the whole request. For -5 x 100 the height stays 200 rather than becoming
    // 100, and for 2147483648 x 50 it does not become 50.
    const struct {
        double w, h;
        double width, height;
    } cases[] = {
        {100000, 100000, 1024, 768},  // the offscreen driver's one display
        {2147483648.0, 50, 320, 200},   // past the int32 range: converted to 0, nothing asked
        {-5, 100, 320, 200},
        {0, 0, 320, 200},
        {NAN, INFINITY, 320, 200},
    };
    for (const auto& c : cases) {
        // Puts the known size back before each case. Without it the 1024 x 768 left by the first
        // case would hide whether the later requests were ignored.
        Call("window_set_size", {Num(320), Num(200)});
        Call("window_set_size", {Num(c.w), Num(c.h)});
        EXPECT_EQ(raised, "");
        EXPECT_EQ(Number("window_get_width"), c.width) << c.w << " x " << c.h;
        EXPECT_EQ(Number("window_get_height"), c.height) << c.w << " x " << c.h;
        FrameworkFrame();
        EXPECT_LE(GetRenderFramework().windowWidth, 1024);
    }
}

TEST_F(WindowBuiltinsTest, TheMouseSetInTheWindowIsReadOnTheNextFrame) {
    OpenWindow(64, 64);
    Call("window_mouse_set", {Num(10), Num(12)});
    FrameworkFrame();
    EXPECT_EQ(Number("window_mouse_get_x"), 10);
    EXPECT_EQ(Number("window_mouse_get_y"), 12);
    // Without a room the view conversions give the window position.
    EXPECT_EQ(Number("window_view_mouse_get_x", {Num(3)}), 10);
    EXPECT_EQ(Number("window_views_mouse_get_y"), 12);
}

TEST_F(WindowBuiltinsTest, SizeLimitsStoreMinusOneForUnsetAndApplyInPairs) {
    OpenWindow(320, 200);
    SDL_Window* window = Framework_GetWindow();
    // Asks SDL for the limits in force, which can differ from the stored settings checked through
    // the reference below.
    const auto minimum = [&] {
        int w = 0, h = 0;
        SDL_GetWindowMinimumSize(window, &w, &h);
        return std::pair{w, h};
    };
    const auto maximum = [&] {
        int w = 0, h = 0;
        SDL_GetWindowMaximumSize(window, &w, &h);
        return std::pair{w, h};
    };
    const WindowSettings& settings = GetWindowSettings();
    EXPECT_EQ(settings.minWidth, -1);
    EXPECT_EQ(settings.maxHeight, -1);

    Call("window_set_min_width", {Num(300)});
    // SDL takes both sides of a limit in one call, so the height, still stored as -1, is passed as
    // 1.
    EXPECT_EQ(minimum(), std::pair(300, 1));
    Call("window_set_min_height", {Num(200)});
    EXPECT_EQ(minimum(), std::pair(300, 200));
    // Any negative width means unset: -5 is stored as -1 and applied as 1, while the height of 200
    // set earlier stays.
    Call("window_set_min_width", {Num(-5)});
    EXPECT_EQ(settings.minWidth, -1);
    EXPECT_EQ(minimum(), std::pair(1, 200));

    Call("window_set_max_height", {Num(600)});
    Call("window_set_max_width", {Num(-1)});
    EXPECT_EQ(maximum(), std::pair(1024, 600));  // the desktop's width

    // A minimum past the desktop would grow the window past it: the desktop is the most applied.
    Call("window_set_max_height", {Num(-1)});
    Call("window_set_min_width", {Num(100000)});
    // The setting keeps the number the script gave; the cut to 1024 happens where it is applied.
    EXPECT_EQ(settings.minWidth, 100000);
    EXPECT_EQ(minimum().first, 1024);
    FrameworkFrame();
    EXPECT_LE(GetRenderFramework().windowWidth, 1024);
}

TEST_F(WindowBuiltinsTest, TheWindowsOwnStateIsReadBackFromSdl) {
    OpenWindow(320, 200);
    // Characters outside ASCII show that the UTF-8 bytes survive the way into SDL and back.
    Call("window_set_caption", {BoxCString("Ünïcode title")});
    EXPECT_EQ(ValueCString(Call("window_get_caption", {})), std::string("Ünïcode title"));
    EXPECT_STREQ(SDL_GetWindowTitle(Framework_GetWindow()), "Ünïcode title");

    // The offscreen driver keeps its windows' borders: the answer is SDL's.
    EXPECT_TRUE(Number("window_get_showborder"));
    Call("window_set_showborder", {kFalse});
    EXPECT_EQ(Number("window_get_showborder"),
              (SDL_GetWindowFlags(Framework_GetWindow()) & SDL_WINDOW_BORDERLESS) == 0 ? 1.0 : 0.0);

    EXPECT_FALSE(Number("window_get_fullscreen"));
    // Set before going fullscreen, because it decides which kind of fullscreen the next call asks
    // SDL for.
    Call("window_enable_borderless_fullscreen", {kTrue});
    EXPECT_TRUE(Number("window_get_borderless_fullscreen"));
    Call("window_set_fullscreen", {kTrue});
    EXPECT_TRUE(Number("window_get_fullscreen"));
    // The desktop flag contains the plain fullscreen bit, so a non-zero test would also accept
    // exclusive fullscreen. Comparing the whole masked value tells them apart.
    EXPECT_EQ(SDL_GetWindowFlags(Framework_GetWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
    Call("window_set_fullscreen", {kFalse});
    EXPECT_FALSE(Number("window_get_fullscreen"));

    EXPECT_TRUE(Number("window_get_visible"));
    EXPECT_EQ(Number("display_get_width"), 1024);
    EXPECT_EQ(Number("display_get_height"), 768);
}

TEST_F(WindowBuiltinsTest, DisplayResetStoresTheCountThatDisplayAaReadsAndFramesStillDraw) {
    OpenWindow(16, 16);
    EXPECT_EQ(Read("display_aa"), BoxInt32(1));
    // The low byte of a colour is red, so 0x0000FF comes back below as the RGBA bytes FF 00 00 FF.
    Call("window_set_colour", {Num(0x0000FF)});
    // The count is stored as given, even when it is negative or far above any real sample count.
    // The frame drawn after each call shows that drawing copes with it.
    for (double count : {4.0, 1e9, -3.0}) {
        Call("display_reset", {Num(count), kFalse});
        EXPECT_EQ(ValueInt32(Read("display_aa")), int32_t(count)) << count;
        FrameworkFrame();
        std::vector<uint8_t> pixel(4);
        ASSERT_TRUE(CopyTextureToBuffer(kWindowTarget, pixel.data(), 8, 8, 1, 1));
        EXPECT_EQ(pixel, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF})) << count;
    }
}

TEST_F(WindowBuiltinsTest, VisibleRectsClipTheRectangleToEachDisplay) {
    OpenWindow(64, 64);
    // A display gives eight numbers: the clipped rectangle's corners, then the display's own. In
    // the second case x from -50 to 2000 becomes 0 to 1024 and y from 700 to 900 becomes 700 to
    // 768. A display that isn't overlapped still has its entry, with four zeros in front.
    const struct {
        double x1, y1, x2, y2;
        std::vector<double> expected;
    } cases[] = {
        {0, 0, 100, 100, {0, 0, 100, 100, 0, 0, 1024, 768}},
        {-50, 700, 2000, 900, {0, 700, 1024, 768, 0, 0, 1024, 768}},
        {1024, 0, 1100, 50, {0, 0, 0, 0, 0, 0, 1024, 768}},  // touching the edge is not overlapping
        {NAN, 0, 100, 100, {0, 0, 0, 0, 0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        twval v = Call("window_get_visible_rects", {Num(c.x1), Num(c.y1), Num(c.x2), Num(c.y2)});
        ASSERT_EQ(raised, "");
        auto* array = ScriptArrayOf(v);
        ASSERT_NE(array, nullptr);
        std::vector<double> got;
        for (uint64_t i = 0; i < array->Length(); ++i) {
            // An element may be held as an int32 or a double, so both are brought to double before
            // the comparison.
            const twval e = array->Get(i);
            got.push_back(ValueIsInt32(e) ? ValueInt32(e) : ValueDouble(e));
        }
        EXPECT_EQ(got, c.expected) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
}

TEST_F(WindowBuiltinsTest, WithoutAWindowTheCallsActOnStoredValues) {
    // Everything below depends on the path without a window, so a window left open by an earlier
    // test stops this one here.
    ASSERT_EQ(Framework_GetWindow(), nullptr);
    Call("window_set_size", {Num(500), Num(400)});
    EXPECT_EQ(Number("window_get_width"), 500);
    EXPECT_EQ(Number("window_get_height"), 400);
    EXPECT_EQ(Number("display_get_gui_width"), 500);  // the GUI layer follows the stored size
    Call("window_set_size", {Num(100000), Num(100000)});
    // With no desktop to cut the size to, a fixed limit bounds the stored side.
    EXPECT_EQ(Number("window_get_width"), kMaxStoredWindowSide);
    Call("window_set_position", {Num(7), Num(9)});
    EXPECT_EQ(Number("window_get_x"), 7);
    Call("window_set_caption", {BoxCString("stored")});
    EXPECT_EQ(ValueCString(Call("window_get_caption", {})), std::string("stored"));
    Call("window_set_showborder", {kFalse});
    EXPECT_FALSE(Number("window_get_showborder"));
    Call("window_set_fullscreen", {kTrue});
    EXPECT_TRUE(Number("window_get_fullscreen"));
    EXPECT_FALSE(Number("window_has_focus"));
    EXPECT_FALSE(Number("window_get_visible"));
    // The mouse record takes the position at once: nothing would report a warp.
    Call("window_mouse_set", {Num(10), Num(12)});
    EXPECT_EQ(Number("window_mouse_get_x"), 10);
    EXPECT_EQ(Number("window_mouse_get_y"), 12);
    twval rects = Call("window_get_visible_rects", {Num(0), Num(0), Num(10), Num(10)});
    // With no display to report the array is empty, unlike the zero-filled entry a window gives
    // for a rectangle that misses the display.
    EXPECT_EQ(ScriptArrayOf(rects)->Length(), 0u);
}

TEST_F(WindowBuiltinsTest, StoredAndFixedValues) {
    Call("window_set_colour", {Num(255)});
    // Storing the colour sets its top byte to full alpha: 0xFF000000 + 255 = 4278190335.
    EXPECT_EQ(Number("window_get_colour"), 4278190335.0);
    EXPECT_EQ(Number("window_get_color"), 4278190335.0);

    EXPECT_EQ(Number("display_get_timing_method"), 0);
    Call("display_set_timing_method", {Num(1)});
    // 5 is not an accepted method and is ignored without an error, so the 1 set just before is
    // still read.
    Call("display_set_timing_method", {Num(5)});
    EXPECT_EQ(Number("display_get_timing_method"), 1);

    Call("display_set_sleep_margin", {Num(12)});
    EXPECT_EQ(Number("display_get_sleep_margin"), 12);
    Call("window_set_cursor", {Num(-3)});
    EXPECT_EQ(Number("window_get_cursor"), -3);
    EXPECT_EQ(RequestedCursor, -3);  // what the pump applies
    Call("window_mouse_set_locked", {kTrue});
    EXPECT_TRUE(Number("window_mouse_get_locked"));
    EXPECT_TRUE(MouseLockRequested);

    EXPECT_EQ(Number("display_get_dpi_x"), 96);
    EXPECT_EQ(Number("display_get_dpi_y"), 96);
    EXPECT_EQ(Number("display_get_frequency"), 60);
    EXPECT_EQ(Number("display_get_orientation"), 0);
    twval handle = Call("window_handle", {});
    // Without a window the handle is still a pointer value, holding null, rather than undefined.
    EXPECT_EQ(ValueKind(handle), kKindPtr);
    EXPECT_EQ(ValuePointer(handle), nullptr);
}

TEST_F(WindowBuiltinsTest, TheGuiSizeFollowsItsSettingsAndTheBaseSize) {
    // Sets the base size without opening a window; the expected GUI sizes below derive from 960 x
    // 640.
    SetWindowSize(960, 640);
    const GuiState& gui = GetGuiState();
    EXPECT_EQ(gui.maximiseOffsetX, kNoGuiOffset);
    Call("display_set_gui_size", {Num(640), Num(360)});
    EXPECT_EQ(Number("display_get_gui_width"), 640);
    EXPECT_EQ(Number("display_get_gui_height"), 360);
    EXPECT_FALSE(gui.maximise);

    struct Case {
        std::vector<twval> args;
        float scaleX, scaleY, offsetX, offsetY;
        double width, height;
    };
    // The size is the base divided by the scale: 960 / 3 = 320 and 640 / 4 = 160, with the offsets
    // playing no part. A missing or -1 scale is stored as 1. Zero and NaN are stored as they came
    // and replaced by 1 when the size is worked out.
    const Case cases[] = {
        {{}, 1, 1, kNoGuiOffset, kNoGuiOffset, 960, 640},
        {{Num(-1), Num(-1)}, 1, 1, kNoGuiOffset, kNoGuiOffset, 960, 640},
        {{Num(2)}, 2, 1, kNoGuiOffset, kNoGuiOffset, 480, 640},
        {{Num(2), Num(2)}, 2, 2, kNoGuiOffset, kNoGuiOffset, 480, 320},
        {{Num(3), Num(4), Num(10), Num(20)}, 3, 4, 10, 20, 320, 160},
        {{Num(0), Num(NAN)}, 0, NAN, kNoGuiOffset, kNoGuiOffset, 960, 640},  // counted as 1
    };
    for (const char* name : {"display_set_gui_maximise", "display_set_gui_maximize"}) {
        for (const Case& c : cases) {
            Call(name, c.args);
            ASSERT_EQ(raised, "");
            EXPECT_TRUE(gui.maximise);
            // Maximising drops the explicit width of 640 set above, since -1 means no size was
            // asked for.
            EXPECT_EQ(gui.width, -1);
            // NaN compares unequal to itself, so the case that stores a NaN scale needs its own
            // test for equality.
            const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            EXPECT_TRUE(same(gui.maximiseScaleX, c.scaleX)) << c.args.size();
            EXPECT_TRUE(same(gui.maximiseScaleY, c.scaleY)) << c.args.size();
            EXPECT_EQ(gui.maximiseOffsetX, c.offsetX) << c.args.size();
            EXPECT_EQ(gui.maximiseOffsetY, c.offsetY) << c.args.size();
            EXPECT_EQ(Number("display_get_gui_width"), c.width) << c.args.size();
            EXPECT_EQ(Number("display_get_gui_height"), c.height) << c.args.size();
        }
    }
    // Its conversions raise the converter's own error, not an argument error.
    Call("display_set_gui_maximise", {kUndefined});
    EXPECT_EQ(raised, "REAL argument is undefined");
    // The same undefined value gives a longer message here, because this function wraps the
    // converter's error with the argument's and its own name.
    Call("display_set_gui_size", {kUndefined, Num(1)});
    EXPECT_EQ(raised,
              "argument 'w' was invalid in call to 'display_set_gui_size': Error: REAL argument is undefined");

    // A NaN size follows the base size; one past the int32 range stays finite.
    Call("display_set_gui_size", {Num(NAN), Num(1e300)});
    EXPECT_EQ(Number("display_get_gui_width"), 960);
    EXPECT_EQ(Number("display_get_gui_height"), 2147483647.0);
}

// Every built-in of the family with NaN, infinities, negative, huge and wrongly typed values, in a
// window and without one: each returns or raises a script error, and the window stays within the
// desktop.
TEST_F(WindowBuiltinsTest, BadInputReturnsOrRaisesAndKeepsTheWindowOnTheDesktop) {
    // The count is how many arguments to pass, and the call with none must then complain about a
    // missing one.
    const struct {
        const char* name;
        int count;
    } builtins[] = {
        {"display_get_gui_width", 0}, {"display_get_gui_height", 0}, {"display_set_gui_size", 2},
        {"display_set_gui_maximise", 4}, {"display_get_width", 0}, {"display_reset", 2},
        {"display_set_sleep_margin", 1}, {"display_set_timing_method", 1}, {"display_set_ui_visibility", 1},
        {"window_mouse_set_locked", 1}, {"window_set_visible", 1}, {"window_set_fullscreen", 1},
        {"window_set_showborder", 1}, {"window_enable_borderless_fullscreen", 1}, {"window_set_showicons", 1},
        {"window_set_stayontop", 1}, {"window_set_sizeable", 1}, {"window_set_caption", 1},
        {"window_set_cursor", 1}, {"window_set_colour", 1}, {"window_set_min_width", 1},
        {"window_set_max_width", 1}, {"window_set_min_height", 1}, {"window_set_max_height", 1},
        {"window_set_position", 2}, {"window_set_size", 2}, {"window_set_rectangle", 4},
        {"window_center", 0}, {"window_default", 0}, {"window_get_visible_rects", 4}, {"window_mouse_set", 2},
        {"window_view_mouse_get_x", 1}, {"window_view_mouse_get_y", 1}, {"window_view_mouse_set", 3},
        {"window_views_mouse_set", 2},
    };
    // Includes the first doubles outside the int32 range on either side, 2147483648 and
    // -2147483649, and the int32 minimum itself.
    const twval values[] = {Num(NAN), Num(INFINITY), Num(-INFINITY), Num(-1e10), Num(1e10), Num(2147483648.0),
                            Num(-2147483649.0), BoxInt32(INT32_MIN), BoxCString("x"), kUndefined, kNull};
    // The window pass comes first and closes its window at the end, which sends the second pass
    // down the stored path. Settings made in the first pass carry over into the second.
    for (bool window : {true, false}) {
        if (window) OpenWindow(64, 64);
        for (const auto& b : builtins) {
            for (const twval v : values) {
                std::vector<twval> args(size_t(b.count), v);
                // Raised is left unchecked because returning and raising are both accepted here;
                // the call just has to come back.
                Call(b.name, args);
                // Too few arguments.
                if (b.count > 0 && std::string(b.name) != "display_set_gui_maximise") {
                    Call(b.name, {});
                    EXPECT_NE(raised.find("required in call to"), std::string::npos) << b.name;
                }
            }
        }
        if (window) {
            // Runs a frame so that the sizes compared next are the ones the framework took over
            // after all the calls.
            FrameworkFrame();
            EXPECT_LE(GetRenderFramework().windowWidth, 1024);
            EXPECT_LE(GetRenderFramework().windowHeight, 768);
            CloseWindow();
        } else {
            EXPECT_LE(GetStoredWindow().width, kMaxStoredWindowSide);
        }
    }
}

}  // namespace
}  // namespace tw
