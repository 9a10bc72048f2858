/*
 * Keeps cameras as a view area plus view and projection matrices, moves them after a target inside
 * the room, and passes the result to the render state and to the room's visible rectangle. A
 * change of area or matrix ends in a recompute of the combined and inverse matrices, and applying
 * a camera then sends its matrices out. One lazily created manager owns the cameras, remembers the
 * last area applied and caches matrices of recent orthographic areas. Room data comes through a
 * table of optional callbacks, so the code also runs with no table or no current room.
 */
#include "render/Camera.h"

#include <cmath>
#include <limits>

#include "render/RenderState.h"
#include "twvm/Heap.h"

namespace tw {

namespace {

const CameraRoomInterface* gRoom = nullptr;
CCameraManager* gManager = nullptr;
int32_t gDefaultCameraId = -1;

// Minus pi / 180: an angle of 90 degrees goes to the look-at builder as about -1.5708 radians.
constexpr float kDegToRadNegative = -0.017453292f;

// Rounds towards zero into int32, saturating; NaN gives 0.
int32_t TruncInt32(double v) {
    // NaN is the one value unequal to itself. It and the two bounds are handled before the cast
    // because converting an out-of-range double to int32 is undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// The result stays within 0..INT32_MAX, so a stamp can never be -1, the value that marks an unused
// cache entry.
int32_t CurrentFrameStamp() {
    int64_t frame = gRoom && gRoom->frameNumber ? gRoom->frameNumber() : 0;
    if (frame < 0) return 0;
    return frame > INT32_MAX ? INT32_MAX : int32_t(frame);
}

void InvertInto(Matrix4& out, const Matrix4& m) {
    Matrix4 copy = m;
    if (Matrix_Invert(copy)) out = copy;  // a singular matrix leaves the inverse as it was
}

// (x, y, z, 1) × m, first three components.
Float3 TransformPoint(const Matrix4& m, float x, float y, float z) {
    // Row-vector convention, with the translation in elements 12 to 14. There is no division by w,
    // so the result is a true position only for matrices without perspective; Apply calls it only
    // on that branch.
    const float* e = m.m;
    return {x * e[0] + y * e[4] + z * e[8] + e[12], x * e[1] + y * e[5] + z * e[9] + e[13],
            x * e[2] + y * e[6] + z * e[10] + e[14]};
}

// The new value is rooted before the old one is released, so storing the script already held does
// not leave it unrooted in between.
void StoreScript(twval& holder, twval script) {
    twval old = holder;
    RootValue(&holder, script);
    twval tmp = old;
    ReleaseRootedValue(&tmp);
}

// The tolerance is absolute. Near 1000 neighbouring floats are about 0.00006 apart, so there only
// equal values match; a NaN in any field never matches.
struct CacheHitTest {
    float x, y, w, h, a;
    bool Matches(const CCamera& c) const {
        return std::fabs(c.viewX - x) <= 0.00001f && std::fabs(c.viewY - y) <= 0.00001f &&
               std::fabs(c.viewWidth - w) <= 0.00001f && std::fabs(c.viewHeight - h) <= 0.00001f &&
               std::fabs(c.angle - a) <= 0.00001f;
    }
};

// Copies the inverses along with their matrices, so no recompute is needed. The destination keeps
// its own id, follow settings, scripts and cacheStamp.
void CopyMatricesAndArea(CCamera& d, const CCamera& s) {
    d.projection = s.projection;
    d.view = s.view;
    d.viewProjection = s.viewProjection;
    d.inverseProjection = s.inverseProjection;
    d.inverseView = s.inverseView;
    d.inverseViewProjection = s.inverseViewProjection;
    d.viewX = s.viewX;
    d.viewY = s.viewY;
    d.viewWidth = s.viewWidth;
    d.viewHeight = s.viewHeight;
    d.angle = s.angle;
}

// A perspective camera of width 0 has no sensible matrices: both become identity.
bool PerspectiveDegenerate(float width, float height) {
    // Also true when height / width overflows or is NaN, because that quotient is what the
    // perspective projection is built from.
    return width == 0.0f || !std::isfinite(height / width);
}

}  // namespace

// Only the pointer is kept, so the table must outlive its use here. Null detaches the room, and
// HasCurrentRoom is then false.
void SetCameraRoomInterface(const CameraRoomInterface* room) { gRoom = room; }

bool HasCurrentRoom() { return gRoom && gRoom->hasCurrentRoom && gRoom->hasCurrentRoom(); }

// View indices run from 0 to 7. When a check here fails, out is left untouched.
bool GetCurrentRoomView(int32_t index, RoomViewRecord& out) {
    if (!HasCurrentRoom() || !gRoom->roomView || index < 0 || index > 7) return false;
    return gRoom->roomView(index, out);
}

void GetCurrentRoomSize(int32_t& width, int32_t& height) {
    width = height = 0;
    if (HasCurrentRoom() && gRoom->roomSize) gRoom->roomSize(width, height);
}

// True means that a room exists, not that the rectangle was filled: without a visibleRect callback
// the four values stay 0.
bool GetCurrentRoomVisibleRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    left = top = right = bottom = 0;
    if (!HasCurrentRoom()) return false;
    if (gRoom->visibleRect) gRoom->visibleRect(left, top, right, bottom);
    return true;
}

float Vec3Length(const Float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Vec3Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Float3 Vec3Cross(const Float3& a, const Float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
void Vec3Normalise(Float3& v) {
    float len = Vec3Length(v);
    // A zero vector has no direction and is left as it is, which avoids dividing by zero.
    if (len == 0.0f) return;
    v.x /= len;
    v.y /= len;
    v.z /= len;
}

// ---- CCamera ----

CCamera::CCamera() {
    Matrix_Identity(projection);
    view = viewProjection = inverseProjection = inverseView = inverseViewProjection = projection;
    // The script fields start as a boxed number, so StoreScript and the destructor have an
    // initialised value to release even if no script was ever set.
    beginScript = endScript = updateScript = BoxDouble(-1.0);
}

CCamera::~CCamera() {
    ReleaseRootedValue(&beginScript);
    ReleaseRootedValue(&endScript);
    ReleaseRootedValue(&updateScript);
}

void CCamera::SetBeginScript(twval script) { StoreScript(beginScript, script); }
void CCamera::SetEndScript(twval script) { StoreScript(endScript, script); }
void CCamera::SetUpdateScript(twval script) { StoreScript(updateScript, script); }

// Must run after any change to view or projection. The product is view first, then projection,
// matching the row vectors of TransformPoint.
void CCamera::RecomputeDerived() {
    viewProjection = view;
    Matrix_Multiply(viewProjection, projection);
    InvertInto(inverseView, view);
    InvertInto(inverseProjection, projection);
    InvertInto(inverseViewProjection, viewProjection);
    // Elements 2 and 6 of the view are what x and y add to depth, and element 11 of the projection
    // is what depth adds to w. With these and the other tested terms zero, the camera looks
    // straight along z without perspective, and SetCameraViewArea may use its orthographic cache.
    const float* p = projection.m;
    const float* v = view.m;
    flat = p[1] == 0 && p[2] == 0 && p[4] == 0 && p[6] == 0 && p[8] == 0 && p[9] == 0 && p[11] == 0 && v[2] == 0 &&
           v[6] == 0;
}

void CCamera::SetProjection(const Matrix4& m) {
    projection = m;
    RecomputeDerived();
}

void CCamera::SetViewMatrix(const Matrix4& m) {
    view = m;
    RecomputeDerived();
}

void CCamera::UpdateViewFromPosition() {
    float cx = viewX + viewWidth * 0.5f, cy = viewY + viewHeight * 0.5f;
    // A non-zero element 11 makes w depend on depth, which is how this code recognises a
    // perspective camera. A new camera has an identity projection and so takes the orthographic
    // way.
    if (projection.m[11] != 0.0f) BuildPerspectiveViewMatrix(cx, cy);
    else BuildOrthoViewMatrix(cx, cy);
}

void CCamera::BuildOrthoViewMatrix(float cx, float cy) {
    // With the eye at z -16000 and a depth range of 0 to 32000, world z from -16000 to 16000 is
    // covered, the same range that SetDrawDepth keeps to.
    Matrix_BuildLookAt2D(view, cx, cy, -16000.0f, angle * kDegToRadNegative);
    Matrix_BuildOrtho(projection, viewWidth, viewHeight, 0.0f, 32000.0f);
    RecomputeDerived();
    viewDirty = 0;
}

void CCamera::BuildPerspectiveViewMatrix(float cx, float cy) {
    if (PerspectiveDegenerate(viewWidth, viewHeight)) {
        Matrix_Identity(view);
        Matrix_Identity(projection);
    } else {
        // The eye stands viewWidth back from z 0, and the projection gets only the aspect: 640 by
        // 480 gives a height of -0.75. The size of the area therefore enters through the distance,
        // not the projection.
        Matrix_BuildLookAt2D(view, cx, cy, -viewWidth, angle * kDegToRadNegative);
        Matrix_BuildPerspective(projection, 1.0f, -(viewHeight / viewWidth), 1.0f, 32000.0f);
    }
    RecomputeDerived();
    viewDirty = 0;
}

void CCamera::Update() {
    float tx = 0, ty = 0;
    // A target of -15 is never looked up; the camera then stays where it is, as it does when the
    // lookup fails.
    bool found = gRoom && gRoom->targetPosition && target != -15 && gRoom->targetPosition(target, tx, ty);
    if (found) {
        tx = std::floor(tx);
        ty = std::floor(ty);
        // Moves the view just enough to keep the target border units inside its edges. With pos 0,
        // size 640 and border 100, a target at 600 gives 600 + 100 - 640 = 60. If the two borders
        // fill the view, the target is centred instead.
        auto follow = [](float t, float pos, float size, float border) {
            if (2.0f * border >= size) return t - size * 0.5f;
            if (t - border < pos) return t - border;
            if (t + border > pos + size) return t + border - size;
            return pos;
        };
        float nx = follow(tx, viewX, viewWidth, borderX);
        float ny = follow(ty, viewY, viewHeight, borderY);
        // The far edge is clamped after zero and so wins: a view 640 wide in a room 500 wide ends
        // at -140.
        if (nx < 0.0f) nx = 0.0f;
        if (ny < 0.0f) ny = 0.0f;
        if (HasCurrentRoom()) {
            int32_t rw = 0, rh = 0;
            GetCurrentRoomSize(rw, rh);
            if (float(rw) < nx + viewWidth) nx = float(rw) - viewWidth;
            if (float(rh) < ny + viewHeight) ny = float(rh) - viewHeight;
        }
        // A negative speed means no limit, and 0 holds the view still on that axis. With speed 4,
        // going from 100 to 130 stops at 104.
        auto limit = [](float to, float from, float speed) {
            if (speed < 0.0f) return to;
            if (from - to > speed) return from - speed;
            if (to - from > speed) return from + speed;
            return to;
        };
        viewX = limit(nx, viewX, speedX);
        viewY = limit(ny, viewY, speedY);
        float cx = viewX + viewWidth * 0.5f, cy = viewY + viewHeight * 0.5f;
        if (projection.m[11] != 0.0f) BuildPerspectiveViewMatrix(cx, cy);
        else BuildOrthoViewMatrix(cx, cy);
    }
    // Following a target has already rebuilt the matrices and cleared viewDirty, so this does work
    // only when no target was found.
    if (viewDirty) UpdateViewFromPosition();
}

// The area reported to the manager and the room is recovered from the matrices rather than read
// from viewX and its neighbours, so it also holds for matrices given directly through
// SetViewMatrix or SetProjection.
void CCamera::Apply() {
    if (viewDirty) UpdateViewFromPosition();
    CCameraManager* m = GetCameraManager();
    if (projection.m[11] == 0.0f) {
        const Matrix4& inv = inverseViewProjection;
        // These are the midpoints of the four clip-space edges taken back to the world. Opposite
        // points lie one view width or height apart whatever the rotation, so a 640 by 480 view
        // gives 640 and 480.
        Float3 a = TransformPoint(inv, 1, 0, 0), b = TransformPoint(inv, -1, 0, 0);
        Float3 c = TransformPoint(inv, 0, 1, 0), d = TransformPoint(inv, 0, -1, 0);
        Float3 u{a.x - b.x, a.y - b.y, a.z - b.z};
        Float3 v{c.x - d.x, c.y - d.y, c.z - d.z};
        m->currentWidth = Vec3Length(u);
        m->currentHeight = Vec3Length(v);
        // The translation of the inverse view is the eye position, which is the centre of the
        // area; half the size is taken off to get the corner of the unrotated rectangle.
        m->currentX = inverseView.m[12] - m->currentWidth * 0.5f;
        m->currentY = inverseView.m[13] - m->currentHeight * 0.5f;
        Vec3Normalise(v);
        // Rounding can push a normalised component slightly past 1, where acos would return NaN.
        float vy = v.y < -1.0f ? -1.0f : (v.y > 1.0f ? 1.0f : v.y);
        double u0 = std::acos(double(vy));
        const double twoPi = 6.283185307179586;
        // acos covers only half a turn, so the sign of x picks the half: an up vector of (0, 1)
        // gives 0 degrees, (1, 0) gives 90 and (-1, 0) gives 270.
        m->currentAngle = float((v.x < 0 ? twoPi - u0 : u0) / twoPi * 360.0);
    } else {
        // A perspective view has no single rectangle, so the whole room is reported, or a 1 by 1
        // area when there is no room.
        m->currentX = m->currentY = 0.0f;
        m->currentWidth = m->currentHeight = 1.0f;
        m->currentAngle = 0.0f;
        if (HasCurrentRoom()) {
            int32_t rw = 0, rh = 0;
            GetCurrentRoomSize(rw, rh);
            m->currentWidth = float(rw);
            m->currentHeight = float(rh);
        }
    }
    if (HasCurrentRoom())
        SetRoomViewRect(m->currentX, m->currentY, m->currentWidth, m->currentHeight, m->currentAngle);
    // The sign change is made on a copy, so the camera's own projection and its inverses do not
    // depend on GetProjectionSign.
    Matrix4 p = projection;
    if (GetProjectionSign() != -1) {
        for (int c = 0; c < 4; ++c) p.m[4 + c] = -p.m[4 + c];  // × diag(1, -1, 1, 1)
    }
    SetMatrices(nullptr, view.m, p.m);
}

void CopyTransforms(CCamera& destination, const CCamera& source) { CopyMatricesAndArea(destination, source); }

// ---- the manager ----

CCamera* CCameraManager::CreateCamera() {
    CCamera* c = new CCamera();
    // The first empty slot is reused, so a camera's id equals its index in the list, and the id of
    // a destroyed camera can be given out again. The manager keeps ownership of the returned
    // camera.
    size_t index = cameras.size();
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (!cameras[i]) {
            index = i;
            break;
        }
    }
    if (index == cameras.size()) cameras.push_back(nullptr);
    cameras[index] = c;
    c->id = int32_t(index);
    cachedIndex = c->id;
    return c;
}

void CCameraManager::DestroyCamera(int32_t id) {
    if (id == -1) return;
    CCamera* c = GetCamera(id);
    // Only a camera found at its own index in the list is deleted.
    if (!c || c->id < 0 || size_t(c->id) >= cameras.size() || cameras[size_t(c->id)] != c) return;
    if (activeCamera == c) activeCamera = nullptr;
    int32_t index = c->id;
    // The slot is emptied, not erased, because erasing would shift the later cameras away from
    // their ids. The active camera and the view slots are cleared too, so none of them points at
    // the deleted object.
    cameras[size_t(index)] = nullptr;
    for (CCamera*& slot : viewSlots)
        if (slot == c) slot = nullptr;
    delete c;
    if (cachedIndex == index) cachedIndex = -1;
    RefreshCameraSlots();
}

// Tries the last index used, then the view slots, then the whole list; only the full scan updates
// cachedIndex. Each step compares the id, so an outdated cachedIndex merely misses.
CCamera* CCameraManager::GetCamera(int32_t id) {
    auto atCached = [&]() -> CCamera* {
        if (cachedIndex >= 0 && size_t(cachedIndex) < cameras.size()) {
            CCamera* c = cameras[size_t(cachedIndex)];
            if (c && c->id == id) return c;
        }
        return nullptr;
    };
    if (CCamera* c = atCached()) return c;
    for (CCamera* c : viewSlots)
        if (c && c->id == id) return c;
    if (id == -1) return nullptr;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (cameras[i] && cameras[i]->id == id) {
            cachedIndex = int32_t(i);
            return cameras[i];
        }
    }
    return nullptr;
}

CCameraManager* GetCameraManager() {
    // gManager is set before the default camera is created through it. After ResetCameraManager
    // the next call builds a new manager with a new default camera.
    if (!gManager) {
        gManager = new CCameraManager();
        gDefaultCameraId = gManager->CreateCamera()->id;
        SetViewAreaListener(SetRoomViewRect);
    }
    return gManager;
}

int32_t GetDefaultCameraId() {
    GetCameraManager();
    return gDefaultCameraId;
}

void SetDefaultCameraId(int32_t id) {
    // The manager must exist before the id is stored, since creating it later would overwrite
    // gDefaultCameraId.
    GetCameraManager();
    gDefaultCameraId = id;
}

CCamera* SetActiveCamera(int32_t id) {
    CCameraManager* m = GetCameraManager();
    // An id that names no camera also clears the active camera, and null is returned.
    m->activeCamera = id == -1 ? nullptr : m->GetCamera(id);
    return m->activeCamera;
}

CCamera* CreateCameraFromView(const RoomViewRecord* view) {
    if (!view) return nullptr;
    CCamera* c = GetCameraManager()->CreateCamera();
    c->viewX = view->viewX;
    c->viewY = view->viewY;
    c->viewWidth = view->viewWidth;
    c->viewHeight = view->viewHeight;
    c->speedX = float(view->speedX);
    c->speedY = float(view->speedY);
    c->borderX = float(view->borderX);
    c->borderY = float(view->borderY);
    c->angle = 0.0f;
    c->target = view->followTarget;
    // Builds the matrices at once from the centre of the area, so the camera can be applied
    // without a prior Update.
    c->BuildOrthoViewMatrix(c->viewX + c->viewWidth * 0.5f, c->viewY + c->viewHeight * 0.5f);
    return c;
}

CCamera* CloneCamera(int32_t id) {
    CCameraManager* m = GetCameraManager();
    CCamera* s = id == -1 ? nullptr : m->GetCamera(id);
    if (!s) return nullptr;
    // The list holds pointers, so s stays valid even if adding the new camera makes the list grow.
    CCamera* c = m->CreateCamera();
    c->viewX = s->viewX;
    c->viewY = s->viewY;
    c->viewWidth = s->viewWidth;
    c->viewHeight = s->viewHeight;
    c->speedX = s->speedX;
    c->speedY = s->speedY;
    c->borderX = s->borderX;
    c->borderY = s->borderY;
    c->angle = s->angle;
    c->target = s->target;
    // The scripts go through the setters so that the clone roots them itself; its destructor
    // releases them independently of the source.
    c->SetBeginScript(s->beginScript);
    c->SetEndScript(s->endScript);
    c->SetUpdateScript(s->updateScript);
    // The matrices are copied rather than rebuilt from the area, because the source may hold
    // matrices that were set directly.
    c->projection = s->projection;
    c->view = s->view;
    c->RecomputeDerived();
    c->clone = 1;
    c->spare = s->spare;
    return c;
}

// Slot 0 holds the default camera and slots 1 to 8 the cameras of room views 0 to 7. A view with
// cameraId -1 leaves its slot null.
void RefreshCameraSlots() {
    CCameraManager* m = GetCameraManager();
    m->viewSlots[0] = gDefaultCameraId == -1 ? nullptr : m->GetCamera(gDefaultCameraId);
    // Without a room the view slots are emptied rather than left naming cameras that may go.
    for (int32_t i = 1; i < kCameraViewSlots; ++i) m->viewSlots[i] = nullptr;
    if (!HasCurrentRoom()) return;
    for (int32_t i = 0; i < 8; ++i) {
        RoomViewRecord view;
        if (!GetCurrentRoomView(i, view) || view.cameraId == -1) continue;
        m->viewSlots[i + 1] = m->GetCamera(view.cameraId);
    }
}

void PrepareRoomCameras() { RefreshCameraSlots(); }

void SetCameraViewArea(float x, float y, float width, float height, float angle, CCamera* camera) {
    if (!camera) return;
    CCameraManager* m = GetCameraManager();
    if (camera->flat) {
        CacheHitTest want{x, y, width, height, angle};
        int32_t frame = CurrentFrameStamp();
        // Looks for an area built before. A hit gets the current frame as its stamp, which keeps
        // it from being the oldest entry when one must be replaced.
        for (CCamera& entry : m->cache) {
            if (entry.cacheStamp != -1 && want.Matches(entry)) {
                entry.cacheStamp = frame;
                CopyMatricesAndArea(*camera, entry);
                camera->Apply();
                return;
            }
        }
        camera->viewX = x;
        camera->viewY = y;
        camera->viewWidth = width;
        camera->viewHeight = height;
        camera->angle = angle;
        camera->BuildOrthoViewMatrix(x + width * 0.5f, y + height * 0.5f);
        camera->Apply();
        CCamera* slot = nullptr;
        for (CCamera& entry : m->cache) {
            if (entry.cacheStamp == -1) {
                slot = &entry;
                break;
            }
        }
        if (!slot) {
            for (CCamera& entry : m->cache)
                if (!slot || entry.cacheStamp < slot->cacheStamp) slot = &entry;
            // An unused entry is taken first, otherwise the one with the oldest stamp. If even
            // that stamp is later than the current frame, for example 500 against 3, nothing is
            // replaced and this area is not cached.
            if (slot->cacheStamp > frame) slot = nullptr;
        }
        if (slot) {
            slot->cacheStamp = frame;
            CopyMatricesAndArea(*slot, *camera);
        }
        return;
    }
    if (PerspectiveDegenerate(width, height)) {
        Matrix_Identity(camera->view);
        camera->RecomputeDerived();
        Matrix_Identity(camera->projection);
    } else {
        Matrix_BuildLookAt2D(camera->view, x + width * 0.5f, y + height * 0.5f, -width, angle * kDegToRadNegative);
        camera->RecomputeDerived();
        Matrix_BuildPerspective(camera->projection, width / width, -(height / width), 1.0f, 32000.0f);
    }
    camera->RecomputeDerived();
    camera->Apply();
    // Must follow Apply, which for a perspective camera records the whole room; the requested area
    // replaces that here and is sent to the room again.
    m->currentX = x;
    m->currentY = y;
    m->currentWidth = width;
    m->currentHeight = height;
    m->currentAngle = angle;
    SetRoomViewRect(x, y, width, height, angle);
}

CCamera* SetDefaultCameraViewArea(float x, float y, float width, float height, float angle) {
    CCameraManager* m = GetCameraManager();
    // If the default camera no longer exists, no area is set, and the call below clears the active
    // camera and returns null.
    SetCameraViewArea(x, y, width, height, angle, m->GetCamera(gDefaultCameraId));
    return SetActiveCamera(gDefaultCameraId);
}

void SetRoomViewRect(float x, float y, float width, float height, float angle) {
    if (!HasCurrentRoom() || !gRoom->setVisibleRect) return;
    double dx = x, dy = y, w = width, h = height;
    // An almost unrotated area is widened by 0.999 on each side before truncation, so partly
    // covered pixels count: x 10.5 with width 100 gives 9 to 111.
    if (std::fabs(angle) < 0.001f) {
        gRoom->setVisibleRect(TruncInt32(dx - 0.999), TruncInt32(dy - 0.999), TruncInt32(dx + w + 0.999),
                              TruncInt32(dy + h + 0.999));
        return;
    }
    double rad = double(angle) * 0.017453292519943295;
    double s = std::fabs(std::sin(rad)), c = std::fabs(std::cos(rad));
    // Size of the upright box around the rotated area, kept on the same centre. At 90 degrees a
    // 640 by 480 area needs a box of about 480 by 640.
    double bw = w * c + h * s, bh = w * s + h * c;
    gRoom->setVisibleRect(TruncInt32(dx + (w - bw) * 0.5), TruncInt32(dy + (h - bh) * 0.5),
                          TruncInt32(dx + (w + bw) * 0.5), TruncInt32(dy + (h + bh) * 0.5));
}

void ResetCameraManager() {
    if (!gManager) return;
    // Empty slots are null, which delete accepts. Each camera's destructor releases its scripts,
    // so this has to run while script values can still be released. The room interface stays set.
    for (CCamera* c : gManager->cameras) delete c;
    delete gManager;
    gManager = nullptr;
    gDefaultCameraId = -1;
}

}  // namespace tw
