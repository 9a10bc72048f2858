/*
 * Draws the current room for one frame and supplies cameras with the room data they ask for.
 * DrawRoom runs the window pass before the room, draws the enabled views or the whole room into
 * the application surface when there is one, then runs the second window pass, copies the surface
 * to the window and adds the GUI and the cursor. The visible rectangle in gVisible is shared:
 * cameras and the dispatch functions write it, and the drawing of room content reads it. Scripts
 * run in the middle of the walks, so layers and elements are looked up again by id after them.
 */
#include "views/ViewRender.h"
#include "views/TilesetTextures.h"

#include <cmath>
#include <vector>

#include "base/NestedLists.h"
#include "core/CoreHooks.h"
#include "core/FrameTimer.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "render/Coordinates.h"
#include "render/GpuDevice.h"
#include "render/Passes.h"
#include "render/Quads.h"
#include "render/RenderState.h"
#include "render/ShaderResource.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "render/TextureTable.h"
#include "input/InputManager.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/LayerSprites.h"
#include "views/RoomBackground.h"
#include "text/CFontTW.h"
#include "rooms/Layer.h"
#include "rooms/LayerManager.h"
#include "rooms/LayerScripts.h"
#include "rooms/Room.h"
#include "rooms/Tilemap.h"
#include "rooms/Tileset.h"
#include "sprites/CSpriteTW.h"
#include "views/TileDraw.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// File-wide state that lasts from frame to frame. The accessors give out references to the GUI and
// cursor state, and ResetViewRenderState assigns over the same objects, so those references stay
// valid.
GuiState gGui;
CursorState gCursor;
// True only while DrawGui sends its three GUI events; GuiDrawingActive reports it.
bool gGuiDrawing = false;
// The one camera that BindPassCamera reuses for the window and GUI passes, or -1 until it has made
// one.
int32_t gPassCameraId = -1;
// The part of the room that the view being drawn shows (cameras record it when applied).
int32_t gVisible[4] = {0, 0, 0, 0};

// Event numbers sent with type kEventDraw. Number 0 goes only to the layer hooks in DrawLayers;
// there the instances draw through DrawInstanceElement instead of DispatchDrawEvent.
constexpr int32_t kEventDrawNormal = 0;
constexpr int32_t kEventGui = 64;
constexpr int32_t kEventDrawBegin = 72;
constexpr int32_t kEventDrawEnd = 73;
constexpr int32_t kEventGuiBegin = 74;
constexpr int32_t kEventGuiEnd = 75;
constexpr int32_t kEventDrawPre = 76;
constexpr int32_t kEventDrawPost = 77;

// Bits of an instance's flags that keep it from drawing: deleted, deactivated, held out.
constexpr uint32_t kNoDrawFlags = 0x1 | 0x2 | 0x100000;

// ---- the room as cameras and coordinates see it ----

bool RoomIsCurrent() { return GetCurrentRoom() != nullptr; }

void RoomSize(int32_t& width, int32_t& height) {
    CRoomTW* room = GetCurrentRoom();
    RoomSizeInfo* size = room ? CRoomTW::GetSizeInfo(room) : nullptr;
    width = size ? size->width : 0;
    height = size ? size->height : 0;
}

bool RoomViewsEnabled() {
    CRoomTW* room = GetCurrentRoom();
    return room && CRoomTW::GetSizeInfo(room)->viewsEnabled;
}

// Copies the view's fields into the record cameras work with. On false the record is left as it
// was, so the caller must check the result before reading it.
bool RoomViewAt(int32_t index, RoomViewRecord& out) {
    CRoomTW* room = GetCurrentRoom();
    if (!room || index < 0 || index >= kRoomViewCount || !room->views[index]) return false;
    const RoomView& v = *room->views[index];
    out.visible = v.enabled != 0;
    out.viewX = v.viewX;
    out.viewY = v.viewY;
    out.viewWidth = v.viewWidth;
    out.viewHeight = v.viewHeight;
    out.portX = v.portX;
    out.portY = v.portY;
    out.portWidth = v.portWidth;
    out.portHeight = v.portHeight;
    out.borderX = v.hborder;
    out.borderY = v.vborder;
    out.speedX = v.hspeed;
    out.speedY = v.vspeed;
    out.followTarget = v.objectFollowed;
    out.surfaceId = v.surfaceId;
    out.cameraId = v.cameraId;
    return true;
}

void SetVisible(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    gVisible[0] = left;
    gVisible[1] = top;
    gVisible[2] = right;
    gVisible[3] = bottom;
}

void GetVisible(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    left = gVisible[0];
    top = gVisible[1];
    right = gVisible[2];
    bottom = gVisible[3];
}

// Gives the position of the active instance found for the target; x and y keep their values when
// there is none.
bool TargetPosition(int32_t target, float& x, float& y) {
    CInstance* instance = FindActiveInstance(target);
    if (!instance) return false;
    x = instance->x;
    y = instance->y;
    return true;
}

int64_t FrameNumber() { return StepCounter; }

// The entries are matched to the interface's members by position alone, so their order here must
// follow the order of its declaration.
const CameraRoomInterface kRoomInterface = {RoomIsCurrent, RoomSize,       RoomViewsEnabled, RoomViewAt,
                                            SetVisible,    GetVisible,     TargetPosition,   FrameNumber};

// ---- matrices and passes ----

struct SavedMatrices {
    // Save reads the three current matrices and Restore sets those same three, so Save has to come
    // before the code that changes them.
    Matrix4 world, view, projection;
    void Save() {
        GetMatrix(kMatrixWorld, world.m);
        GetMatrix(kMatrixView, view.m);
        GetMatrix(kMatrixProjection, projection.m);
    }
    void Restore() const { SetMatrices(world.m, view.m, projection.m); }
};

struct SavedPortScales {
    float x = 1.0f, y = 1.0f;
};

// Prepares drawing in window pixels. The projection sign is negated only while SetViewArea builds
// its matrices, and the second negation puts it back. The port scales are set to 1 for the pass
// and returned, to be handed to PassEnd. BindPassCamera comes last because it copies the view and
// projection that are current at that moment.
SavedPortScales PassSetup() {
    const float ww = float(GetWindowWidth()), wh = float(GetWindowHeight());
    SetViewport(0, 0, ww, wh);
    SetProjectionSign(-GetProjectionSign());
    SetViewArea(0, 0, ww, wh, 0);
    SetProjectionSign(-GetProjectionSign());
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    SavedPortScales saved{s.portScaleX, s.portScaleY};
    s.portScaleX = s.portScaleY = 1.0f;
    BindPassCamera();
    return saved;
}

// Counterpart of PassSetup: it takes the scales that call returned, so the views keep their own
// scaling after a pass drawn at scale 1.
void PassEnd(const SavedPortScales& saved) {
    SetActiveCamera(-1);
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    s.portScaleX = saved.x;
    s.portScaleY = saved.y;
    SetDrawDepth(0);
}

void DispatchWindowPass(int32_t number) {
    SavedPortScales saved = PassSetup();
    DispatchDrawEvent(0, 0, GetWindowWidth(), GetWindowHeight(), kEventDraw, number);
    PassEnd(saved);
}

// ---- instances and layers ----

bool QualifiesToDraw(const CInstance* instance) {
    // The visible bit must be set and none of the blocking bits: a visible instance whose flags
    // also hold 0x2 is left out.
    return (instance->flags & kInstanceVisible) && !(instance->flags & kNoDrawFlags);
}

// A forced depth from the layer manager takes precedence over the layer's own.
float LayerDrawDepth(const CLayer* layer) {
    return LayerManager::ForceDrawDepth() ? LayerManager::ForcedDrawDepth() : float(layer->depth);
}

void RunLayerHooks(std::vector<LayerEventHook>& hooks, const VisibleRect& rect, CRoomTW* room, CLayer* layer,
                   int32_t type, int32_t number) {
    // The size is read again on each turn, so a hook that adds hooks has them run in the same
    // pass, and one that removes some does not make the loop read past the end.
    for (size_t i = 0; i < hooks.size(); ++i) hooks[i](rect, room, layer, type, number);
}

VisibleRect CurrentVisibleRect() {
    return VisibleRect{float(gVisible[0]), float(gVisible[1]), float(gVisible[2]), float(gVisible[3])};
}

// The layers from the last to the first, by id: scripts run during the walk may destroy or add
// layers, and a layer that is gone is skipped rather than followed. The lists are kept from frame
// to frame; a walk started inside another (a Draw event drawing the layers) takes a list of its own.
class LayerWalkOrder {
public:
    // The ids are copied before the walk begins, so a layer created during it is not visited until
    // the next walk.
    explicit LayerWalkOrder(CRoomTW* room) : ids_(pool_) {
        for (CLayer* layer = room->lastLayer; layer; layer = layer->prev) ids_.List().push_back(layer->id);
    }

    std::vector<int32_t>::const_iterator begin() const { return ids_.List().begin(); }
    std::vector<int32_t>::const_iterator end() const { return ids_.List().end(); }

private:
    // One pool for all walks; ids_ draws its list from it, which is how a nested walk avoids
    // overwriting the list of the outer one.
    static inline NestedListPool pool_;
    NestedList ids_;
};

// Walks a layer's elements by position. Each step runs `visit`, which may run scripts; the walk
// then goes on from the element's successor when the element is still listed in the layer, and
// otherwise from the element now at the same position. False from `visit` ends the walk.
template <class Visit>
void WalkLayerElements(CRoomTW* room, int32_t layerId, Visit&& visit) {
    CLayer* layer = LayerManager::GetLayerById(room, layerId);
    if (!layer) return;
    int32_t position = 0;
    CLayerElement* element = layer->first;
    while (element) {
        const int32_t elementId = element->id;
        if (!visit(layer, element)) return;
        // The visit may have destroyed the layer, so the old pointer is not used again before this
        // lookup.
        layer = LayerManager::GetLayerById(room, layerId);
        if (!layer) return;
        // Finding the element by id comes before reading its members, since the old pointer may
        // dangle. The layer test also catches an element that moved to another layer, whose next
        // pointer would lead the walk into that layer.
        CLayerElement* still = LayerManager::GetElementById(room, elementId);
        if (still == element && element->layer == layer) {
            element = element->next;
            ++position;
            continue;
        }
        // With elements A, B, C and B destroyed during its visit at position 1, the list is now A,
        // C, and counting one step from the start gives C, so nothing is skipped. When the list
        // has become shorter than the position, element turns null and the walk ends.
        element = layer->first;
        for (int32_t i = 0; element && i < position; ++i) element = element->next;
    }
}

void PerformDraw(CInstance* instance, int32_t number) { instance->PerformEvent(kEventDraw, number); }

// The layer walk of a draw event over the room's instances.
void DispatchByLayers(CRoomTW* room, const VisibleRect& rect, int32_t type, int32_t number) {
    for (int32_t layerId : LayerWalkOrder(room)) {
        CLayer* layer = LayerManager::GetLayerById(room, layerId);
        if (!layer || !layer->visible) continue;
        RunLayerHooks(LayerBeginHooks(), rect, room, layer, type, number);
        // A begin hook may have destroyed the layer. WalkLayerElements makes its own lookup and
        // does nothing in that case, so only the depth needs the test here.
        layer = LayerManager::GetLayerById(room, layerId);
        if (layer) SetDrawDepth(LayerDrawDepth(layer));
        WalkLayerElements(room, layerId, [&](CLayer*, CLayerElement* element) {
            // Returning false ends this layer's walk, not the whole dispatch. The first element
            // that is not an instance stops it, and so does a deactivated instance; an element
            // without an instance is merely passed over.
            if (element->elementType != kElementInstance) return false;
            auto* e = static_cast<CLayerInstanceElement*>(element);
            CInstance* instance = e->instance;
            if (!instance) return true;
            if (instance->flags & kInstanceDeactivated) return false;
            // The flags are tested as each instance is reached, so one that an earlier event has
            // hidden or deleted gets no event in this same pass.
            if (QualifiesToDraw(instance) && instance->HasEventMethod(kEventDraw, number)) PerformDraw(instance, number);
            return true;
        });
        layer = LayerManager::GetLayerById(room, layerId);
        if (layer) RunLayerHooks(LayerEndHooks(), rect, room, layer, type, number);
    }
}

// Four kinds have their own drawing functions; the rest go to the element's virtual Draw.
// Instances are sorted out by DrawLayers before they get here.
void DrawElement(CRoomTW* room, const VisibleRect& rect, CLayer* layer, CLayerElement* element) {
    switch (element->elementType) {
        case kElementBackground:
            DrawBackgroundElement(room, rect, layer, static_cast<CLayerBackgroundElement*>(element));
            break;
        case kElementSprite: DrawSpriteElement(layer, static_cast<CLayerSpriteElement*>(element)); break;
        case kElementTilemap:
            // The zeros are placeholders, as the position comes from the layer when one is given.
            // The depth is the one DrawLayers set for this layer.
            DrawTilemap(rect, layer, static_cast<CLayerTilemapElement*>(element), 0.0f, 0.0f, GetDrawDepth());
            break;
        case kElementTile: DrawTileElement(room, rect, layer, static_cast<CLayerTileElement*>(element)); break;
        default: element->Draw(rect, room, layer); break;
    }
}

CSpriteTW* SpriteOfBackground(const LayerBackground* background) {
    return background ? GetSprite(background->spriteIndex) : nullptr;
}

// a / b, or `fallback` when the result is not a finite number other than 0 (a zero size).
float ScaleOr(double a, double b, float fallback) {
    if (b == 0.0) return fallback;
    double v = a / b;
    return std::isfinite(v) && v != 0.0 ? float(v) : fallback;
}

int32_t FloorToInt(double v) {
    // NaN differs from itself, so this test catches it. The limits are checked before the cast,
    // because a double outside the int32 range has no defined conversion; the result stops at the
    // nearest end instead.
    if (!(v == v)) return 0;
    v = std::floor(v);
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

int32_t CeilToInt(double v) { return -FloorToInt(-v); }

// ---- the application surface ----

bool PrepareApplicationSurface() {
    // Settles where the room is drawn this frame and returns whether the application surface
    // became target 0. The caller must then reset the target once the room is drawn.
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    if (s.enabled) {
        // While the surface is not in use, its size starts from the initial window size; once it
        // is in use, width and height are kept and change through a resize.
        if (!s.inUse) {
            s.width = s.initialWindowWidth;
            s.height = s.initialWindowHeight;
        }
        if (s.surfaceId < 0 || !SurfaceExists(s.surfaceId)) {
            s.creating = 1;
            s.surfaceId = SurfaceCreate(s.width, s.height, -1, kTextureFormatRGBA8);
            s.creating = 0;
            s.createdWidth = s.width;
            s.createdHeight = s.height;
            if (s.surfaceId < 0) s.surfaceId = kNoApplicationSurface;
        }
        // The request is cleared before the attempt, so a resize that fails is not tried again
        // each frame, and width and height then still describe the old surface. Without a surface
        // the request stays pending.
        if (s.resizePending && SurfaceExists(s.surfaceId)) {
            s.resizePending = 0;
            if (SurfaceResize(s.surfaceId, s.resizeWidth, s.resizeHeight)) {
                s.width = s.resizeWidth;
                s.height = s.resizeHeight;
            }
        }
    } else {
        // With the surface switched off, the size follows the window each frame and a surface left
        // from before is freed.
        s.width = GetWindowWidth();
        s.height = GetWindowHeight();
        if (s.surfaceId != kNoApplicationSurface && SurfaceExists(s.surfaceId)) SurfaceFree(s.surfaceId, true);
        s.surfaceId = kNoApplicationSurface;
    }
    // A surface that could not be made leaves the room drawing straight into the window.
    s.inUse = s.enabled && SurfaceExists(s.surfaceId) ? 1 : 0;
    if (s.inUse) SurfaceSetTarget(0, s.surfaceId, -1);
    return s.inUse;
}

// Draws the application surface into its rectangle of the window. A surface of 640 by 360 in a
// rectangle of 1280 by 720 is drawn at scale 2 both ways. The early return comes before the render
// state is touched, so it has nothing to put back.
void CopyApplicationSurface() {
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    const int32_t sw = SurfaceGetWidth(s.surfaceId), sh = SurfaceGetHeight(s.surfaceId);
    Texture* texture = GetTexture(SurfaceGetTexture(s.surfaceId));
    if (!texture || sw <= 0 || sh <= 0) return;
    // rs points to the live state, so the blend values are copied out before the setters below
    // change them.
    const RenderState* rs = GetRenderState();
    const uint8_t blendEnable = rs->blendEnable;
    const int32_t blendOp = rs->blendOp;
    const int32_t src = rs->srcBlend, dest = rs->destBlend, srcAlpha = rs->srcBlendAlpha,
                  destAlpha = rs->destBlendAlpha;
    // With blending off the surface replaces the window's pixels; otherwise its alpha would let
    // what the window held show through.
    SetBlendEnable(0);
    SetAlphaTestEnable(0);
    SetBlendEquation(0);
    SetSrcBlend(1);
    SetDestBlend(0);
    int32_t left, top, right, bottom;
    GetAppSurfaceDrawRect(left, top, right, bottom);
    SetDrawDepth(0);
    const float w = float(right - left), h = float(bottom - top);
    if (w > 0 && h > 0)
        DrawTextureColour(texture, 0, 0, float(left), float(top), w / float(sw), h / float(sh), 0, 0xFFFFFF, 1.0);
    // Colour and alpha factors are put back separately, because a script may have set them to
    // different values and the single-value setters would merge them.
    SetBlendEnable(blendEnable);
    SetBlendEquationSeparate(blendOp, blendOp);
    SetSrcBlendSeparate(src, srcAlpha);
    SetDestBlendSeparate(dest, destAlpha);
}

void ClearWithRoomColour(const RoomBackgroundComponent* component) {
    // The top byte is filled in, so a room colour of 0x102030 clears as 0xFF102030. When the room
    // shows no colour the target is not cleared, and earlier contents stay.
    if (component && component->showColour) ClearTargets(component->colour | 0xFF000000u, 1.0f, 0, 7);
}

// Draw Begin, the layers and Draw End over the room's visible rectangle.
void DrawRoomContent(const RoomBackgroundComponent* component, CRoomTW* room) {
    // The rectangle is read again for each of the three steps, since an event may apply another
    // camera and so change gVisible. A room without layers still gets Draw Begin and Draw End,
    // which then go through its active instances.
    ClearWithRoomColour(component);
    DispatchDrawEvent(gVisible[0], gVisible[1], gVisible[2], gVisible[3], kEventDraw, kEventDrawBegin);
    if (room->firstLayer) DrawLayers(gVisible[0], gVisible[1], gVisible[2], gVisible[3], room);
    DispatchDrawEvent(gVisible[0], gVisible[1], gVisible[2], gVisible[3], kEventDraw, kEventDrawEnd);
}

// Whether the device takes the rectangle as a viewport: sizes from 0 to its largest target, corners
// within twice that. Scripts set the ports to anything (view_wport[0] = -5); a viewport the device
// refuses would spoil the whole frame's commands, so such a view is left out instead.
bool PortFitsDevice(float x, float y, float width, float height) {
    // The reach is 16384, and the far corner may lie at 16383 at most: a port at x 16000 with
    // width 500 would end at 16500 and is refused.
    constexpr float kLargest = 8192.0f, kReach = 2.0f * kLargest;
    return width >= 0 && height >= 0 && width <= kLargest && height <= kLargest && x >= -kReach && y >= -kReach &&
           x + width <= kReach - 1 && y + height <= kReach - 1;  // false for NaN too
}

// Needs the table and scales from BuildViewPortTable for this same frame. Enabled views are drawn
// in index order, so where ports overlap a later view lies over an earlier one.
void DrawViews(const RoomBackgroundComponent* component, CRoomTW* room) {
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    const ViewPortRecord* ports = GetViewPortTable();
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        const RoomView* view = room->views[i];
        if (!view || !view->enabled) continue;
        const ViewPortRecord& port = ports[i];
        // A view with a live surface of its own fills that whole surface, and neither its port nor
        // the port scales matter. If the surface is gone, the view falls back to its port.
        const bool ownSurface = view->surfaceId != -1 && SurfaceExists(view->surfaceId);
        if (ownSurface) {
            // Quads still waiting in the batch belong to the previous target and must be drawn
            // before the target changes.
            FlushBatch(false);
            SetActiveCamera(view->cameraId);
            SurfaceSetTarget(0, view->surfaceId, -1);
            GetTexture(SurfaceGetTexture(view->surfaceId));
            SetViewport(0, 0, float(SurfaceGetWidth(view->surfaceId)), float(SurfaceGetHeight(view->surfaceId)));
        } else {
            // The scales fit the area of all visible ports to the surface: at a scale of 0.5 a
            // port at x 640 with width 640 becomes one at x 320 with width 320.
            const float x = port.portX * s.portScaleX, y = port.portY * s.portScaleY;
            const float width = port.portWidth * s.portScaleX, height = port.portHeight * s.portScaleY;
            // Leaving here is harmless to the order of calls, because no target, matrix or camera
            // has been set for this view yet.
            if (!PortFitsDevice(x, y, width, height)) continue;
            SetViewport(x, y, width, height);
        }
        SavedMatrices saved;
        saved.Save();
        CCamera* camera = SetActiveCamera(view->cameraId);
        // Applying the camera records the visible rectangle, so it has to happen before
        // DrawRoomContent reads it. Without a camera the view is drawn with the current matrices
        // and the rectangle already recorded.
        if (camera) camera->Apply();
        DrawRoomContent(component, room);
        if (camera) saved.Restore();
        SetActiveCamera(-1);
        if (ownSurface) SurfaceResetTarget();
    }
    FlushBatch(false);
}

void DrawWholeRoom(const RoomBackgroundComponent* component, CRoomTW* room) {
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    // The viewport covers the drawing area and the view area below covers the room, so with port
    // scales of 1 a room of 1280 by 720 on a surface of 640 by 360 appears at half size.
    SetViewport(0, 0, float(s.width) * s.portScaleX, float(s.height) * s.portScaleY);
    SavedMatrices saved;
    saved.Save();
    int32_t rw = 0, rh = 0;
    RoomSize(rw, rh);
    SetDefaultCameraViewArea(0, 0, float(rw), float(rh), 0);
    DrawRoomContent(component, room);
    saved.Restore();
    SetActiveCamera(-1);
}

// Draws the cursor sprite at the mouse position in window pixels. The view matrix shifts by half
// the window: in a window of 1280 by 720, the position (0, 0) becomes (-640, -360).
void DrawCursor() {
    CSpriteTW* sprite = gCursor.sprite >= 0 ? GetSprite(gCursor.sprite) : nullptr;
    if (!sprite) return;
    Matrix4 view;
    Matrix_Identity(view);
    view.m[12] = -float(GetWindowWidth()) * 0.5f;
    view.m[13] = -float(GetWindowHeight()) * 0.5f;
    view.m[14] = 16000.0f;
    SetMatrix(kMatrixView, view.m);
    const int32_t cull = GetRenderState()->cullMode;
    SetCullMode(0);
    const MouseDeviceState& mouse = GetInputManager().Device(0);
    // Clearing the top bit keeps the frame index from turning negative in the cast once the
    // counter has grown past 2147483647.
    sprite->DrawSimple(float(mouse.windowX), float(mouse.windowY), int32_t(gCursor.frame & 0x7FFFFFFFu));
    SetCullMode(cull);
    // The counter moves on by one for each drawn frame and stands still while there is no cursor
    // sprite.
    ++gCursor.frame;
}

// ---- the hooks ----

// Rooms are drawn only by a renderer with a device: not with --norendering, nor before the
// framework has made one.
bool Drawing() { return !IsRenderingDisabled() && Device(); }

void StartRoomViewsHook(CRoomTW* room) {
    if (room && GetRoomBackgroundComponent(room->entity)) StartRoomViews(room);
}

// The application surface goes with the process.
void ReleaseApplicationSurface() {
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    if (s.surfaceId != kNoApplicationSurface && SurfaceExists(s.surfaceId)) SurfaceFree(s.surfaceId, true);
    s.surfaceId = kNoApplicationSurface;
    s.inUse = 0;
}
CoreHookNode gReleaseApplicationSurface(ShutdownHooks, 0, ReleaseApplicationSurface);

void WriteRoomBackgroundInfo(CRoomTW* room, VXObjectBase* info) {
    RoomBackgroundComponent* component = room ? GetRoomBackgroundComponent(room->entity) : nullptr;
    if (component && info) info->SetNumberPropertyByName("colour", double(component->colour));
}

}  // namespace

void DrawRoomHook(CRoomTW* room) {
    if (!room) return;
    if (RoomBackgroundComponent* component = GetRoomBackgroundComponent(room->entity)) DrawRoom(component, room);
}

GuiState& GetGuiState() { return gGui; }
bool GuiDrawingActive() { return gGuiDrawing; }
CursorState& GetCursorState() { return gCursor; }

namespace {

// A layer's shader is a loaded shader resource; it draws with the program the resource gives
// (the default one for code this runtime does not run).
CShaderTW* LoadedShader(int32_t index) { return GetShader(index); }
bool LayerShaderLoaded(int32_t index) { return LoadedShader(index) != nullptr; }
// A negative index or one with no loaded shader passes null to SetShader, so a layer never keeps
// drawing with the program of a layer before it.
void ApplyLayerShaderProgram(int32_t index) {
    const CShaderTW* shader = index < 0 ? nullptr : LoadedShader(index);
    SetShader(shader ? shader->DrawProgram() : nullptr);
}
twval LayerShaderReferenceOf(int32_t index) {
    CShaderTW* shader = LoadedShader(index);
    return shader ? BoxObject(shader->GetWrapperUntraced()) : BoxInt32(-1);
}
constexpr LayerShaderInterface kLayerShaders{LayerShaderLoaded, ApplyLayerShaderProgram, ShaderIndexFromValue,
                                             LayerShaderReferenceOf};

}  // namespace

// The hooks are appended to lists, so the flag matters: a second registration would draw the room
// twice in a step. The background component is created by the first hook, and the start and draw
// hooks ignore rooms that lack it.
void RegisterViewSystem() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RoomEntityCreatedHooks().push_back(CreateRoomBackgroundComponent);
    RoomInstancesCreatedHooks().push_back(StartRoomViewsHook);
    AddRoomStepHook(StepPhase::AfterEndStep, kOrderDrawRoom, DrawRoomHook);
    RoomInfoHooks().push_back(WriteRoomBackgroundInfo);
    SetCameraRoomInterface(&kRoomInterface);
    RegisterTilesetTextures();
    SetLayerShaderInterface(&kLayerShaders);
}

// Prepares a room for its first frame. Every view record present gets a new camera, the disabled
// ones too, so a view that a script turns on later already has one.
void StartRoomViews(CRoomTW* room) {
    if (!room || !Drawing()) return;
    for (RoomView* view : room->views) {
        if (!view) continue;
        RoomViewRecord record;
        record.visible = view->enabled != 0;
        record.viewX = view->viewX;
        record.viewY = view->viewY;
        record.viewWidth = view->viewWidth;
        record.viewHeight = view->viewHeight;
        record.portX = view->portX;
        record.portY = view->portY;
        record.portWidth = view->portWidth;
        record.portHeight = view->portHeight;
        record.borderX = view->hborder;
        record.borderY = view->vborder;
        record.speedX = view->hspeed;
        record.speedY = view->vspeed;
        record.followTarget = view->objectFollowed;
        // The record's copies of the surface and camera ids are not filled in here, as the camera
        // id only comes into being with this call. An id of -1 marks a view without a camera,
        // which BuildViewPortTable then passes over.
        CCamera* camera = CreateCameraFromView(&record);
        view->cameraId = camera ? camera->GetId() : -1;
    }
    UploadBuiltinTextures();
    UploadAllSpriteTextures();
    UploadTilesetTextures();
    UploadFontTextures();
    PrepareRoomCameras();
    Matrix4 identity;
    Matrix_Identity(identity);
    // Drawing in the new room starts from identity matrices instead of those the last drawing left
    // behind.
    SetMatrices(identity.m, identity.m, identity.m);
}

// The order carries the result: Draw Pre comes before the application surface is made the target,
// and Draw Post after it is released, so both reach the window. With drawEventsEnabled off the
// whole frame is skipped, layer scrolling and animation included.
void DrawRoom(RoomBackgroundComponent* component, CRoomTW* room) {
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    if (!room || !Drawing() || !s.drawEventsEnabled) return;

    DispatchWindowPass(kEventDrawPre);

    // Kept in a local variable because events may change the shared state while the room is drawn;
    // the reset below must match the target set by this call.
    const bool inUse = PrepareApplicationSurface();
    // Called once for the frame and not once per view, so the number of views does not change the
    // speed of scrolling or animation.
    AdvanceLayerAnimations(room);
    // Must follow PrepareApplicationSurface, since the port scales are computed from the surface
    // size that call settled.
    BuildViewPortTable(room);
    if (CRoomTW::GetSizeInfo(room)->viewsEnabled) DrawViews(component, room);
    else DrawWholeRoom(component, room);
    if (inUse) SurfaceResetTarget();

    DispatchWindowPass(kEventDrawPost);

    // The copy comes before the GUI and the cursor, which would otherwise be covered by it. With
    // drawEnabled off the surface keeps its picture but is not put on the window.
    if (s.drawEnabled && inUse) CopyApplicationSurface();
    DrawGui();
    DrawCursor();
}

void AdvanceLayerAnimations(CRoomTW* room) {
    if (!room) return;
    // Without a timer fps is 0, and background speeds given per second then have no effect, which
    // avoids a division by zero.
    const float fps = GetFrameTimer() ? float(FrameTimer_GetSpeed()) : 0.0f;
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        // Layer speeds are distances per drawn frame and are not scaled by fps.
        layer->xOffset += layer->hspeed;
        layer->yOffset += layer->vspeed;
        for (CLayerElement* element = layer->first; element; element = element->next) {
            switch (element->elementType) {
                case kElementTilemap: AdvanceTilemapFrame(static_cast<CLayerTilemapElement*>(element), fps); break;
                case kElementSprite: UpdateSpriteElement(static_cast<CLayerSpriteElement*>(element), fps); break;
                case kElementBackground: {
                    LayerBackground* background = static_cast<CLayerBackgroundElement*>(element)->background;
                    if (!background) break;
                    // Type 1 counts images per game frame; otherwise the speed is per second. At
                    // 60 frames per second a speed of 15 adds 0.25 per frame.
                    if (background->speedType == 1) background->imageIndex += background->imageSpeed;
                    else if (fps != 0.0f) background->imageIndex += background->imageSpeed / fps;
                    CSpriteTW* sprite = SpriteOfBackground(background);
                    const float frames = sprite ? float(sprite->frames.size()) : 0.0f;
                    if (frames > 0.0f) {
                        // One length of the animation is taken off or added per call: with 8
                        // frames, 7.5 plus a speed of 1 gives 8.5, which wraps to 0.5. Without a
                        // sprite the index is not wrapped.
                        if (background->imageIndex >= frames) background->imageIndex -= frames;
                        else if (background->imageIndex < 0.0f) background->imageIndex += frames;
                    }
                    break;
                }
                default: element->Update(fps); break;
            }
        }
    }
}

void BuildViewPortTable(CRoomTW* room) {
    ViewPortRecord* ports = GetViewPortTable();
    // With views off only the visible marks are cleared; the remaining fields and the port scales
    // keep their values.
    if (!room || !CRoomTW::GetSizeInfo(room)->viewsEnabled) {
        for (int32_t i = 0; i < kRoomViewCount; ++i) ports[i].visible = 0;
        return;
    }
    // All enabled views' cameras are updated in a loop of their own, before the records are copied
    // from the views. Disabled views' cameras stand still.
    for (RoomView* view : room->views) {
        if (!view || !view->enabled) continue;
        if (CCamera* camera = view->cameraId == -1 ? nullptr : GetCameraManager()->GetCamera(view->cameraId))
            camera->Update();
    }
    // The bounds start inside out, so the first visible port replaces all four. If there is none,
    // right stays below left and the scale falls back to 1.
    float left = 999999.0f, right = -999999.0f, top = 999999.0f, bottom = -999999.0f;
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        ViewPortRecord& r = ports[i];
        // The mark is cleared before the tests, so a view that was switched off does not stay
        // visible from the frame before.
        r.visible = 0;
        const RoomView* view = room->views[i];
        if (!view || !view->enabled) continue;
        r.visible = 1;
        r.viewX = view->viewX;
        r.viewY = view->viewY;
        r.viewWidth = view->viewWidth;
        r.viewHeight = view->viewHeight;
        r.portX = float(view->portX);
        r.portY = float(view->portY);
        r.portWidth = float(view->portWidth);
        r.portHeight = float(view->portHeight);
        r.angle = view->angle;
        r.surfaceId = view->surfaceId;
        r.cameraId = view->cameraId;
        left = std::fmin(left, r.portX);
        right = std::fmax(right, r.portX + r.portWidth);
        top = std::fmin(top, r.portY);
        bottom = std::fmax(bottom, r.portY + r.portHeight);
    }
    // Ports of no width or height (or no visible port) scale nothing: the scales stay 1.
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    // The extent of the ports counts, not their position: ports at x 0 and 640, each 640 wide,
    // span 1280, so a surface 640 wide gives 640 / 1280 = 0.5.
    s.portScaleX = right > left ? ScaleOr(s.width, double(right) - left, 1.0f) : 1.0f;
    s.portScaleY = bottom > top ? ScaleOr(s.height, double(bottom) - top, 1.0f) : 1.0f;
}

// Sends one draw event by one of three routes: over the active instances when the room has no
// layers, over all visible layers, or straight to a single instance. The rectangle is recorded
// even when there is no current room to send to.
void DispatchDrawEvent(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t type, int32_t number) {
    SetVisible(left, top, right, bottom);
    CRoomTW* room = GetCurrentRoom();
    if (!room) return;
    const VisibleRect rect = CurrentVisibleRect();
    if (!room->firstLayer) {
        std::vector<CInstance*>& active = room->active;
        for (size_t i = active.size(); i-- > 0;) {
            // An event may shorten the active list, so the index is tested against the present
            // size before it is used.
            if (i >= active.size()) continue;
            CInstance* instance = active[i];
            if (QualifiesToDraw(instance) && instance->HasEventMethod(type, number)) instance->PerformEvent(type, number);
        }
        return;
    }
    // Layer scripts need the full walk, because it runs the begin and end hooks on every visible
    // layer; the short route runs them only on the candidate's layer.
    if (LayerScriptInstance()) {
        DispatchByLayers(room, rect, type, number);
        return;
    }
    // The short path: most events are answered by no instance, or by one instance of one object.
    const ObjectEventList& objects = GetObjectEventList(type, number);
    if (objects.count == 0) return;
    CInstance* candidate = nullptr;
    bool found = false;
    for (int32_t i = 0; i < objects.count && size_t(i) < objects.objects.size(); ++i) {
        CObjectTW* object = FindObjectByIndex(objects.objects[size_t(i)]);
        if (!object || object->GetInstanceCount() == 0) continue;
        CInstance* first = object->GetInstances()[0];
        if (first->flags & (kInstanceDeleted | kInstanceHeldOut)) continue;
        // The short route is taken only when one object listens and it has one instance. Several
        // listening objects, or several instances, need the layer walk to get the drawing order
        // right.
        if (!found && objects.count == 1 && object->GetInstanceCount() == 1) {
            found = true;
            candidate = first;
            continue;
        }
        DispatchByLayers(room, rect, type, number);
        return;
    }
    if (!candidate) return;
    CLayer* layer = LayerManager::GetLayerById(room, candidate->layer);
    if (!layer || !layer->visible) return;
    // The id outlives the layer, so the layer can be looked up again after the hooks and after the
    // event, as either may destroy it.
    const int32_t layerId = layer->id;
    RunLayerHooks(LayerBeginHooks(), rect, room, layer, type, number);
    layer = LayerManager::GetLayerById(room, layerId);
    // Tested after the begin hooks, since they may hide or deactivate the instance. The end hooks
    // still run when the event was not sent.
    if (layer && !(candidate->flags & kInstanceDeactivated) && QualifiesToDraw(candidate)) {
        SetDrawDepth(LayerDrawDepth(layer));
        candidate->PerformEvent(type, number);
    }
    layer = LayerManager::GetLayerById(room, layerId);
    if (layer) RunLayerHooks(LayerEndHooks(), rect, room, layer, type, number);
}

void DrawLayers(int32_t left, int32_t top, int32_t right, int32_t bottom, CRoomTW* room) {
    if (!room) return;
    SetVisible(left, top, right, bottom);
    const VisibleRect rect = CurrentVisibleRect();
    for (int32_t layerId : LayerWalkOrder(room)) {
        CLayer* layer = LayerManager::GetLayerById(room, layerId);
        if (!layer || !layer->visible) continue;
        // Set ahead of the begin hooks, so that what they draw lies at the layer's depth, as the
        // elements after them do unless a script changes it.
        SetDrawDepth(float(layer->depth));
        RunLayerHooks(LayerBeginHooks(), rect, room, layer, kEventDraw, kEventDrawNormal);
        WalkLayerElements(room, layerId, [&](CLayer* current, CLayerElement* element) {
            if (element->elementType == kElementInstance) {
                auto* e = static_cast<CLayerInstanceElement*>(element);
                // A deactivated instance ends the walk of this layer, and the elements after it
                // are not drawn.
                if (e->instance && (e->instance->flags & kInstanceDeactivated)) return false;
                DrawInstanceElement(room, rect, current, e);
                return true;
            }
            DrawElement(room, rect, current, element);
            return true;
        });
        layer = LayerManager::GetLayerById(room, layerId);
        if (layer) RunLayerHooks(LayerEndHooks(), rect, room, layer, kEventDraw, kEventDrawNormal);
    }
}

// Builds the matrix from GUI units to view space centred on the window, and one from window pixels
// back to GUI units. With a window and draw rectangle of 1280 by 720 and a GUI of 640 by 360, the
// scale is 2 and the offset (-640, -360), so GUI x 640 lands at 640, the right edge.
void BuildGuiTransform(Matrix4& m, Matrix4& inverse, float& scaleX, float& scaleY, float& offsetX, float& offsetY) {
    Matrix_Identity(m);
    Matrix_Identity(inverse);
    const ApplicationSurfaceState& s = GetApplicationSurfaceState();
    const int32_t ww = GetWindowWidth(), wh = GetWindowHeight();
    const bool surface = s.surfaceId != kNoApplicationSurface && SurfaceExists(s.surfaceId);
    const int32_t baseWidth = surface ? SurfaceGetWidth(s.surfaceId) : ww;
    const int32_t baseHeight = surface ? SurfaceGetHeight(s.surfaceId) : wh;
    int32_t left, top, right, bottom;
    GetAppSurfaceDrawRect(left, top, right, bottom);
    if (gGui.maximise) {
        // Offsets count from the window's top left and are moved to its centre: at a width of
        // 1280, no offset gives -640 and an offset of 10 gives -630.
        offsetX = gGui.maximiseOffsetX == kNoGuiOffset ? -std::floor(float(ww) * 0.5f)
                                                       : gGui.maximiseOffsetX - std::floor(float(ww) * 0.5f);
        offsetY = gGui.maximiseOffsetY == kNoGuiOffset ? -std::floor(float(wh) * 0.5f)
                                                       : gGui.maximiseOffsetY - std::floor(float(wh) * 0.5f);
        scaleX = gGui.maximiseScaleX;
        scaleY = gGui.maximiseScaleY;
    } else {
        // A negative GUI size means none was set, and the application surface's size is used, or
        // the window's when there is no surface.
        const double w = gGui.width >= 0 ? gGui.width : baseWidth;
        const double h = gGui.height >= 0 ? gGui.height : baseHeight;
        const double dw = double(right) - left, dh = double(bottom) - top;
        scaleX = ScaleOr(dw, w, 1.0f);
        scaleY = ScaleOr(dh, h, 1.0f);
        offsetX = float(dw * -0.5);
        offsetY = float(dh * -0.5);
    }
    // A GUI of size 0 (or a maximise scale of 0) would make the inverse infinite.
    if (!(scaleX != 0.0f && std::isfinite(scaleX))) scaleX = 1.0f;
    if (!(scaleY != 0.0f && std::isfinite(scaleY))) scaleY = 1.0f;
    m.m[0] = scaleX;
    m.m[5] = scaleY;
    m.m[12] = offsetX;
    m.m[13] = offsetY;
    // Halfway into the depth range of 1 to 32000 that DrawGui gives its projection, which leaves
    // room for depths on both sides.
    m.m[14] = 16000.0f;
    inverse.m[0] = 1.0f / scaleX;
    inverse.m[5] = 1.0f / scaleY;
    // Undoes the offset and the half window together: with scale 2, offset -640 and a window 1280
    // wide this is 0, so window x 1280 maps to GUI x 640.
    inverse.m[12] = -(offsetX + float(ww) * 0.5f) / scaleX;
    inverse.m[13] = -(offsetY + float(wh) * 0.5f) / scaleY;
    inverse.m[14] = -1.0f;
}

namespace {

// Solves the GUI transform for the window's edges. Rounding goes outwards so that partly covered
// units count: at scale 3, offset -640 and a width of 1280, the right edge is 426.67 and becomes
// 427.
void GuiRect(float scaleX, float scaleY, float offsetX, float offsetY, int32_t& left, int32_t& top, int32_t& right,
             int32_t& bottom) {
    const double ww = GetWindowWidth(), wh = GetWindowHeight();
    left = FloorToInt((-ww * 0.5 - offsetX) / scaleX);
    top = FloorToInt((-wh * 0.5 - offsetY) / scaleY);
    right = CeilToInt((ww * 0.5 - offsetX) / scaleX);
    bottom = CeilToInt((wh * 0.5 - offsetY) / scaleY);
}

}  // namespace

void DrawGui() {
    SavedMatrices saved;
    saved.Save();
    const float ww = float(GetWindowWidth()), wh = float(GetWindowHeight());
    SetViewport(0, 0, ww, wh);
    Matrix4 projection;
    Matrix_BuildOrtho(projection, ww, wh, 1.0f, 32000.0f);
    Matrix4 m, inverse;
    float sx, sy, ox, oy;
    BuildGuiTransform(m, inverse, sx, sy, ox, oy);
    int32_t left, top, right, bottom;
    GuiRect(sx, sy, ox, oy, left, top, right, bottom);
    // The world matrix is passed on unchanged, while view and projection become the GUI's.
    // BindPassCamera copies these two, so it has to come after this line.
    SetMatrices(saved.world.m, m.m, projection.m);
    BindPassCamera();
    gGuiDrawing = true;
    // A script error leaves through here; without the catch the flag would stay set, and later
    // drawing outside the GUI would be taken for GUI drawing.
    try {
        DispatchDrawEvent(left, top, right, bottom, kEventDraw, kEventGuiBegin);
        DispatchDrawEvent(left, top, right, bottom, kEventDraw, kEventGui);
        DispatchDrawEvent(left, top, right, bottom, kEventDraw, kEventGuiEnd);
    } catch (...) {
        gGuiDrawing = false;
        throw;
    }
    gGuiDrawing = false;
    SetActiveCamera(-1);
    saved.Restore();
}

// Brings the view matrix up to date with the GUI state and leaves world and projection alone. The
// visible rectangle is changed only when there is a room.
void ApplyGuiTransform() {
    Matrix4 m, inverse;
    float sx, sy, ox, oy;
    BuildGuiTransform(m, inverse, sx, sy, ox, oy);
    if (GetCurrentRoom()) {
        int32_t left, top, right, bottom;
        GuiRect(sx, sy, ox, oy, left, top, right, bottom);
        SetVisible(left, top, right, bottom);
    }
    SetMatrix(kMatrixView, m.m);
}

void BindPassCamera() {
    CCameraManager* manager = GetCameraManager();
    // The camera is looked up by id each time, so if it has been destroyed, a new one is made and
    // its id kept.
    CCamera* camera = gPassCameraId == -1 ? nullptr : manager->GetCamera(gPassCameraId);
    if (!camera) {
        camera = manager->CreateCamera();
        gPassCameraId = camera->GetId();
    }
    // Takes over the current view and projection, so callers must set both beforehand; applying
    // the camera then keeps the picture as they set it up, with an active camera for scripts to
    // find.
    Matrix4 view, projection;
    GetMatrix(kMatrixView, view.m);
    GetMatrix(kMatrixProjection, projection.m);
    camera->SetViewMatrix(view);
    camera->SetProjection(projection);
    camera->Apply();
    SetActiveCamera(gPassCameraId);
}

// Returns this file's state to its starting values. The pass camera's id is forgotten but the
// camera is not destroyed here; the next pass makes a new one.
void ResetViewRenderState() {
    gGui = GuiState{};
    gCursor = CursorState{};
    gGuiDrawing = false;
    gPassCameraId = -1;
    SetVisible(0, 0, 0, 0);
}

}  // namespace tw

namespace tw {

}  // namespace tw
