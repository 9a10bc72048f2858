/*
 * Tests cameras and their manager against a fake room, which supplies size, views, follow targets
 * and the frame number and records the visible rectangle written to it. A camera's position and
 * size are turned into matrices, and Apply passes these to the renderer, the manager's current
 * values and the room. Following, caching, slots and cloning build on that path. The manager and
 * the render state are global, so the fixture resets both before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeRoom.h"
#include "render/Camera.h"
#include "render/RenderState.h"

namespace twtest {
namespace {

using namespace tw;

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCameraManager();
        ResetRenderState();
        room.Install();
    }
    void TearDown() override {
        ResetCameraManager();
        ResetRenderState();
    }

    // Builds the matrices last, once all four values are set. The manager owns the camera, so
    // tests do not delete it.
    CCamera* MakeView(float x, float y, float w, float h) {
        CCamera* c = GetCameraManager()->CreateCamera();
        c->SetViewX(x);
        c->SetViewY(y);
        c->SetViewWidth(w);
        c->SetViewHeight(h);
        c->UpdateViewFromPosition();
        return c;
    }

    // Tests set its fields before a call and read back what the cameras wrote. Each test gets a
    // new one, since GoogleTest builds the fixture anew every time.
    FakeRoom room;
};

// Elements 0, 5, 10 and 15 form the diagonal, the indices divisible by 5. The comparison is exact,
// so a matrix that is merely close fails.
bool IsIdentity(const Matrix4& m) {
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

// Nothing has been computed yet, still the view is not dirty and the matrices can be read as
// identity.
TEST_F(CameraTest, FreshCamera) {
    CCamera* c = GetCameraManager()->CreateCamera();
    EXPECT_EQ(c->GetTarget(), -15);
    EXPECT_TRUE(c->IsFlat());
    EXPECT_FALSE(c->IsViewDirty());
    EXPECT_EQ(ValueDouble(c->GetBeginScript()), -1.0);
    EXPECT_EQ(ValueDouble(c->GetUpdateScript()), -1.0);
    Matrix4 m;
    c->GetProjection(m);
    EXPECT_TRUE(IsIdentity(m));
    c->GetInverseViewProjection(m);
    EXPECT_TRUE(IsIdentity(m));
}

// The default camera holds id 0, so new ones start at 1. After 2 is destroyed the next camera
// takes 2 and not 4. Ids outside the list are ignored when destroying and give null when looked
// up.
TEST_F(CameraTest, IdsReuseTheFirstEmptySlot) {
    EXPECT_EQ(GetDefaultCameraId(), 0);
    CCameraManager* m = GetCameraManager();
    EXPECT_EQ(m->CreateCamera()->GetId(), 1);
    EXPECT_EQ(m->CreateCamera()->GetId(), 2);
    EXPECT_EQ(m->CreateCamera()->GetId(), 3);
    m->DestroyCamera(2);
    EXPECT_EQ(m->GetCamera(2), nullptr);
    EXPECT_EQ(m->CreateCamera()->GetId(), 2);
    EXPECT_EQ(m->GetCamera(-1), nullptr);
    m->DestroyCamera(-1);
    m->DestroyCamera(99);
    EXPECT_EQ(m->GetCamera(3)->GetId(), 3);
}

// The manager must let go of its active pointer here, or it would point at a destroyed camera.
TEST_F(CameraTest, DestroyingTheActiveCameraClearsIt) {
    CCamera* c = GetCameraManager()->CreateCamera();
    EXPECT_EQ(SetActiveCamera(c->GetId()), c);
    GetCameraManager()->DestroyCamera(c->GetId());
    EXPECT_EQ(GetCameraManager()->GetActiveCamera(), nullptr);
    EXPECT_EQ(SetActiveCamera(-1), nullptr);
}

TEST_F(CameraTest, FollowingATarget) {
    struct Case {
        const char* name;
        // The speed is the largest step per update. With border 0 and width 100, a target at 200
        // needs the view at 100: speed 4 gets from 0 to 4, -1 has no limit and jumps to 100, and 0
        // never moves.
        float viewX, viewWidth, border, speed;
        float targetX;
        // Limits the view: it is not left below 0, and a view wider than the room is centred on
        // it, (640 - 800) / 2 = -160.
        int32_t roomWidth;
        float expectedX;
    } cases[] = {
        // 2 × border ≥ width centres the target.
        {"border 32 in 64", 0, 64, 32, -1, 300, 2000, 300 - 32},
        // 65 wide: the border rule keeps the target 32 from the right edge.
        {"border 32 in 65", 0, 65, 32, -1, 300, 2000, 300 + 32 - 65},
        {"speed 4", 0, 100, 0, 4, 200, 2000, 4},
        {"speed -1 jumps", 0, 100, 0, -1, 200, 2000, 100},
        {"speed 0 stays", 50, 100, 0, 0, 300, 2000, 50},
        {"view larger than the room", 0, 800, 32, -1, 100, 640, -160},
        {"raised to 0", 100, 100, 0, -1, -50, 2000, 0},
    };
    for (const Case& c : cases) {
        CCamera* cam = MakeView(c.viewX, 0, c.viewWidth, 100);
        cam->SetBorderX(c.border);
        cam->SetSpeedX(c.speed);
        cam->SetSpeedY(-1);
        cam->SetTarget(100001);
        room.width = c.roomWidth;
        room.height = 2000;
        // The expected positions leave out the 0.7, so the target must be cut to whole units:
        // 300.7 is followed as 300.
        room.targets[100001] = {c.targetX + 0.7f, 50};
        cam->Update();
        EXPECT_FLOAT_EQ(cam->GetViewX(), c.expectedX) << c.name;
        // The view is rebuilt at the new centre.
        EXPECT_FLOAT_EQ(cam->InverseView().m[12], c.expectedX + c.viewWidth * 0.5f) << c.name;
    }
}

// The limit holds for each Update call: two calls with speed 4 move the view by 8.
TEST_F(CameraTest, SpeedLimitsEachUpdate) {
    CCamera* cam = MakeView(0, 0, 100, 100);
    cam->SetSpeedX(4);
    cam->SetSpeedY(-1);
    cam->SetTarget(7);  // an object: its first instance
    room.targets[7] = {150, 50};
    cam->Update();
    cam->Update();
    EXPECT_FLOAT_EQ(cam->GetViewX(), 8);
    room.targets.clear();  // a target that names nothing leaves the view where it is
    cam->Update();
    EXPECT_FLOAT_EQ(cam->GetViewX(), 8);
}

// The rectangle is stored as left, top, right, bottom, not as a position with a size.
TEST_F(CameraTest, ApplyGivesTheRoomRectangleAndMatrices) {
    CCamera* cam = MakeView(0, 0, 640, 480);
    cam->Apply();
    EXPECT_EQ(room.visible[0], 0);
    EXPECT_EQ(room.visible[1], 0);
    EXPECT_EQ(room.visible[2], 640);
    EXPECT_EQ(room.visible[3], 480);
    CCameraManager* m = GetCameraManager();
    EXPECT_FLOAT_EQ(m->currentWidth, 640);
    EXPECT_FLOAT_EQ(m->currentHeight, 480);
    EXPECT_NEAR(m->currentX, 0, 1e-3);
    EXPECT_NEAR(m->currentAngle, 0, 1e-3);
    // The projection goes to the renderer mirrored in y.
    float p[16];
    GetMatrix(kMatrixProjection, p);
    EXPECT_FLOAT_EQ(p[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(p[5], -2.0f / 480);
    // The sign takes effect when the projection is sent, so Apply has to run again before the
    // renderer's matrix changes.
    SetProjectionSign(-1);
    cam->Apply();
    GetMatrix(kMatrixProjection, p);
    EXPECT_FLOAT_EQ(p[5], 2.0f / 480);
}

TEST_F(CameraTest, ApplyReadsTheAngleBack) {
    CCamera* cam = MakeView(100, 100, 200, 100);
    cam->SetViewAngle(30);
    // MakeView already built the matrices at angle 0; without this mark Apply could keep them and
    // miss the new angle.
    cam->MarkViewDirty();
    cam->Apply();
    CCameraManager* m = GetCameraManager();
    // The angle comes back from the matrices; the rectangle depends only on |sin| and |cos|.
    EXPECT_NEAR(std::fabs(std::sin(m->currentAngle * 3.14159265358979 / 180)), 0.5, 1e-4);
    EXPECT_NEAR(m->currentWidth, 200, 1e-2);
    EXPECT_NEAR(m->currentX, 100, 1e-2);
    // The visible rectangle is the rotated view's bounding box.
    double s = std::sin(30 * 3.14159265358979 / 180), c = std::cos(30 * 3.14159265358979 / 180);
    // At 30 degrees the box is 200 × 0.866 + 100 × 0.5 = 223.2 wide around the same centre, x =
    // 200. Its edges 88.4 and 311.6 are cut to 88 and 311.
    double bw = 200 * c + 100 * s;
    EXPECT_EQ(room.visible[0], int32_t(100 + (200 - bw) * 0.5));
    EXPECT_EQ(room.visible[2], int32_t(100 + (200 + bw) * 0.5));
}

TEST_F(CameraTest, RoomViewRectWidensUnrotatedViews) {
    // At angle 0 each edge moves outwards by 0.999 and is then cut towards zero: 10.5 becomes
    // 9.501 and gives 9, and 110.5 becomes 111.499 and gives 111.
    SetRoomViewRect(10.5f, -3.0f, 100.0f, 50.0f, 0.0f);
    EXPECT_EQ(room.visible[0], 9);
    EXPECT_EQ(room.visible[1], -3);  // trunc(-3.999) rounds towards zero
    EXPECT_EQ(room.visible[2], 111);
    EXPECT_EQ(room.visible[3], 47);
    const float inf = std::numeric_limits<float>::infinity();
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so these must be
    // caught first: NaN gives 0 and minus infinity the lowest integer.
    SetRoomViewRect(std::nanf(""), -inf, inf, 1e30f, 0.0f);  // saturates, no wild conversion
    EXPECT_EQ(room.visible[0], 0);
    EXPECT_EQ(room.visible[1], std::numeric_limits<int32_t>::min());
    room.present = false;
    // Counts writes, because unchanged values alone would not show that the room was left
    // untouched.
    int writes = room.visibleWrites;
    SetRoomViewRect(0, 0, 10, 10, 0);
    EXPECT_EQ(room.visibleWrites, writes);
}

TEST_F(CameraTest, ViewAreaCacheServesRepeatedRectangles) {
    CCamera* cam = GetCameraManager()->CreateCamera();
    SetCameraViewArea(0, 0, 640, 480, 0, cam);
    CCameraManager* m = GetCameraManager();
    // A stamp of -1 marks an unused entry, so after a single call exactly one entry should be
    // found.
    CCamera* entry = nullptr;
    for (CCamera& e : m->cache)
        if (e.cacheStamp != -1) entry = &e;
    ASSERT_NE(entry, nullptr);
    // A value no calculation would give here. Seeing it in the camera afterwards proves that the
    // matrices were copied and not built again.
    entry->projection.m[0] = 123.0f;  // a hit copies the cached matrices
    SetCameraViewArea(0, 0, 640, 480, 0, cam);
    EXPECT_EQ(cam->projection.m[0], 123.0f);
    // A difference of 0.00002 is already another rectangle, so the matrices are calculated and the
    // planted 123 is gone.
    SetCameraViewArea(0.00002f, 0, 640, 480, 0, cam);
    EXPECT_FLOAT_EQ(cam->projection.m[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(cam->GetViewX(), 0.00002f);
}

// Sixteen rectangles fill the cache, stamped with frames 0 to 15. Using rectangle 0 again at frame
// 16 leaves x = 10, stamped 1, as the oldest, so that one makes way for x = 999.
TEST_F(CameraTest, SeventeenthRectangleReplacesTheLeastRecent) {
    CCamera* cam = GetCameraManager()->CreateCamera();
    for (int i = 0; i < 16; ++i) {
        room.frame = i;
        SetCameraViewArea(float(i * 10), 0, 100, 100, 0, cam);
    }
    room.frame = 16;
    SetCameraViewArea(0, 0, 100, 100, 0, cam);  // rectangle 0 is used again
    room.frame = 17;
    SetCameraViewArea(999, 0, 100, 100, 0, cam);
    bool has0 = false, has10 = false, has999 = false;
    for (const CCamera& e : GetCameraManager()->cache) {
        has0 |= e.viewX == 0;
        has10 |= e.viewX == 10;
        has999 |= e.viewX == 999;
    }
    EXPECT_TRUE(has0);
    EXPECT_FALSE(has10);
    EXPECT_TRUE(has999);
    // Stamps all newer than the frame: nothing is inserted.
    room.frame = 1;
    // The stamps now run from 2 to 17, all later than frame 1, so no entry counts as old enough to
    // replace.
    SetCameraViewArea(5555, 0, 100, 100, 0, cam);
    for (const CCamera& e : GetCameraManager()->cache) EXPECT_NE(e.viewX, 5555);
}

// A view without width has no usable aspect ratio, so the matrices fall back to identity instead
// of filling with infinities or NaN.
TEST_F(CameraTest, ZeroWidthPerspectiveIsIdentity) {
    CCamera* cam = GetCameraManager()->CreateCamera();
    Matrix4 p;
    Matrix_BuildPerspective(p, 1, 1, 1, 100);
    cam->SetProjection(p);
    EXPECT_FALSE(cam->IsOrthographic());
    cam->SetViewWidth(0);
    cam->SetViewHeight(100);
    cam->UpdateViewFromPosition();
    EXPECT_TRUE(IsIdentity(cam->projection));
    EXPECT_TRUE(IsIdentity(cam->view));
    // The update above replaced the projection with identity, so the perspective has to be set
    // again before each further step.
    cam->SetProjection(p);
    SetCameraViewArea(0, 0, 0, 480, 0, cam);  // the perspective path
    for (float v : cam->viewProjection.m) EXPECT_TRUE(std::isfinite(v));
    cam->SetProjection(p);
    cam->SetViewWidth(640);
    cam->SetViewHeight(480);
    cam->UpdateViewFromPosition();
    EXPECT_FLOAT_EQ(cam->projection.m[0], 2.0f);
    // The horizontal scale stays 2 and the vertical one is multiplied by the aspect ratio: 2 × 640
    // / 480 is about 2.67, negative because y is mirrored.
    EXPECT_FLOAT_EQ(cam->projection.m[5], -2.0f * 640 / 480);
}

// Slot 0 belongs to the default camera and slot i + 1 to room view i, so views 0 and 3 fill slots
// 1 and 4.
TEST_F(CameraTest, SlotsFollowTheRoom) {
    CCameraManager* m = GetCameraManager();
    CCamera* a = m->CreateCamera();
    CCamera* b = m->CreateCamera();
    room.views[0].cameraId = a->GetId();
    room.views[3].cameraId = b->GetId();
    RefreshCameraSlots();
    EXPECT_EQ(m->viewSlots[0], m->GetCamera(GetDefaultCameraId()));
    EXPECT_EQ(m->viewSlots[1], a);
    EXPECT_EQ(m->viewSlots[4], b);
    EXPECT_EQ(m->viewSlots[2], nullptr);
    // Without a room only the default camera keeps its slot; a destroyed camera is never left in one.
    room.present = false;
    // Destroying a camera brings the slots up to date without a call to RefreshCameraSlots. Camera
    // b still exists, but its slot is emptied too, as there is no room whose view could name it.
    m->DestroyCamera(a->GetId());
    for (int i = 1; i < kCameraViewSlots; ++i) EXPECT_EQ(m->viewSlots[i], nullptr) << i;
    EXPECT_NE(m->viewSlots[0], nullptr);
}

TEST_F(CameraTest, CameraFromViewAndClone) {
    RoomViewRecord view;
    view.viewX = 10, view.viewY = 20, view.viewWidth = 320, view.viewHeight = 240;
    view.speedX = 3, view.borderY = 16, view.followTarget = 100005;
    CCamera* c = CreateCameraFromView(&view);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTarget(), 100005);
    EXPECT_FLOAT_EQ(c->GetSpeedX(), 3);
    EXPECT_FLOAT_EQ(c->GetBorderY(), 16);
    // Element 12 of the inverse view is the centre of the view in x: 10 + 320 / 2 = 170.
    EXPECT_FLOAT_EQ(c->InverseView().m[12], 170);
    EXPECT_EQ(CreateCameraFromView(nullptr), nullptr);
    // Set by hand after creation, so finding it in the clone shows that the clone copies the
    // camera's present state and not the room view it came from.
    c->spare = 1;
    CCamera* k = CloneCamera(c->GetId());
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->IsClone());
    EXPECT_EQ(k->spare, 1);
    EXPECT_EQ(k->GetTarget(), 100005);
    EXPECT_FLOAT_EQ(k->InverseView().m[12], 170);
    EXPECT_EQ(CloneCamera(77), nullptr);
}

// One call sets the area, makes the default camera active and applies it: the room's right edge
// already reads 320 without a separate Apply.
TEST_F(CameraTest, DefaultCameraViewAreaActivatesIt) {
    CCamera* c = SetDefaultCameraViewArea(0, 0, 320, 200, 0);
    EXPECT_EQ(c, GetCameraManager()->GetActiveCamera());
    EXPECT_EQ(c->GetId(), GetDefaultCameraId());
    EXPECT_EQ(room.visible[2], 320);
}

}  // namespace
}  // namespace twtest
