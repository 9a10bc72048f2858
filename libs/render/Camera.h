// Cameras: a room rectangle (position, size, angle) turned into view and projection matrices, the
// following of a target, and the process-wide manager that owns every camera by id, the view slots
// of the current room and a small cache of whole-target view matrices.
//
// The render core sees the current room only through CameraRoomInterface, which the room side
// installs (SetCameraRoomInterface); without one there is no current room.
#pragma once

#include <cstdint>
#include <vector>

#include "render/Matrix.h"
#include "twvm/Value.h"

namespace tw {

// A room's view as its record holds it.
struct RoomViewRecord {
    bool visible = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    int32_t portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    int32_t borderX = 0, borderY = 0;
    int32_t speedX = 0, speedY = 0;
    int32_t followTarget = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

// What cameras and coordinates read of the current room and the frame. Any member may be null.
struct CameraRoomInterface {
    bool (*hasCurrentRoom)() = nullptr;
    void (*roomSize)(int32_t& width, int32_t& height) = nullptr;
    bool (*viewsEnabled)() = nullptr;
    // View 0..7 of the current room; false when there is none.
    bool (*roomView)(int32_t index, RoomViewRecord& out) = nullptr;
    void (*setVisibleRect)(int32_t left, int32_t top, int32_t right, int32_t bottom) = nullptr;
    void (*visibleRect)(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = nullptr;
    // Position of a follow target (instance id above 99999, or an object's first live instance).
    bool (*targetPosition)(int32_t target, float& x, float& y) = nullptr;
    int64_t (*frameNumber)() = nullptr;
};
void SetCameraRoomInterface(const CameraRoomInterface* room);  // null removes it
bool HasCurrentRoom();
bool GetCurrentRoomView(int32_t index, RoomViewRecord& out);
void GetCurrentRoomSize(int32_t& width, int32_t& height);
// The part of the room the view being drawn shows; false (all 0) without a current room.
bool GetCurrentRoomVisibleRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);

float Vec3Length(const Float3& v);
float Vec3Dot(const Float3& a, const Float3& b);
Float3 Vec3Cross(const Float3& a, const Float3& b);
void Vec3Normalise(Float3& v);

class CCamera {
public:
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    void SetViewX(float v) { viewX = v; }
    void SetViewY(float v) { viewY = v; }
    void SetViewWidth(float v) { viewWidth = v; }
    void SetViewHeight(float v) { viewHeight = v; }
    void SetSpeedX(float v) { speedX = v; }
    void SetSpeedY(float v) { speedY = v; }
    void SetBorderX(float v) { borderX = v; }
    void SetBorderY(float v) { borderY = v; }
    void SetViewAngle(float v) { angle = v; }
    void SetTarget(int32_t v) { target = v; }
    float GetViewX() const { return viewX; }
    float GetViewY() const { return viewY; }
    float GetViewWidth() const { return viewWidth; }
    float GetViewHeight() const { return viewHeight; }
    float GetSpeedX() const { return speedX; }
    float GetSpeedY() const { return speedY; }
    float GetBorderX() const { return borderX; }
    float GetBorderY() const { return borderY; }
    float GetViewAngle() const { return angle; }
    int32_t GetTarget() const { return target; }
    int32_t GetId() const { return id; }

    void MarkViewDirty() { viewDirty = 1; }
    bool IsViewDirty() const { return viewDirty != 0; }
    bool IsOrthographic() const { return projection.m[11] == 0.0f; }
    bool IsFlat() const { return flat != 0; }
    bool IsClone() const { return clone != 0; }

    void SetBeginScript(twval script);
    void SetEndScript(twval script);
    void SetUpdateScript(twval script);
    twval GetBeginScript() const { return beginScript; }
    twval GetEndScript() const { return endScript; }
    twval GetUpdateScript() const { return updateScript; }

    void SetProjection(const Matrix4& m);
    void SetViewMatrix(const Matrix4& m);
    void GetProjection(Matrix4& out) const { out = projection; }
    void GetViewMatrix(Matrix4& out) const { out = view; }
    void GetInverseViewProjection(Matrix4& out) const { out = inverseViewProjection; }
    const Matrix4& ViewProjection() const { return viewProjection; }
    const Matrix4& InverseViewProjection() const { return inverseViewProjection; }
    const Matrix4& InverseView() const { return inverseView; }

    void UpdateViewFromPosition();
    void BuildOrthoViewMatrix(float cx, float cy);
    void BuildPerspectiveViewMatrix(float cx, float cy);
    // Follows the target.
    void Update();
    // Hands the matrices to the renderer and records the room's visible rectangle.
    void Apply();

    // Recomputes view-projection, the three inverses and the flat flag.
    void RecomputeDerived();

    Matrix4 projection, view, viewProjection, inverseProjection, inverseView, inverseViewProjection;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float speedX = 0, speedY = 0, borderX = 0, borderY = 0;
    float angle = 0;
    int32_t target = -15;
    int32_t cacheStamp = -1;
    int32_t id = -1;
    twval beginScript, endScript, updateScript;
    uint8_t flat = 1;
    uint8_t viewDirty = 0;
    uint8_t clone = 0;
    uint8_t spare = 0;
};

// Copies the six matrices, view x, y, width, height and angle.
void CopyTransforms(CCamera& destination, const CCamera& source);

constexpr int32_t kCameraCacheSize = 16;
constexpr int32_t kCameraViewSlots = 9;

class CCameraManager {
public:
    CCamera* CreateCamera();
    void DestroyCamera(int32_t id);
    CCamera* GetCamera(int32_t id);
    CCamera* GetActiveCamera() const { return activeCamera; }

    CCamera cache[kCameraCacheSize];
    float currentX = -1, currentY = -1, currentWidth = -1, currentHeight = -1, currentAngle = -1;
    CCamera* activeCamera = nullptr;
    std::vector<CCamera*> cameras;
    CCamera* viewSlots[kCameraViewSlots] = {};
    int32_t cachedIndex = -1;
};

CCameraManager* GetCameraManager();
int32_t GetDefaultCameraId();
// Any id, whether or not a camera has it: the room is drawn through no camera until one does.
void SetDefaultCameraId(int32_t id);
CCamera* SetActiveCamera(int32_t id);
CCamera* CreateCameraFromView(const RoomViewRecord* view);
CCamera* CloneCamera(int32_t id);
// Slot 0 the default camera, slots 1..8 the cameras of the current room's views; without a current
// room the view slots are emptied.
void RefreshCameraSlots();
void PrepareRoomCameras();
void SetCameraViewArea(float x, float y, float width, float height, float angle, CCamera* camera);
CCamera* SetDefaultCameraViewArea(float x, float y, float width, float height, float angle);
void SetRoomViewRect(float x, float y, float width, float height, float angle);

// Destroys every camera and the manager (exit, tests); the next GetCameraManager starts afresh.
void ResetCameraManager();

}  // namespace tw
