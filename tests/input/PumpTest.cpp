// The event pump: SDL events pushed on SDL's queue, one PumpSDLEvents(false) per frame, the input
// state and the listener lists read back. SDL's mouse, window, cursor and clipboard calls go to a
// recording fake.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "input/SdlFacade.h"
#include "keys/KeyCodes.h"
#include "keys/SendKeys.h"

namespace tw {
namespace {

// What the fake reports and what it was asked.
struct FakeSdl {
    // The mouse pair is relative to the window, the global pair to the desktop, and the rel pair
    // is the movement since the last read. Tests change them between pumps.
    int mouseX = 0, mouseY = 0, globalX = 0, globalY = 0, relX = 0, relY = 0;
    int windowX = 100, windowY = 50, windowW = 640, windowH = 480;
    // Only calls that change something are recorded, not the position and size queries, so a test
    // can compare the whole list in order.
    std::vector<std::string> calls;
    int cursorsMade = 0;
};
// The fake's lambdas capture nothing and reach the current fixture's data through this pointer, so
// it must be set for as long as FakeFacade's table is installed.
FakeSdl* gFake = nullptr;
// Only has to be non-null. The fake window calls ignore the handle, and nothing may dereference
// it.
SDL_Window* const kFakeWindow = reinterpret_cast<SDL_Window*>(0x1000);

void Record(const std::string& call) { gFake->calls.push_back(call); }

SdlFacade FakeFacade() {
    // Starts from the real table, so any entry not replaced below still calls SDL.
    SdlFacade f = RealSdlFacade();
    f.getMouseState = [](int* x, int* y) -> Uint32 {
        *x = gFake->mouseX;
        *y = gFake->mouseY;
        return 0;
    };
    f.getGlobalMouseState = [](int* x, int* y) -> Uint32 {
        *x = gFake->globalX;
        *y = gFake->globalY;
        return 0;
    };
    f.getRelativeMouseState = [](int* x, int* y) -> Uint32 {
        *x = gFake->relX;
        *y = gFake->relY;
        return 0;
    };
    f.getWindow = []() { return kFakeWindow; };
    f.getWindowPosition = [](SDL_Window*, int* x, int* y) {
        *x = gFake->windowX;
        *y = gFake->windowY;
    };
    f.getWindowSize = [](SDL_Window*, int* w, int* h) {
        *w = gFake->windowW;
        *h = gFake->windowH;
    };
    f.setHintWithPriority = [](const char* name, const char* value, SDL_HintPriority) {
        Record(std::string("hint ") + name + "=" + value);
        return SDL_TRUE;
    };
    f.setRelativeMouseMode = [](SDL_bool on) {
        Record(on ? "relative on" : "relative off");
        return 0;
    };
    f.showCursor = [](int toggle) {
        Record(toggle == SDL_ENABLE ? "show" : "hide");
        return 0;
    };
    f.createSystemCursor = [](SDL_SystemCursor id) {
        Record("create " + std::to_string(id));
        // The counter goes up before use, so the first cursor is 0x101 and the second 0x102. The
        // address carries the creation number, which freeCursor and setCursor get back by
        // subtracting 0x100.
        return reinterpret_cast<SDL_Cursor*>(static_cast<uintptr_t>(0x100 + ++gFake->cursorsMade));
    };
    f.freeCursor = [](SDL_Cursor* c) { Record("free " + std::to_string(reinterpret_cast<uintptr_t>(c) - 0x100)); };
    f.setCursor = [](SDL_Cursor* c) {
        // A null cursor is recorded as the default one, since it has no creation number to print.
        Record(c ? "set " + std::to_string(reinterpret_cast<uintptr_t>(c) - 0x100) : std::string("set default"));
    };
    return f;
}

// Records what reaches the lists.
std::vector<std::string>* gSeen = nullptr;
void Seen(const std::string& what) {
    // The listeners below are namespace constants and outlive each fixture, so an event sent while
    // no test is collecting is dropped here.
    if (gSeen) gSeen->push_back(what);
}
const EventListener<CommonEvent> kSeeCommon(OnCommonEvent, 5, [](const CommonEvent& e) {
    // Writes the raw SDL event type as a decimal number: 256 is SDL_QUIT, 512 a window event and
    // 1024 mouse motion.
    Seen("common " + std::to_string(e.raw ? e.raw->type : 0));
});
const EventListener<WindowCloseEvent> kSeeClose(OnWindowClose, 5, [](const WindowCloseEvent&) { Seen("close"); });
const EventListener<WindowResizeEvent> kSeeResize(OnWindowResize, 5, [](const WindowResizeEvent& e) {
    Seen("resize " + std::to_string(e.width) + "x" + std::to_string(e.height));
});
const EventListener<KeyboardEvent> kSeeUp(OnKeyUp, 5,
                                          [](const KeyboardEvent& e) { Seen("up " + std::to_string(e.key)); });
const EventListener<MouseButtonEvent> kSeeDown(OnMouseButtonDown, 5, [](const MouseButtonEvent& e) {
    Seen("button down " + std::to_string(e.button) + " click " + std::to_string(e.clickIndex));
});
const EventListener<MouseButtonEvent> kSeeButtonUp(OnMouseButtonUp, 5, [](const MouseButtonEvent& e) {
    Seen("button up " + std::to_string(e.button) + " click " + std::to_string(e.clickIndex));
});
const EventListener<MouseMotionEvent> kSeeMotion(OnMouseMotion, 5, [](const MouseMotionEvent& e) {
    // The three coordinate pairs go into one string, so a single comparison checks window
    // position, desktop position and movement together.
    Seen("motion " + std::to_string(e.x) + "," + std::to_string(e.y) + " display " + std::to_string(e.displayX) + "," +
         std::to_string(e.displayY) + " delta " + std::to_string(e.deltaX) + "," + std::to_string(e.deltaY));
});

// A log sink that keeps what it is given.
struct KeepSink : log::Sink {
    std::string text;
    // The text comes with a length, so it is appended by count and need not end in a zero.
    void Write(const char* t, size_t n) override { text.append(t, n); }
    void Flush() override {}
};

class PumpTest : public ::testing::Test {
protected:
    // The order matters. SDL is started and its queue emptied first, then the fake is installed,
    // then a pump runs with the requests at their defaults. Only after that are the input state
    // and the records cleared, so the settling pump leaves no trace in a test's expected lists.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Keeps SDL from turning an interrupt signal into a quit event. It must be set before the
        // subsystem starts.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // Events queued by an earlier test or by the start itself would otherwise show up in the
        // first pump.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        gFake = &fake;
        saved = Sdl();
        Sdl() = FakeFacade();
        gSeen = &seen;
        RequestedCursor = 0;
        MouseLockRequested = false;
        DoubleClickAsRightButton = false;
        Pump();  // settles the pump's applied state for this test
        GetInputManager().Reset();
        // Reset keeps the keyboard string, so the text of an earlier test has to be emptied
        // separately.
        GetInputManager().SetKeyboardString("", 0);
        seen.clear();
        fake.calls.clear();
    }
    // The last pump runs while the fake is still installed, so a locked mouse or a made-up cursor
    // address is undone through the fake. Restoring the real table first would hand those
    // addresses to SDL.
    void TearDown() override {
        RequestedCursor = 0;
        MouseLockRequested = false;
        DoubleClickAsRightButton = false;
        Pump();
        gSeen = nullptr;
        Sdl() = saved;
        gFake = nullptr;
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on error, so only 1 will do.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void PushKey(uint32_t type, int32_t sym, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat ? 1 : 0;
        Push(e);
    }
    static void PushButton(uint32_t type, uint8_t button, uint8_t clicks = 1) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.clicks = clicks;
        Push(e);
    }
    static void PushWindow(uint8_t subtype, int32_t data1 = 0, int32_t data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = subtype;
        e.window.data1 = data1;
        e.window.data2 = data2;
        Push(e);
    }
    static void PushText(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // The event holds a fixed-size array; longer text is cut to fit and still ends in a zero.
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        Push(e);
    }
    static void Pump(bool windowOnly = false) { PumpSDLEvents(windowOnly); }

    FakeSdl fake;
    SdlFacade saved{};
    std::vector<std::string> seen;
    // The one shared instance, which is why SetUp resets it and does not build a new one.
    InputManager& input = GetInputManager();
};

TEST_F(PumpTest, EveryRowOfTheKeyTableTranslates) {
    // The mapping is not one to one. Both Enter keys give 13, and 39 comes from the Right key in
    // the table as well as from the quote character, which passes through as itself.
    const struct {
        int32_t sdl;
        int32_t code;
    } rows[] = {
        {SDLK_RETURN, 13},
        {SDLK_KP_ENTER, 13},
        {SDLK_PLUS, 107},
        {SDLK_KP_PLUS, 107},
        {SDLK_MINUS, 109},
        {SDLK_KP_MINUS, 109},
        {SDLK_SLASH, 111},
        {SDLK_KP_DIVIDE, 111},
        {SDLK_EQUALS, 146},
        {SDLK_KP_EQUALS, 146},
        {SDLK_KP_EQUALSAS400, 146},
        {SDLK_DELETE, 46},
        {SDLK_CAPSLOCK, 20},
        {SDLK_F1, 112},
        {SDLK_F12, 123},
        {SDLK_PRINTSCREEN, 44},
        {SDLK_SCROLLLOCK, 145},
        {SDLK_PAUSE, 19},
        {SDLK_INSERT, 45},
        {SDLK_HOME, 36},
        {SDLK_PAGEUP, 33},
        {SDLK_PRIOR, 33},
        {SDLK_END, 35},
        {SDLK_PAGEDOWN, 34},
        {SDLK_RIGHT, 39},
        {SDLK_LEFT, 37},
        {SDLK_DOWN, 40},
        {SDLK_UP, 38},
        {SDLK_NUMLOCKCLEAR, 144},
        {SDLK_KP_MULTIPLY, 106},
        {SDLK_KP_1, 97},
        {SDLK_KP_9, 105},
        {SDLK_KP_0, 96},
        {SDLK_KP_PERIOD, 110},
        {SDLK_F13, 124},
        {SDLK_F24, 135},
        {SDLK_EXECUTE, 43},
        {SDLK_HELP, 47},
        {SDLK_MENU, 18},
        {SDLK_SELECT, 41},
        {SDLK_MUTE, 173},
        {SDLK_VOLUMEUP, 175},
        {SDLK_VOLUMEDOWN, 174},
        {SDLK_CANCEL, 3},
        {SDLK_CLEAR, 12},
        {SDLK_SEPARATOR, 108},
        {SDLK_CRSEL, 247},
        {SDLK_EXSEL, 248},
        {SDLK_LCTRL, 162},
        {SDLK_LSHIFT, 160},
        {SDLK_LALT, 164},
        {SDLK_LGUI, 91},
        {SDLK_RCTRL, 163},
        {SDLK_RSHIFT, 161},
        {SDLK_RALT, 165},
        {SDLK_RGUI, 92},
        {SDLK_AUDIONEXT, 176},
        {SDLK_AUDIOPREV, 177},
        {SDLK_AUDIOSTOP, 178},
        {SDLK_AUDIOPLAY, 179},
        {SDLK_MEDIASELECT, 181},
        {SDLK_MAIL, 180},
        {SDLK_SLEEP, 95},
        {SDLK_APP1, 182},
        {SDLK_APP2, 183},
        // Not in the table: characters pass, letters become capitals, larger codes give 0.
        {SDLK_a, 65},
        {SDLK_z, 90},
        {SDLK_BACKSPACE, 8},
        {SDLK_TAB, 9},
        {SDLK_ESCAPE, 27},
        {SDLK_SPACE, 32},
        {SDLK_0, 48},
        {SDLK_QUOTE, 39},
        {SDLK_COMMA, 44},
        {SDLK_PERIOD, 46},
        {SDLK_APPLICATION, 0},
        {SDLK_KP_A, 0},
        {-5, 0},
        {0x7FFFFFFF, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(TranslateSDLKey(row.sdl), row.code) << std::hex << row.sdl;

    // Through the pump: a held code-0 key is "any key".
    PushKey(SDL_KEYDOWN, SDLK_a);
    PushKey(SDL_KEYDOWN, SDLK_KP_EQUALS);
    Pump();
    EXPECT_TRUE(input.CheckKey(65));
    EXPECT_TRUE(input.CheckKey(146));
    // Keys 65 and 146 are still held and would make the any-key check below true by themselves.
    input.Reset();
    PushKey(SDL_KEYDOWN, SDLK_APPLICATION);
    Pump();
    EXPECT_TRUE(input.CheckKey(kVkAnyKey));
    EXPECT_FALSE(input.CheckKey(kVkNoKey));
}

TEST_F(PumpTest, ReadingTheTableBackwardsGivesAnSdlKeyThatComesBackAsTheSameCode) {
    EXPECT_EQ(KeyCodeToSdlKey(65), SDLK_a);
    // Of the two SDL keys that give 13, the main Return key is chosen, not the keypad one.
    EXPECT_EQ(KeyCodeToSdlKey(13), SDLK_RETURN);
    // The table wins over plain characters: 39 is also the quote's character code, yet it reads
    // back as the Right key.
    EXPECT_EQ(KeyCodeToSdlKey(39), SDLK_RIGHT);
    EXPECT_EQ(KeyCodeToSdlKey(0), SDLK_UNKNOWN);
    EXPECT_EQ(KeyCodeToSdlKey(200), SDLK_UNKNOWN);
    // Codes without an SDL key are skipped; each of the others must survive the trip to SDL and
    // back.
    for (int32_t code = 1; code < 256; ++code) {
        const int32_t sdl = KeyCodeToSdlKey(code);
        if (sdl != SDLK_UNKNOWN) {
            EXPECT_EQ(TranslateSDLKey(sdl), code) << code;
        }
    }
}

TEST_F(PumpTest, SentKeysArriveAtTheNextPump) {
    // 65 + 0x300 is 0x341, whose low byte is 0x41, or 65 again.
    SendKeyDown(65 + 0x300);  // the low 8 bits
    // Sending only queues an SDL event; the key state does not change until the pump reads it.
    EXPECT_FALSE(input.CheckKey(65));
    Pump();
    EXPECT_TRUE(input.CheckKey(65));
    SendKeyUp(65);
    SendKeyDown(200);  // no SDL key: nothing is sent
    Pump();
    EXPECT_FALSE(input.CheckKey(65));
    EXPECT_TRUE(input.CheckKeyReleased(65));
    EXPECT_FALSE(input.CheckKey(200));
    // With no buffer and SDL_PEEKEVENT the call just counts the queued events. Zero means that the
    // pump took everything and that code 200 added nothing.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

TEST_F(PumpTest, DownAndUpInOneFrameShowPressedAndReleasedUntilTheNextPump) {
    PushKey(SDL_KEYDOWN, SDLK_a);
    PushKey(SDL_KEYUP, SDLK_a);
    // Press and release are separate flags, so both edges survive a pump that handles both events,
    // while the held flag ends up false. The next pump starts by clearing them.
    Pump();
    EXPECT_TRUE(input.CheckKeyPressed(65));
    EXPECT_TRUE(input.CheckKeyReleased(65));
    EXPECT_FALSE(input.CheckKey(65));
    Pump();
    EXPECT_FALSE(input.CheckKeyPressed(65));
    EXPECT_FALSE(input.CheckKeyReleased(65));
}

TEST_F(PumpTest, SidedShiftKeysDriveTheGenericOne) {
    PushKey(SDL_KEYDOWN, SDLK_LSHIFT);
    PushKey(SDL_KEYDOWN, SDLK_RSHIFT);
    // Right shift is still down at this point, so the generic key must stay held even though all
    // three events fall in one pump.
    PushKey(SDL_KEYUP, SDLK_LSHIFT);
    Pump();
    EXPECT_TRUE(input.CheckKey(kVkShift));
    // A key mapped to 16 sets both sided keys.
    input.Reset();
    // The map works on the translated code: SDLK_a becomes 65, then 16, and 16 is also what
    // currentKey reports.
    input.SetKeyMap(65, kVkShift);
    PushKey(SDL_KEYDOWN, SDLK_a);
    Pump();
    EXPECT_TRUE(input.CheckKey(kVkLShift));
    EXPECT_TRUE(input.CheckKey(kVkRShift));
    EXPECT_EQ(input.currentKey, kVkShift);
}

TEST_F(PumpTest, AKeyMappedToNoKeyIsIgnored) {
    // 300 is out of range and is stored as no key, so both events below are dropped after
    // translation, before any flag or key variable changes.
    input.SetKeyMap(65, 300);
    PushKey(SDL_KEYDOWN, SDLK_a);
    PushKey(SDL_KEYUP, SDLK_a);
    Pump();
    EXPECT_FALSE(input.CheckKeyPressed(kVkAnyKey));
    EXPECT_FALSE(input.CheckKeyReleased(kVkAnyKey));
    EXPECT_EQ(input.currentKey, 0);
}

TEST_F(PumpTest, RepeatsEraseTextButLeaveTheKeyState) {
    PushText("ab");
    // Text events in one pump add up in the string, while frameChar is taken from the later one.
    PushText("c");
    Pump();
    EXPECT_EQ(input.GetKeyboardString(), "abc");
    EXPECT_EQ(input.frameChar, 'c');
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE);
    // The press takes the 'c' and the repeat takes the 'b', which leaves "a". The press edge comes
    // from the first event alone.
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, true);
    Pump();
    EXPECT_EQ(input.GetKeyboardString(), "a");
    EXPECT_TRUE(input.CheckKeyPressed(8));
    // The key has to be up before the next repeats, or the held check at the end would prove
    // nothing.
    PushKey(SDL_KEYUP, SDLK_BACKSPACE);
    Pump();
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, true);
    // The first repeat removes the last letter, so this one erases from an empty string and must
    // leave it empty.
    PushKey(SDL_KEYDOWN, SDLK_BACKSPACE, true);
    Pump();
    EXPECT_EQ(input.GetKeyboardString(), "");
    EXPECT_FALSE(input.CheckKey(8)) << "a repeat does not press the key";
}

TEST_F(PumpTest, MouseButtonsWheelAndMotionReachDeviceZero) {
    // The desktop position is set far from the event's own 11,22, so the checks can tell which
    // source each field was filled from.
    fake.globalX = 700;
    fake.globalY = 800;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 11;
    motion.motion.y = 22;
    motion.motion.xrel = 3;
    motion.motion.yrel = -4;
    Push(motion);
    PushButton(SDL_MOUSEBUTTONDOWN, 1);
    // SDL numbers the middle button 2 and the right button 3, while the input state has them the
    // other way round. After these presses the current button is therefore 2 and the one before it
    // 3.
    PushButton(SDL_MOUSEBUTTONDOWN, 2);
    PushButton(SDL_MOUSEBUTTONDOWN, 3);
    // Button 9 has no counterpart and must leave the current and last button as they were.
    PushButton(SDL_MOUSEBUTTONDOWN, 9);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Push(wheel);
    Pump();
    const MouseDeviceState& mouse = input.devices[0];
    EXPECT_EQ(mouse.windowX, 11);
    EXPECT_EQ(mouse.windowY, 22);
    EXPECT_EQ(mouse.displayX, 700) << "the desktop position read at the start of the pump";
    EXPECT_EQ(mouse.deltaY, -4);
    EXPECT_TRUE(mouse.CheckButton(1));
    EXPECT_TRUE(mouse.CheckButton(3)) << "SDL's middle button";
    EXPECT_TRUE(mouse.CheckButton(2)) << "SDL's right button";
    EXPECT_EQ(mouse.currentButton, 2);
    EXPECT_EQ(mouse.lastButton, 3);
    EXPECT_GT(mouse.wheelY, 0);
    // A pump without events still starts a new frame, which zeroes the wheel and the movement.
    Pump();
    EXPECT_EQ(mouse.wheelY, 0) << "only in its frame";
    EXPECT_EQ(mouse.deltaX, 0);
}

TEST_F(PumpTest, DoubleClicksReportAsTheRightButtonWhenEnabled) {
    DoubleClickAsRightButton = true;
    PushButton(SDL_MOUSEBUTTONDOWN, 1, 1);
    PushButton(SDL_MOUSEBUTTONUP, 1, 1);
    // The second click is turned into button 2 with click index 0, and its release is turned as
    // well, so down and up still pair. The third click is button 1 again with index 2, its click
    // count less one.
    PushButton(SDL_MOUSEBUTTONDOWN, 1, 2);
    PushButton(SDL_MOUSEBUTTONUP, 1, 2);
    PushButton(SDL_MOUSEBUTTONDOWN, 1, 3);
    Pump();
    const std::vector<std::string> expected = {
        "button down 1 click 0", "button up 1 click 0",   "button down 2 click 0",
        "button up 2 click 0",   "button down 1 click 2",
    };
    std::vector<std::string> buttons;
    // The common listener writes to the same list for each event, so only the button lines are
    // kept.
    for (const std::string& s : seen)
        if (s.rfind("button", 0) == 0) buttons.push_back(s);
    EXPECT_EQ(buttons, expected);
}

TEST_F(PumpTest, ALockedMouseReportsOneMotionAtTheCentreAndUnlockingOneAtTheCursor) {
    MouseLockRequested = true;
    // While locked, movement comes from the relative mouse state and not from the event. The fake
    // cursor position set below plays no part until the mouse is unlocked.
    fake.relX = 7;
    fake.relY = -2;
    fake.mouseX = 330;
    fake.mouseY = 250;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 5;
    Push(motion);
    Pump();
    // The centre of a 640 by 480 window is 320,240, and the window's place at 100,50 makes that
    // 420,290 on the desktop. The queued motion, with x at 5, reaches only the common list, after
    // the pump's own motion report.
    EXPECT_EQ(seen, (std::vector<std::string>{"motion 320,240 display 420,290 delta 7,-2", "common 1024"}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"hint SDL_MOUSE_RELATIVE_MODE_WARP=1", "relative on"}));
    EXPECT_EQ(input.devices[0].windowX, 320);
    seen.clear();
    fake.calls.clear();
    MouseLockRequested = false;
    fake.globalX = 430;
    fake.globalY = 300;
    Pump();
    // Unlocking reports the real cursor at 330,250. The movement is counted from the centre
    // reported while locked: 330 - 320 and 250 - 240 give 10,10.
    EXPECT_EQ(seen, (std::vector<std::string>{"motion 330,250 display 430,300 delta 10,10"}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"relative off"}));
}

TEST_F(PumpTest, CursorChangesApplyAtTheEndOfTheNextPump) {
    RequestedCursor = -4;  // cr_beam
    EXPECT_TRUE(fake.calls.empty());
    Pump();
    RequestedCursor = -3;  // cr_cross
    Pump();
    // Going back to the beam makes a new cursor, since the first was freed when the cross replaced
    // it.
    RequestedCursor = -4;
    Pump();
    Pump();                // no change, no call
    RequestedCursor = -1;  // cr_none
    Pump();
    // Hiding did not free the third cursor, so that happens here on the way back to the default.
    RequestedCursor = 0;
    Pump();
    // The number after "create" is SDL's cursor id, 1 for the beam and 3 for the crosshair; after
    // "set" and "free" it is the creation number. The old cursor is freed after its successor is
    // made and before that one is set.
    const std::vector<std::string> expected = {
        "show", "create 1", "set 1",                 //
        "show", "create 3", "free 1",      "set 2",  //
        "show", "create 1", "free 2",      "set 3",  //
        "hide",                                      //
        "show", "free 3",   "set default",
    };
    EXPECT_EQ(fake.calls, expected);
}

TEST_F(PumpTest, WindowEventsReachTheirListsAndOthersOnlyTheCommonOne) {
    auto sink = std::make_shared<KeepSink>();
    log::Logger logger("", {sink});
    logger.SetLevel(5);
    log::LoggerRegistry& registry = log::GetLoggerRegistry();
    std::shared_ptr<log::Logger> saved = registry.defaultLogger;
    // The logger lives on this test's stack, so the shared pointer gets a deleter that does
    // nothing. The old logger has to be back in the registry before this function returns.
    registry.defaultLogger = std::shared_ptr<log::Logger>(&logger, [](log::Logger*) {});
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    PushWindow(SDL_WINDOWEVENT_RESIZED, 300, 200);
    PushWindow(SDL_WINDOWEVENT_FOCUS_GAINED);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    Pump();
    registry.defaultLogger = saved;
    // Each event reaches the common list first and its own list after that. The focus event has no
    // list of its own, so it leaves only its common line here and its number, 12, in the log.
    EXPECT_EQ(seen, (std::vector<std::string>{"common 512", "close", "common 512", "resize 300x200", "common 512",
                                              "common 256"}));
    EXPECT_EQ(sink->text, "SDL Window Event type not handled 12\n");
}

TEST_F(PumpTest, AWindowOnlyPumpDropsEverythingButWindowEvents) {
    PushKey(SDL_KEYDOWN, SDLK_a);
    Pump();
    PushKey(SDL_KEYUP, SDLK_a);
    PushWindow(SDL_WINDOWEVENT_CLOSE);
    // Drops the line the key press left during the ordinary pump, so only the window-only pump is
    // compared.
    seen.clear();
    // The key-up is taken off the queue without reaching even the common list, so a later pump
    // would not find it either.
    Pump(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"common 512", "close"}));
    EXPECT_TRUE(input.CheckKey(65)) << "the key-up was never seen";
    // Ordinary pumps with the mouse already unlocked make no such call, as the cursor test shows.
    // The one recorded here comes from the window-only pump, which turns relative mode off even
    // when no lock was on.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"relative off"}));
}

// Controller events go to the gamepad layer's hooks: the slot by instance id, the codes and values
// the scripts know, a connect only for a controller that opened, a detach after the listeners.
std::vector<std::string>* gPad = nullptr;
const EventListener<GamepadConnectEvent> kSeeConnect(OnGamepadConnect, 5, [](const GamepadConnectEvent& e) {
    // Written without a null check, unlike Seen, so gPad must point at a list before any
    // controller event is pumped.
    gPad->push_back("connect slot " + std::to_string(e.slot) + " buttons " + std::to_string(e.buttonCount));
});
const EventListener<GamepadDisconnectEvent> kSeeDisconnect(OnGamepadDisconnect, 5, [](const GamepadDisconnectEvent& e) {
    gPad->push_back("disconnect slot " + std::to_string(e.slot));
});

TEST_F(PumpTest, ControllerEventsReachTheGamepadHooks) {
    std::vector<std::string> pad;
    gPad = &pad;
    // The hooks are global, so they are copied here and put back at the end for the tests that
    // follow.
    const GamepadHooks saved = gGamepadHooks;
    // Only instance 7 has a slot, number 2; the -1 for the rest makes the pump drop their events.
    gGamepadHooks.findSlot = [](int32_t instanceId) { return instanceId == 7 ? 2 : -1; };
    gGamepadHooks.openDevice = [](int32_t device, int32_t& buttons, int32_t& axes, int32_t& hats) {
        if (device == 99) return -1;  // fails to open
        // The counts go back through the references, and the 15 turns up in the connect listener's
        // line.
        buttons = 15;
        axes = 6;
        hats = 0;
        return 2;
    };
    gGamepadHooks.detachSlot = [](int32_t slot) { gPad->push_back("detach " + std::to_string(slot)); };
    gGamepadHooks.applyAxis = [](int32_t slot, int32_t code, double value) {
        gPad->push_back("axis " + std::to_string(slot) + " " + std::to_string(code) + " " + std::to_string(value));
    };
    gGamepadHooks.applyButton = [](int32_t slot, int32_t code, bool down) {
        gPad->push_back("button " + std::to_string(slot) + " " + std::to_string(code) + (down ? " down" : " up"));
    };
    gGamepadHooks.resetPad = [](int32_t slot) { gPad->push_back("reset " + std::to_string(slot)); };

    auto device = [](uint32_t type, int32_t which) {
        SDL_Event e{};
        e.type = type;
        // In an added event this field is SDL's device index, in a removed event the instance id.
        // That is why device 0 is connected below but 7 is removed.
        e.cdevice.which = which;
        Push(e);
    };
    auto axis = [](int32_t which, uint8_t a, int16_t value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = which;
        e.caxis.axis = a;
        e.caxis.value = value;
        Push(e);
    };
    auto button = [](int32_t which, uint8_t b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = which;
        e.cbutton.button = b;
        e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        Push(e);
    };
    device(SDL_CONTROLLERDEVICEADDED, 0);
    // A controller that fails to open sends no connect event, so this one leaves no line in the
    // expected list.
    device(SDL_CONTROLLERDEVICEADDED, 99);
    // The two ends of the signed 16-bit range must come out as -1 and 1, although the negative
    // side is one step longer.
    axis(7, 0, -32768);
    axis(7, 3, 32767);
    axis(7, 4, 0);
    // An axis without a known code is still passed on, with code 0. Its value is scaled like the
    // others: 100 / 32767 is about 0.003052.
    axis(7, 9, 100);
    axis(8, 0, 5);  // no slot: dropped
    button(7, 0, true);
    button(7, 5, true);  // the guide button
    button(7, 14, false);
    // Like the guide button, a button number SDL does not define is delivered with code 0 and not
    // dropped.
    button(7, 200, true);
    device(SDL_CONTROLLERDEVICEREMOVED, 8);
    // The disconnect listener runs before the reset and the detach, so it can still use the slot.
    // Instance 8 above has no slot and produces none of the three lines.
    device(SDL_CONTROLLERDEVICEREMOVED, 7);
    Pump();
    const std::vector<std::string> expected = {
        "connect slot 2 buttons 15",
        "axis 2 32785 -1.000000",
        "axis 2 32788 1.000000",
        "axis 2 32775 0.000000",
        "axis 2 0 0.003052",
        "button 2 32769 down",
        "button 2 0 down",
        "button 2 32784 up",
        "button 2 0 down",
        "disconnect slot 2",
        "reset 2",
        "detach 2",
    };
    EXPECT_EQ(pad, expected);
    gGamepadHooks = saved;
    // The list is a local of this test, so the pointer must not outlive it.
    gPad = nullptr;
}

}  // namespace
}  // namespace tw
