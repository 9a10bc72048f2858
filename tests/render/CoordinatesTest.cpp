/*
 * Checks the conversions between window pixels and room units, and the lookup of the view under a
 * window point, with expected numbers worked out by hand. The code under test reads global state:
 * the window size, the application surface, the view port table, the cameras and the installed
 * fake room. A test therefore sets those first, mostly through ScreenView, and then converts
 * points. The resets around each test keep one test's views and cameras out of the next.
 */
#include <gtest/gtest.h>

#include "FakeRoom.h"
#include "render/Camera.h"
#include "render/Coordinates.h"
#include "render/RenderState.h"
#include "render/ViewPorts.h"

namespace twtest {
namespace {

using namespace tw;

class CoordinatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetViewPortState();
        ResetCameraManager();
        ResetRenderState();
        room.Install();
    }
    void TearDown() override {
        ResetViewPortState();
        ResetCameraManager();
        ResetRenderState();
    }

    // A 640 × 480 application surface, letterboxed, in a 1280 × 720 window.
    void Letterboxed() {
        // The smaller of 1280 / 640 = 2 and 720 / 480 = 1.5 sets the scale, so the picture is 960
        // × 720 with a 160 pixel bar on each side.
        SetWindowSize(1280, 720);
        ApplicationSurfaceState& s = GetApplicationSurfaceState();
        s.width = 640, s.height = 480, s.inUse = 1, s.keepAspect = 1;
    }

    // Room view i and its port record: view rectangle through a camera of its own, drawn to the screen.
    void ScreenView(int i, float vx, float vy, float vw, float vh, float px, float py, float pw, float ph) {
        // The view rectangle goes to three places, the camera, the room's record and the port
        // table, and they have to agree. The camera comes first because both records store its id.
        CCamera* c = GetCameraManager()->CreateCamera();
        c->SetViewX(vx), c->SetViewY(vy), c->SetViewWidth(vw), c->SetViewHeight(vh);
        c->UpdateViewFromPosition();
        RoomViewRecord& v = room.views[i];
        v.visible = true, v.viewX = vx, v.viewY = vy, v.viewWidth = vw, v.viewHeight = vh;
        v.cameraId = c->GetId();
        ViewPortRecord& r = GetViewPortTable()[i];
        r.visible = 1, r.viewX = vx, r.viewY = vy, r.viewWidth = vw, r.viewHeight = vh;
        r.portX = px, r.portY = py, r.portWidth = pw, r.portHeight = ph, r.cameraId = c->GetId();
    }

    FakeRoom room;
};

TEST_F(CoordinatesTest, DrawRectangle) {
    // The last four numbers are the left, top, right and bottom edges. In the 640 × 960 window the
    // scale is min(1, 2) = 1, so 480 rows are drawn and (960 - 480) / 2 = 240 stay free above and
    // below. Without the aspect flag, without a surface in use or with a surface of size zero, the
    // rectangle is the whole window.
    struct Case {
        int32_t ww, wh, sw, sh;
        bool keep, inUse;
        int32_t l, t, r, b;
    } cases[] = {
        {1280, 720, 640, 480, true, true, 160, 0, 1120, 720},
        {1280, 720, 640, 480, false, true, 0, 0, 1280, 720},
        {1280, 720, 640, 480, true, false, 0, 0, 1280, 720},
        {640, 960, 640, 480, true, true, 0, 240, 640, 720},
        {0, 0, 640, 480, true, true, 0, 0, 0, 0},
        {1280, 720, 0, 0, true, true, 0, 0, 1280, 720},
    };
    for (const Case& c : cases) {
        SetWindowSize(c.ww, c.wh);
        ApplicationSurfaceState& s = GetApplicationSurfaceState();
        s.width = c.sw, s.height = c.sh, s.keepAspect = c.keep, s.inUse = c.inUse;
        int32_t l, t, r, b;
        GetAppSurfaceDrawRect(l, t, r, b);
        EXPECT_EQ(l, c.l) << c.ww << "x" << c.wh;
        EXPECT_EQ(t, c.t) << c.ww << "x" << c.wh;
        EXPECT_EQ(r, c.r) << c.ww << "x" << c.wh;
        EXPECT_EQ(b, c.b) << c.ww << "x" << c.wh;
    }
}

TEST_F(CoordinatesTest, LetterboxedWindowPointsWithoutViews) {
    Letterboxed();
    int32_t x = 99, y = 99;
    WindowToRoomCoords(160, 0, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // The last pixel inside the picture: (1119 - 160) / 1.5 = 639.3 and 719 / 1.5 = 479.3, both
    // cut to whole room units.
    WindowToRoomCoords(1119, 719, x, y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 479);
    // 100 - 160 is negative and is not clamped to the room's edge.
    WindowToRoomCoords(100, 10, x, y);  // in the black bar
    EXPECT_LT(x, 0);
    room.present = false;  // no room: only the offsets apply
    // 170 - 160 = 10, without the division by 1.5.
    WindowToRoomCoords(170, 5, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 5);
}

TEST_F(CoordinatesTest, ThroughAViewsCamera) {
    SetWindowSize(640, 480);
    GetApplicationSurfaceState().width = 640;
    GetApplicationSurfaceState().height = 480;
    ScreenView(0, 100, 50, 320, 240, 0, 0, 640, 480);
    int32_t x = 0, y = 0;
    ViewWindowToRoom(0, 0, 0, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // The port is twice the view's size, so 320 becomes 100 + 160 = 260 and 240 becomes 50 + 120 =
    // 170.
    ViewWindowToRoom(0, 320, 240, x, y);
    EXPECT_EQ(x, 260);
    EXPECT_EQ(y, 170);
    WindowToRoomCoords(640, 480, x, y);
    EXPECT_EQ(x, 420);
    EXPECT_EQ(y, 290);
}

TEST_F(CoordinatesTest, OutputsUntouchedForOtherRecords) {
    ScreenView(0, 0, 0, 640, 480, 0, 0, 640, 480);
    // One pair of sentinels goes through all four calls, so a write by any of them shows at the
    // end.
    int32_t x = -7, y = -7;
    ViewWindowToRoom(40, 10, 10, x, y);
    ViewWindowToRoom(-1, 10, 10, x, y);
    ViewWindowToRoom(2, 10, 10, x, y);  // not visible
    // The port width is the divisor of the conversion, so a visible record with width 0 has to be
    // left alone as well.
    GetViewPortTable()[0].portWidth = 0;
    ViewWindowToRoom(0, 10, 10, x, y);
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
}

TEST_F(CoordinatesTest, TopmostViewWins) {
    SetWindowSize(640, 480);
    ScreenView(0, 0, 0, 640, 480, 0, 0, 640, 480);
    // This port covers 100 to 300 on both axes, on top of view 0's port.
    ScreenView(1, 1000, 1000, 100, 100, 100, 100, 200, 200);
    EXPECT_EQ(ViewAtWindowPoint(150, 150), 1);
    EXPECT_EQ(ViewAtWindowPoint(50, 50), 0);
    EXPECT_EQ(ViewAtWindowPoint(700, 50), -1);
    int32_t x = 0, y = 0;
    // The port's top left corner already belongs to view 1 and maps to its view origin.
    WindowToRoomCoords(100, 100, x, y);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 1000);
    // Outside every view the lowest screen view's conversion stays.
    WindowToRoomCoords(700, 500, x, y);
    EXPECT_EQ(x, 700);
    EXPECT_EQ(y, 500);
    // The port table is still filled here, but without a room no view is found.
    room.present = false;
    EXPECT_EQ(ViewAtWindowPoint(150, 150), -1);
}

TEST_F(CoordinatesTest, ViewsIntoSurfacesUseTheRoomScaling) {
    SetWindowSize(640, 480);
    room.width = 1280, room.height = 960;
    ScreenView(0, 0, 0, 100, 100, 0, 0, 640, 480);
    // A view with a surface of its own is not on the screen, so neither the hit test nor the
    // conversion may use it.
    room.views[0].surfaceId = 3;
    EXPECT_EQ(ViewAtWindowPoint(10, 10), -1);
    int32_t x = 0, y = 0;
    // Room size over window size is 2 on both axes, giving 20 and 40. View 0's own scaling would
    // give 10 × 100 / 640, about 1.
    WindowToRoomCoords(10, 20, x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 40);
}

TEST_F(CoordinatesTest, ZeroSizesDoNotDivide) {
    ScreenView(0, 0, 0, 640, 480, 0, 0, 640, 480);
    struct Case {
        int32_t ww, wh, sw, sh;
        float scale;
    } cases[] = {{0, 0, 640, 480, 1}, {640, 480, 0, 0, 1}, {640, 480, 640, 480, 0}, {320, 240, 640, 480, 0}};
    // No results are compared: the calls only have to return for each zero window, surface, scale
    // or room width.
    for (const Case& c : cases) {
        SetWindowSize(c.ww, c.wh);
        ApplicationSurfaceState& s = GetApplicationSurfaceState();
        s.width = c.sw, s.height = c.sh, s.inUse = 1, s.keepAspect = 1;
        s.portScaleX = s.portScaleY = c.scale;
        int32_t x = 0, y = 0;
        WindowToRoomCoords(100, 100, x, y);
        ViewWindowToRoom(0, 5, 5, x, y);
        ViewAtWindowPoint(5, 5);
        room.present = false;
        WindowToRoomCoords(100, 100, x, y);
        room.present = true;
        room.width = 0;
        WindowToRoomCoords(100, 100, x, y);
        // The room is put back as it was, since the next case uses the same object.
        room.width = 640;
    }
}

TEST_F(CoordinatesTest, RoomToWindow) {
    SetWindowSize(640, 480);
    ScreenView(0, 100, 50, 320, 240, 0, 0, 640, 480);
    double x = 0, y = 0;
    // The inverse of the view conversion: (260 - 100) × 640 / 320 = 320 and (170 - 50) × 480 / 240
    // = 240, with one pixel of tolerance.
    RoomToWindowCoords(0, 260, 170, x, y);
    EXPECT_NEAR(x, 320, 1);
    EXPECT_NEAR(y, 240, 1);
    RoomToWindowCoords(5, 1.6, 2.4, x, y);  // no such record: only rounded
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
}

}  // namespace
}  // namespace twtest
