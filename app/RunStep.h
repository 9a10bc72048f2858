// The run step: everything between the parsed options and the process exit code.
#pragma once

#include <cstdint>

#include "RuntimeOptions.h"

namespace tw {

// Starts the VM and the core, registers the built-in modules, loads the game and the TWIR
// program, starts the framework, runs the top level and the main loop, and shuts down.
// Returns 0 after an orderly end (the game's own code when it ended itself, 128 + the signal number
// when SIGINT or SIGTERM ended it) and 1 after a native exception or a refused program; an uncaught
// script error is reported and ends the process from the report.
int32_t RunRuntime(const RuntimeOptions& options);

}  // namespace tw
