/*
 * Turns the button state and window positions of the mouse devices into tap, double tap, drag,
 * flick, pinch and rotate events and performs them on instances. Gesture_Update drives one step:
 * touch tracks are brought up to date, the running gestures advance their state machines and queue
 * events, the queue is delivered to scripts, and last new gestures are started. A gesture ends by
 * setting its state to -1 and may hand over by spawning a successor. The state sits in
 * namespace-level variables without locking, so the calls belong on one thread.
 */
#include "inputevents/Gestures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "collision/InstanceCollision.h"
#include "core/EventData.h"
#include "core/FrameTimer.h"
#include "render/Coordinates.h"
#include "input/InputManager.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "data/DsMap.h"
#include "twvm/Heap.h"

namespace tw {

namespace {

// Distance settings are compared in inches and the flick speed in inches per second, at this fixed
// density: 48 pixels count as 0.5.
constexpr float kPixelsPerInch = 96.0f;
constexpr int32_t kRingSize = 64;
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr double kPi = 3.14159265358979323846;

enum GestureKind : int32_t {
    kKindUnknown = 0,
    kKindTap = 1,
    kKindDoubleTap = 2,
    kKindDrag = 3,
    kKindPinch = 4,
    kKindRotate = 5
};

GestureSettings gSettings;
// Null selects GetTimeMicros. A substitute must count in microseconds too, since differences of
// its values are compared directly with the time settings.
int64_t (*gClock)() = nullptr;

int64_t Now() { return gClock ? gClock() : GetTimeMicros(); }

// ---- the pointer devices ----

bool Held(int32_t device) {
    // Only button 0 counts as a touch, and an index out of range is simply not held.
    return device >= 0 && device < kMouseDeviceCount && GetInputManager().devices[device].buttonDown[0];
}

void DevicePosition(int32_t device, int32_t& x, int32_t& y) {
    x = y = 0;
    if (device < 0 || device >= kMouseDeviceCount) return;
    const MouseDeviceState& d = GetInputManager().devices[device];
    x = d.windowX;
    y = d.windowY;
}

// Whole pixels of a float position, saturated; NaN is 0.
int32_t TruncPixels(double v) {
    // NaN is the one value unequal to itself. Casting it, or a value out of range, to an integer
    // is undefined, hence the tests before the cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// a - b, saturated to 32 bits.
int32_t Difference(int32_t a, int32_t b) { return TruncPixels(static_cast<double>(a) - b); }

// The 64-bit twin of TruncPixels. The upper literal rounds to 2^63 as a double, one past the
// largest int64_t, so the test must be >= to catch the first value the cast cannot hold.
int64_t TruncInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

float Inches(double pixels) { return static_cast<float>(pixels / kPixelsPerInch); }

double InchDistance(double dxPixels, double dyPixels) {
    const double dx = dxPixels / kPixelsPerInch, dy = dyPixels / kPixelsPerInch;
    return std::sqrt(dx * dx + dy * dy);
}

// ---- touch tracks ----

struct TouchSample {
    // Clock time in microseconds. x and y are window pixels; xIn and yIn are the same point in
    // inches.
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float xIn = 0, yIn = 0;
};

// One press of a device, from button down to release. The samples form a ring: head is the next
// slot to write, tail the oldest sample, and head == tail means empty, so one slot stays unused
// and at most 63 samples are kept.
struct TouchTrack {
    int32_t device = 0;
    int32_t touchId = 0;
    TouchSample start;
    TouchSample samples[kRingSize];
    int32_t head = 0;
    int32_t tail = 0;
    bool ended = false;
    int64_t endTime = -1;
    bool removing = false;

    void AddSample(int64_t time, int32_t x, int32_t y) {
        samples[head] = TouchSample{time, x, y, Inches(x), Inches(y)};
        head = (head + 1) % kRingSize;
        // Drops the oldest sample when the ring is full. The 64th sample goes into slot 63, head
        // wraps to 0 and meets tail, and tail moves to 1, leaving slots 1 to 63.
        if (head == tail) tail = (tail + 1) % kRingSize;
    }
    // Ring positions: -1 for none.
    int32_t NewestIndex() const { return head == tail ? -1 : (head + kRingSize - 1) % kRingSize; }
    // Steps back in time and stops at the tail. Passing -1 gives -1 again, so Moved can chain it
    // to NewestIndex without a test between.
    int32_t Before(int32_t index) const {
        return index < 0 || index == tail ? -1 : (index + kRingSize - 1) % kRingSize;
    }
    TouchSample Newest() const {
        const int32_t i = NewestIndex();
        return i < 0 ? TouchSample{} : samples[i];
    }
};

std::vector<std::unique_ptr<TouchTrack>> gTracks;
// Grows with each press, so ids held by a gesture do not come to mean a later press of the same
// device. A reset starts it at 0 again.
int32_t gNextTouchId = 0;

// Two-finger gestures keep ids and look the track up at each use, because UpdateTracks destroys
// tracks. Null means the track is gone.
TouchTrack* FindTrack(int32_t touchId) {
    for (auto& track : gTracks)
        if (track->touchId == touchId) return track.get();
    return nullptr;
}

// A track is sampled on each update while held, marked ended in the update that first sees the
// release, and destroyed in the next one. The extra step lets pinch and rotation still read the
// last positions for their end events. A release and a new press that both fall between two
// updates go unnoticed, and the same track goes on.
void UpdateTracks(int64_t now) {
    for (auto& track : gTracks) {
        if (track->ended) {
            track->removing = true;
        } else if (Held(track->device)) {
            int32_t x, y;
            DevicePosition(track->device, x, y);
            track->AddSample(now, x, y);
        } else {
            track->ended = true;
            track->endTime = now;
        }
    }
    std::erase_if(gTracks, [](const std::unique_ptr<TouchTrack>& t) { return t->removing; });
    // Runs after the erase, so a device pressed again in the update that destroys its old track
    // gets a new track and touch id at once.
    for (int32_t device = 0; device < kMouseDeviceCount; ++device) {
        if (!Held(device)) continue;
        bool tracked = false;
        for (auto& track : gTracks) tracked = tracked || track->device == device;
        if (tracked) continue;
        auto track = std::make_unique<TouchTrack>();
        track->device = device;
        track->touchId = gNextTouchId++;
        int32_t x, y;
        DevicePosition(device, x, y);
        track->AddSample(now, x, y);
        // Kept outside the ring, which overwrites its first sample during a long press; Motion
        // measures from here.
        track->start = track->samples[track->NewestIndex()];
        gTracks.push_back(std::move(track));
    }
}

// ---- room conversions ----

void ToRoom(int32_t view, int32_t wx, int32_t wy, double& rx, double& ry) {
    int32_t x = 0, y = 0;
    // A negative view means none has been found, and the conversion then goes without one.
    if (view >= 0)
        ViewWindowToRoom(view, wx, wy, x, y);
    else
        WindowToRoomCoords(wx, wy, x, y);
    rx = x;
    ry = y;
}

// The gui layer's positions: window pixels measured from the application surface's corner.
void ToGui(int32_t wx, int32_t wy, double& gx, double& gy) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GetAppSurfaceDrawRect(left, top, right, bottom);
    // Subtracted as doubles, so extreme coordinates cannot overflow. Points left of or above the
    // surface come out negative.
    gx = static_cast<double>(wx) - left;
    gy = static_cast<double>(wy) - top;
}

// ---- events ----

// A queued event holds a root on its map until it has been delivered: scripts of earlier events
// may collect meanwhile.
struct GestureEvent {
    int32_t subtype = 0;
    CDS_Map* data = nullptr;
    std::vector<int32_t> instances;
};

std::vector<GestureEvent> gPending;

// Copies the instance ids, so the gesture may go on changing its list before the event is
// delivered. The root added here is released once, by DispatchEvents or by ResetGestureRecogniser.
void Queue(int32_t subtype, CDS_Map* map, const std::vector<int32_t>& instances) {
    GCAddRoot(map);
    gPending.push_back(GestureEvent{subtype, map, instances});
}

// Collects the active instances under a window point whose object is listed for the subtype. With
// append the result is a union: an id present before the call is not added again, so an instance
// found for both drag start and drag end stands in the list once and gets each event once.
void HitTest(int32_t subtype, double wx, double wy, std::vector<int32_t>& ids, bool append) {
    if (!append) ids.clear();
    const size_t before = ids.size();
    int32_t rx = 0, ry = 0;
    WindowToRoomCoords(TruncPixels(wx), TruncPixels(wy), rx, ry);
    const int64_t stamp = StepCounter;
    StepCounter += 1;
    const ObjectEventList& list = GetObjectEventList(kEventGesture, subtype);
    for (int32_t i = 0; i < list.count && static_cast<size_t>(i) < list.objects.size(); ++i) {
        CObjectTW* object = FindObjectByIndex(list.objects[static_cast<size_t>(i)]);
        if (!object) continue;
        const InstanceList& instances = object->GetInstances();
        for (size_t k = 0; k < instances.size(); ++k) {
            CInstance* instance = instances[k];
            if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > stamp) continue;
            InstanceCollisionComponent* c = GetInstanceCollisionComponent(instance);
            if (!c || !c->CollidePoint(static_cast<float>(rx), static_cast<float>(ry), true)) continue;
            bool listed = false;
            for (size_t j = 0; j < before && !listed; ++j) listed = ids[j] == instance->id;
            if (!listed) ids.push_back(instance->id);
        }
    }
}

// Delivers each event in two rounds: first to the instances the gesture hit, then, under the
// subtype plus kGestureGlobalOffset, to the active instances of the objects listed for that global
// event, wherever they are.
void DispatchEvents() {
    // Taken out first: events queued by the scripts below wait for the next step.
    std::vector<GestureEvent> events = std::move(gPending);
    gPending.clear();
    struct Release {
        std::vector<GestureEvent>& events;
        // Runs however the function is left, an exception from a script included, so the current
        // event data is cleared and the roots are released. Maps of delivered events stay rooted
        // until the whole batch is done.
        ~Release() {
            SetCurrentEventData(kUndefined);
            for (GestureEvent& e : events) GCReleaseRoot(e.data);
        }
    } release{events};
    for (const GestureEvent& event : events) {
        const int32_t s = event.subtype >= 0 && event.subtype < kGestureSubtypeCount ? event.subtype : -1;
        // An instance whose createdStep lies beyond the stamp sits out this event but may take
        // part in a later one, since each event takes a fresh, higher stamp.
        const int64_t stamp = StepCounter;
        StepCounter += 1;
        SetCurrentEventData(BoxLeaf(event.data));
        for (int32_t id : event.instances) {
            if (id < 0) continue;
            // Looked up by id again, because an earlier script may have destroyed the instance or
            // made it inactive since the hit test.
            CInstance* instance = FindInstanceById(id);
            if (!instance || (instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > stamp) continue;
            if (instance->HasEventMethod(kEventGesture, s)) instance->PerformEvent(kEventGesture, s);
        }
        if (s >= 0) {
            const ObjectEventList& list = GetObjectEventList(kEventGesture, s + kGestureGlobalOffset);
            // By position over the live lists: the scripts may create, destroy or change instances.
            for (int32_t i = 0; i < list.count && static_cast<size_t>(i) < list.objects.size(); ++i) {
                CObjectTW* object = FindObjectByIndex(list.objects[static_cast<size_t>(i)]);
                if (!object) continue;
                const InstanceList& instances = object->GetInstances();
                for (size_t k = 0; k < instances.size(); ++k) {
                    CInstance* instance = instances[k];
                    if ((instance->flags & kInstanceInactiveMask) != 0 || instance->createdStep > stamp) continue;
                    instance->PerformEvent(kEventGesture, s + kGestureGlobalOffset);
                }
            }
        }
        SetCurrentEventData(kUndefined);
    }
}

// ---- gestures ----

class CGesture {
public:
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int32_t device) const = 0;
    virtual bool UsesTouch(int32_t) const { return false; }
    virtual int32_t FingerCount() const { return 1; }

    int32_t id = 0;
    int32_t kind = kKindUnknown;
    std::vector<int32_t> instances;
    // 0 at the start and -1 when finished; other values are each kind's own.
    int32_t state = 0;
    int64_t startTime = 0;
    // Written by Gesture_Update after Update returns, so inside Update it still holds the time of
    // the previous pass, or of creation. The drag's release speed relies on this.
    int64_t lastUpdate = 0;
};

std::vector<std::unique_ptr<CGesture>> gGestures;
int32_t gNextGestureId = 0;

// Creates a gesture, gives it the next id and makes gGestures its owner. The vector may
// reallocate, but the gestures themselves do not move, so the returned pointer and the this of a
// spawning gesture stay valid until that gesture is erased.
template <class G>
G* Append(int64_t now) {
    auto gesture = std::make_unique<G>();
    gesture->id = gNextGestureId++;
    gesture->startTime = gesture->lastUpdate = now;
    G* raw = gesture.get();
    gGestures.push_back(std::move(gesture));
    return raw;
}

class CSingleFingerGesture : public CGesture {
public:
    bool UsesDevice(int32_t d) const override { return d == device; }

    // Changes nothing when the finger is up, so after a release the position, the previous
    // position and the deltas still describe the last sample taken.
    void SamplePosition(int64_t) {
        if (!Held(device)) return;
        prevX = x;
        prevY = y;
        DevicePosition(device, x, y);
        deltaX = Difference(x, prevX);
        deltaY = Difference(y, prevY);
        // Asked again until a view is found and then kept, so a drag that leaves its view is still
        // measured in it.
        if (view == -1) view = ViewAtWindowPoint(x, y);
    }

    // Compares the step between two samples, not the whole way from the start: with dragDistance
    // at 0.5, more than 48 pixels must be covered between two updates. A slower finger becomes a
    // drag through the hold time instead.
    bool MovedEnough() const { return InchDistance(deltaX, deltaY) > gSettings.dragDistance; }

    // Gives one point in room, raw window and gui terms, with differences from (ppx, ppy) and the
    // start position. Passing the same point twice makes the differences 0.
    CDS_Map* BuildEventMap(int32_t px, int32_t py, int32_t ppx, int32_t ppy, int64_t) const {
        double rx, ry, rpx, rpy, rsx, rsy, gx, gy, gpx, gpy, gsx, gsy;
        ToRoom(view, px, py, rx, ry);
        ToRoom(view, ppx, ppy, rpx, rpy);
        ToRoom(view, startX, startY, rsx, rsy);
        ToGui(px, py, gx, gy);
        ToGui(ppx, ppy, gpx, gpy);
        ToGui(startX, startY, gsx, gsy);
        CDS_Map* map = CDS_Map::CreateSized(20);
        map->AddReal("gesture", id);
        // The device index, not the touch id of the tracks; touch1 and touch2 of the two-finger
        // events follow the same rule.
        map->AddReal("touch", device);
        map->AddReal("posX", rx);
        map->AddReal("posY", ry);
        map->AddReal("rawposX", px);
        map->AddReal("rawposY", py);
        map->AddReal("guiposX", gx);
        map->AddReal("guiposY", gy);
        map->AddReal("diffX", rx - rpx);
        map->AddReal("diffY", ry - rpy);
        map->AddReal("rawdiffX", static_cast<double>(px) - ppx);
        map->AddReal("rawdiffY", static_cast<double>(py) - ppy);
        map->AddReal("guidiffX", gx - gpx);
        map->AddReal("guidiffY", gy - gpy);
        map->AddReal("rawstartposX", startX);
        map->AddReal("rawstartposY", startY);
        map->AddReal("guistartposX", gsx);
        map->AddReal("guistartposY", gsy);
        map->AddReal("viewstartposX", rsx);
        map->AddReal("viewstartposY", rsy);
        return map;
    }

    // A new gesture of this finger, placed at (px, py) for both its position and its start.
    template <class G>
    G* Spawn(int64_t now, int32_t px, int32_t py) const {
        // The view and the hit instances are not carried over; the successor finds its own.
        G* g = Append<G>(now);
        g->device = device;
        g->x = g->startX = px;
        g->y = g->startY = py;
        return g;
    }

    int32_t device = 0;
    int32_t view = -1;
    int32_t x = 0, y = 0;
    int32_t prevX = 0, prevY = 0;
    int32_t startX = 0, startY = 0;
    int32_t deltaX = 0, deltaY = 0;
};

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag() { kind = kKindDrag; }

    // Queues drag start in the first pass, dragging in each later pass where the held finger
    // moved, and drag end, with a flick if fast enough, in the pass that sees the release.
    void Update(int64_t now) override {
        SamplePosition(now);
        if (state == 0) {
            CDS_Map* map = BuildEventMap(startX, startY, startX, startY, now);
            // These four tests build the list the whole drag uses. An instance with only a drag
            // end event must be found here, since that event gets no test of its own later;
            // instances the finger passes over afterwards do not join.
            HitTest(kGestureDragStart, startX, startY, instances, false);
            HitTest(kGestureDragging, startX, startY, instances, true);
            HitTest(kGestureDragEnd, startX, startY, instances, true);
            HitTest(kGestureFlick, startX, startY, instances, true);
            Queue(kGestureDragStart, map, instances);
            state = 1;
        } else if (state == 1) {
            if (Held(device)) {
                if (x != prevX || y != prevY)
                    Queue(kGestureDragging, BuildEventMap(x, y, prevX, prevY, now), instances);
                return;
            }
            CDS_Map* end = BuildEventMap(x, y, prevX, prevY, now);
            const float dt = static_cast<float>(static_cast<double>(now - lastUpdate) / 1000000.0);
            // The last sampled step over the time since the previous pass, cut to whole pixels per
            // second and then turned into inches: 30 pixels in 62500 microseconds is 480 pixels,
            // or 5 inches, per second. A zero interval counts as no speed, which avoids dividing
            // by zero.
            const double vx = dt == 0 ? 0.0 : (static_cast<double>(x) - prevX) / dt;
            const double vy = dt == 0 ? 0.0 : (static_cast<double>(y) - prevY) / dt;
            const double sx = static_cast<double>(TruncInt64(vx)) / kPixelsPerInch;
            const double sy = static_cast<double>(TruncInt64(vy)) / kPixelsPerInch;
            const bool flick = std::sqrt(sx * sx + sy * sy) > gSettings.flickSpeed;
            end->AddReal("isflick", flick ? 1 : 0);
            Queue(kGestureDragEnd, end, instances);
            if (flick) {
                CDS_Map* map = BuildEventMap(x, y, prevX, prevY, now);
                // The drag end event already holds its own copy of the list, so instances added
                // here at the release point get the flick but not the drag end.
                HitTest(kGestureFlick, x, y, instances, true);
                Queue(kGestureFlick, map, instances);
            }
            state = -1;
        }
    }
};

class CGestureDoubleTap;

class CGestureTap : public CSingleFingerGesture {
public:
    CGestureTap() { kind = kKindTap; }

    void Update(int64_t now) override;

    // The hit list is replaced at each tap, so a run of taps reaches whatever lies under the
    // newest one.
    void EmitTap(int64_t now, int32_t px, int32_t py, int32_t count) {
        CDS_Map* map = BuildEventMap(px, py, prevX, prevY, now);
        map->AddReal("tapcount", count);
        HitTest(kGestureTap, px, py, instances, false);
        Queue(kGestureTap, map, instances);
    }
    // The start stays where the first press went down, so in a run of taps each further press is
    // measured from the first, not from the one before.
    bool NearStart() const {
        return InchDistance(static_cast<double>(x) - startX, static_cast<double>(y) - startY) <
               gSettings.doubleTapDistance;
    }

    int32_t taps = 0;
};

// Begins at the second press. A release gives the double tap; holding past dragTimeUs or a quick
// movement rules it out.
class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap() { kind = kKindDoubleTap; }

    void Update(int64_t now) override {
        SamplePosition(now);
        if (Held(device)) {
            if (now - startTime <= gSettings.dragTimeUs && !MovedEnough()) return;
            // With tapCount off the first tap was held back while a double tap was possible, so it
            // is reported now, beside the new drag. With it on, CGestureTap has already reported
            // that tap and starts the drag itself; doing it here too would start two.
            if (!gSettings.tapCount) {
                Spawn<CGestureDrag>(now, startX, startY);
                EmitTap(now, startX, startY, 1);
            }
            state = -1;
            return;
        }
        CDS_Map* map = BuildEventMap(x, y, prevX, prevY, now);
        HitTest(kGestureDoubleTap, x, y, instances, false);
        Queue(kGestureDoubleTap, map, instances);
        state = -1;
    }
};

// Works in two modes. Without tapCount a tap is reported only once a double tap is ruled out,
// which can delay it past doubleTapTimeUs. With tapCount it is reported at once and the gesture
// stays alive to count further taps.
void CGestureTap::Update(int64_t now) {
    SamplePosition(now);
    if (!gSettings.tapCount) {
        if (state != 0) return;
        // The limit itself still waits: with 250000 microseconds set, a gap of 250000 goes on and
        // 250001 gives the single tap.
        if (now - startTime > gSettings.doubleTapTimeUs) {
            EmitTap(now, x, y, 1);
            state = -1;
        } else if (Held(device)) {
            // No tap is queued when the press is near: the spawned gesture decides between a
            // double tap and a tap with a drag.
            if (NearStart())
                Spawn<CGestureDoubleTap>(now, x, y);
            else
                EmitTap(now, x, y, 1);
            state = -1;
        }
        return;
    }
    // State 1 waits with the finger up, state 2 with it down. Three quick taps give tapcount 1, 2
    // and 3, and the double tap event comes beside the second.
    if (state == 0) {
        taps = 1;
        EmitTap(now, x, y, 1);
        // Restarted at each release and each accepted press, so the limits apply to one gap or one
        // hold, not to the whole run.
        startTime = now;
        state = 1;
    } else if (state == 1) {
        if (now - startTime > gSettings.doubleTapTimeUs) {
            state = -1;
        } else if (Held(device)) {
            if (NearStart()) {
                startTime = now;
                state = 2;
                // Only the second press of a run starts a double tap; without the test a third and
                // fourth would start more.
                if (taps == 1) Spawn<CGestureDoubleTap>(now, x, y);
            } else {
                state = -1;
            }
        }
    } else if (state == 2) {
        if (Held(device)) {
            if (now - startTime > gSettings.dragTimeUs || MovedEnough()) {
                Spawn<CGestureDrag>(now, startX, startY);
                state = -1;
            }
            return;
        }
        taps += 1;
        EmitTap(now, x, y, taps);
        startTime = now;
        state = 1;
    }
}

// A press that has not yet shown what it is. Holding past dragTimeUs, even without moving, or a
// quick movement makes it a drag from the press position; a release before that makes it a tap.
class CGestureUnknown : public CSingleFingerGesture {
public:
    void Update(int64_t now) override {
        SamplePosition(now);
        if (Held(device)) {
            if (now - startTime > gSettings.dragTimeUs || MovedEnough()) {
                Spawn<CGestureDrag>(now, startX, startY);
                state = -1;
            }
            return;
        }
        CGestureTap* tap = Spawn<CGestureTap>(now, x, y);
        // Spawn put the start at the release point. The press point is restored because NearStart
        // measures from it and the event's start keys report it.
        tap->startX = startX;
        tap->startY = startY;
        state = -1;
    }
};

// ---- two fingers ----

struct InchPoint {
    float x = 0, y = 0;
};

InchPoint InchesOf(const TouchSample& s) { return InchPoint{s.xIn, s.yIn}; }

// The finger line's direction from +y, in [0, 2 pi); false when the fingers coincide.
bool Direction(InchPoint a, InchPoint b, float& angle) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float length = std::sqrt(vx * vx + vy * vy);
    if (!(length > 0)) return false;
    float c = vy / length;
    // Rounding can carry the quotient just past 1 or -1, where acos would give NaN.
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    angle = std::acos(c);
    // acos covers only half a turn, so a line leaning to negative x is mirrored. With a at the
    // origin, b at (1, 0) gives a quarter turn; b at (-1, 0) has the same acos and becomes three
    // quarters.
    if (vx / length < 0) angle = static_cast<float>((kPi - angle) + kPi);
    return true;
}

// The shorter way round between two directions, positive when the angle grows. From 350 to 10
// degrees the plain difference is -340, and adding a full turn makes it 20.
float AngleChange(float from, float to) {
    double d = static_cast<double>(to) - from;
    if (d > kPi)
        d -= 2 * kPi;
    else if (d < -kPi)
        d += 2 * kPi;
    return static_cast<float>(d);
}

class CTwoFingerGesture : public CGesture {
public:
    // While this holds, no new single-finger gesture is started for the device; one that is
    // already running goes on beside the two-finger gesture.
    bool UsesDevice(int32_t device) const override {
        const TouchTrack* a = FindTrack(touch1);
        const TouchTrack* b = FindTrack(touch2);
        return (a && a->device == device) || (b && b->device == device);
    }
    bool UsesTouch(int32_t touch) const override { return touch == touch1 || touch == touch2; }
    int32_t FingerCount() const override { return 2; }

    // The room position of a window point: through the gesture's view once it has one.
    void Room(double wx, double wy, double& rx, double& ry) const {
        ToRoom(view, TruncPixels(wx), TruncPixels(wy), rx, ry);
    }

    // The fifteen keys both kinds share.
    CDS_Map* FingerMap(int32_t hint, const TouchTrack* a, const TouchTrack* b) const {
        CDS_Map* map = CDS_Map::CreateSized(hint);
        map->AddReal("gesture", id);
        // Scripts get device indexes, or -1 for a track that is gone, whose positions are then
        // taken from a zero sample.
        map->AddReal("touch1", a ? a->device : -1);
        map->AddReal("touch2", b ? b->device : -1);
        const TouchTrack* tracks[2] = {a, b};
        static const char* const kKeys[2][6] = {{"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
                                                {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
        for (int f = 0; f < 2; ++f) {
            const TouchSample s = tracks[f] ? tracks[f]->Newest() : TouchSample{};
            double rx, ry, gx, gy;
            Room(s.x, s.y, rx, ry);
            ToGui(s.x, s.y, gx, gy);
            map->AddReal(kKeys[f][0], rx);
            map->AddReal(kKeys[f][1], ry);
            map->AddReal(kKeys[f][2], s.x);
            map->AddReal(kKeys[f][3], s.y);
            map->AddReal(kKeys[f][4], gx);
            map->AddReal(kKeys[f][5], gy);
        }
        return map;
    }

    // The raw keys take the float as it is, while the others start from whole pixels: a midpoint
    // of 3.5 is reported raw as 3.5 and converted to room and gui from 3.
    void AddPoint(CDS_Map* map, const char* const (&keys)[6], float wx, float wy) const {
        double rx, ry, gx, gy;
        Room(wx, wy, rx, ry);
        ToGui(TruncPixels(wx), TruncPixels(wy), gx, gy);
        map->AddReal(keys[0], rx);
        map->AddReal(keys[1], ry);
        map->AddReal(keys[2], wx);
        map->AddReal(keys[3], wy);
        map->AddReal(keys[4], gx);
        map->AddReal(keys[5], gy);
    }

    // Both tracks, or false when either is gone or ended.
    bool Fingers(TouchTrack*& a, TouchTrack*& b) const {
        // Both pointers are set even when the answer is false, and the opening and end steps use
        // them, so either may be null there.
        a = FindTrack(touch1);
        b = FindTrack(touch2);
        return a && b && !a->ended && !b->ended;
    }

    // True when a finger's sample before its newest lies elsewhere than the newest.
    static bool Moved(const TouchTrack* t) {
        // A track with a single sample has no earlier one and counts as not moved.
        const int32_t n = t->NewestIndex();
        const int32_t p = t->Before(n);
        return p >= 0 && (t->samples[p].x != t->samples[n].x || t->samples[p].y != t->samples[n].y);
    }

    static float Distance(const TouchSample& a, const TouchSample& b) {
        const double dx = (static_cast<double>(b.x) - a.x) / kPixelsPerInch;
        const double dy = (static_cast<double>(b.y) - a.y) / kPixelsPerInch;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy));
    }

    int32_t touch1 = -1, touch2 = -1;
    int32_t view = -1;
};

class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch() { kind = kKindPinch; }

    // Opens at the midpoint between the fingers, then reports changes of their distance until
    // either finger is up.
    void Update(int64_t) override {
        TouchTrack *a, *b;
        const bool down = Fingers(a, b);
        if (state == 0) {
            if (!a || !b) {
                state = -1;
                return;
            }
            const TouchSample sa = a->Newest(), sb = b->Newest();
            // Added as doubles, since two 32-bit coordinates could overflow. The midpoint is fixed
            // here: later events repeat it and do not follow the fingers.
            midX = static_cast<float>((sa.x + static_cast<double>(sb.x)) * 0.5);
            midY = static_cast<float>((sa.y + static_cast<double>(sb.y)) * 0.5);
            HitTest(kGesturePinchIn, midX, midY, instances, false);
            HitTest(kGesturePinchOut, midX, midY, instances, true);
            HitTest(kGesturePinchStart, midX, midY, instances, true);
            HitTest(kGesturePinchEnd, midX, midY, instances, true);
            startDistance = lastDistance = Distance(sa, sb);
            // Has to come before Map, which converts the event's room positions through the view.
            view = ViewAtWindowPoint(TruncPixels(midX), TruncPixels(midY));
            Queue(kGesturePinchStart, Map(a, b, 1, 1), instances);
            state = 1;
        } else if (state == 1) {
            if (!down) {
                Queue(kGesturePinchEnd, Map(a, b, 1, 1), instances);
                state = -1;
                return;
            }
            if (!Moved(a) && !Moved(b)) return;
            const float d = Distance(a->Newest(), b->Newest());
            // If the fingers started 2 inches apart, were last 3 apart and are now 4.5, the
            // relative scale is 1.5 and the absolute 2.25, a pinch out. An unchanged distance, as
            // when both slide side by side, queues nothing.
            const float absolute = startDistance <= 0 ? 1.0f : d / startDistance;
            if (lastDistance <= 0) return;
            const float relative = d / lastDistance;
            lastDistance = d;
            if (relative > 1)
                Queue(kGesturePinchOut, Map(a, b, relative, absolute), instances);
            else if (relative < 1)
                Queue(kGesturePinchIn, Map(a, b, relative, absolute), instances);
        }
    }

    CDS_Map* Map(const TouchTrack* a, const TouchTrack* b, double relative, double absolute) const {
        static const char* const kMid[6] = {"midpointX",    "midpointY",    "rawmidpointX",
                                            "rawmidpointY", "guimidpointX", "guimidpointY"};
        CDS_Map* map = FingerMap(23, a, b);
        AddPoint(map, kMid, midX, midY);
        map->AddReal("relativescale", relative);
        map->AddReal("absolutescale", absolute);
        return map;
    }

    float midX = 0, midY = 0;
    // In inches, as Distance gives them, while the midpoint above is in window pixels.
    float startDistance = 0;
    float lastDistance = 0;
};

class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate() { kind = kKindRotate; }

    // Follows the direction of the line between the fingers from a pivot fixed at the start.
    // Spreading them along that line leaves the direction as it is and queues nothing.
    void Update(int64_t) override {
        TouchTrack *a, *b;
        const bool down = Fingers(a, b);
        if (state == 0) {
            if (!a || !b) {
                state = -1;
                return;
            }
            const TouchSample sa = a->Newest(), sb = b->Newest();
            pivotX = static_cast<float>((sa.x + static_cast<double>(sb.x)) * 0.5);
            pivotY = static_cast<float>((sa.y + static_cast<double>(sb.y)) * 0.5);
            HitTest(kGestureRotating, pivotX, pivotY, instances, false);
            HitTest(kGestureRotateStart, pivotX, pivotY, instances, true);
            HitTest(kGestureRotateEnd, pivotX, pivotY, instances, true);
            float angle;
            // Fingers at the same point have no direction, and lastAngle then keeps its 0.
            if (Direction(InchesOf(sa), InchesOf(sb), angle)) lastAngle = angle;
            view = ViewAtWindowPoint(TruncPixels(pivotX), TruncPixels(pivotY));
            Queue(kGestureRotateStart, Map(a, b, 0, 0), instances);
            state = 1;
        } else if (state == 1) {
            if (!down) {
                Queue(kGestureRotateEnd, Map(a, b, 0, totalAngle * kRadToDeg), instances);
                state = -1;
                return;
            }
            float angle;
            if (!Direction(InchesOf(a->Newest()), InchesOf(b->Newest()), angle) || angle == lastAngle) return;
            // Angles are radians here and leave as degrees. Directions of 10, 25 and 20 degrees in
            // turn give relative angles of 15 and -5 and absolute angles of 15 and 10.
            const float d = AngleChange(lastAngle, angle);
            totalAngle += d;
            lastAngle = angle;
            Queue(kGestureRotating, Map(a, b, d * kRadToDeg, totalAngle * kRadToDeg), instances);
        }
    }

    CDS_Map* Map(const TouchTrack* a, const TouchTrack* b, float relative, float absolute) const {
        static const char* const kPivot[6] = {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"};
        CDS_Map* map = FingerMap(23, a, b);
        AddPoint(map, kPivot, pivotX, pivotY);
        map->AddReal("relativeangle", relative);
        map->AddReal("absoluteangle", absolute);
        return map;
    }

    float pivotX = 0, pivotY = 0;
    float lastAngle = 0;
    // A sum of wrapped changes, so it can pass a full turn: turning twice round reaches 720
    // degrees in size.
    float totalAngle = 0;
};

// Matches the pair in either order but only for the kind G, so the same two fingers can have a
// pinch and a rotation at once.
template <class G>
bool HasPairGesture(int32_t touchA, int32_t touchB) {
    for (auto& g : gGestures) {
        if (auto* two = dynamic_cast<G*>(g.get()); two && two->UsesTouch(touchA) && two->UsesTouch(touchB)) return true;
    }
    return false;
}

// A finger still down whose gesture ended without a successor, such as a second press too far from
// the first tap, gets a fresh gesture here in the same pass.
void StartSingleFingerGestures(int64_t now) {
    for (int32_t device = 0; device < kMouseDeviceCount; ++device) {
        if (!Held(device)) continue;
        bool used = false;
        for (auto& g : gGestures) used = used || g->UsesDevice(device);
        if (used) continue;
        auto* g = Append<CGestureUnknown>(now);
        g->device = device;
        DevicePosition(device, g->x, g->y);
        g->startX = g->x;
        g->startY = g->y;
    }
}

// The straight displacement since the press, in inches, not the length of the path: a finger back
// where it began has not moved.
InchPoint Motion(const TouchTrack& t) {
    const int32_t n = t.NewestIndex();
    if (n < 0) return {};
    return InchPoint{t.samples[n].xIn - t.start.xIn, t.samples[n].yIn - t.start.yIn};
}

// Starts a pinch for pairs of live touches that moved along the line between them. The angle
// settings are compared as cosines, so a wider angle, up to 180 degrees, gives a smaller cosine
// and admits more directions.
void StartPinches(int64_t now) {
    const float ct = std::cos(gSettings.pinchAngleTowards * kDegToRad);
    const float ca = std::cos(gSettings.pinchAngleAway * kDegToRad);
    const float co = std::cos(gSettings.pinchOppositionAngle * kDegToRad);
    const float limit = gSettings.pinchDistance * gSettings.pinchDistance;
    const size_t count = gTracks.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const TouchTrack& a = *gTracks[i];
            const TouchTrack& b = *gTracks[j];
            if (a.ended || b.ended || HasPairGesture<CGesturePinch>(a.touchId, b.touchId)) continue;
            const InchPoint dA = Motion(a), dB = Motion(b);
            const float lA2 = dA.x * dA.x + dA.y * dA.y, lB2 = dB.x * dB.x + dB.y * dB.y;
            // Compared as squares, like the limit. One finger past the distance is enough, so a
            // pinch against a resting finger counts too.
            if (!(lA2 > limit || lB2 > limit)) continue;
            const float lA = std::sqrt(lA2), lB = std::sqrt(lB2);
            const InchPoint pa = InchesOf(a.Newest()), pb = InchesOf(b.Newest());
            InchPoint u{pb.x - pa.x, pb.y - pa.y};
            const float lu = std::sqrt(u.x * u.x + u.y * u.y);
            if (lu > 0) {
                u.x /= lu;
                u.y /= lu;
            } else {
                u = {};
            }
            // The cosine between each finger's motion and the direction to the other finger: 1 is
            // straight towards it, -1 straight away. The second is negated because u points from a
            // to b.
            const float cA = lA > 0 ? (u.x * dA.x + u.y * dA.y) / lA : 0.0f;
            const float cB = lB > 0 ? -(u.x * dB.x + u.y * dB.y) / lB : 0.0f;
            bool start;
            // A finger that moved less than a thousandth of an inch has no usable direction, so
            // the other one decides alone.
            if (lA < 0.001f || lB < 0.001f) {
                const float c = lB < 0.001f ? cA : cB;
                start = c > ct || c < -ca;
            } else {
                // Both fingers moving must also move against each other. With a on the left moving
                // by (0.5, 0) and b on the right by (-0.5, 0), cA and cB are 1 and this is -1,
                // which starts a pinch for angles between 0 and 90 degrees. Fingers sliding the
                // same way give 1 and are turned down.
                const float opposed = (dA.x / lA) * (dB.x / lB) + (dA.y / lA) * (dB.y / lB);
                start = opposed < -co && (cA > ct || cB > ct || cA < -ca || cB < -ca);
            }
            if (!start) continue;
            auto* pinch = Append<CGesturePinch>(now);
            pinch->touch1 = a.touchId;
            pinch->touch2 = b.touchId;
        }
    }
}

// Walks each pair of tracks back from the newest samples, adding up how far the line between the
// fingers turned. A rotation starts when the walk reaches back at least rotateTimeUs and the sum
// exceeds rotateAngle in either direction.
void StartRotations(int64_t now) {
    const float ra = gSettings.rotateAngle * kDegToRad;
    // The setting may be any 64-bit time: the limit saturates.
    int64_t limit;
    if (__builtin_sub_overflow(now, gSettings.rotateTimeUs, &limit))
        limit = gSettings.rotateTimeUs < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    const size_t count = gTracks.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const TouchTrack& a = *gTracks[i];
            const TouchTrack& b = *gTracks[j];
            if (a.ended || b.ended || HasPairGesture<CGestureRotate>(a.touchId, b.touchId)) continue;
            int32_t ia = a.NewestIndex(), ib = b.NewestIndex();
            if (ia < 0 || ib < 0) continue;
            bool first = true;
            float prev = 0, acc = 0;
            int64_t oldest = 0;
            while (true) {
                const TouchSample& sa = a.samples[ia];
                const TouchSample& sb = b.samples[ib];
                // Set before the checks that end the walk, so it also covers the sample pair that
                // ended it. With now at 1000000 and a rotate time of 100000 the limit is 900000: a
                // walk ending at 880000 qualifies, one cut short at 940000 does not.
                oldest = std::min(sa.time, sb.time);
                if (sa.time < limit && sb.time < limit) break;
                float angle;
                if (Direction(InchesOf(sa), InchesOf(sb), angle)) {
                    if (first) {
                        first = false;
                    } else {
                        const float c = acc + AngleChange(prev, angle);
                        // Ends the walk where the running sum changes sign. A small turn back that
                        // only lessens the sum does not end it.
                        if (acc * c < 0) break;
                        acc = c;
                    }
                    prev = angle;
                }
                // Steps back the finger with the newer sample, or both when the times are equal,
                // which keeps the two tracks aligned even if one finger came down later.
                const int32_t na = sa.time >= sb.time ? a.Before(ia) : ia;
                const int32_t nb = sb.time >= sa.time ? b.Before(ib) : ib;
                if (na < 0 || nb < 0) break;
                ia = na;
                ib = nb;
            }
            if (!(oldest <= limit && std::fabs(acc) > ra)) continue;
            auto* rotate = Append<CGestureRotate>(now);
            rotate->touch1 = a.touchId;
            rotate->touch2 = b.touchId;
        }
    }
}

// -1 until the first update has counted the objects with gesture events.
int64_t gGestureEventObjects = -1;

}  // namespace

// Gives the live settings, not a copy. A reset assigns into the same object, so a kept reference
// stays valid.
GestureSettings& GetGestureSettings() { return gSettings; }

// Cuts fractions of a microsecond: 0.25 gives 250000, and NaN gives 0.
int64_t SecondsToMicros(double seconds) { return TruncInt64(seconds * 1000000.0); }

void SetGestureClock(int64_t (*clock)()) { gClock = clock; }

// Clearing the queue alone would leave its maps rooted, so the roots are released first. Ids
// restart at 0 and the settings return to their defaults; the clock given to SetGestureClock
// stays.
void ResetGestureRecogniser() {
    for (GestureEvent& e : gPending) GCReleaseRoot(e.data);
    gPending.clear();
    gGestures.clear();
    gTracks.clear();
    gNextGestureId = 0;
    gNextTouchId = 0;
    gGestureEventObjects = -1;
    gSettings = GestureSettings{};
}

void Gesture_Update() {
    // Counted once and kept: gesture events listed after the first call are not counted until a
    // reset. A count of 0 makes each later call return at once.
    if (gGestureEventObjects < 0) {
        gGestureEventObjects = 0;
        for (int32_t s = 0; s < kGestureSubtypeCount; ++s) {
            gGestureEventObjects += GetObjectEventList(kEventGesture, s).count;
            gGestureEventObjects += GetObjectEventList(kEventGesture, s + kGestureGlobalOffset).count;
        }
    }
    if (gGestureEventObjects == 0) return;
    const int64_t now = Now();
    // Comes first, because pinch and rotation read this step's samples and releases from the
    // tracks.
    UpdateTracks(now);
    // By index up to the length at each turn: gestures appended meanwhile update in this pass.
    for (size_t i = 0; i < gGestures.size(); ++i) {
        CGesture* g = gGestures[i].get();
        if (g->state == -1) continue;
        g->Update(now);
        g->lastUpdate = now;
    }
    DispatchEvents();
    // Erased before new gestures are looked for; a finished one would otherwise still claim its
    // device and hold back the next.
    std::erase_if(gGestures, [](const std::unique_ptr<CGesture>& g) { return g->state == -1; });
    // Gestures started from here on get their first Update in the next step.
    StartSingleFingerGestures(now);
    StartPinches(now);
    StartRotations(now);
}

}  // namespace tw
