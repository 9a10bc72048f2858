#pragma once

#include <cstdint>

namespace tw {

// Port of the debugger's listener when KORVEL_DEBUGGER_PORT is not set.
constexpr uint16_t kDefaultDebuggerPort = 6510;

// Gives the thread's script-debugger state its network connection, listening on 127.0.0.1;
// nothing without --debugger. One of the module inits of the registration master.
void AttachScriptDebugger();

}  // namespace tw
