// The input built-ins: their registration order, the wrapper errors, values of every kind, the
// variables, virtual keys, device mice and interface coordinates, the clipboard; and, end to end
// over the tool-built typing game, SDL events through the pump into a room step's key events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/GameExit.h"
#include "render/Display.h"
#include "render/ViewPorts.h"
#include "input/Gamepad.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "input/SdlFacade.h"
#include "input/InputModule.h"
#include "framework/RenderFramework.h"
#include "rooms/Room.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// The order here is part of the expectation: the registration test compares this list with the
// global object's own names filtered down to it, so a name that is missing or moved fails. The
// sweep over odd values walks a copy of the same list, so a name added here is called there too.
const std::vector<std::string> kFunctionsInOrder = {
    "io_clear",
    "keyboard_check",
    "keyboard_check_direct",
    "keyboard_check_pressed",
    "keyboard_check_released",
    "keyboard_clear",
    "keyboard_get_numlock",
    "keyboard_set_numlock",
    "keyboard_key_press",
    "keyboard_key_release",
    "keyboard_virtual_show",
    "keyboard_virtual_hide",
    "keyboard_virtual_status",
    "keyboard_virtual_height",
    "virtual_key_add",
    "virtual_key_delete",
    "virtual_key_show",
    "virtual_key_hide",
    "keyboard_get_map",
    "keyboard_set_map",
    "keyboard_unset_map",
    "mouse_check_button",
    "mouse_check_button_pressed",
    "mouse_check_button_released",
    "mouse_clear",
    "mouse_wheel_up",
    "mouse_wheel_down",
    "device_mouse_check_button",
    "device_mouse_check_button_pressed",
    "device_mouse_check_button_released",
    "device_mouse_x",
    "device_mouse_y",
    "device_mouse_raw_x",
    "device_mouse_raw_y",
    "device_mouse_x_to_gui",
    "device_mouse_y_to_gui",
    "device_mouse_dbclick_enable",
    "device_get_tilt_x",
    "device_get_tilt_y",
    "device_get_tilt_z",
    "device_is_keypad_open",
    "clipboard_get_text",
    "clipboard_has_text",
    "clipboard_set_text",
    "display_mouse_get_x",
    "display_mouse_get_y",
    "display_mouse_set",
};
// The odd-value sweep assigns to these as well. Assign catches what a setter raises, so a variable
// that refuses a value can still stand in this list.
const std::vector<std::string> kVariablesInOrder = {
    "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
    "mouse_button", "mouse_lastbutton", "mouse_x",           "mouse_y",
};

// Names come out in the order OwnAtoms gives them and are not sorted, because the registration
// test reads meaning into that order.
std::vector<std::string> OwnNames() {
    std::vector<std::string> names;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) names.push_back(AtomName(atom));
    return names;
}

// The result follows the order of `all`, not that of `wanted`, which is what lets a plain
// comparison with `wanted` test the order. With all = {b, x, a} and wanted = {a, b} it gives {b,
// a}, so the comparison fails although both names are there.
std::vector<std::string> Among(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    std::vector<std::string> found;
    for (const std::string& name : all)
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) found.push_back(name);
    return found;
}

// Strings are read as they are and other values go through the script's string conversion, so a
// raised value that is not a string still gives a text to compare.
std::string TextOf(twval v) { return ValueIsString(v) ? ValueCString(v) : ArgToString(v)->Copy(); }

// A clipboard kept by the fake.
std::string gClipboard;
// Two fakes write to this one log, "free" from the release of SDL's clipboard text and "warp x,y"
// from a pointer move, so a test also sees the order of the calls.
std::vector<std::string> gClipboardCalls;

// The suite shares one SDL event subsystem and one loaded game. Each test gets a facade with fakes
// for the clipboard and pointer calls and a reset input manager, and TearDown puts back the saved
// facade, the room and the view state. Tests reach the built-ins through the global object, as a
// script does.
class InputBuiltins : public ::testing::Test {
protected:
    // Runs once for the suite, so state that a test changes in the loaded game or the input
    // manager outlives that test unless SetUp or TearDown resets it.
    static void SetUpTestSuite() {
        // SDL reads the driver name when its video part starts, so this has to come before
        // anything that could start it.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Starting SDL's event subsystem would otherwise install handlers that turn an interrupt
        // or terminate signal into a quit event. The hint counts only if it is set before the
        // start.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // Holds back what loading prints, to show it only on a failure. The capture is ended
        // before the ASSERT, since a failing ASSERT returns at once and would leave stdout
        // captured.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(TYPING_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }
    // Pairs with the SDL_InitSubSystem above. SDL counts these starts, so other users of the event
    // subsystem are not cut off.
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    void SetUp() override {
        // An event still queued from an earlier test would be delivered by this test's first pump.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // The copy must be taken before the fakes go in; taken later, TearDown would put the fakes
        // back in place of the real functions.
        saved = Sdl();
        // SDL hands out clipboard text that the caller releases with SDL_free, so the fake
        // allocates with SDL's own SDL_strdup to match.
        Sdl().getClipboardText = []() -> char* { return SDL_strdup(gClipboard.c_str()); };
        Sdl().hasClipboardText = []() { return gClipboard.empty() ? SDL_FALSE : SDL_TRUE; };
        Sdl().setClipboardText = [](const char* text) {
            gClipboard = text;
            return 0;
        };
        // Logs the call and then really frees, so a test can count releases without leaking the
        // copy.
        Sdl().free = [](void* p) {
            gClipboardCalls.push_back("free");
            SDL_free(p);
        };
        // Writes the position to the log and leaves the real pointer alone. The 0 is SDL's success
        // value.
        Sdl().warpMouseGlobal = [](int x, int y) {
            gClipboardCalls.push_back("warp " + std::to_string(x) + "," + std::to_string(y));
            return 0;
        };
        // The log starts empty for each test, but gClipboard keeps its text, so a test has to set
        // the clipboard before it relies on what is there.
        gClipboardCalls.clear();
        GetInputManager().Reset();
        // The typed text is emptied by a call of its own, so the tests do not depend on Reset
        // doing it.
        GetInputManager().SetKeyboardString("", 0);
        // Puts the mouse devices back at zero, so that a position such as the 33,44 one test gives
        // device 9 does not show up in another.
        for (MouseDeviceState& d : GetInputManager().devices) d.SetMotion(0, 0, 0, 0, 0, 0);
        // A global switch that the device mouse test turns on through device_mouse_dbclick_enable.
        DoubleClickAsRightButton = false;
    }
    void TearDown() override {
        Sdl() = saved;
        // With no current room, device_mouse_x answers the window position, which the device mouse
        // test expects, so a room set by one test must not stay current for the next.
        SetCurrentRoom(nullptr);
        ResetViewPortState();
        GetApplicationSurfaceState() = ApplicationSurfaceState{};
    }

    // The result, or the raised error's text in `raised`.
    twval Call(const char* name, std::vector<twval> args) {
        // Emptied on each call, so an empty `raised` afterwards means that this call raised
        // nothing.
        raised.clear();
        twval result = kUndefined;
        try {
            // The lookup stands inside the try as well, so an error raised while finding the
            // function is recorded like one raised by the call. After an error the result stays
            // undefined.
            twval f = CurrentThread().globalObject->GetPropertyByName(name);
            result = InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
        } catch (const ScriptException& e) {
            raised = TextOf(e.value);
        }
        return result;
    }
    // Goes through the global object's property write, so the variable's registered setter runs
    // with its argument conversion. Its errors name the setter, as in 'SET_keyboard_key'.
    void Assign(const char* variable, twval value) {
        raised.clear();
        try {
            CurrentThread().globalObject->OpSetByName(variable, value);
        } catch (const ScriptException& e) {
            raised = TextOf(e.value);
        }
    }
    // Runs the variable's getter with the global object as receiver. Nothing is caught here, so a
    // getter that raises ends the test as a failure.
    twval Read(const char* variable) {
        VXObjectBase* global = CurrentThread().globalObject;
        return global->ops->get(global, InternAtom(variable), BoxObject(global), nullptr);
    }

    SdlFacade saved{};
    std::string raised;
};

// Checks order and place instead of an exact list of globals, so unrelated names may stand between
// the expected ones.
TEST_F(InputBuiltins, RegistersItsVariablesAndFunctionsInOrder) {
    const std::vector<std::string> names = OwnNames();
    EXPECT_EQ(Among(names, kVariablesInOrder), kVariablesInOrder);
    EXPECT_EQ(Among(names, kFunctionsInOrder), kFunctionsInOrder);
    // The variables come first, and the gamepad and gesture families sit at their places.
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // mouse_y is the last variable and io_clear the first function of lists whose order was just
    // checked, so this one comparison puts the variables before the functions.
    EXPECT_LT(at("mouse_y"), at("io_clear"));
    for (const std::string& name : names) {
        // rfind with position 0 can match only at the start, which makes it a prefix test. The two
        // families are checked for their place and not for being there: with no such names the
        // loop passes.
        if (name.rfind("gamepad_", 0) == 0) {
            EXPECT_GT(at(name), at("device_is_keypad_open")) << name;
            EXPECT_LT(at(name), at("clipboard_get_text")) << name;
        }
        if (name.rfind("gesture_", 0) == 0) {
            EXPECT_GT(at(name), at("display_mouse_set")) << name;
        }
    }
    // `length` is what a script reads from the function object. For virtual_key_add it is 5, the
    // same count its wrapper demands in the error test below.
    const struct {
        const char* name;
        int32_t length;
    } lengths[] = {{"io_clear", 0},          {"keyboard_check", 1},    {"keyboard_virtual_show", 4},
                   {"virtual_key_add", 5},   {"keyboard_set_map", 2},  {"device_mouse_check_button", 2},
                   {"display_mouse_set", 2}, {"clipboard_get_text", 0}};
    for (const auto& c : lengths) {
        VXObjectBase* f = ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(c.name));
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(ArgToInt32(f->GetPropertyByName("length")), c.length) << c.name;
    }
    EXPECT_EQ(ArgToInt64(Read("m_scroll_down")), 40965);
    EXPECT_EQ(ArgToInt64(Read("mb_side2")), 5);
    EXPECT_EQ(ArgToInt64(Read("kbv_returnkey_emergency")), 11);
    EXPECT_NE(ValueToObjectOrNull(Read("TWVirtualKeyboardAutoCapitalizeType")), nullptr);
}

// An argument error is built from two parts, the wrapper's text with the argument's and the
// built-in's name, then the converter's own text. Too few arguments is reported with the count
// that was given.
TEST_F(InputBuiltins, WrapperErrorsNameTheBuiltInAndTheArgument) {
    Call("keyboard_check", {});
    EXPECT_EQ(raised, "at least 1 argument required in call to 'keyboard_check', got 0");
    Call("virtual_key_add", {BoxInt32(1)});
    EXPECT_EQ(raised, "at least 5 arguments required in call to 'virtual_key_add', got 1");

    // The converter's own text follows the wrapper's.
    const twval bad = BoxCString("not a number");
    // The expected tail is taken from a direct call of the converter, so rewording the converter's
    // message does not break this test.
    std::string converterError;
    try {
        ArgToInt32(bad);
    } catch (const ScriptException& e) {
        converterError = TextOf(e.value);
    }
    // With an empty text the comparisons below would pass even if the wrapper dropped the
    // converter's part.
    ASSERT_FALSE(converterError.empty());
    Call("keyboard_virtual_show", {bad, BoxInt32(0), BoxInt32(0), kTrue});
    EXPECT_EQ(raised, "argument 'keyboard_type' was invalid in call to 'keyboard_virtual_show': " + converterError);
    // The same call with a number in place of the bad text raises nothing, which ties the error
    // above to the first argument.
    Call("keyboard_virtual_show", {BoxInt32(0), BoxInt32(0), BoxInt32(0), kTrue});
    EXPECT_EQ(raised, "");
    Assign("keyboard_key", bad);
    EXPECT_EQ(raised, "argument 'v' was invalid in call to 'SET_keyboard_key': " + converterError);
}

// No result is checked here. Call and Assign swallow script errors, so the test fails on a crash
// or on an exception of another type.
TEST_F(InputBuiltins, ValuesOfEveryKindReachEveryBuiltInWithoutHarm) {
    VXObjectBase* object = NewEmptyObject();
    // The edges that conversions trip over: NaN, doubles far beyond any integer type, the smallest
    // int32, the largest int64, an empty string, a string holding a number, and one that ends in
    // the first byte of an unfinished UTF-8 sequence.
    const std::vector<twval> values = {kUndefined,
                                       kNull,
                                       kTrue,
                                       BoxInt32(-1),
                                       BoxInt32(12),
                                       BoxInt32(std::numeric_limits<int32_t>::min()),
                                       BoxDouble(std::nan("")),
                                       BoxDouble(1e300),
                                       BoxDouble(-1e300),
                                       BoxDouble(2.5),
                                       BoxInt64(std::numeric_limits<int64_t>::max()),
                                       BoxCString(""),
                                       BoxCString("65"),
                                       BoxCString("a\xC3"),
                                       BoxObject(object)};
    // The three names below are erased from a copy, so the order test still sees the full list.
    // std::remove only moves the kept names forward; erase then cuts off the tail.
    std::vector<std::string> names = kFunctionsInOrder;
    names.erase(std::remove(names.begin(), names.end(), "keyboard_set_numlock"), names.end());
    names.erase(std::remove(names.begin(), names.end(), "keyboard_key_press"), names.end());
    names.erase(std::remove(names.begin(), names.end(), "keyboard_key_release"), names.end());
    for (const std::string& name : names) {
        for (const twval& v : values) {
            // Five arguments satisfy virtual_key_add, which demands five, so the values get past
            // its count check to the converters. The call with one argument takes the path where
            // the others are missing.
            Call(name.c_str(), {v, v, v, v, v});
            Call(name.c_str(), {v});
        }
    }
    for (const std::string& variable : kVariablesInOrder) {
        for (const twval& v : values) Assign(variable.c_str(), v);
        (void)Read(variable.c_str());
    }
    // The sweep leaves keys, typed text and possibly queued events behind, so the state is cleaned
    // up before the test ends.
    GetInputManager().Reset();
    GetInputManager().SetKeyboardString("", 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(InputBuiltins, KeyboardVariablesReadAndWriteTheManager) {
    // Only the first character is kept, "xyz" giving "x". An empty string stores 0, and 0 reads
    // back as an empty string.
    Assign("keyboard_lastchar", BoxCString("xyz"));
    EXPECT_EQ(TextOf(Read("keyboard_lastchar")), "x");
    Assign("keyboard_lastchar", BoxCString(""));
    EXPECT_EQ(GetInputManager().lastChar, 0);
    EXPECT_EQ(TextOf(Read("keyboard_lastchar")), "");

    const std::string big(2000, 's');
    Assign("keyboard_string", BoxCString(big.c_str()));
    // 2000 characters go in and 1024 are kept: a longer text is cut and raises no error.
    EXPECT_EQ(TextOf(Read("keyboard_string")).size(), 1024u);

    Assign("keyboard_key", BoxInt32(300));
    EXPECT_EQ(ArgToInt32(Read("keyboard_key")), 300) << "stored unchanged";
    // A key mapped to 300 answers -1, while 300, which has no mapping of its own, comes back as
    // itself. After keyboard_unset_map key 65 answers 65 again.
    Call("keyboard_set_map", {BoxInt32(65), BoxInt32(300)});
    EXPECT_EQ(ArgToInt32(Call("keyboard_get_map", {BoxInt32(65)})), -1);
    EXPECT_EQ(ArgToInt32(Call("keyboard_get_map", {BoxInt32(300)})), 300);
    Call("keyboard_unset_map", {});
    EXPECT_EQ(ArgToInt32(Call("keyboard_get_map", {BoxInt32(65)})), 65);

    // Sets the key on the manager directly, without a pump, so its pressed edge belongs to the
    // current frame. keyboard_clear then takes the held state from both checks but leaves that
    // edge, and key 0 answers true because no key is held.
    GetInputManager().KeyDown(70);
    Call("keyboard_clear", {BoxInt32(70)});
    EXPECT_EQ(Call("keyboard_check", {BoxInt32(70)}), kFalse);
    EXPECT_EQ(Call("keyboard_check_direct", {BoxInt32(70)}), kFalse);
    EXPECT_EQ(Call("keyboard_check_pressed", {BoxInt32(70)}), kTrue);
    EXPECT_EQ(Call("keyboard_check", {BoxInt32(0)}), kTrue);
}

// keyboard_key_press does not change the key state itself. What it queues takes effect in the next
// pump, so the check right after it is still false; the release works the same way.
TEST_F(InputBuiltins, APressedKeyShowsOnlyAfterTheNextPump) {
    Call("keyboard_key_press", {BoxInt32(65)});
    EXPECT_EQ(Call("keyboard_check", {BoxInt32(65)}), kFalse);
    PumpSDLEvents(false);
    EXPECT_EQ(Call("keyboard_check", {BoxInt32(65)}), kTrue);
    Call("keyboard_key_release", {BoxInt32(65)});
    PumpSDLEvents(false);
    EXPECT_EQ(Call("keyboard_check_released", {BoxInt32(65)}), kTrue);
}

// Like a real key, a printable one also types its character (the plain one: no shift comes with
// it); keyboard_lastchar takes it at the frame start after the pump.
TEST_F(InputBuiltins, APressedPrintableKeyAlsoTypesItsCharacter) {
    const struct {
        int32_t key;
        const char* typed;
    } cases[] = {
        {65, "a"}, {'7', "7"}, {32, " "}, {97, "1"}, {110, "."}, {107, "+"},  // 97 and 110: the keypad
        {13, ""},  {8, ""},    {27, ""},  {37, ""},  {112, ""},  {160, ""},   // enter to left shift
    };
    for (const auto& c : cases) {
        // Starts each case afresh, so that what the case before left cannot pass for the result of
        // this one: 107 types "+" and is followed by 13, which must type nothing.
        GetInputManager().Reset();
        Call("keyboard_key_press", {BoxInt32(c.key)});
        // The character travels through the event queue like the key does, so keyboard_string must
        // still be empty here.
        EXPECT_EQ(TextOf(Read("keyboard_string")), "") << c.key << " before the pump";
        PumpSDLEvents(false);
        EXPECT_EQ(TextOf(Read("keyboard_string")), c.typed) << c.key;
        Call("keyboard_key_release", {BoxInt32(c.key)});
        PumpSDLEvents(false);
        EXPECT_EQ(TextOf(Read("keyboard_string")), c.typed) << c.key << " after the release";
        // Checked after the second pump because the first one only delivers the character;
        // keyboard_lastchar takes it when the next frame starts.
        EXPECT_EQ(TextOf(Read("keyboard_lastchar")), c.typed) << c.key;
        GetInputManager().SetKeyboardString("", 0);
    }
}

TEST_F(InputBuiltins, VirtualKeyHandlesAreCheckedAndReused) {
    // Handle 0 is expected, so no virtual key may be left over from an earlier test. That is also
    // why the last line deletes the key again.
    EXPECT_EQ(Call("virtual_key_add", {BoxInt32(0), BoxInt32(0), BoxInt32(10), BoxInt32(10), BoxInt32(65)}),
              BoxInt32(0));
    Call("virtual_key_delete", {BoxInt32(0)});
    EXPECT_EQ(raised, "");
    for (const char* name : {"virtual_key_show", "virtual_key_hide", "virtual_key_delete"}) {
        // Handle 0 was just deleted, -1 lies below the table and 99 beyond the keys added here.
        // The three get the same error.
        for (int32_t index : {0, -1, 99}) {
            Call(name, {BoxInt32(index)});
            EXPECT_EQ(raised, "Error: Illegal virtual key handle") << name << " " << index;
        }
    }
    // The deleted handle 0 is given out again, and showing it now works where it raised an error
    // before.
    EXPECT_EQ(Call("virtual_key_add", {BoxInt32(0), BoxInt32(0), BoxInt32(10), BoxInt32(10), BoxInt32(66)}),
              BoxInt32(0));
    Call("virtual_key_show", {BoxInt32(0)});
    EXPECT_TRUE(GetInputManager().VirtualKeyAt(0).shown);
    Call("virtual_key_delete", {BoxInt32(0)});
}

TEST_F(InputBuiltins, DeviceMiceOutsideTheTenAnswerZeroAndFalse) {
    // 9 is the last device number. Its state is set on the record directly, so no event has to be
    // pumped.
    GetInputManager().devices[9].SetMotion(33, 44, 0, 0, 0, 0);
    GetInputManager().devices[9].ButtonDown(1);
    EXPECT_EQ(ArgToReal(Call("device_mouse_raw_x", {BoxInt32(9)})), 33);
    EXPECT_EQ(ArgToReal(Call("device_mouse_x", {BoxInt32(9)})), 33) << "no room: the window position";
    // Button -1 matches the held button 1.
    EXPECT_EQ(Call("device_mouse_check_button", {BoxInt32(9), BoxInt32(-1)}), kTrue);
    // 10 is the first number past the table, -1 the first below it, and the smallest int32 catches
    // arithmetic on the number before it is checked. The answer is 0, not an error.
    for (int32_t device : {10, -1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(ArgToReal(Call("device_mouse_x", {BoxInt32(device)})), 0) << device;
        EXPECT_EQ(ArgToReal(Call("device_mouse_y_to_gui", {BoxInt32(device)})), 0) << device;
        EXPECT_EQ(ArgToReal(Call("device_mouse_raw_y", {BoxInt32(device)})), 0) << device;
    }
    EXPECT_EQ(Call("device_mouse_check_button", {BoxInt32(12), BoxInt32(-1)}), kFalse);
    EXPECT_EQ(ArgToReal(Call("device_get_tilt_x", {})), 0);
    Call("device_mouse_dbclick_enable", {kTrue});
    EXPECT_TRUE(DoubleClickAsRightButton);
}

// A 640 by 480 surface in a 720 by 480 window keeps its scale of 1 and leaves (720 - 640) / 2 = 40
// pixels at each side. Window x 360 is then 360 - 40 = 320. Positions inside the left margin come
// out negative, 0 giving -40, and are not clamped.
TEST_F(InputBuiltins, InterfaceCoordinatesStartAtTheLetterboxMargin) {
    SetCurrentRoom(GetRoom(0));
    ApplicationSurfaceState& surface = GetApplicationSurfaceState();
    surface.width = 640;
    surface.height = 480;
    surface.inUse = 1;
    SetWindowSize(720, 480);  // a 40-pixel margin on each side
    MouseDeviceState& mouse = GetInputManager().devices[0];
    const struct {
        int32_t windowX;
        double gui;
    } cases[] = {{40, 0}, {41, 1}, {360, 320}, {680, 640}, {0, -40}, {20, -20}};
    for (const auto& c : cases) {
        mouse.SetMotion(c.windowX, 100, 0, 0, 0, 0);
        EXPECT_EQ(ArgToReal(Call("device_mouse_x_to_gui", {BoxInt32(0)})), c.gui) << c.windowX;
    }
    // The heights are equal, so there is no margin above and y passes through unchanged.
    EXPECT_EQ(ArgToReal(Call("device_mouse_y_to_gui", {BoxInt32(0)})), 100);
}

// The expected values follow (window - offset) * surface / (windowSize - 2 * offset) / scale: 100
// * 640 / 320 is 200, and 100 at scale 2. A division by zero ends at an int32 limit by its sign,
// and NaN becomes 0. In the last row the distance is 4294967295 over an area of 4294967296, which
// gives 640.
TEST(WindowToGui, AZeroWideAreaOrScaleStaysDefined) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int32_t window, offset, surface, windowSize;
        float scale;
        int32_t expected;
    } cases[] = {
        {40, 40, 640, 720, 1.0f, 0},
        {100, 0, 640, 320, 1.0f, 200},
        {100, 0, 640, 320, 2.0f, 100},
        {50, 50, 640, 100, 1.0f, 0},                                    // 0 / 0: NaN
        {60, 50, 640, 100, 1.0f, std::numeric_limits<int32_t>::max()},  // over a zero-wide area
        {40, 50, 640, 100, 1.0f, std::numeric_limits<int32_t>::min()},
        {10, 0, 640, 320, 0.0f, std::numeric_limits<int32_t>::max()},
        {10, 0, 640, 320, inf, 0},
        {10, 0, 640, 320, std::nanf(""), 0},
        // Extreme positions and margins are measured in 64 bits, not wrapped.
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 640, 0, 1.0f, 640},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowToGui(c.window, c.offset, c.surface, c.windowSize, c.scale), c.expected)
            << c.window << " " << c.offset << " " << c.windowSize << " " << c.scale;
}

TEST_F(InputBuiltins, TheClipboardStopsAtANulAndSdlsCopyIsFreed) {
    const char text[] = "before\0after";
    // The array has 13 bytes with its closing NUL, so 12 go in: the NUL in the middle is part of
    // the script string, and the cut happens on the way to SDL.
    Call("clipboard_set_text", {BoxLeaf(VXString::FromBytes(text, sizeof text - 1))});
    EXPECT_EQ(gClipboard, "before");
    EXPECT_EQ(Call("clipboard_has_text", {}), kTrue);
    EXPECT_EQ(TextOf(Call("clipboard_get_text", {})), "before");
    // One single entry: reading the text released SDL's copy once, and setting or testing the
    // clipboard released nothing.
    EXPECT_EQ(gClipboardCalls, std::vector<std::string>{"free"});
    Call("display_mouse_set", {BoxInt32(5), BoxInt32(-6)});
    EXPECT_EQ(gClipboardCalls.back(), "warp 5,-6");
}

TEST_F(InputBuiltins, IoClearAndThePumpReachThePadRecords) {
    GamepadState* pad = GetGamepadState(0);
    ASSERT_NE(pad, nullptr);
    // The record is written directly, so no controller is needed. The pump then takes the pressed
    // edge and leaves the held state, which io_clear clears.
    pad->down[0] = pad->pressed[0] = true;
    PumpSDLEvents(false);
    EXPECT_FALSE(pad->pressed[0]) << "the frame's edges";
    EXPECT_TRUE(pad->down[0]);
    Call("io_clear", {});
    EXPECT_FALSE(pad->down[0]);
}

TEST_F(InputBuiltins, AWindowCloseAsksTheGameToEnd) {
    // The request to end is global state, so it is cleared here against leftovers and again at the
    // end for the tests that follow.
    ClearGameExit();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on an error.
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    PumpSDLEvents(false);
    EXPECT_FALSE(QuitRequested()) << "SDL's quit event alone does not end the game";
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    PumpSDLEvents(false);
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(QuitExitCode(), 0);
    ClearGameExit();
}

// End to end: pushed SDL events, one pump per frame, the typing game's step prints its events.
TEST_F(InputBuiltins, PushedEventsReachTheGamesKeyEventsThroughThePump) {
    // Put back to -1 in the test's last line, since TearDown does not touch this override.
    SetWindowVisibleOverride(1);
    CRoomTW* room = GetRoom(0);
    ASSERT_NE(room, nullptr);
    SetCurrentRoom(room);
    CRoomTW::Build(room);
    // SDL copies the event into its queue, so passing the address of the lambda's own parameter is
    // fine.
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    // Only the type and the key symbol are filled in; the other fields, such as the scancode, stay
    // zero.
    auto key = [&](uint32_t type, int32_t sym) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        push(e);
    };
    // One game frame: the pump first, so that the step sees this frame's input. Only the step's
    // output is captured, and the catch makes sure the capture is ended even when the step raises
    // an error.
    auto frame = [&] {
        PumpSDLEvents(false);
        testing::internal::CaptureStdout();
        try {
            CRoomTW::Step(GetCurrentRoom());
        } catch (const ScriptException& e) {
            ADD_FAILURE() << "the step raised " << TextOf(e.value);
        }
        return testing::internal::GetCapturedStdout();
    };
    // Its output is dropped, so whatever the room prints at its start does not mix with the lines
    // compared below.
    frame();  // the room's first step
    key(SDL_KEYDOWN, SDLK_LSHIFT);
    key(SDL_KEYDOWN, SDLK_b);
    // A key event carries no typed text; SDL sends that as an event of its own, so the test has to
    // push both. The key symbol is the lower-case b, yet the step reports key 66, the code of the
    // capital.
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "B", sizeof text.text.text);
    push(text);
    // The typed byte becomes keyboard_lastchar at the next frame's start.
    EXPECT_EQ(frame(), "shift held\npress 66 last 160\ntext B char \n");
    // Shift is still down in this frame, hence the "shift held" line, and the B typed in the frame
    // before now shows as the last character.
    key(SDL_KEYUP, SDLK_b);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // A positive y is a turn away from the user, which the game sees as wheel up.
    wheel.wheel.y = 1;
    push(wheel);
    EXPECT_EQ(frame(), "shift held\nrelease B char B\nwheel up true\n");
    key(SDL_KEYUP, SDLK_LSHIFT);
    // Empty output shows that the wheel turn lasted one frame and that no key is held any more.
    EXPECT_EQ(frame(), "");
    SetWindowVisibleOverride(-1);
}

}  // namespace
}  // namespace tw
