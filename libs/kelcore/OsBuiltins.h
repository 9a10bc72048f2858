// The OS query built-ins of the compatibility-core module, the core component's start, and the
// stub bodies that several modules register under their own names.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

// The read-only os_type, os_device, os_browser, os_version, webgl_enabled and debug_mode.
void DefineOsAccessors();
// os_request_permission ... os_set_orientation_lock, in the module's order.
void DefineOsBuiltins();
// The CRC-32 table, the global object's "global" and "infinity", and the "TW.Core" component's
// reader and writer in the options-level registries (once: a later run registers nothing).
void CoreComponentInit();

// Stub bodies: they take any arguments, ignore them and give int32 0, int32 -1 or false.
twval ReturnZeroStub(twval self, twval callee, int32_t argc, twval* argv);
twval ReturnMinusOneStub(twval self, twval callee, int32_t argc, twval* argv);
twval ReturnFalseStub(twval self, twval callee, int32_t argc, twval* argv);

}  // namespace tw
