// The core: start-up of the timing, the initial game file, one core frame and the main loop. The
// flag words, hook lists and the registered framework live below the modules (core/CoreHooks.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/CoreHooks.h"

namespace tw {

// Stores the flags and strings, forgets any framework, starts the timing (60 frames a second),
// the job system and the profiler.
void CoreInit(uint32_t coreFlags, uint32_t frameworkFlags, std::string renderBackend, std::string backendPower);

// Calls the framework's init, unless --nowad is set or no framework is registered.
void CoreStartFramework();

// Runs the frames: through the framework's loop when there is one, else one core frame and one
// collector step at a time, until the game ends (by itself, or on a quit request after the frame)
// or --noloop ends it after the first frame. With --nowad no frame runs.
void CoreMainLoop();

// One frame: timing and pacing, time sources, main-thread jobs, the debugger, frame listeners
// and step callbacks.
void CoreFrame();

// With no path and no --nowad, looks for a game file in the assets folder; then loads the
// path, when there is one. A game file that cannot be opened as a file ("Could not open game file
// '<path>': <reason>" on standard error) or that a chunk handler refuses ends the process with
// exit code 1.
void LoadInitialWad(std::string path);

// The first "*.wad" file of the save area's assets folder (entries in name order), as
// folder + "/" + name.
bool FindInitialWad(std::string& path);
bool FindInitialWadIn(const std::string& folder, std::string& path);

void CoreShutdown();

}  // namespace tw
