// The gesture recogniser over tests/inputevents/gestures/game, built by wadtool: obj_pad (a 200-pixel
// square at 100, 100) has every local gesture event, obj_global every global one, obj_spot (a
// 40-pixel square at 500, 400) the global tap, which reports and, when the test says so, makes
// another spot. Every event reports (object, subtype, its data map) through probe(). The window is
// the room's size and has no views, so window and room pixels agree. Fingers are the pointer
// devices' left buttons, written directly; the recogniser's clock is the test's.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FreshProcess.h"
#include "base/StoredFloat.h"
#include "core/EventData.h"
#include "core/FrameTimer.h"
#include "render/Display.h"
#include "render/ViewPorts.h"
#include "input/InputListeners.h"
#include "input/InputManager.h"
#include "instances/Events.h"
#include "instances/Instance.h"
#include "data/DsMap.h"
#include "inputevents/Gestures.h"
#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

enum : int32_t { kPad = 0, kGlobal = 1, kSpot = 2 };
const char* const kObjectNames[] = {"pad", "global", "spot"};

struct Probe {
    int32_t object = -1;
    int32_t subtype = -1;
    bool scriptSawMap = false;  // event_data in the script was the map the recogniser made current
    std::map<std::string, double> data;

    double operator[](const char* key) const {
        auto it = data.find(key);
        return it == data.end() ? std::nan("") : it->second;
    }
};
std::vector<Probe> gProbes;
bool gCollectInEvents = false;
bool gSpawning = false;

twval SpawningNative(twval, twval, int32_t, twval*) { return gSpawning ? kTrue : kFalse; }

const char* const kKeys[] = {"gesture",       "touch",    "posX",          "posY",          "rawposX",
                             "rawposY",       "rawdiffX", "rawdiffY",      "rawstartposX",  "rawstartposY",
                             "tapcount",      "isflick",  "relativescale", "absolutescale", "relativeangle",
                             "absoluteangle", "touch1",   "touch2",        "rawmidpointX",  "rawpivotX"};

twval ProbeNative(twval, twval, int32_t argc, twval* argv) {
    CInstance* instance = argc > 0 ? ValueAsInstance(argv[0]) : nullptr;
    Probe p;
    p.object = instance ? instance->GetObjectIndex() : -1;
    p.subtype = CurrentEvent.number;
    const twval current = GetCurrentEventData();
    CDS_Map* map = ValueToDSMap(current);
    p.scriptSawMap = argc > 1 && map && ValueToDSMap(argv[1]) == map;
    if (map) {
        for (const char* key : kKeys)
            if (CDS_Map::Entry* e = map->FindEntry(BoxLeaf(VXString::FromCString(key))))
                p.data[key] = ArgToReal(e->value);
    }
    gProbes.push_back(p);
    // Whatever the recogniser still holds has to survive a full collection here.
    if (gCollectInEvents) GCCollectFull();
    return kUndefined;
}

int64_t gNow = 0;
int64_t TestClock() { return gNow; }

struct Finger {
    int32_t device;
    bool down;
    int32_t x, y;
};

// One step: the clock moves on, the fingers are set, the room steps.
struct Frame {
    int64_t advanceMicros;
    std::vector<Finger> fingers;
};

class GestureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TimingInit();
        GetGlobalObject()->SetPropertyByName("probe", BoxObject(NewNativeFunction(ProbeNative, 2, false, "probe")));
        GetGlobalObject()->SetPropertyByName("spawning",
                                             BoxObject(NewNativeFunction(SpawningNative, 0, false, "spawning")));
        // The recogniser decides at its first update whether the game has gesture events: this
        // one runs before any game is loaded, which the first test below relies on.
        ResetGestureRecogniser();
        SetGestureClock(TestClock);
        Gesture_Update();
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(GESTURES_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        CRoomTW* room = GetRoom(0);
        ASSERT_NE(room, nullptr);
        SetCurrentRoom(room);
        CRoomTW::Build(room);
        SetWindowSize(640, 480);
    }

    void SetUp() override {
        SetWindowVisibleOverride(1);
        GetInputManager().Reset();
        gCollectInEvents = false;
        gNow = 1000000;
    }
    void TearDown() override {
        SetWindowVisibleOverride(-1);
        for (MouseDeviceState& d : GetInputManager().devices) d.Reset();
    }

    // A fresh recogniser that has seen the game's gesture events.
    static void Fresh() {
        ResetGestureRecogniser();
        SetGestureClock(TestClock);
    }

    // The spots' events are left out unless asked for: their number grows with every tap.
    static std::vector<Probe> Step(const Frame& frame, bool withSpots = false) {
        gNow += frame.advanceMicros;
        for (const Finger& f : frame.fingers) {
            MouseDeviceState& d = GetInputManager().devices[f.device];
            d.buttonDown[0] = f.down;
            d.windowX = f.x;
            d.windowY = f.y;
        }
        gProbes.clear();
        try {
            CRoomTW::Step(GetCurrentRoom());
        } catch (const ScriptException& e) {
            ADD_FAILURE() << "the step raised " << (ValueIsString(e.value) ? ValueCString(e.value) : "a value");
        }
        std::vector<Probe> probes;
        for (const Probe& p : gProbes)
            if (withSpots || p.object != kSpot) probes.push_back(p);
        return probes;
    }

    // "<object> <subtype>" per event, the frames' events joined with " | ", keeping only the
    // subtypes asked for (local ones; their globals come along as subtype + 64).
    static std::string Run(const std::vector<Frame>& frames, const std::set<int32_t>& watch) {
        std::string out;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i > 0) out += " |";
            for (const Probe& p : Step(frames[i])) {
                if (!watch.count(p.subtype % 64)) continue;
                out += " ";
                out += p.object >= 0 && p.object <= 2 ? kObjectNames[p.object] : "?";
                out += " " + std::to_string(p.subtype);
            }
        }
        return out;
    }
};

constexpr int64_t kFrame = 16667;  // a sixtieth of a second

Frame Down(int64_t dt, int32_t x, int32_t y, int32_t device = 0) { return {dt, {{device, true, x, y}}}; }
Frame Up(int64_t dt, int32_t x, int32_t y, int32_t device = 0) { return {dt, {{device, false, x, y}}}; }
Frame Two(int64_t dt, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool down = true) {
    return {dt, {{0, down, x0, y0}, {1, down, x1, y1}}};
}

// The suite's first update came before the game was loaded, so the recogniser never produces
// anything; the other tests start it afresh, so this one runs in a process of its own.
TEST_F(GestureTest, NoGestureObjectsAtTheFirstUpdateMeansNoEventsEver) {
    tw::test::InFreshProcess([] {
        return tw::test::Require(Run({Down(kFrame, 150, 150), Up(kFrame, 150, 150), Down(kFrame, 150, 150),
                                      Down(200000, 150, 150), Up(kFrame, 150, 150)},
                                     {0, 1, 2, 3, 4, 5}) == " | | | |",
                                 "a gesture event from a recogniser that found none in the game");
    });
}

const std::set<int32_t> kSingle = {0, 1, 2, 3, 4, 5};

struct Scenario {
    const char* name;
    bool tapCount;
    std::vector<Frame> frames;
    std::set<int32_t> watch;
    const char* expected;
};

TEST_F(GestureTest, Scenarios) {
    const Scenario scenarios[] = {
        // The tap is queued in the step of the release, local before global.
        {"tap",
         true,
         {Down(kFrame, 150, 150), Up(kFrame, 150, 150), Up(200000, 150, 150)},
         kSingle,
         " | pad 0 global 64 |"},
        // Held past 0.16 s without moving: drag start at the press, drag end at the release.
        {"held drag",
         true,
         {Down(kFrame, 150, 150), Down(170000, 150, 150), Up(kFrame, 150, 150)},
         kSingle,
         " | pad 2 global 66 | pad 4 global 68"},
        // 30 pixels in the last sixtieth of a second: drag end, then a flick.
        {"flick",
         true,
         {Down(kFrame, 150, 150), Down(kFrame, 180, 150), Up(kFrame, 180, 150)},
         kSingle,
         " | pad 2 global 66 | pad 4 global 68 pad 5 global 69"},
        // Moving while held sends dragging once per step that moved.
        {"dragging",
         true,
         {Down(kFrame, 150, 150), Down(kFrame, 180, 150), Down(kFrame, 185, 150), Down(kFrame, 185, 150),
          Up(200000, 185, 150)},
         kSingle,
         " | pad 2 global 66 | pad 3 global 67 | | pad 4 global 68"},
        // A second press 0.05 s after the release, 4 pixels (0.04 inch) away.
        {"double tap counting",
         true,
         {Down(kFrame, 150, 150), Up(kFrame, 150, 150), Down(50000, 154, 150), Up(kFrame, 154, 150)},
         kSingle,
         " | pad 0 global 64 | | pad 0 global 64 pad 1 global 65"},
        {"double tap alone",
         false,
         {Down(kFrame, 150, 150), Up(kFrame, 150, 150), Down(50000, 154, 150), Up(kFrame, 154, 150)},
         kSingle,
         " | | | pad 1 global 65"},
        // Without counting a lone tap waits for the double-tap time.
        {"single tap waits",
         false,
         {Down(kFrame, 150, 150), Up(kFrame, 150, 150), Up(kFrame, 150, 150), Up(100000, 150, 150)},
         kSingle,
         " | | | pad 0 global 64"},
        // A second press too far away ends the sequence: the next release is a tap of its own.
        {"far second press",
         true,
         {Down(kFrame, 150, 150), Up(kFrame, 150, 150), Down(kFrame, 250, 250), Up(kFrame, 250, 250)},
         kSingle,
         " | pad 0 global 64 | | pad 0 global 64"},
        // Outside every mask only the global event runs.
        {"tap in the open", true, {Down(kFrame, 400, 50), Up(kFrame, 400, 50)}, kSingle, " | global 64"},
        // One finger still, the other moving towards it: pinch start, then pinch in; lifting both
        // ends it.
        {"pinch in",
         true,
         {Two(kFrame, 110, 200, 206, 200), Two(kFrame, 110, 200, 198, 200), Two(kFrame, 110, 200, 190, 200),
          Two(kFrame, 110, 200, 182, 200), Two(kFrame, 110, 200, 174, 200), Two(kFrame, 110, 200, 174, 200, false)},
         {6, 7, 8, 9},
         " | | | pad 6 global 70 | pad 7 global 71 | pad 9 global 73"},
        {"pinch out",
         true,
         {Two(kFrame, 110, 200, 174, 200), Two(kFrame, 110, 200, 182, 200), Two(kFrame, 110, 200, 190, 200),
          Two(kFrame, 110, 200, 198, 200), Two(kFrame, 110, 200, 206, 200)},
         {6, 7, 8, 9},
         " | | | pad 6 global 70 | pad 8 global 72"},
        // Both fingers moving the same way are no pinch.
        {"parallel",
         true,
         {Two(kFrame, 110, 200, 206, 200), Two(kFrame, 118, 200, 214, 200), Two(kFrame, 126, 200, 222, 200),
          Two(kFrame, 134, 200, 230, 200), Two(kFrame, 142, 200, 238, 200)},
         {6, 7, 8, 9},
         " | | | |"},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        Fresh();
        GetGestureSettings().tapCount = s.tapCount;
        EXPECT_EQ(Run(s.frames, s.watch), s.expected);
        // Lift every finger and let the recogniser settle before the next scenario.
        Run({Two(200000, 0, 0, 0, 0, false), Two(200000, 0, 0, 0, 0, false), Two(200000, 0, 0, 0, 0, false)}, {});
    }
}

TEST_F(GestureTest, EventMapsCarryTheGesturePositions) {
    Fresh();
    Step(Down(kFrame, 150, 160));
    const std::vector<Probe> tap = Step(Up(kFrame, 150, 160));
    ASSERT_EQ(tap.size(), 2u);
    const Probe& p = tap[0];
    EXPECT_TRUE(p.scriptSawMap);
    EXPECT_EQ(p["tapcount"], 1);
    EXPECT_EQ(p["touch"], 0);
    EXPECT_EQ(p["rawposX"], 150);
    EXPECT_EQ(p["posY"], 160);
    // The previous position starts at (0, 0) and is not sampled while the button is up.
    EXPECT_EQ(p["rawdiffX"], p["rawposX"]);
    EXPECT_EQ(p["rawdiffY"], p["rawposY"]);
    EXPECT_EQ(p["rawstartposX"], 150);
    // The global delivery carries the same map.
    EXPECT_EQ(tap[1].data, p.data);
    // Outside a delivery event_data is undefined.
    EXPECT_TRUE(GetCurrentEventData() == kUndefined);

    Fresh();
    Step(Down(kFrame, 150, 150));
    Step(Down(kFrame, 180, 150));
    const std::vector<Probe> end = Step(Up(kFrame, 180, 150));
    ASSERT_EQ(end.size(), 4u);
    EXPECT_EQ(end[0]["isflick"], 1);
    EXPECT_EQ(end[0]["rawdiffX"], 30);
    EXPECT_EQ(end[2].subtype, kGestureFlick);

    Fresh();
    Step(Down(kFrame, 150, 150));
    Step(Down(170000, 150, 150));
    const std::vector<Probe> slow = Step(Up(kFrame, 150, 150));
    ASSERT_EQ(slow.size(), 2u);
    EXPECT_EQ(slow[0]["isflick"], 0);
}

TEST_F(GestureTest, TapCountsAndDoubleTapComeInOrder) {
    Fresh();
    Step(Down(kFrame, 150, 150));
    Step(Up(kFrame, 150, 150));
    Step(Down(50000, 154, 150));
    const std::vector<Probe> second = Step(Up(kFrame, 154, 150));
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[0].subtype, kGestureTap);
    EXPECT_EQ(second[0]["tapcount"], 2);
    EXPECT_EQ(second[2].subtype, kGestureDoubleTap);
    EXPECT_TRUE(std::isnan(second[2]["tapcount"]));
}

TEST_F(GestureTest, PinchScalesFollowTheFingers) {
    Fresh();
    Step(Two(kFrame, 110, 200, 206, 200));
    Step(Two(kFrame, 110, 200, 198, 200));
    Step(Two(kFrame, 110, 200, 190, 200));
    const std::vector<Probe> start = Step(Two(kFrame, 110, 200, 182, 200));
    const std::vector<Probe> in = Step(Two(kFrame, 110, 200, 174, 200));
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(in.empty());
    const Probe* s = nullptr;
    for (const Probe& p : start) s = p.subtype == kGesturePinchStart ? &p : s;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((*s)["relativescale"], 1);
    EXPECT_EQ((*s)["absolutescale"], 1);
    EXPECT_EQ((*s)["touch1"], 0);
    EXPECT_EQ((*s)["touch2"], 1);
    EXPECT_EQ((*s)["rawmidpointX"], 146);
    const Probe& p = in[0];
    ASSERT_EQ(p.subtype, kGesturePinchIn);
    EXPECT_LT(p["relativescale"], 1);
    EXPECT_NEAR(p["relativescale"], 64.0 / 72.0, 1e-6);
    EXPECT_NEAR(p["absolutescale"], 64.0 / 72.0, 1e-6);
    // Lifting one finger ends the pinch with both scales 1.
    const std::vector<Probe> lifted = Step({kFrame, {{1, false, 174, 200}}});
    bool ended = false;
    for (const Probe& q : lifted) {
        if (q.subtype != kGesturePinchEnd) continue;
        ended = true;
        EXPECT_EQ(q["relativescale"], 1);
        EXPECT_EQ(q["absolutescale"], 1);
    }
    EXPECT_TRUE(ended);
}

// Finger 1 circles finger 0 at 180 pixels, by `stepDegrees` a step from `fromDegrees` (measured
// from the +x axis, y down); the rotation events of each step.
std::vector<std::vector<Probe>> Circle(int32_t cx, int32_t cy, double fromDegrees, const std::vector<double>& steps) {
    std::vector<std::vector<Probe>> out;
    double a = fromDegrees;
    auto at = [&](double degrees, int64_t dt) {
        const double r = degrees * 3.14159265358979323846 / 180.0;
        const int32_t x = cx + static_cast<int32_t>(std::lround(180 * std::cos(r)));
        const int32_t y = cy + static_cast<int32_t>(std::lround(180 * std::sin(r)));
        std::vector<Probe> probes;
        gNow += dt;
        for (auto [device, px, py] : {std::tuple{0, cx, cy}, std::tuple{1, x, y}}) {
            MouseDeviceState& d = GetInputManager().devices[device];
            d.buttonDown[0] = true;
            d.windowX = px;
            d.windowY = py;
        }
        gProbes.clear();
        CRoomTW::Step(GetCurrentRoom());
        for (const Probe& p : gProbes)
            if (p.subtype >= kGestureRotateStart && p.subtype <= kGestureRotateEnd) probes.push_back(p);
        out.push_back(probes);
    };
    at(a, kFrame);
    for (double s : steps) {
        a += s;
        at(a, kFrame);
    }
    return out;
}

int32_t CountSubtype(const std::vector<std::vector<Probe>>& steps, int32_t subtype) {
    int32_t n = 0;
    for (const auto& step : steps)
        for (const Probe& p : step) n += p.subtype == subtype ? 1 : 0;
    return n;
}

TEST_F(GestureTest, ASteadyTurnRotatesAndATurnBackDoesNot) {
    Fresh();
    // 0.7 degrees a step: over 6 degrees within 0.16 s.
    const auto steady = Circle(110, 200, 0, std::vector<double>(14, 0.7));
    EXPECT_EQ(CountSubtype(steady, kGestureRotateStart), 1);
    EXPECT_GT(CountSubtype(steady, kGestureRotating), 0);
    for (const auto& step : steady)
        for (const Probe& p : step)
            if (p.subtype == kGestureRotating) {
                EXPECT_NEAR(std::fabs(p["relativeangle"]), 0.7, 0.35);
            }

    Fresh();
    for (MouseDeviceState& d : GetInputManager().devices) d.Reset();
    Step(Two(200000, 0, 0, 0, 0, false));
    Step(Two(200000, 0, 0, 0, 0, false));
    // 3 degrees one way, then back.
    std::vector<double> there(5, 0.6), back(5, -0.6);
    there.insert(there.end(), back.begin(), back.end());
    there.insert(there.end(), 5, 0.0);
    const auto turned = Circle(110, 200, 0, there);
    EXPECT_EQ(CountSubtype(turned, kGestureRotateStart), 0);
}

TEST_F(GestureTest, ARotationAcrossTheYAxisTurnsByDegreesNotByATurn) {
    Fresh();
    // Finger 1 straight below finger 0 is the +y direction; swing across it both ways.
    std::vector<double> steps(12, 1.0);
    steps.insert(steps.end(), 24, -1.0);
    const auto swing = Circle(200, 110, 84, steps);
    EXPECT_GT(CountSubtype(swing, kGestureRotating), 0);
    for (const auto& step : swing) {
        for (const Probe& p : step) {
            if (p.subtype != kGestureRotating) continue;
            EXPECT_LT(std::fabs(p["relativeangle"]), 5.0);
            EXPECT_LT(std::fabs(p["absoluteangle"]), 30.0);
        }
    }
}

// The map of every queued event stays alive while the scripts of earlier events run, even
// through full collections.
TEST_F(GestureTest, QueuedMapsSurviveCollectionsDuringEarlierEvents) {
    Fresh();
    Step(Down(kFrame, 150, 150));
    Step(Down(kFrame, 180, 150));
    // The test environment runs without collections: this step has them.
    GCSetMode(1);
    gCollectInEvents = true;
    const std::vector<Probe> end = Step(Up(kFrame, 180, 150));
    gCollectInEvents = false;
    GCSetMode(2);
    ASSERT_EQ(end.size(), 4u);
    EXPECT_EQ(end[2]["rawposX"], 180);
    EXPECT_EQ(end[3]["rawposX"], 180);
    EXPECT_TRUE(end[3].scriptSawMap);
}

// Instances made by a gesture event's script are not reached by the deliveries of that event:
// every spot's global tap makes one more spot, so each tap reaches twice as many as the last.
TEST_F(GestureTest, InstancesMadeByAnEventMissItsDelivery) {
    auto spotsReached = [] {
        Fresh();
        Step(Down(kFrame, 400, 50));
        int32_t n = 0;
        for (const Probe& p : Step(Up(kFrame, 400, 50), true)) n += p.object == kSpot ? 1 : 0;
        Step(Up(200000, 400, 50));
        return n;
    };
    gSpawning = true;
    const int32_t first = spotsReached();
    const int32_t second = spotsReached();
    gSpawning = false;
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, 2 * first);
}

// A negative drag time makes every held press a drag at its first update; settings at the ends
// of their ranges leave the steps defined.
TEST_F(GestureTest, ExtremeSettings) {
    Fresh();
    GetGestureSettings().dragTimeUs = -1;
    EXPECT_EQ(Run({Down(kFrame, 150, 150), Down(kFrame, 150, 150), Up(kFrame, 150, 150)}, kSingle),
              " | pad 2 global 66 | pad 4 global 68");

    for (double extreme : {1e300, -1e300, static_cast<double>(NAN)}) {
        Fresh();
        GestureSettings& g = GetGestureSettings();
        g.dragTimeUs = g.doubleTapTimeUs = g.rotateTimeUs = SecondsToMicros(extreme);
        g.dragDistance = g.flickSpeed = g.doubleTapDistance = g.pinchDistance = NarrowToFloat(extreme);
        g.pinchAngleTowards = g.pinchAngleAway = g.rotateAngle = NarrowToFloat(extreme);
        Run({Two(kFrame, 110, 200, 206, 200), Two(kFrame, 112, 190, 190, 230), Two(kFrame, 150, 150, 170, 260),
             Two(kFrame, 150, 150, 170, 260, false), Two(kFrame, 150, 150, 170, 260),
             Two(kFrame, 150, 150, 170, 260, false), Two(kFrame, 150, 150, 170, 260, false)},
            kSingle);
    }
}

// Pushed SDL events through the pump reach the gesture pass of the room's step.
TEST_F(GestureTest, PushedMouseEventsBecomeATap) {
    Fresh();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    auto push = [](uint32_t type, int32_t x, int32_t y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = x;
            e.button.y = y;
            e.button.clicks = 1;
        }
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    auto frame = [](int64_t dt) {
        gNow += dt;
        PumpSDLEvents(false);
        gProbes.clear();
        CRoomTW::Step(GetCurrentRoom());
        std::vector<Probe> probes;
        for (const Probe& p : gProbes)
            if (p.object != kSpot) probes.push_back(p);
        return probes;
    };
    push(SDL_MOUSEMOTION, 150, 170);
    push(SDL_MOUSEBUTTONDOWN, 150, 170);
    EXPECT_TRUE(frame(kFrame).empty());
    push(SDL_MOUSEBUTTONUP, 150, 170);
    const std::vector<Probe> tap = frame(kFrame);
    ASSERT_EQ(tap.size(), 2u);
    EXPECT_EQ(tap[0].object, kPad);
    EXPECT_EQ(tap[0].subtype, kGestureTap);
    EXPECT_EQ(tap[0]["rawposY"], 170);
    EXPECT_TRUE(tap[0].scriptSawMap);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

twval CallBuiltin(const char* name, std::vector<twval> args, std::string& raised) {
    raised.clear();
    try {
        twval f = CurrentThread().globalObject->GetPropertyByName(name);
        return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
    } catch (const ScriptException& e) {
        raised = ValueIsString(e.value) ? ValueCString(e.value) : "<not a string>";
    }
    return kUndefined;
}

double Number(const twval& v) { return ArgToReal(v); }

TEST(GestureSettingsBuiltins, TimesKeepWholeMicrosecondsAndTheRestSinglePrecision) {
    ResetGestureRecogniser();
    std::string raised;
    EXPECT_EQ(Number(CallBuiltin("gesture_get_drag_time", {}, raised)), 0.16);
    EXPECT_EQ(Number(CallBuiltin("gesture_get_double_tap_time", {}, raised)), 0.1);
    EXPECT_EQ(CallBuiltin("gesture_get_tap_count", {}, raised), kTrue);
    struct Case {
        const char* setter;
        const char* getter;
        double given;
        double read;
    };
    const Case cases[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.0000015, 0.000001},
        {"gesture_drag_time", "gesture_get_drag_time", -0.5, -0.5},
        {"gesture_drag_time", "gesture_get_drag_time", NAN, 0},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 1e300,
         static_cast<double>(std::numeric_limits<int64_t>::max()) / 1000000.0},
        {"gesture_rotate_time", "gesture_get_rotate_time", -1e300,
         static_cast<double>(std::numeric_limits<int64_t>::min()) / 1000000.0},
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.3, 0.30000001192092896},
        {"gesture_flick_speed", "gesture_get_flick_speed", 1e300, INFINITY},
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.25, 0.25},
        {"gesture_pinch_distance", "gesture_get_pinch_distance", -2, -2},
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30.1, static_cast<double>(30.1f)},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60, 60},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 2.5, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}({})", c.setter, c.given));
        EXPECT_EQ(CallBuiltin(c.setter, {BoxDouble(c.given)}, raised), kUndefined);
        EXPECT_EQ(raised, "");
        EXPECT_EQ(Number(CallBuiltin(c.getter, {BoxInt32(5)}, raised)), c.read);
    }
    CallBuiltin("gesture_tap_count", {BoxInt32(0)}, raised);
    EXPECT_EQ(CallBuiltin("gesture_get_tap_count", {}, raised), kFalse);
    EXPECT_FALSE(GetGestureSettings().tapCount);
    ResetGestureRecogniser();
}

TEST(GestureSettingsBuiltins, BadInput) {
    const char* const setters[] = {"gesture_drag_time",
                                   "gesture_drag_distance",
                                   "gesture_flick_speed",
                                   "gesture_double_tap_time",
                                   "gesture_double_tap_distance",
                                   "gesture_pinch_distance",
                                   "gesture_pinch_angle_towards",
                                   "gesture_pinch_angle_away",
                                   "gesture_rotate_time",
                                   "gesture_rotate_angle",
                                   "gesture_tap_count"};
    const twval kinds[] = {kUndefined,
                           kNull,
                           kTrue,
                           BoxDouble(NAN),
                           BoxDouble(-INFINITY),
                           BoxInt32(-1),
                           BoxStdString("2"),
                           BoxStdString("far"),
                           BoxObject(NewEmptyObject())};
    std::string raised;
    for (const char* name : setters) {
        for (const twval& v : kinds) CallBuiltin(name, {v}, raised);
        CallBuiltin(name, {}, raised);
        EXPECT_EQ(raised, fmt::format("at least 1 argument required in call to '{}', got 0", name));
    }
    CallBuiltin("gesture_drag_distance", {BoxObject(NewEmptyObject())}, raised);
    EXPECT_NE(raised.find("distance"), std::string::npos) << raised;
    ResetGestureRecogniser();
}

}  // namespace
}  // namespace tw
