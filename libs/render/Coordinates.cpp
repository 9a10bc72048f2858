/*
 * Converts points between window pixels and room units, and finds where the application surface is
 * drawn in the window. A window point loses the letterbox bar, is scaled to surface pixels over
 * the port scale, is made relative to a view's port and then goes through the camera's inverse
 * view-projection. Views are searched from the highest index down, so the topmost one wins. Window
 * size, surface state and port table are read afresh on each call and nothing is cached here.
 */
#include "render/Coordinates.h"

#include <cmath>
#include <limits>

#include "render/Camera.h"
#include "render/ViewPorts.h"

namespace tw {

namespace {

// Rounds towards zero into int32, saturating; NaN gives 0. Zero sizes make infinities here.
int32_t TruncInt32(double v) {
    // NaN is the one value unequal to itself. The range tests must precede the cast, which is
    // undefined in C++ for values int32 cannot hold; 3.9 gives 3 and -3.9 gives -3.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// a / b, 0 when b is 0 (a zero window, surface or port size scales nothing).
double SafeDivide(double a, double b) { return b == 0.0 ? 0.0 : a / b; }

// Size of the bar on the near side; the far side has an equal one. At most one of the two is
// non-zero.
struct Letterbox {
    int32_t left = 0, top = 0;
};

Letterbox LetterboxOffsets() {
    Letterbox box;
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    if (!s.keepAspect || !s.inUse || s.width <= 0 || s.height <= 0) return box;
    double ww = GetWindowWidth(), wh = GetWindowHeight();
    double a = double(s.width) / double(s.height);
    // A 640x480 surface in a 1000x600 window: 1000 / 1.333 is 750, not below 600, so the bars are
    // at the sides and left is (1000 - 800) / 2 = 100.
    if (wh > ww / a) box.top = TruncInt32((wh - (double(s.height) / s.width) * ww) * 0.5);
    else box.left = TruncInt32((ww - a * wh) * 0.5);
    return box;
}

// The window point in application-surface pixels divided by the port scale.
void WindowToPort(const Letterbox& box, int32_t x, int32_t y, int32_t& px, int32_t& py) {
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    double ww = GetWindowWidth(), wh = GetWindowHeight();
    // The bar is subtracted twice for the drawn width. With that example and port scale 1, 640 /
    // 800 is 0.8 and window x 500 becomes 320.
    px = TruncInt32(SafeDivide(SafeDivide(s.width, ww - 2.0 * box.left), s.portScaleX) * (double(x) - box.left));
    py = TruncInt32(SafeDivide(SafeDivide(s.height, wh - 2.0 * box.top), s.portScaleY) * (double(y) - box.top));
}

// Requires the port record and the room's own view to be visible, and the view to have no surface
// of its own. The table is indexed first, so i must lie within kViewPortRecords; indices above 7
// have no room view.
bool IsScreenView(int32_t i) {
    const ViewPortRecord& r = GetViewPortTable()[i];
    if (!r.visible) return false;
    RoomViewRecord view;
    if (i > 7 || !GetCurrentRoomView(i, view)) return false;
    return view.visible && view.surfaceId == -1;
}

bool AnyScreenView() {
    for (int32_t i = 0; i < kViewPortRecords; ++i)
        if (IsScreenView(i)) return true;
    return false;
}

bool HitTest(const Letterbox& box, int32_t i, int32_t x, int32_t y) {
    const ViewPortRecord& r = GetViewPortTable()[i];
    int32_t px, py;
    WindowToPort(box, x, y, px, py);
    // Ports are half-open: one at 0 with width 320 takes 319 but not 320, so neighbouring ports
    // never share a pixel.
    return r.portX <= px && px < r.portX + r.portWidth && r.portY <= py && py < r.portY + r.portHeight;
}

}  // namespace

void GetAppSurfaceDrawRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    left = top = 0;
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    int32_t ww = GetWindowWidth(), wh = GetWindowHeight();
    if (s.keepAspect && s.inUse && s.width > 0 && s.height > 0 && ww > 0 && wh > 0) {
        double sw = s.width, sh = s.height, a = sw / sh;
        if (wh > ww / a) {
            double scaled = (sh / sw) * ww;
            top = TruncInt32((wh - scaled) * 0.5);
            right = ww;
            // Measured from the already truncated top, so the height stays within a pixel of the
            // scaled height.
            bottom = TruncInt32(top + scaled);
        } else {
            double scaled = a * wh;
            left = TruncInt32((ww - scaled) * 0.5);
            right = TruncInt32(left + scaled);
            bottom = wh;
        }
        return;
    }
    // Without aspect keeping, or with an empty surface or window, the rectangle is the whole
    // window.
    right = ww;
    bottom = wh;
}

void ViewWindowToRoom(int32_t i, int32_t x, int32_t y, int32_t& roomX, int32_t& roomY) {
    if (i < 0 || i >= kViewPortRecords) return;
    const ViewPortRecord& r = GetViewPortTable()[i];
    if (!r.visible || r.portWidth == 0.0f || r.portHeight == 0.0f) return;
    Letterbox box = LetterboxOffsets();
    int32_t px, py;
    WindowToPort(box, x, y, px, py);
    px = TruncInt32(double(px) - TruncInt32(r.portX));
    py = TruncInt32(double(py) - TruncInt32(r.portY));
    // The port-relative point is the answer when the record has no camera, so it is stored before
    // the camera lookup.
    roomX = px;
    roomY = py;
    CCamera* camera = r.cameraId == -1 ? nullptr : GetCameraManager()->GetCamera(r.cameraId);
    if (!camera) return;
    if (camera->IsViewDirty()) camera->UpdateViewFromPosition();
    // Maps the port to -1..1: px 160 in a port 320 wide gives 0.
    double nx = px / double(r.portWidth) * 2.0 - 1.0, ny = py / double(r.portHeight) * 2.0 - 1.0;
    const float* m = camera->InverseViewProjection().m;
    roomX = TruncInt32(m[0] * nx + m[4] * ny + m[12] + 0.5);
    roomY = TruncInt32(m[1] * nx + m[5] * ny + m[13] + 0.5);
}

int32_t ViewAtWindowPoint(int32_t x, int32_t y) {
    if (!HasCurrentRoom() || !AnyScreenView()) return -1;
    Letterbox box = LetterboxOffsets();
    for (int32_t i = kViewPortRecords - 1; i >= 0; --i)
        if (IsScreenView(i) && HitTest(box, i, x, y)) return i;
    return -1;
}

void WindowToRoomCoords(int32_t x, int32_t y, int32_t& roomX, int32_t& roomY) {
    Letterbox box = LetterboxOffsets();
    if (HasCurrentRoom() && AnyScreenView()) {
        for (int32_t i = kViewPortRecords - 1; i >= 0; --i) {
            if (!IsScreenView(i)) continue;
            // Conversion comes before the hit test on purpose of the result: a point outside all
            // ports keeps the values from the last view converted.
            ViewWindowToRoom(i, x, y, roomX, roomY);
            if (HitTest(box, i, x, y)) return;
        }
        return;
    }
    // With no screen view the room is stretched over the area between the bars; with no room the
    // scale stays 1.
    double sx = 1.0, sy = 1.0;
    if (HasCurrentRoom()) {
        int32_t rw = 0, rh = 0;
        GetCurrentRoomSize(rw, rh);
        sx = SafeDivide(rw, double(GetWindowWidth()) - 2.0 * box.left);
        sy = SafeDivide(rh, double(GetWindowHeight()) - 2.0 * box.top);
    }
    roomX = TruncInt32((double(x) - box.left) * sx);
    roomY = TruncInt32((double(y) - box.top) * sy);
}

void RoomToWindowCoords(int32_t i, double x, double y, double& windowX, double& windowY) {
    // Every early return below leaves this rounded input as the result. Non-finite values skip the
    // rounding.
    windowX = std::isfinite(x) ? std::nearbyint(x) : x;
    windowY = std::isfinite(y) ? std::nearbyint(y) : y;
    if (i < 0 || i >= kViewPortRecords) return;
    const ViewPortRecord& r = GetViewPortTable()[i];
    if (!r.visible || r.viewWidth == 0.0f || r.viewHeight == 0.0f) return;
    CCamera* camera = r.cameraId == -1 ? nullptr : GetCameraManager()->GetCamera(r.cameraId);
    if (!camera) return;
    const float* v = camera->ViewProjection().m;
    double cx = x * v[0] + y * v[4] + v[12], cy = x * v[1] + y * v[5] + v[13], cw = x * v[3] + y * v[7] + v[15];
    // A w of 0 has no projected point, so the division is avoided and the rounded input stands.
    if (cw == 0.0) return;
    // Clip -1..1 becomes 0..1 and then port pixels: 0 in a port at 0 with width 320 gives 160.
    windowX = TruncInt32((cx / cw * 0.5 + 0.5) * r.portWidth + r.portX);
    windowY = TruncInt32((cy / cw * 0.5 + 0.5) * r.portHeight + r.portY);
}

}  // namespace tw
