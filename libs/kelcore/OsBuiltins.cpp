// The OS query built-ins: fixed answers of a desktop build, the user's language and region, and the
// game's configuration text.
#include "kelcore/OsBuiltins.h"

#include <limits>
#include <string>

#include "base/Crc32.h"
#include "data/DsMap.h"
#include "kelcore/OsQueries.h"
#include "twvm/Registration.h"
#include "wad/ComponentRegistry.h"

namespace tw {

namespace {

twval OsTypeGetter(twval, twval, int32_t, twval*) { return BoxInt32(kOsTypeLinux); }
twval OsVersionGetter(twval, twval, int32_t, twval*) { return BoxDouble(-1.0); }
twval TrueGetter(twval, twval, int32_t, twval*) { return kTrue; }

void DefineGetter(const char* name, NativeFunction getter) {
    DefineAccessorProperty(nullptr, InternAtom(name), getter, nullptr, name, kAttrRegistration);
}

VXString* Impl_os_get_config() {
    const char* config = CoreConfig();
    return config ? VXString::FromCString(config) : VXString::Empty();
}

// A new map every call: the game owns it and destroys it.
CDS_Map* Impl_os_get_info() { return CDS_Map::Create(); }

VXString* Impl_os_get_language() { return VXString::FromStdString(OsLanguage()); }
VXString* Impl_os_get_region() { return VXString::FromStdString(OsRegion()); }

bool Impl_os_is_network_connected(Optional<bool>) { return false; }
bool Impl_os_is_paused() { return false; }
int32_t Impl_os_check_permission(VXString*) { return 0; }  // os_permission_denied

// Any number of values; the first must convert to a string, which the converter checks unnamed.
void Impl_os_request_permission(const BuiltinCall& call) {
    if (call.argc > 0) ArgToString(call.argv[0]);
}

}  // namespace

twval ReturnZeroStub(twval, twval, int32_t, twval*) { return BoxInt32(0); }
twval ReturnMinusOneStub(twval, twval, int32_t, twval*) { return BoxInt32(-1); }
twval ReturnFalseStub(twval, twval, int32_t, twval*) { return kFalse; }

void DefineOsAccessors() {
    DefineGetter("os_type", OsTypeGetter);
    DefineGetter("os_device", ReturnMinusOneStub);
    DefineGetter("os_browser", ReturnMinusOneStub);
    DefineGetter("os_version", OsVersionGetter);
    DefineGetter("webgl_enabled", TrueGetter);
    DefineGetter("debug_mode", ReturnFalseStub);
}

void DefineOsBuiltins() {
    DefineVariadicBuiltin<Impl_os_request_permission, "os_request_permission", 0>();
    DefineBuiltin<Impl_os_check_permission, "os_check_permission", "permission">();
    DefineBuiltin<Impl_os_get_config, "os_get_config">();
    DefineBuiltin<Impl_os_get_info, "os_get_info">();
    DefineBuiltin<Impl_os_get_language, "os_get_language">();
    DefineBuiltin<Impl_os_get_region, "os_get_region">();
    DefineBuiltin<Impl_os_is_network_connected, "os_is_network_connected", "attempt_connection">({.length = 0});
    DefineBuiltin<Impl_os_is_paused, "os_is_paused">();
    DefineBuiltin<NoOp<bool>, "os_lock_orientation", "enable">();
    DefineBuiltin<NoOp<bool>, "os_powersave_enable", "enable">();
    DefineBuiltin<NoOp<bool, bool>, "os_set_orientation_lock", "landscape", "portrait">();
}

void CoreComponentInit() {
    Crc32InitTable();
    VXObjectBase* global = CurrentThread().globalObject;
    global->PutObjectPropertyByName("global", global, kAttrRegistration);
    DefineDoubleConstant(nullptr, InternAtom("infinity"), std::numeric_limits<double>::infinity(), kAttrRegistration);
    // Once per process: the registries end the process on a second registration, and the
    // registration master may run again (tests do).
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterComponentHandler("TW.Core", ReadCoreComponent);
    RegisterComponentWriter("TW.Core", WriteCoreComponent);
}

}  // namespace tw
