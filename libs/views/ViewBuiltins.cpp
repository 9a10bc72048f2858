// The view variables and functions over the current room's eight views: the switch that turns views
// on, the current view, and per view its visibility, camera, port rectangle and target surface.
// Without a current room reads give -1 (0 for the camera, false from view_get_visible) and writes
// do nothing.
#include "views/ViewBuiltins.h"

#include <cmath>
#include <limits>

#include "rooms/Room.h"
#include "twvm/Converters.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Picks the member that the shared bodies below work on. The four ports have no case of their own
// in GetField and SetField but fall to default, which dereferences PortOf; a new enumerator that
// is not a port needs its own case in both, or it would dereference null.
enum class ViewField { Visible, Camera, XPort, YPort, WPort, HPort, Surface };

// Any index outside 0..7, negative ones too, selects view 0.
RoomView* ViewOf(int32_t index) {
    // The result is null without a room, so callers test it before use. The unsigned comparison
    // catches negative indexes too: -1 becomes 4294967295, which is not below the view count.
    CRoomTW* room = GetCurrentRoom();
    if (!room) return nullptr;
    return room->views[uint32_t(index) < uint32_t(kRoomViewCount) ? index : 0];
}

// Nearest integer, ties to even; infinities and NaN stay as they are.
double RoundAssigned(double v) { return std::isfinite(v) ? std::nearbyint(v) : v; }

// The rounded value as an int32: saturated at the ends, NaN as 0, so that no assignment stores an
// id or a port the renderer cannot use.
int32_t RoundedToInt32(double v) {
    // The tests come before the cast because converting a NaN or an out-of-range double to an
    // integer is undefined in C++. NaN needs its own test, since it fails both range comparisons
    // and would reach the cast.
    if (v != v) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

uint8_t RoundedToFlag(double v) { return v > 0.5 ? 1 : 0; }  // NaN gives 0

int32_t* PortOf(RoomView* view, ViewField field) {
    switch (field) {
        case ViewField::XPort: return &view->portX;
        case ViewField::YPort: return &view->portY;
        case ViewField::WPort: return &view->portWidth;
        case ViewField::HPort: return &view->portHeight;
        default: return nullptr;
    }
}

// ---- the bodies the variables and functions share ----

twval GetField(ViewField field, int32_t index) {
    // Ports are boxed as doubles, the camera and surface ids as int32. The default branch may
    // dereference PortOf only because the view was found and the remaining fields are all ports.
    RoomView* view = ViewOf(index);
    switch (field) {
        case ViewField::Visible: return view ? BoxBool(view->enabled != 0) : BoxInt32(-1);
        case ViewField::Camera: return BoxInt32(view ? view->cameraId : 0);
        case ViewField::Surface: return BoxInt32(view ? view->surfaceId : -1);
        default: return view ? BoxDouble(double(*PortOf(view, field))) : BoxInt32(-1);
    }
}

// Rounding happens once here for the variables and the functions alike: a port set to 2.5 is
// stored as 2, and one set to 3.5 as 4.
void SetField(ViewField field, int32_t index, double value) {
    RoomView* view = ViewOf(index);
    if (!view) return;
    const double rounded = RoundAssigned(value);
    switch (field) {
        case ViewField::Visible: view->enabled = RoundedToFlag(rounded); break;
        case ViewField::Camera: view->cameraId = RoundedToInt32(rounded); break;
        case ViewField::Surface: view->surfaceId = RoundedToInt32(rounded); break;
        default: *PortOf(view, field) = RoundedToInt32(rounded); break;
    }
}

// ---- the variables: the converters' own errors, no argument names ----

twval GetViewEnabled(twval, twval, int32_t, twval*) {
    CRoomTW* room = GetCurrentRoom();
    return room ? BoxBool(CRoomTW::GetSizeInfo(room)->viewsEnabled != 0) : BoxInt32(-1);
}

twval SetViewEnabled(twval, twval, int32_t argc, twval* argv) {
    // The argument is converted before the room is looked up, so a value the converter rejects
    // fails in the same way with or without a room.
    const double value = ArgToReal(ArgOrUndefined(argc, argv, 0));
    if (CRoomTW* room = GetCurrentRoom()) CRoomTW::GetSizeInfo(room)->viewsEnabled = RoundedToFlag(RoundAssigned(value));
    return kUndefined;
}

twval GetViewCurrent(twval, twval, int32_t, twval*) {
    CRoomTW* room = GetCurrentRoom();
    return BoxInt32(room ? CRoomTW::GetSizeInfo(room)->currentView : -1);
}

// The field is a template argument because a native function receives no data of its own; each
// instantiation is a separate function that can be registered for one variable.
template <ViewField Field>
twval GetIndexed(twval, twval, int32_t argc, twval* argv) {
    return GetField(Field, ArgToInt32(ArgOrUndefined(argc, argv, 0)));
}

template <ViewField Field>
twval SetIndexed(twval, twval, int32_t argc, twval* argv) {
    // Index first, then value: both conversions are finished before SetField looks up the view, so
    // nothing is stored if either of them fails.
    const int32_t index = ArgToInt32(ArgOrUndefined(argc, argv, 0));
    const double value = ArgToReal(ArgOrUndefined(argc, argv, 1));
    SetField(Field, index, value);
    return kUndefined;
}

// ---- the functions ----

int32_t Impl_view_get_camera(int32_t view) { return ArgToInt32(GetField(ViewField::Camera, view)); }

// Reads the record directly, since GetField answers a missing view with -1, which is not zero and
// so could not stand for false.
bool Impl_view_get_visible(int32_t view) {
    const RoomView* record = ViewOf(view);
    return record && record->enabled != 0;
}

// GetField hands the ports over as doubles; they began as int32 values, which a double holds
// exactly, so the way back loses nothing.
template <ViewField Field>
int32_t Impl_view_get_int(int32_t view) {
    return ArgToInt32(GetField(Field, view));
}

// An int32 passes through SetField's double unchanged, so the rounding and saturation there have
// no effect on these ids.
void Impl_view_set_camera(int32_t view, int32_t camera) { SetField(ViewField::Camera, view, camera); }
void Impl_view_set_visible(int32_t view, bool visible) { SetField(ViewField::Visible, view, visible ? 1 : 0); }
void Impl_view_set_surface_id(int32_t view, int32_t surface) { SetField(ViewField::Surface, view, surface); }

// Takes a double, unlike the setters above, so that SetField does the rounding and saturation:
// 1e10 is stored as 2147483647.
template <ViewField Field>
void Impl_view_set_port(int32_t view, double value) {
    SetField(Field, view, value);
}

void DefineIndexed(const char* name, NativeFunction getter, NativeFunction setter) {
    DefineIndexedAccessorProperty(nullptr, InternAtom(name), getter, setter, name, kAttrRegistration);
}

}  // namespace

void DefineViewBuiltins() {
    DefineAccessorProperty(nullptr, InternAtom("view_enabled"), GetViewEnabled, SetViewEnabled, "view_enabled",
                           kAttrRegistration);
    // The null setter leaves view_current with a getter alone; the renderer's room data is where
    // the value comes from.
    DefineAccessorProperty(nullptr, InternAtom("view_current"), GetViewCurrent, nullptr, "view_current",
                           kAttrRegistration);
    DefineIndexed("view_visible", GetIndexed<ViewField::Visible>, SetIndexed<ViewField::Visible>);
    DefineIndexed("view_camera", GetIndexed<ViewField::Camera>, SetIndexed<ViewField::Camera>);
    DefineIndexed("view_xport", GetIndexed<ViewField::XPort>, SetIndexed<ViewField::XPort>);
    DefineIndexed("view_yport", GetIndexed<ViewField::YPort>, SetIndexed<ViewField::YPort>);
    DefineIndexed("view_wport", GetIndexed<ViewField::WPort>, SetIndexed<ViewField::WPort>);
    DefineIndexed("view_hport", GetIndexed<ViewField::HPort>, SetIndexed<ViewField::HPort>);
    DefineIndexed("view_surface_id", GetIndexed<ViewField::Surface>, SetIndexed<ViewField::Surface>);

    // The strings after a function's name are its argument names, in the order of the parameters
    // of the Impl_ function.
    DefineBuiltin<Impl_view_get_camera, "view_get_camera", "view">();
    DefineBuiltin<Impl_view_get_visible, "view_get_visible", "view">();
    DefineBuiltin<Impl_view_get_int<ViewField::XPort>, "view_get_xport", "view">();
    DefineBuiltin<Impl_view_get_int<ViewField::YPort>, "view_get_yport", "view">();
    DefineBuiltin<Impl_view_get_int<ViewField::WPort>, "view_get_wport", "view">();
    DefineBuiltin<Impl_view_get_int<ViewField::HPort>, "view_get_hport", "view">();
    DefineBuiltin<Impl_view_get_int<ViewField::Surface>, "view_get_surface_id", "view">();
    DefineBuiltin<Impl_view_set_camera, "view_set_camera", "view", "val">();
    DefineBuiltin<Impl_view_set_visible, "view_set_visible", "view", "visible">();
    DefineBuiltin<Impl_view_set_port<ViewField::XPort>, "view_set_xport", "view", "xport">();
    DefineBuiltin<Impl_view_set_port<ViewField::YPort>, "view_set_yport", "view", "yport">();
    DefineBuiltin<Impl_view_set_port<ViewField::WPort>, "view_set_wport", "view", "wport">();
    DefineBuiltin<Impl_view_set_port<ViewField::HPort>, "view_set_hport", "view", "hport">();
    DefineBuiltin<Impl_view_set_surface_id, "view_set_surface_id", "view", "surface">();
}

}  // namespace tw
