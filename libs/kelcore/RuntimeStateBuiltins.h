// The runtime state built-ins: frame rate, window size, score, lives and health, the user global
// object, the unhandled-exception handler, the script call stack and the debug overlay.
#pragma once

namespace tw {

// Defines them, and the trigger-effect state constants of the PS5 gamepad, on the global object;
// the runtime module's init calls it.
void RegisterRuntimeStateBuiltins();

}  // namespace tw
