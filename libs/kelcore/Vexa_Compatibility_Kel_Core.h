// The compatibility-core module: the built-ins that every game expects whatever the platform
// (console messages and dialogs, time sources, weak references, the OS queries and the core
// component).
#pragma once

#include <cstdint>
#include <string>

#include "twvm/Value.h"

namespace tw {

// Registers the module's built-ins on the global object; the registration master runs it once,
// after the VM has started and before any game file is loaded.
void CompatibilityCoreModuleInit();

// The text of show_debug_message and show_message. The first value's console text is the message
// (undefined gives an empty one); with further values it is a {fmt} format whose fields take their
// console texts. A bad format, or a field without a value, raises "error encountered when
// formatting"; surplus values are ignored.
std::string BuildConsoleMessage(twval format, const twval* values, int32_t count);

}  // namespace tw
