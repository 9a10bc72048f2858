// Outside-room, boundary and view-edge events, and the mouse events under the cursor.
#include <limits>

#include "EventsFixture.h"

namespace tw::events_test {
namespace {

// ---- the room's edges ----

Probe Other(CInstance* self, int32_t subtype) { return {self->id, kEventOther, subtype, self->id}; }

TEST_F(RoomStepEventsTest, AMasklessInstancePastTheRightEdgeLeavesOnceAndCrossesEveryStep) {
    CInstance* edge = Make(kEdge, 640, 100);
    EXPECT_EQ(Step(), std::vector<Probe>{});
    // The outside test is strict and works on the unrounded position: x = 640 still counts as
    // inside, half a pixel more does not.
    edge->SetX(640.5f);
    EXPECT_EQ(Step(), (std::vector<Probe>{Other(edge, 0), Other(edge, 1)}));
    // Subtype 0 runs once, on the change from inside to outside, while subtype 1 repeats on each
    // step spent out there.
    EXPECT_EQ(Step(), std::vector<Probe>{Other(edge, 1)});
    edge->SetX(320);
    // Coming back runs nothing, but it makes the next exit a new change, so leaving over the top
    // gives both events again.
    EXPECT_EQ(Step(), std::vector<Probe>{});
    edge->SetY(-1);
    EXPECT_EQ(Step(), (std::vector<Probe>{Other(edge, 0), Other(edge, 1)}));
}

TEST_F(RoomStepEventsTest, ABoxIsInsideWhileItsLastColumnIsAtZero) {
    CInstance* boxed = Make(kEdgeBoxed, -15, 100);  // box -15 .. 0
    // Column 0 still lies in the room, so subtype 0 stays silent; the box reaches over the edge,
    // which is enough for subtype 1.
    EXPECT_EQ(Step(), std::vector<Probe>{Other(boxed, 1)});
    boxed->SetX(-16);  // box -16 .. -1
    EXPECT_EQ(Step(), (std::vector<Probe>{Other(boxed, 0), Other(boxed, 1)}));
    boxed->SetX(100);
    EXPECT_EQ(Step(), std::vector<Probe>{});
}

TEST_F(RoomStepEventsTest, PositionsThatAreNoNumberOrTooLargeAreTestedWithoutFault) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t object;
        float x;
        bool outside;
    };
    // A box of a position that is no number is made at 0 (whole pixels clamp, NaN as 0).
    for (const Case& c : {Case{kEdge, kNaN, true}, Case{kEdge, kInf, true}, Case{kEdge, -kInf, true},
                          Case{kEdge, 3e38f, true}, Case{kEdgeBoxed, kNaN, false}, Case{kEdgeBoxed, kInf, true},
                          Case{kEdgeBoxed, -kInf, true}, Case{kEdgeBoxed, -3e38f, true}}) {
        CInstance* instance = Make(c.object, 100, 100);
        // This step sees the instance inside at (100, 100), so that the jump to c.x is a change
        // from inside to outside.
        Step();
        instance->SetX(c.x);
        // The boxed NaN case expects nothing: a box made at x = 0 spans 0 .. 15, which touches the
        // left edge without crossing it.
        const std::vector<Probe> expected =
            c.outside ? std::vector<Probe>{Other(instance, 0), Other(instance, 1)} : std::vector<Probe>{};
        EXPECT_EQ(Step(), expected) << "object " << c.object << " at " << c.x;
        // Step() results are compared as whole lists, so an instance left outside would add its
        // subtype 1 to the next case.
        instance->Destroy();
        Step();
    }
}

TEST_F(RoomStepEventsTest, ViewEventsNeedTheRoomsViewsEnabled) {
    CInstance* edge = Make(kEdge, 100, 100);
    EXPECT_EQ(Step(), std::vector<Probe>{});
    // A view without a camera covers (0, 0, 0, 0): away from the origin is outside it every step.
    CRoomTW::GetSizeInfo(GetCurrentRoom())->viewsEnabled = 1;
    EXPECT_EQ(Step(), std::vector<Probe>{Other(edge, 40)});
    EXPECT_EQ(Step(), std::vector<Probe>{Other(edge, 40)});
    edge->SetPosition(0, 0);
    // The point (0, 0) lies on the corner of both the room and the empty view area, and both tests
    // count that as inside.
    EXPECT_EQ(Step(), std::vector<Probe>{});
}

TEST_F(RoomStepEventsTest, ACameraViewAreaIsItsClipSquareInTheRoom) {
    CCamera* camera = GetCameraManager()->CreateCamera();
    camera->viewX = 0;
    camera->viewY = 0;
    camera->viewWidth = 100;
    camera->viewHeight = 100;
    // The fields above are written directly, so the camera has to be marked; ComputeViewArea then
    // leaves the mark cleared.
    camera->MarkViewDirty();
    const ViewArea straight = ComputeViewArea(camera->id);
    EXPECT_TRUE(straight.quad);
    EXPECT_EQ((std::vector<int32_t>{straight.left, straight.top, straight.right, straight.bottom}),
              (std::vector<int32_t>{0, 0, 100, 100}));
    EXPECT_FALSE(camera->IsViewDirty());

    // No camera has the id -1: the result is the empty area without a quad that the view events
    // above rely on.
    const ViewArea none = ComputeViewArea(-1);
    EXPECT_FALSE(none.quad);
    EXPECT_EQ((std::vector<int32_t>{none.left, none.top, none.right, none.bottom}), (std::vector<int32_t>{0, 0, 0, 0}));
    GetCameraManager()->DestroyCamera(camera->id);
}

TEST_F(RoomStepEventsTest, AViewTurnedByFortyFiveDegreesLeavesItsBoundingCornersOutside) {
    CCamera* camera = GetCameraManager()->CreateCamera();
    camera->viewX = 100;
    camera->viewY = 100;
    camera->viewWidth = 200;
    camera->viewHeight = 200;
    camera->angle = 45;
    camera->MarkViewDirty();
    CRoomTW* room = GetCurrentRoom();
    room->views[0]->cameraId = camera->id;
    CRoomTW::GetSizeInfo(room)->viewsEnabled = 1;
    // The turned square spans about 58.6 .. 341.4 each way around its centre (200, 200).
    CInstance* centre = Make(kEdgeBoxed, 192, 192);
    // The quad holds points whose x and y distances from (200, 200) add up to at most about 141.4.
    // This box ends at (77, 77), the nearest it comes, and 123 + 123 = 246.
    CInstance* corner = Make(kEdgeBoxed, 62, 62);     // inside the bounding rectangle, outside the quad
    CInstance* across = Make(kEdgeBoxed, 192, 52);    // over the quad's top corner
    CInstance* point = Make(kEdge, 70, 70);           // maskless, in the rectangle, outside the quad
    CInstance* inside = Make(kEdge, 200, 200);
    const std::vector<Probe> probes = Step();
    // Looks only for the presence of a probe, so the order of the events and those of the other
    // instances do not matter here.
    auto ran = [&](CInstance* i, int32_t subtype) {
        return std::find(probes.begin(), probes.end(), Other(i, subtype)) != probes.end();
    };
    EXPECT_FALSE(ran(centre, 40));
    EXPECT_FALSE(ran(centre, 50));
    EXPECT_TRUE(ran(corner, 40));
    // Subtype 50 needs the box to straddle the view's border. Unlike the room's subtype 1, it does
    // not accompany the event for being wholly outside.
    EXPECT_FALSE(ran(corner, 50));
    EXPECT_FALSE(ran(across, 40));
    EXPECT_TRUE(ran(across, 50));
    EXPECT_TRUE(ran(point, 40));
    EXPECT_FALSE(ran(inside, 40));
    GetCameraManager()->DestroyCamera(camera->id);
}

// ---- the mouse under the cursor ----

struct Cursor {
    int32_t x, y;
};
// Moves device 0's cursor in window pixels and returns the room point below it, so that tests can
// place instances around it whatever the scale between the two.
Cursor PlaceCursor(int32_t windowX, int32_t windowY) {
    GetInputManager().devices[0].windowX = windowX;
    GetInputManager().devices[0].windowY = windowY;
    Cursor c{0, 0};
    WindowToRoomCoords(windowX, windowY, c.x, c.y);
    return c;
}

Probe Mouse(CInstance* self, int32_t subtype) { return {self->id, kEventMouse, subtype, self->id}; }

TEST_F(RoomStepEventsTest, ANewInstanceUnderTheCursorEntersAtItsFirstTestAndLeavesOnlyAfterwards) {
    const Cursor at = PlaceCursor(200, 150);
    CInstance* under = Make(kMouse, static_cast<float>(at.x - 4), static_cast<float>(at.y - 4));
    CInstance* away = Make(kMouse, static_cast<float>(at.x + 100), static_cast<float>(at.y));
    // The button-less event comes before the enter event, and from the next step on it runs alone.
    EXPECT_EQ(Step(), (std::vector<Probe>{Mouse(under, kMouseNoButton), Mouse(under, kMouseEnter)}));
    EXPECT_EQ(Step(), std::vector<Probe>{Mouse(under, kMouseNoButton)});
    PlaceCursor(at.x + 300, at.y + 300);
    // The button-less event stops in the same step that reports the leave.
    EXPECT_EQ(Step(), std::vector<Probe>{Mouse(under, kMouseLeave)});
    EXPECT_EQ(Step(), std::vector<Probe>{});
    (void)away;
}

TEST_F(RoomStepEventsTest, ButtonEventsGoOnlyToInstancesUnderTheCursor) {
    const Cursor at = PlaceCursor(300, 200);
    CInstance* under = Make(kMouse, static_cast<float>(at.x - 8), static_cast<float>(at.y - 8));
    Make(kMouse, static_cast<float>(at.x + 50), static_cast<float>(at.y));
    // Uses up the enter event, so that the lists below hold button events alone.
    Step();
    GetInputManager().BeginFrame();
    GetInputManager().devices[0].ButtonDown(1);
    // Press and held button arrive in the same step, and the held button displaces the button-less
    // event. On release that event is back at once, ahead of the release itself.
    EXPECT_EQ(Step(), (std::vector<Probe>{Mouse(under, kMouseLeftPress), Mouse(under, kMouseLeftButton)}));
    GetInputManager().BeginFrame();
    GetInputManager().devices[0].ButtonUp(1);
    EXPECT_EQ(Step(), (std::vector<Probe>{Mouse(under, kMouseNoButton), Mouse(under, kMouseLeftRelease)}));
}

}  // namespace
}  // namespace tw::events_test
