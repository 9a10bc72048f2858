// The camera built-ins: making and destroying cameras, their 2D view, follow settings, matrices as
// 16-number arrays and script slots, copying transforms, applying a camera and the default one.
// An id that names no camera is not an error (except for camera_copy_transforms): setters do
// nothing and getters give the int32 -1.
#include "instances/TargetArgument.h"
#include "render/Camera.h"
#include "render/GraphicsModule.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Same number as the initial value of CCamera::target, stored when camera_create_view gets no
// target argument.
constexpr int32_t kNoCameraTarget = -15;

// Null for an id that names no camera. The lookup is made afresh on each call; a pointer from it
// must not be trusted after script code has run, since a script can destroy the camera.
CCamera* FindCamera(int32_t id) { return GetCameraManager()->GetCamera(id); }

// A float field of the camera as a number, or the int32 -1 for an unknown camera.
template <float (CCamera::*Get)() const>
twval Impl_camera_get_float(int32_t id) {
    // The getter is a template argument, so each field read below is its own function and needs no
    // selector at run time. A stored -1, such as an omitted speed, comes back as the double -1.0,
    // while an unknown camera gives the int32 -1.
    CCamera* camera = FindCamera(id);
    return camera ? BoxDouble(double((camera->*Get)())) : BoxInt32(-1);
}

// ---- making, destroying, applying ----

int32_t Impl_camera_create() { return GetCameraManager()->CreateCamera()->GetId(); }

// Fills the new camera's fields and then builds its view matrix directly, so the camera is not
// marked dirty and its matrices already fit the given rectangle when the id is returned.
int32_t Impl_camera_create_view(double x, double y, double w, double h, Optional<double> angle,
                                Optional<TargetArg> target, Optional<double> speedX, Optional<double> speedY,
                                Optional<double> borderX, Optional<double> borderY) {
    CCamera* camera = GetCameraManager()->CreateCamera();
    camera->SetViewX(float(x));
    camera->SetViewY(float(y));
    camera->SetViewWidth(float(w));
    camera->SetViewHeight(float(h));
    camera->SetViewAngle(float(angle.Or(0.0)));
    // A target that was passed is stored as its resolved id; only a missing argument falls back to
    // the constant.
    camera->SetTarget(target.present ? target.value.id : kNoCameraTarget);
    // An omitted speed becomes -1, not the 0 that the field starts with; an omitted border becomes
    // 0.
    camera->SetSpeedX(float(speedX.Or(-1.0)));
    camera->SetSpeedY(float(speedY.Or(-1.0)));
    camera->SetBorderX(float(borderX.Or(0.0)));
    camera->SetBorderY(float(borderY.Or(0.0)));
    // The matrix builders take the centre of the view, not its corner: x 100 with width 640 gives
    // cx 420.
    const float cx = camera->GetViewX() + camera->GetViewWidth() * 0.5f;
    const float cy = camera->GetViewY() + camera->GetViewHeight() * 0.5f;
    // The choice reads the projection the new camera already has: element 11 equal to 0 means
    // orthographic.
    if (camera->IsOrthographic()) camera->BuildOrthoViewMatrix(cx, cy);
    else camera->BuildPerspectiveViewMatrix(cx, cy);
    return camera->GetId();
}

// The id may still be held by scripts afterwards; later calls with it then take the unknown-camera
// path.
void Impl_camera_destroy(int32_t id) { GetCameraManager()->DestroyCamera(id); }

// Applying an unknown id leaves the renderer's matrices and the room's visible rectangle as they
// were.
void Impl_camera_apply(int32_t id) {
    if (CCamera* camera = FindCamera(id)) camera->Apply();
}

// The destination is checked first, so when both ids are unknown the error names the destination.
// The code after each check relies on RaiseErrorF not returning, as it uses the pointers without
// another test.
void Impl_camera_copy_transforms(int32_t dest, int32_t src) {
    CCamera* to = FindCamera(dest);
    if (!to) RaiseErrorF("camera_copy_transforms() - camera to copy to doesn't exist");
    CCamera* from = FindCamera(src);
    if (!from) RaiseErrorF("camera_copy_transforms() - camera to copy from doesn't exist");
    // Compares the cameras found, after both are known to exist, so two unknown ids are reported
    // as missing and not as the same camera.
    if (to == from) RaiseErrorF("camera_copy_transforms() - source and destination cameras are the same");
    // Following settings and script slots are outside this copy, so the destination keeps its own
    // target, speed, border and scripts.
    CopyTransforms(*to, *from);
}

// ---- matrices ----

// The 16 numbers of a script array, element i to float i. The camera is left alone on any error.
Matrix4 MatrixFromArray(twval value) {
    // Null means the value is not an array, which is reported as a type error before the length is
    // looked at.
    VXArray* array = ScriptArrayOf(value);
    if (!array) RaiseScriptError(kTypeError, "type error");
    // Both shorter and longer arrays are refused; the length is tested once, before any element is
    // read.
    if (array->Length() != 16) RaiseErrorF("must be 16 entries in array");
    Matrix4 m;
    for (uint64_t i = 0; i < 16; ++i) {
        // An element's getter may shorten the array: what is past its end reads as undefined,
        // which the converter refuses.
        m.m[i] = ArgToFloat(array->Get(i));
    }
    return m;
}

// A camera whose position changed gets its matrices rebuilt before they are read or replaced.
CCamera* FindCameraWithFreshView(int32_t id) {
    // Position, size and angle setters only mark the camera, so several of them in a row cost one
    // rebuild here. The rebuild must also come before a matrix is replaced: one left pending would
    // later overwrite the matrix the script had set.
    CCamera* camera = FindCamera(id);
    if (camera && camera->IsViewDirty()) camera->UpdateViewFromPosition();
    return camera;
}

// An unknown id returns before the array is examined, so a bad matrix raises an error only when
// the camera exists.
void Impl_camera_set_view_mat(int32_t id, twval matrix) {
    CCamera* camera = FindCameraWithFreshView(id);
    if (!camera) return;
    const Matrix4 m = MatrixFromArray(matrix);
    // The array's getters may have run scripts that destroyed the camera.
    if (FindCamera(id) == camera) camera->SetViewMatrix(m);
}

// Follows the same order as camera_set_view_mat: refresh, convert, then look the camera up again.
void Impl_camera_set_proj_mat(int32_t id, twval matrix) {
    CCamera* camera = FindCameraWithFreshView(id);
    if (!camera) return;
    const Matrix4 m = MatrixFromArray(matrix);
    // The conversion above can run script code, so the id must still lead to the same camera
    // before the pointer is used.
    if (FindCamera(id) == camera) camera->SetProjection(m);
}

// Builds a new array for each call, so a script that edits it does not change the camera. Element
// i is float i, the order MatrixFromArray reads, and float to double and back is exact, so the
// result can be handed to a setter unchanged.
twval MatrixToArray(const Matrix4& m) {
    VXArray* array = VXArray::Create(16);
    for (int64_t i = 0; i < 16; ++i) array->Set(i, BoxDouble(double(m.m[i])));
    return BoxObject(array->GetWrapper());
}

twval Impl_camera_get_view_mat(int32_t id) {
    CCamera* camera = FindCameraWithFreshView(id);
    if (!camera) return BoxInt32(-1);
    Matrix4 m;
    camera->GetViewMatrix(m);
    return MatrixToArray(m);
}

// Uses the same refresh as the view matrix, so a pending position change is settled whichever
// matrix is read first.
twval Impl_camera_get_proj_mat(int32_t id) {
    CCamera* camera = FindCameraWithFreshView(id);
    if (!camera) return BoxInt32(-1);
    Matrix4 m;
    camera->GetProjection(m);
    return MatrixToArray(m);
}

// ---- script slots: any value, kept alive by the camera, handed back as stored ----

void Impl_camera_set_update_script(int32_t id, twval script) {
    if (CCamera* camera = FindCamera(id)) camera->SetUpdateScript(script);
}
void Impl_camera_set_begin_script(int32_t id, twval script) {
    if (CCamera* camera = FindCamera(id)) camera->SetBeginScript(script);
}
void Impl_camera_set_end_script(int32_t id, twval script) {
    if (CCamera* camera = FindCamera(id)) camera->SetEndScript(script);
}
// A slot that itself holds the int32 -1 cannot be told from an unknown camera by the result.
twval Impl_camera_get_update_script(int32_t id) {
    CCamera* camera = FindCamera(id);
    return camera ? camera->GetUpdateScript() : BoxInt32(-1);
}
twval Impl_camera_get_begin_script(int32_t id) {
    CCamera* camera = FindCamera(id);
    return camera ? camera->GetBeginScript() : BoxInt32(-1);
}
twval Impl_camera_get_end_script(int32_t id) {
    CCamera* camera = FindCamera(id);
    return camera ? camera->GetEndScript() : BoxInt32(-1);
}

// ---- the 2D view and its following ----

void Impl_camera_set_view_pos(int32_t id, double x, double y) {
    CCamera* camera = FindCamera(id);
    if (!camera) return;
    // Script numbers are doubles and are narrowed to float here, so a later getter may return a
    // slightly different value, for example for 0.1.
    camera->SetViewX(float(x));
    camera->SetViewY(float(y));
    // The matrices stay as they were until a reader sees the mark and calls
    // UpdateViewFromPosition.
    camera->MarkViewDirty();
}

void Impl_camera_set_view_size(int32_t id, double w, double h) {
    CCamera* camera = FindCamera(id);
    if (!camera) return;
    camera->SetViewWidth(float(w));
    camera->SetViewHeight(float(h));
    // The view's centre is its position plus half its size, so a new size makes the matrices stale
    // even when the position is unchanged.
    camera->MarkViewDirty();
}

// Speed only steers how the camera follows its target and does not enter the matrices, so no dirty
// mark is set.
void Impl_camera_set_view_speed(int32_t id, double x, double y) {
    CCamera* camera = FindCamera(id);
    if (!camera) return;
    camera->SetSpeedX(float(x));
    camera->SetSpeedY(float(y));
}

// Like the speed, the border is a follow setting and leaves the matrices valid.
void Impl_camera_set_view_border(int32_t id, double x, double y) {
    CCamera* camera = FindCamera(id);
    if (!camera) return;
    camera->SetBorderX(float(x));
    camera->SetBorderY(float(y));
}

void Impl_camera_set_view_angle(int32_t id, double angle) {
    CCamera* camera = FindCamera(id);
    if (!camera) return;
    camera->SetViewAngle(float(angle));
    camera->MarkViewDirty();
}

// Stores the id only; the view does not move until the camera is next updated.
void Impl_camera_set_view_target(int32_t id, TargetArg target) {
    if (CCamera* camera = FindCamera(id)) camera->SetTarget(target.id);
}

twval Impl_camera_get_view_target(int32_t id) {
    CCamera* camera = FindCamera(id);
    return camera ? IdToValue(camera->GetTarget()) : BoxInt32(-1);
}

// ---- the default and the active camera ----

void Impl_camera_set_default(int32_t id) { SetDefaultCameraId(id); }

// The id returned need not name an existing camera, because the setter stores whatever it is
// given.
int32_t Impl_camera_get_default() { return GetDefaultCameraId(); }

// Gives -1 while no camera is active, so the result can be passed to the other built-ins, which
// treat it as unknown.
int32_t Impl_camera_get_active() {
    CCamera* camera = GetCameraManager()->GetActiveCamera();
    return camera ? camera->GetId() : -1;
}

}  // namespace

// Binds each script name to its function; the strings after the built-in's name label its
// parameters in order.
void DefineCameraBuiltins() {
    // camera_create_view publishes its four required arguments.
    DefineBuiltin<Impl_camera_create_view, "camera_create_view", "x", "y", "w", "h", "angle", "target", "speedX",
                  "speedY", "borderX", "borderY">({.length = 4});
    DefineBuiltin<Impl_camera_create, "camera_create">();
    DefineBuiltin<Impl_camera_destroy, "camera_destroy", "camera">();
    DefineBuiltin<Impl_camera_apply, "camera_apply", "camera">();
    DefineBuiltin<Impl_camera_copy_transforms, "camera_copy_transforms", "dest", "src">();
    DefineBuiltin<Impl_camera_set_view_mat, "camera_set_view_mat", "camera", "matrix">();
    DefineBuiltin<Impl_camera_set_proj_mat, "camera_set_proj_mat", "camera", "matrix">();
    DefineBuiltin<Impl_camera_set_update_script, "camera_set_update_script", "camera", "script">();
    DefineBuiltin<Impl_camera_set_begin_script, "camera_set_begin_script", "camera", "script">();
    DefineBuiltin<Impl_camera_set_end_script, "camera_set_end_script", "camera", "script">();
    DefineBuiltin<Impl_camera_set_view_pos, "camera_set_view_pos", "camera", "x", "y">();
    DefineBuiltin<Impl_camera_set_view_size, "camera_set_view_size", "camera", "w", "h">();
    DefineBuiltin<Impl_camera_set_view_speed, "camera_set_view_speed", "camera", "xspeed", "yspeed">();
    DefineBuiltin<Impl_camera_set_view_border, "camera_set_view_border", "camera", "x_border", "y_border">();
    DefineBuiltin<Impl_camera_set_view_angle, "camera_set_view_angle", "camera", "angle">();
    DefineBuiltin<Impl_camera_set_view_target, "camera_set_view_target", "camera", "target">();
    DefineBuiltin<Impl_camera_set_default, "camera_set_default", "camera">();
    DefineBuiltin<Impl_camera_get_view_mat, "camera_get_view_mat", "camera">();
    DefineBuiltin<Impl_camera_get_proj_mat, "camera_get_proj_mat", "camera">();
    DefineBuiltin<Impl_camera_get_update_script, "camera_get_update_script", "camera">();
    DefineBuiltin<Impl_camera_get_begin_script, "camera_get_begin_script", "camera">();
    DefineBuiltin<Impl_camera_get_end_script, "camera_get_end_script", "camera">();
    // The nine float getters share one template and differ only in the member function named here.
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetViewX>, "camera_get_view_x", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetViewY>, "camera_get_view_y", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetViewWidth>, "camera_get_view_width", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetViewHeight>, "camera_get_view_height", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetSpeedX>, "camera_get_view_speed_x", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetSpeedY>, "camera_get_view_speed_y", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetBorderX>, "camera_get_view_border_x", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetBorderY>, "camera_get_view_border_y", "camera">();
    DefineBuiltin<Impl_camera_get_float<&CCamera::GetViewAngle>, "camera_get_view_angle", "camera">();
    DefineBuiltin<Impl_camera_get_view_target, "camera_get_view_target", "camera">();
    DefineBuiltin<Impl_camera_get_default, "camera_get_default">();
    DefineBuiltin<Impl_camera_get_active, "camera_get_active">();
}

}  // namespace tw
