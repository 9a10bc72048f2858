// The ds_map secure save built-ins: maps saved to files or buffers that only this machine reads.
#include <string>

#include "data/DsBuiltins.h"
#include "data/DsMap.h"
#include "data/SecureSave.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// Encoding the map may run getters, which may collect a name converted from another kind of value.
double Impl_ds_map_secure_save(CDS_Map* map, const char* filename) {
    const std::string name(filename);
    return SecureSaveFile(map, name.c_str());
}

// The calling self is converted and not used.
twval Impl_ds_map_secure_load(SelfArg, const char* filename) { return SecureLoadFile(filename); }

twval Impl_ds_map_secure_load_buffer(SelfArg, int32_t bufferIndex) { return SecureLoadBuffer(bufferIndex); }

double Impl_ds_map_secure_save_buffer(CDS_Map* map, int32_t bufferIndex) { return SecureSaveBuffer(map, bufferIndex); }

}  // namespace

void RegisterDsMapSecureBuiltins() {
    DefineBuiltin<Impl_ds_map_secure_save, "ds_map_secure_save", "map", "filename">(
        {.attributes = 0, .runsScripts = true});
    DefineBuiltin<Impl_ds_map_secure_load, "ds_map_secure_load", "filename">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_secure_load_buffer, "ds_map_secure_load_buffer", "bufferIndex">({.attributes = 0});
    DefineBuiltin<Impl_ds_map_secure_save_buffer, "ds_map_secure_save_buffer", "map", "bufferIndex">(
        {.attributes = 0, .runsScripts = true});
}

}  // namespace tw
