// Gamepads: the pad record's rules on their own, then controllers from SDL's virtual joysticks
// (game-controller type, every button and axis, a rumble callback that records what it gets)
// seen through the event pump, the slot table, the asynchronous connection events and the
// built-ins.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "core/AsyncEvents.h"
#include "data/DsMap.h"
#include "input/Gamepad.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

using namespace tw::test;

// The input codes run from 0x8001 to 0x801E, which makes 30, so kSensor is the last one and
// kSensor + 1 the first code outside the record.
constexpr int32_t kFace1 = 0x8001, kFace2 = 0x8002, kShoulderLB = 0x8007, kShoulderRB = 0x8008, kAxisLH = 0x8011,
                  kAxisLV = 0x8012, kAxisRH = 0x8013, kSensor = 0x801E;

// ---- the pad record ----

struct AxisCase {
    double threshold;
    double raw;
    // Compared exactly and not within a tolerance, so an expected value has to be computed with
    // the same rounding as the pad's own.
    double value;
    bool down;
};

// A raw value inside the dead zone gives 0. Beyond it the rest of the range is stretched back to
// full size with the sign kept: 0.6 with a threshold of 0.2 gives 0.4 / 0.8, about 0.5. A
// threshold of 1 passes the raw value through but keeps the input from counting as down.
TEST(GamepadState, AxisValuesThroughTheDeadZone) {
    // The divisor is 0.8 rounded to float and widened again, which differs from the double 0.8 in
    // its last digits. With the plain double the exact comparison would fail.
    const double span = static_cast<double>(static_cast<float>(0.8));
    const AxisCase cases[] = {
        {0, 0.25, 0.25, true},
        {0, 0, 0, false},
        {0, -1, -1, true},
        {0.2, 0.1, 0, false},
        {0.2, -0.1, 0, false},
        {0.2, -0.6, (-0.6 + 0.2) / span, true},
        {0.2, 0.6, (0.6 - 0.2) / span, true},
        {1, 0.7, 0.7, false},
        {1, -1, -1, false},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(fmt::format("threshold {} raw {}", c.threshold, c.raw));
        GamepadState pad;
        // The threshold goes in before the value, because it is applied when the axis is updated.
        pad.SetThreshold(kAxisLH, c.threshold);
        pad.UpdateAxis(kAxisLH, c.raw);
        EXPECT_EQ(pad.GetValue(kAxisLH), c.value);
        EXPECT_EQ(pad.IsDown(kAxisLH), c.down);
        // The pad is new in each case and so starts with the input up; going down is therefore
        // also a pressed edge.
        EXPECT_EQ(pad.WasPressed(kAxisLH), c.down);
    }
}

TEST(GamepadState, ButtonsEdgesAndTheAnyAndNoneCodes) {
    // A new pad has no input, so the "none" code answers true and the "any" code false. The two
    // swap as soon as something moves.
    GamepadState pad;
    EXPECT_TRUE(pad.IsDown(kGamepadNoInput));
    EXPECT_FALSE(pad.IsDown(kGamepadAnyInput));
    // With the threshold still at 0 even 0.01 lies outside the dead zone.
    pad.UpdateAxis(kAxisLV, 0.01);  // a stick off centre counts as input
    EXPECT_TRUE(pad.IsDown(kGamepadAnyInput));
    EXPECT_FALSE(pad.IsDown(kGamepadNoInput));
    pad.UpdateAxis(kAxisLV, 0);

    // Down and up within one frame: both edges, not down; the next frame's clear takes the edges.
    pad.ClearEdges();
    pad.UpdateButton(kFace1, 1);
    pad.UpdateButton(kFace1, 0);
    EXPECT_TRUE(pad.WasPressed(kFace1));
    EXPECT_TRUE(pad.WasReleased(kFace1));
    EXPECT_FALSE(pad.IsDown(kFace1));
    pad.ClearEdges();
    // The "any" code works for edges as well as for held inputs.
    EXPECT_FALSE(pad.WasPressed(kGamepadAnyInput));
    EXPECT_FALSE(pad.WasReleased(kFace1));

    // A threshold of 1: the value follows, the button never counts as down.
    pad.SetThreshold(kFace2, 1);
    pad.UpdateButton(kFace2, 1);
    EXPECT_EQ(pad.GetValue(kFace2), 1);
    EXPECT_FALSE(pad.IsDown(kFace2));
    EXPECT_FALSE(pad.WasPressed(kFace2));

    // Codes outside the 30 inputs change nothing and read nothing.
    pad.UpdateButton(kSensor + 1, 1);
    // 0x8000 is one below the first code and kSensor + 1 one above the last, so both ends of the
    // range are tested.
    pad.UpdateButton(0x8000, 1);
    pad.SetThreshold(-5, 0.5);
    EXPECT_FALSE(pad.IsDown(kSensor + 1));
    EXPECT_EQ(pad.GetValue(0x8000), 0);
    // Hats are numbered 0 to 7, so 8 is the first number past them. Such a number reads as 0.
    EXPECT_EQ(pad.GetHat(8), 0u);
    EXPECT_EQ(pad.GetHat(-1), 0u);
}

TEST(GamepadState, ThresholdsClampAndResetKeepsOnlyTheColour) {
    GamepadState pad;
    // Pairs of the value set and the value kept. Numbers outside 0 to 1 end at the nearer limit,
    // infinities included, and NaN becomes 0.
    const double cases[][2] = {{1.7, 1}, {-0.3, 0}, {0.4, 0.4}, {NAN, 0}, {INFINITY, 1}, {-INFINITY, 0}};
    for (const auto& c : cases) {
        pad.SetThreshold(kShoulderLB, c[0]);
        EXPECT_EQ(pad.GetThreshold(kShoulderLB), c[1]) << c[0];
    }
    pad.SetOption("rumble", true);
    pad.SetOption("rumble", false);
    bool value = false;
    ASSERT_TRUE(pad.GetOption("rumble", value));
    EXPECT_TRUE(value);  // the first value set wins
    // Option names are case sensitive, and a missing name makes GetOption return false.
    EXPECT_FALSE(pad.GetOption("Rumble", value));
    pad.colour = 255;
    pad.UpdateButton(kFace1, 1);
    // Reset takes the threshold, the option and the held button. The colour is the one setting
    // here that stays.
    pad.Reset();
    EXPECT_EQ(pad.colour, 255);
    EXPECT_EQ(pad.GetThreshold(kShoulderLB), 0);
    EXPECT_FALSE(pad.GetOption("rumble", value));
    EXPECT_TRUE(pad.IsDown(kGamepadNoInput));
}

TEST(GamepadTranslation, ButtonsAxesAndRawValues) {
    EXPECT_EQ(TranslateControllerButton(SDL_CONTROLLER_BUTTON_A), kFace1);
    EXPECT_EQ(TranslateControllerButton(SDL_CONTROLLER_BUTTON_BACK), 0x8009);
    // 0 means that there is no input code. The guide button has none although it is a valid SDL
    // button, and numbers outside the translated range get 0 as well.
    EXPECT_EQ(TranslateControllerButton(SDL_CONTROLLER_BUTTON_GUIDE), 0);
    EXPECT_EQ(TranslateControllerButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 0x8010);
    EXPECT_EQ(TranslateControllerButton(15), 0);
    EXPECT_EQ(TranslateControllerButton(-1), 0);
    EXPECT_EQ(TranslateControllerAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT), kShoulderLB);
    EXPECT_EQ(TranslateControllerAxis(SDL_CONTROLLER_AXIS_RIGHTX), kAxisRH);
    // SDL numbers its six controller axes 0 to 5, so 6 is the first one past them.
    EXPECT_EQ(TranslateControllerAxis(6), 0);
    // SDL's range is lopsided, with 32768 steps below zero and 32767 above, and both ends must
    // still give exactly -1 and 1. Dividing by 32767 alone would give about -1.00003.
    EXPECT_EQ(ControllerAxisValue(-32768), -1.0);
    EXPECT_EQ(ControllerAxisValue(32767), 1.0);
    EXPECT_EQ(ControllerAxisValue(0), 0.0);
}

TEST(GamepadVibration, MotorSpeedsKeepTheirLowSixteenBits) {
    const std::pair<double, uint16_t> cases[] = {{1.0, 65535}, {0.5, 32767},   {2.0, 65534}, {0, 0},
                                                 {NAN, 0},     {1e300, 65535}, {-1.0, 1}};
    for (auto [speed, bits] : cases) EXPECT_EQ(GamepadMotorSpeed(speed), bits) << speed;
}

// ---- controllers through SDL ----

struct Rumble {
    uint16_t low, high;
};
// Filled by RecordRumble in the order of the calls and emptied by SetUp, so a test can find its
// calls by index.
std::vector<Rumble> gRumbles;

// SDL calls this in place of a motor. Returning 0 reports success, which is needed for SDL to
// report the rumble as supported and done.
int RecordRumble(void*, Uint16 low, Uint16 high) {
    gRumbles.push_back({low, high});
    return 0;
}

struct AsyncRecord {
    int32_t eventNumber;
    std::string type;
    double pad;
};
std::vector<AsyncRecord> gAsync;

// A missing key and a value that is not a string both give an empty text, so a malformed event
// shows up as a failed comparison and not as a crash.
std::string MapString(CDS_Map* map, const char* key) {
    CDS_Map::Entry* e = map->FindEntry(BoxLeaf(VXString::FromCString(key)));
    return e && ValueIsString(e->value) ? ValueCString(e->value) : "";
}

// Runs while the queue is handing out an event, and copies what the tests need from the event's
// map into a record of its own.
void RecordAsync(int32_t eventNumber) {
    CDS_Map* map = ValueToDSMap(GetAsyncLoad());
    // The pad starts as -1, so an event without a map or without "pad_index" is still recorded and
    // cannot be taken for one about pad 0.
    AsyncRecord r{eventNumber, "", -1};
    if (map) {
        r.type = MapString(map, "event_type");
        if (CDS_Map::Entry* e = map->FindEntry(BoxLeaf(VXString::FromCString("pad_index"))))
            r.pad = ArgToReal(e->value);
    }
    gAsync.push_back(r);
}

// SDL is started once for the suite, while controllers and slots belong to a single test: TearDown
// detaches what is left and empties the slot table. A test attaches virtual controllers, calls
// Pump to let them connect, and then looks at the slots, the pads or gAsync.
class Gamepads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Joystick hints of this kind are read when SDL starts its joystick drivers, so it has to
        // be set before SDL_Init.
        SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        gRumbles.clear();
        // Pumps first and clears the records after, so connection events that were still waiting
        // do not count for this test.
        Pump();
        gAsync.clear();
    }
    void TearDown() override {
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        // Detaching only makes SDL report the removals; the pump handles them and closes the
        // slots. It has to run before the pads are reset and the slot table is replaced.
        Pump();
        ResetGamepads();
        // Every slot is closed now; the next test starts from an empty table, its first
        // controller in slot 0, whatever order the slots were freed in.
        GetGamepadSlotTable() = GamepadSlotTable{};
    }

    // One frame of the pump, then the asynchronous events it queued.
    static void Pump() {
        PumpSDLEvents(false);
        // Processing straight after the pump means that gAsync already holds this frame's
        // connection events when Pump returns. The queue pointer may be null, and then there is
        // nothing to process.
        if (AsyncEventQueue* queue = GetAsyncEventQueue()) queue->Process(RecordAsync);
    }

    // A virtual controller with every standard button and axis; returns its SDL device index.
    static int32_t Attach(const char* name = "Test Pad") {
        SDL_VirtualJoystickDesc desc{};
        // SDL checks this field to know the layout of the description and refuses one with a
        // version it does not know.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit for each axis that exists: with SDL's six axes, (1 << 6) - 1 = 63. The button
        // mask below is built in the same way.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.name = name;
        desc.Rumble = RecordRumble;
        const int32_t index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // This is SDL's device index and not a slot number. The slot is given out later, when Pump
        // handles the connection.
        return index;
    }

    // The SDL device index of the controller in a slot.
    static int32_t DeviceIndexOf(int32_t slot) {
        // Device indexes shift when another controller goes away, while the instance id stays the
        // same as long as the controller is connected. So the index is looked up anew through the
        // id kept in the slot; -1 means no attached controller was found.
        GamepadSlot* s = GetGamepadSlotTable().Attached(slot);
        if (!s) return -1;
        for (int32_t i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == s->instanceId) return i;
        return -1;
    }
    // For an empty slot DeviceIndexOf gives -1, which SDL refuses, so detaching the wrong slot
    // fails the test.
    static void Detach(int32_t slot) { ASSERT_EQ(SDL_JoystickDetachVirtual(DeviceIndexOf(slot)), 0) << SDL_GetError(); }
    static SDL_Joystick* Joystick(int32_t slot) {
        GamepadSlot* s = GetGamepadSlotTable().Attached(slot);
        return s ? s->joystick : nullptr;
    }
    // Counts the attached flags and not the table's size, because a freed slot keeps its entry in
    // the table.
    static int32_t AttachedCount() {
        int32_t n = 0;
        for (const GamepadSlot& s : GetGamepadSlotTable().slots) n += s.attached ? 1 : 0;
        return n;
    }

    // As a script would, finds the built-in by name on the global object. An error's text ends up
    // in `raised`, which is emptied first, and the result then stays undefined.
    twval Call(const char* name, std::vector<twval> args) {
        raised.clear();
        twval result = kUndefined;
        try {
            twval f = CurrentThread().globalObject->GetPropertyByName(name);
            result = InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
        } catch (const ScriptException& e) {
            raised = RaisedText(e);
        }
        return result;
    }

    std::string raised;
    RecordErrors errors_;
};

// Walks a controller's whole life: connect, lose, connect again. Clearing gAsync before a step
// leaves just the events of that step to compare.
TEST_F(Gamepads, SlotsAreReusedLastFreedFirstWithConnectionEvents) {
    Attach("Pad A");
    Attach("Pad B");
    // Both connections are handled in a single pump and get slots 0 and 1 in the order of
    // attaching.
    Pump();
    ASSERT_EQ(AttachedCount(), 2);
    EXPECT_TRUE(Gamepad_IsConnected(0));
    EXPECT_TRUE(Gamepad_IsConnected(1));
    EXPECT_EQ(Gamepad_GetDescription(0), "Pad A");
    // A GUID has 16 bytes, written as 32 hexadecimal digits.
    EXPECT_EQ(Gamepad_GetGuid(1).size(), 32u);
    ASSERT_EQ(gAsync.size(), 2u);
    EXPECT_EQ(gAsync[0].eventNumber, 75);
    EXPECT_EQ(gAsync[0].type, "gamepad discovered");
    EXPECT_EQ(gAsync[0].pad, 0);
    EXPECT_EQ(gAsync[1].pad, 1);

    // Pad 0 has settings of its own, which its removal resets.
    GetGamepadState(0)->SetThreshold(kAxisLH, 0.5);
    GetGamepadState(0)->SetOption("x", true);
    GetGamepadState(0)->colour = 7;
    gAsync.clear();
    Detach(0);
    Pump();
    EXPECT_FALSE(Gamepad_IsConnected(0));
    EXPECT_EQ(Gamepad_GetDescription(0), "");
    EXPECT_EQ(Gamepad_GetGuid(0), "");
    ASSERT_EQ(gAsync.size(), 1u);
    EXPECT_EQ(gAsync[0].type, "gamepad lost");
    EXPECT_EQ(gAsync[0].pad, 0);
    EXPECT_EQ(GetGamepadState(0)->GetThreshold(kAxisLH), 0);
    bool value;
    EXPECT_FALSE(GetGamepadState(0)->GetOption("x", value));
    EXPECT_EQ(GetGamepadState(0)->colour, 7);

    gAsync.clear();
    // Slot 1 is still in use, so the new controller takes the freed slot 0 instead of a third one.
    Attach("Pad C");
    Pump();
    EXPECT_EQ(Gamepad_GetDescription(0), "Pad C");
    ASSERT_EQ(gAsync.size(), 1u);
    EXPECT_EQ(gAsync[0].type, "gamepad discovered");
    EXPECT_EQ(gAsync[0].pad, 0);

    // Both free: the one freed last is taken first.
    Detach(1);
    // The pump between the two removals fixes the order in which the slots are freed, 1 and then
    // 0. Both removals in a single pump would leave that order to SDL.
    Pump();
    Detach(0);
    Pump();
    Attach("Pad D");
    Pump();
    EXPECT_EQ(Gamepad_GetDescription(0), "Pad D");
    EXPECT_FALSE(Gamepad_IsConnected(1));
}

// Setting a virtual axis or button only stores the new state. SDL turns it into events when it
// updates its joysticks during the pump, so nothing shows on the pad before Pump.
TEST_F(Gamepads, AxesAndButtonsReachThePadOfTheirSlot) {
    Attach();
    Pump();
    SDL_Joystick* joystick = Joystick(0);
    ASSERT_NE(joystick, nullptr);
    // Has to be set before the pump, since the dead zone is applied when the axis event arrives.
    GetGamepadState(0)->SetThreshold(kAxisLH, 0.2);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    Pump();
    // The reference stays usable over the later pumps, because they change this same record in
    // place.
    const GamepadState& pad = *GetGamepadState(0);
    // Not exactly -1: the divisor is the float 0.8, slightly more than 0.8, so full deflection
    // comes out a tiny bit short. The expected value repeats that arithmetic.
    EXPECT_EQ(pad.GetValue(kAxisLH), (-1 + 0.2) / static_cast<double>(0.8f));
    EXPECT_EQ(pad.GetValue(kAxisRH), 1.0);
    EXPECT_EQ(pad.GetValue(kShoulderRB), 1.0);
    EXPECT_TRUE(pad.IsDown(kFace2));
    EXPECT_TRUE(pad.WasPressed(kFace2));
    // The guide button has no input code: only the four inputs above are active.
    int32_t active = 0;
    // Counts the raw array and not selected codes, so a guide button stored under some unexpected
    // code would show as a fifth input.
    for (bool d : pad.down) active += d ? 1 : 0;
    EXPECT_EQ(active, 4);

    // The next frame clears the edges; the release sets its own.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 0);
    Pump();
    EXPECT_FALSE(pad.WasPressed(kFace2));
    EXPECT_TRUE(pad.WasReleased(kFace2));
    EXPECT_FALSE(pad.IsDown(kFace2));
    // A frame with no new events: the release edge lasted for one frame.
    Pump();
    EXPECT_FALSE(pad.WasReleased(kFace2));
}

TEST_F(Gamepads, VibrationReachesTheMotors) {
    Attach();
    Pump();
    // The second motor gets half the speed, so mixing up the two motors would be noticed. For 2.0
    // the first motor gets 131070 cut to 65534, and the second, at 1.0, the full 65535.
    for (double speed : {1.0, 0.5, 2.0}) EXPECT_TRUE(Gamepad_SetVibration(0, speed, speed / 2));
    ASSERT_EQ(gRumbles.size(), 3u);
    EXPECT_EQ(gRumbles[0].low, 65535);
    EXPECT_EQ(gRumbles[0].high, 32767);
    EXPECT_EQ(gRumbles[1].low, 32767);
    EXPECT_EQ(gRumbles[2].low, 65534);
    EXPECT_EQ(gRumbles[2].high, 65535);
    // Detached and unknown slots touch no device.
    EXPECT_FALSE(Gamepad_SetVibration(1, 1, 1));
    EXPECT_FALSE(Gamepad_SetVibration(-1, 1, 1));
    Call("gamepad_set_vibration", {BoxInt32(0), BoxDouble(0.25), BoxDouble(0)});
    ASSERT_EQ(gRumbles.size(), 4u);
    // 0.25 * 65535 is 16383.75, cut to 16383.
    EXPECT_EQ(gRumbles[3].low, 16383);
}

// SDL applies no database mapping to its virtual joysticks, so what is checked here is what SDL
// is handed: the test text, then the mapping recorded at open.
TEST_F(Gamepads, MappingsGoToSDLOnlyForTheirOwnController) {
    Attach();
    Pump();
    const std::string original = Gamepad_GetMapping(0);
    // The replace below needs this text: with the find failing, its position would lie outside the
    // string and replace would throw.
    ASSERT_NE(original.find("a:b0,b:b1"), std::string::npos) << original;
    std::string swapped = original;
    // 9 is the length of "a:b0,b:b1". Swapping the first two buttons gives a mapping that is valid
    // and yet easy to tell from the original.
    swapped.replace(swapped.find("a:b0,b:b1"), 9, "a:b1,b:b0");
    // A text whose GUID field is another controller's, a text without one, a free slot: refused.
    std::string other = swapped;
    // A mapping text starts with the controller's GUID, so changing the first digit names another
    // controller. The choice between 'f' and '0' makes sure that the digit really changes.
    other[0] = other[0] == 'f' ? '0' : 'f';
    // Taken before the refused texts, so the comparison after them shows that none of them was
    // added to SDL's list.
    const int32_t before = SDL_GameControllerNumMappings();
    EXPECT_FALSE(Gamepad_TestMapping(0, other.c_str()));
    EXPECT_FALSE(Gamepad_TestMapping(0, "no comma"));
    EXPECT_FALSE(Gamepad_TestMapping(0, ""));
    EXPECT_FALSE(Gamepad_TestMapping(1, swapped.c_str()));
    EXPECT_FALSE(Gamepad_RemoveMapping(1));
    EXPECT_EQ(SDL_GameControllerNumMappings(), before);

    // The newest mapping SDL holds, without the platform field SDL may add or drop.
    auto bare = [](std::string text) { return text.substr(0, text.find(",platform:")); };
    // SDL returns this text as a copy that the caller must free, so it is moved into a std::string
    // first. A null result becomes an empty text, which fails the comparison.
    auto newest = [&] {
        char* text = SDL_GameControllerMappingForIndex(SDL_GameControllerNumMappings() - 1);
        std::string s = text ? text : "";
        SDL_free(text);
        return bare(s);
    };
    EXPECT_TRUE(Gamepad_TestMapping(0, swapped.c_str()));
    EXPECT_EQ(newest(), bare(swapped));
    // Removing does not delete anything from SDL's list in this check: the mapping recorded when
    // the controller was opened is handed to SDL again and so becomes the newest.
    EXPECT_TRUE(Gamepad_RemoveMapping(0));
    EXPECT_EQ(newest(), bare(original));
}

// Slots and pads are two separate tables. There are four pads, so the fifth controller gets slot 4
// and its connection events but no record to hold its input.
TEST_F(Gamepads, SlotsFromFourOnConnectButHaveNoPad) {
    for (int i = 0; i < 5; ++i) Attach();
    Pump();
    ASSERT_EQ(AttachedCount(), 5);
    EXPECT_TRUE(Gamepad_IsConnected(4));
    EXPECT_EQ(GetGamepadState(4), nullptr);
    SDL_JoystickSetVirtualButton(Joystick(4), SDL_CONTROLLER_BUTTON_A, 1);
    Pump();
    // The press on slot 4 must not end up in one of the four pads, for example through a wrapped
    // index.
    for (int32_t pad = 0; pad < kGamepadPads; ++pad) EXPECT_FALSE(GetGamepadState(pad)->IsDown(kGamepadAnyInput));
    // The two built-ins ask different tables: the button count comes from the pads, where 4 does
    // not exist, and the connection from the slots, where it does.
    EXPECT_EQ(Call("gamepad_button_count", {BoxInt32(4)}), BoxInt32(0));
    EXPECT_EQ(Call("gamepad_is_connected", {BoxInt32(4)}), kTrue);
    gAsync.clear();
    Detach(4);
    Pump();
    ASSERT_EQ(gAsync.size(), 1u);
    EXPECT_EQ(gAsync[0].type, "gamepad lost");
    // Losing a controller is reported with its slot number, even where no pad belongs to it.
    EXPECT_EQ(gAsync[0].pad, 4);
}

TEST_F(Gamepads, AFailedOpenFreesItsSlotAndPostsNothing) {
    int32_t buttons = 0, axes = 0, hats = 0;
    // There is no device 99, so the open fails with -1 and no slot may be left marked as attached.
    EXPECT_EQ(GamepadOpenDevice(99, buttons, axes, hats), -1);
    EXPECT_EQ(AttachedCount(), 0);
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    // For an added controller SDL puts the device index into `which`, while the motion and removal
    // events below carry the instance id. Neither 42 nor 12345 exists here.
    added.cdevice.which = 42;
    SDL_PushEvent(&added);
    // Events of no attached slot are dropped.
    SDL_Event axis{};
    axis.type = SDL_CONTROLLERAXISMOTION;
    axis.caxis.which = 12345;
    axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    // Would read as about 0.61 on a pad, so the check for 0 further down shows that the event was
    // dropped.
    axis.caxis.value = 20000;
    SDL_PushEvent(&axis);
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 12345;
    SDL_PushEvent(&removed);
    Pump();
    EXPECT_TRUE(gAsync.empty());
    EXPECT_EQ(AttachedCount(), 0);
    EXPECT_EQ(GetGamepadState(0)->GetValue(kAxisLH), 0);
    // The freed index is the next one taken.
    const size_t before = GetGamepadSlotTable().slots.size();
    Attach();
    Pump();
    EXPECT_EQ(GetGamepadSlotTable().slots.size(), before);
}

// ---- the built-ins ----

TEST_F(Gamepads, BuiltinsAnswerForPadsAndSlots) {
    struct Case {
        const char* name;
        std::vector<twval> args;
        // An undefined value here stands for "an empty string is expected", since strings are
        // compared by their content in a branch of their own.
        twval result;
    };
    // No controller is attached, so these are the answers of the bare pads: 30 inputs and 8 hats
    // for pads 0 to 3, and 0 for other numbers. Code 0 asks for no input and is true on an idle
    // pad, code 1 asks for any input; on pad 7, which does not exist, even code 0 is false.
    const Case cases[] = {
        {"gamepad_is_supported", {}, kTrue},
        {"gamepad_get_device_count", {}, BoxInt32(4)},
        {"gamepad_button_count", {BoxInt32(2)}, BoxInt32(30)},
        {"gamepad_button_count", {BoxInt32(-1)}, BoxInt32(0)},
        {"gamepad_axis_count", {BoxInt32(3)}, BoxInt32(30)},
        {"gamepad_hat_count", {BoxInt32(0)}, BoxInt32(8)},
        {"gamepad_hat_count", {BoxInt32(4)}, BoxInt32(0)},
        {"gamepad_hat_value", {BoxInt32(0), BoxInt32(9)}, BoxDouble(0)},
        {"gamepad_is_connected", {BoxInt32(0)}, kFalse},
        {"gamepad_get_description", {BoxInt32(0)}, kUndefined},
        {"gamepad_button_check", {BoxInt32(0), BoxInt32(0)}, kTrue},
        {"gamepad_button_check", {BoxInt32(0), BoxInt32(1)}, kFalse},
        {"gamepad_button_check", {BoxInt32(7), BoxInt32(0)}, kFalse},
        {"gamepad_get_option", {BoxInt32(0), BoxStdString("never")}, kFalse},
        {"gamepad_get_axis_deadzone", {BoxInt32(5)}, BoxDouble(0)},
    };
    for (const Case& c : cases) {
        // Names the built-in in a failure message, which the loop's shared line numbers could not
        // do.
        SCOPED_TRACE(c.name);
        const twval r = Call(c.name, c.args);
        EXPECT_EQ(raised, "");
        if (c.result == kUndefined) {
            ASSERT_TRUE(ValueIsString(r));
            EXPECT_STREQ(ValueCString(r), "");
        } else {
            EXPECT_EQ(r, c.result);
        }
    }

    Call("gamepad_set_axis_deadzone", {BoxInt32(0), BoxDouble(0.25)});
    // The dead zone is kept apart from the button threshold, which still reads 0, and it covers
    // the vertical axis too.
    EXPECT_EQ(Call("gamepad_get_axis_deadzone", {BoxInt32(0)}), BoxDouble(0.25));
    EXPECT_EQ(Call("gamepad_get_button_threshold", {BoxInt32(0)}), BoxDouble(0));
    EXPECT_EQ(GetGamepadState(0)->GetThreshold(kAxisLV), 0.25);
    Call("gamepad_set_button_threshold", {BoxInt32(0), BoxDouble(3)});
    // The 3 was clamped to 1, the same limit that the pad record applies.
    EXPECT_EQ(GetGamepadState(0)->GetThreshold(kShoulderRB), 1);
    // At a threshold of 1 the value passes through as 0.5 while the input does not count as down.
    GetGamepadState(0)->UpdateAxis(kShoulderLB, 0.5);
    EXPECT_EQ(Call("gamepad_button_value", {BoxInt32(0), BoxInt32(kShoulderLB)}), BoxDouble(0.5));
    EXPECT_EQ(Call("gamepad_button_check", {BoxInt32(0), BoxInt32(kShoulderLB)}), kFalse);
    GetGamepadState(0)->UpdateButton(kFace1, 1);
    // Values are looked up by input code alone, so the axis built-in also answers for a button.
    EXPECT_EQ(Call("gamepad_axis_value", {BoxInt32(0), BoxInt32(kFace1)}), BoxDouble(1));
    EXPECT_EQ(Call("gamepad_button_check", {BoxInt32(0), BoxInt32(1)}), kTrue);
    Call("gamepad_set_option", {BoxInt32(1), BoxStdString("o"), kTrue});
    Call("gamepad_set_option", {BoxInt32(1), BoxStdString("o"), kFalse});
    // As on the record itself, the first value set for an option stays and the second call changes
    // nothing.
    EXPECT_EQ(Call("gamepad_get_option", {BoxInt32(1), BoxStdString("o")}), kTrue);
    Call("gamepad_set_colour", {BoxInt32(2), BoxInt32(255)});
    // The two spellings are tried on different pads, so each check can be met only by its own
    // call.
    Call("gamepad_set_color", {BoxInt32(3), BoxInt32(65280)});
    EXPECT_EQ(GetGamepadState(2)->colour, 255);
    EXPECT_EQ(GetGamepadState(3)->colour, 65280);
}

// The sweep in the first part has no expectations, because errors are caught by Call and surviving
// it is the test. The second part checks the texts of chosen errors.
TEST_F(Gamepads, BadInputRaisesWrapperErrorsAndDropsTheRest) {
    // -2147483649 is one below the smallest int32, and 4 is the first slot number without a pad.
    // "0" converts to a number, and "pad" does not.
    const twval kinds[] = {kUndefined,
                           kNull,
                           kTrue,
                           BoxDouble(NAN),
                           BoxDouble(-INFINITY),
                           BoxDouble(1e300),
                           BoxDouble(-2147483649.0),
                           BoxInt32(-1),
                           BoxInt32(4),
                           BoxInt32(0x7FFFFFFF),
                           BoxStdString("0"),
                           BoxStdString("pad"),
                           BoxObject(NewEmptyObject())};
    const char* const names[] = {"gamepad_is_connected",
                                 "gamepad_get_description",
                                 "gamepad_get_button_threshold",
                                 "gamepad_set_button_threshold",
                                 "gamepad_get_axis_deadzone",
                                 "gamepad_set_axis_deadzone",
                                 "gamepad_button_count",
                                 "gamepad_button_check",
                                 "gamepad_button_check_pressed",
                                 "gamepad_button_check_released",
                                 "gamepad_button_value",
                                 "gamepad_axis_count",
                                 "gamepad_axis_value",
                                 "gamepad_hat_count",
                                 "gamepad_hat_value",
                                 "gamepad_remove_mapping",
                                 "gamepad_test_mapping",
                                 "gamepad_get_mapping",
                                 "gamepad_get_guid",
                                 "gamepad_set_vibration",
                                 "gamepad_set_color",
                                 "gamepad_set_colour",
                                 "gamepad_set_option",
                                 "gamepad_get_option"};
    // A real slot 0 lets the calls that convert to 0 get as far as SDL, for example with vibration
    // and mappings, instead of stopping at an empty slot.
    Attach();
    Pump();
    for (const char* name : names) {
        for (const twval& a : kinds) {
            // Pairs the 13 kinds with one another, 169 calls for each name. The second value is
            // passed again as the third argument, which the vibration and option built-ins need.
            for (const twval& b : kinds) Call(name, {a, b, b});
        }
    }

    Call("gamepad_button_check", {});
    EXPECT_EQ(raised, "at least 2 arguments required in call to 'gamepad_button_check', got 0");
    Call("gamepad_set_option", {BoxInt32(0), BoxStdString("o")});
    EXPECT_EQ(raised, "at least 3 arguments required in call to 'gamepad_set_option', got 2");
    Call("gamepad_is_connected", {BoxObject(NewEmptyObject())});
    // Searches for the argument's name only, so the converter's wording is left open here.
    EXPECT_NE(raised.find("device"), std::string::npos) << raised;
    // A pad's option value is converted with the converter's own error; another number's is not
    // converted at all.
    Call("gamepad_set_option", {BoxInt32(7), BoxStdString("o"), BoxObject(NewEmptyObject())});
    EXPECT_EQ(raised, "");
}

}  // namespace
}  // namespace tw
