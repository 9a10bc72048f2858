// Keyboard and global mouse events over tests/inputevents/keys, built by wadtool: obj_parent listens
// to A (Keyboard, KeyPress, KeyRelease), vk_anykey (Keyboard) and vk_nokey (KeyPress); obj_child
// inherits them; obj_mouse listens to the global mouse events and the wheel; obj_breeder's KeyPress
// B makes forty more breeders. Every event reports (instance, type, subtype) through probe().
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "render/Display.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

// Feeds key, button and wheel input to the shared input manager, steps the room once and compares
// the exact set of events that object scripts reported. The scripts call a native function that
// appends to a global list; a step clears that list, runs the room and returns a sorted copy.
// Input has to go in after the previous frame's edges are cleared and before the room steps. The
// game and its room are built once for the suite, so instances a test creates outlive it unless it
// destroys them, while input is reset before each test.
enum : int32_t { kParent = 0, kChild = 1, kMouse = 2, kBreeder = 3 };

struct Probe {
    int32_t object;
    int32_t type;
    int32_t subtype;
    // Equality lets whole event lists be compared, so an extra or repeated event fails a test just
    // as a missing one does.
    bool operator==(const Probe&) const = default;
    // Orders by object, then type, then subtype, so the expected lists don't depend on the order
    // in which the room runs its events.
    bool operator<(const Probe& o) const {
        return std::tie(object, type, subtype) < std::tie(o.object, o.type, o.subtype);
    }
};
std::vector<Probe> gProbes;

// The script passes only its instance; type and subtype are read from CurrentEvent while the event
// is still running. A call without an instance is recorded as object -1 rather than dropped.
twval ProbeNative(twval, twval, int32_t argc, twval* argv) {
    CInstance* instance = argc > 0 ? ValueAsInstance(argv[0]) : nullptr;
    gProbes.push_back({instance ? instance->GetObjectIndex() : -1, CurrentEvent.type, CurrentEvent.number});
    return kUndefined;
}

class InputEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        GetGlobalObject()->SetPropertyByName("probe", BoxObject(NewNativeFunction(ProbeNative, 1, false, "probe")));
        // The loader's output is held back and shown only if loading fails. The capture has to end
        // before the assertion, which returns from this function on failure.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(KEYS_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        CRoomTW* room = GetRoom(0);
        ASSERT_NE(room, nullptr);
        SetCurrentRoom(room);
        CRoomTW::Build(room);
    }

    void SetUp() override {
        // Drops keys and buttons the previous test left held, such as button 1 after the hidden
        // window test.
        GetInputManager().Reset();
        SetWindowVisibleOverride(1);
        Frame();
    }
    void TearDown() override { SetWindowVisibleOverride(-1); }

    // One frame: the edges of the last frame cleared, the input applied, the room stepped; the
    // events that ran, sorted.
    template <class F>
    std::vector<Probe> Frame(F&& input) {
        GetInputManager().BeginFrame();
        input(GetInputManager());
        return StepRoom();
    }
    std::vector<Probe> Frame() {
        return Frame([](InputManager&) {});
    }
    // Leaves the input state alone, so a caller can fill it through Frame or through the SDL pump.
    static std::vector<Probe> StepRoom() {
        gProbes.clear();
        try {
            CRoomTW::Step(GetCurrentRoom());
        } catch (const ScriptException& e) {
            // Events recorded before the exception are still returned, so the comparison that
            // follows shows how far the step got.
            ADD_FAILURE() << "the step raised " << (ValueIsString(e.value) ? ValueCString(e.value) : ArgToString(e.value)->Text());
        }
        std::vector<Probe> probes = gProbes;
        std::sort(probes.begin(), probes.end());
        return probes;
    }
};

constexpr int32_t kA = 65;
// The baseline of every frame, with or without input. It is also compared directly, without With,
// so it must stay in Probe's sort order.
const std::vector<Probe> kAnyKey = {{kParent, kEventKeyboard, kVkAnyKey}, {kChild, kEventKeyboard, kVkAnyKey}};

// Takes both lists by value, so kAnyKey is left unchanged, and sorts the result to match what
// StepRoom returns. Duplicates are kept.
std::vector<Probe> With(std::vector<Probe> probes, std::vector<Probe> more) {
    probes.insert(probes.end(), more.begin(), more.end());
    std::sort(probes.begin(), probes.end());
    return probes;
}

TEST_F(InputEventsTest, AHeldKeyRunsKeyboardEveryStepAndKeyPressOnlyInItsFirst) {
    EXPECT_EQ(Frame([](InputManager& in) { in.KeyDown(kA); }),
              With(kAnyKey, {{kParent, kEventKeyboard, kA},
                             {kParent, kEventKeyPress, kA},
                             {kChild, kEventKeyboard, kA},
                             {kChild, kEventKeyPress, kA}}));
    EXPECT_EQ(Frame(), With(kAnyKey, {{kParent, kEventKeyboard, kA}, {kChild, kEventKeyboard, kA}}));
    // In the release frame the key is neither held nor newly pressed, so KeyRelease runs without
    // Keyboard.
    EXPECT_EQ(Frame([](InputManager& in) { in.KeyUp(kA); }),
              With(kAnyKey, {{kParent, kEventKeyRelease, kA}, {kChild, kEventKeyRelease, kA}}));
    EXPECT_EQ(Frame(), kAnyKey);
}

// The key is already up when the room steps, yet Keyboard must still run: a tap shorter than a
// frame is not lost.
TEST_F(InputEventsTest, DownAndUpInOneFrameRunAllThreeEvents) {
    EXPECT_EQ(Frame([](InputManager& in) {
                  in.KeyDown(kA);
                  in.KeyUp(kA);
              }),
              With(kAnyKey, {{kParent, kEventKeyboard, kA},
                             {kParent, kEventKeyPress, kA},
                             {kParent, kEventKeyRelease, kA},
                             {kChild, kEventKeyboard, kA},
                             {kChild, kEventKeyPress, kA},
                             {kChild, kEventKeyRelease, kA}}));
}

TEST_F(InputEventsTest, AnyKeyRunsEveryStepAndNoKeyNever) {
    // No key at all: vk_anykey's list still runs; vk_nokey's KeyPress does not, with or without keys.
    EXPECT_EQ(Frame(), kAnyKey);
    // No object listens to key 90, so its press and release add nothing to the baseline.
    EXPECT_EQ(Frame([](InputManager& in) { in.KeyDown(90); }), kAnyKey);
    EXPECT_EQ(Frame([](InputManager& in) { in.KeyUp(90); }), kAnyKey);
}

TEST_F(InputEventsTest, AHiddenWindowGetsKeyboardButNoMouseEvents) {
    SetWindowVisibleOverride(0);
    EXPECT_EQ(Frame([](InputManager& in) {
                  in.devices[0].ButtonDown(1);
                  in.devices[0].SetWheel(0, 1);
                  in.KeyDown(13);
              }),
              With(kAnyKey, {{kMouse, kEventKeyPress, 13}}));
    // The press and the wheel turn from the hidden frame are not delivered late: their edges are
    // gone, and only the held state is left to report.
    SetWindowVisibleOverride(1);
    // The button is still held: only the held event, under no cursor test.
    EXPECT_EQ(Frame(), With(kAnyKey, {{kMouse, kEventMouse, 50}}));
}

TEST_F(InputEventsTest, GlobalMouseEventsFollowTheButtonsAndTheWheel) {
    EXPECT_EQ(Frame([](InputManager& in) { in.devices[0].ButtonDown(1); }),
              With(kAnyKey, {{kMouse, kEventMouse, 12}, {kMouse, kEventMouse, 50}, {kMouse, kEventMouse, 53}}));
    EXPECT_EQ(Frame([](InputManager& in) {
                  in.devices[0].ButtonUp(1);
                  in.devices[0].ButtonDown(3);
                  in.devices[0].SetWheel(0, -1);
              }),
              With(kAnyKey, {{kMouse, kEventMouse, 12},
                             {kMouse, kEventMouse, 13},
                             {kMouse, kEventMouse, 55},
                             {kMouse, kEventMouse, 56},
                             {kMouse, kEventMouse, 61}}));
    // A wheel value of 2 still gives a single event 60, the same subtype as a value of 1; the
    // negative value above gave 61.
    EXPECT_EQ(Frame([](InputManager& in) {
                  in.devices[0].ButtonUp(3);
                  in.devices[0].SetWheel(0, 2);
              }),
              With(kAnyKey, {{kMouse, kEventMouse, 13}, {kMouse, kEventMouse, 60}}));
}

TEST_F(InputEventsTest, InstancesMadeByAKeyEventWaitForTheNextFrame) {
    CObjectTW* breeder = FindObjectByIndex(kBreeder);
    // Counted at run time because the room is shared by the suite. Starting from 1 breeder, the
    // press must give 1 event and 1 + 40 = 41 instances.
    const size_t before = breeder->GetInstances().size();
    // The list grows (and moves) under the walk; only the instances it had get the event.
    const std::vector<Probe> probes = Frame([](InputManager& in) { in.KeyDown(66); });
    EXPECT_EQ(std::count(probes.begin(), probes.end(), Probe{kBreeder, kEventKeyPress, 66}),
              static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(breeder->GetInstances().size(), before * 41);
    // Walks a copy of the new tail of the list, so the loop holds even if Destroy changes the
    // list. Without this cleanup the extra breeders would stay in the shared room for later tests.
    for (CInstance* made : std::vector<CInstance*>(breeder->GetInstances().begin() + static_cast<std::ptrdiff_t>(before),
                                                   breeder->GetInstances().end()))
        made->Destroy();
    Frame([](InputManager& in) { in.KeyUp(66); });
}

TEST_F(InputEventsTest, AnSDLKeyPushedReachesTheStepThroughThePump) {
    // The framework starts SDL with its window; without one the test starts the event queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    // SDLK_a is 97, the lowercase letter, while the game listens to 65, so this also checks the
    // pump's key translation.
    down.key.keysym.sym = SDLK_a;
    // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
    // value on error.
    ASSERT_EQ(SDL_PushEvent(&down), 1) << SDL_GetError();
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1) << SDL_GetError();
    PumpSDLEvents(0);
    // StepRoom is called directly because Frame would begin another input frame and clear the
    // edges the pump has just set.
    EXPECT_EQ(StepRoom(), With(kAnyKey, {{kParent, kEventKeyboard, kA},
                                         {kParent, kEventKeyPress, kA},
                                         {kChild, kEventKeyboard, kA},
                                         {kChild, kEventKeyPress, kA},
                                         {kMouse, kEventMouse, 60}}));
    // The next pump clears the edges; the key stays held.
    PumpSDLEvents(0);
    EXPECT_EQ(StepRoom(), With(kAnyKey, {{kParent, kEventKeyboard, kA}, {kChild, kEventKeyboard, kA}}));
    // Copying the press keeps the same key symbol, so only the event type differs.
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    PumpSDLEvents(0);
    // No step follows this pump; the release is checked on the input manager itself, where the key
    // is up and its release edge is set.
    EXPECT_FALSE(GetInputManager().CheckKey(kA));
    EXPECT_TRUE(GetInputManager().CheckKeyReleased(kA));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace tw
