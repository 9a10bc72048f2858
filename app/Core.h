// The core: the command-line flags, start-up of the timing, the initial game file, the hook
// lists that modules fill, one core frame and the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

// CoreFlags bits.
constexpr uint32_t kCoreProfiling = 1;
constexpr uint32_t kCoreProfilingConsole = 2;
constexpr uint32_t kCoreNoWad = 4;
constexpr uint32_t kCoreNoLoop = 8;

// FrameworkFlags bits.
constexpr uint32_t kFrameworkHeadless = 1;
constexpr uint32_t kFrameworkNoRendering = 2;
constexpr uint32_t kFrameworkNoAudio = 4;
constexpr uint32_t kFrameworkDumpAdapterInfo = 8;

struct CoreHookNode;

// An ordered list of hooks. Lists are constant-initialised, so nodes defined as statics of any
// source file can link themselves in during static initialisation.
struct CoreHookList {
    CoreHookNode* first = nullptr;

    // Runs every hook in list order.
    void Run() const;
};

// A hook in a CoreHookList, normally a static object of the module that owns it. It goes in
// front of the first node whose order key is greater than or equal to its own, so among equal
// keys the node linked in last runs first.
struct CoreHookNode {
    CoreHookNode(CoreHookList& list, int32_t order, std::function<void()> function);
    ~CoreHookNode();
    CoreHookNode(const CoreHookNode&) = delete;
    CoreHookNode& operator=(const CoreHookNode&) = delete;

    int32_t order;
    std::function<void()> function;
    CoreHookList* list;
    CoreHookNode* previous = nullptr;
    CoreHookNode* next = nullptr;
};

extern CoreHookList StartupHooks;    // run by the run step before the modules register
extern CoreHookList FrameListeners;  // run by every core frame before the step callbacks
extern CoreHookList ShutdownHooks;   // run by the run step after the VM has shut down

using CoreCallback = void (*)();

// Filled by module inits; run in order by the main loop.
extern std::vector<CoreCallback> LoopStartCallbacks;
extern std::vector<CoreCallback> StepCallbacks;
extern std::vector<CoreCallback> LoopEndCallbacks;

// The framework (window and GPU) that takes over the main loop. The init callback gets the
// core-frame callback, the end-of-frame callback (the collector's frame step), the project's
// window size, the four FrameworkFlags as bools and the two render-backend strings.
using FrameworkInitCallback = void (*)(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height,
                                       bool headless, bool norendering, bool noaudio, bool dumpAdapterInfo,
                                       std::string renderBackend, std::string backendPower);
using FrameworkLoopCallback = void (*)(bool noloop);

// Stores the flags and strings, forgets any framework, starts the timing (60 frames a second),
// the job system and the profiler.
void CoreInit(uint32_t coreFlags, uint32_t frameworkFlags, std::string renderBackend, std::string backendPower);

// Only one framework can be registered; a second is refused with a warning on standard output.
void RegisterFramework(FrameworkInitCallback init, FrameworkLoopCallback loop);

// Calls the framework's init, unless --nowad is set or no framework is registered.
void CoreStartFramework();

// Runs the frames: through the framework's loop when there is one, else one core frame and one
// collector step at a time, until --noloop ends it after the first frame. With --nowad no frame
// runs.
void CoreMainLoop();

// One frame: timing and pacing, time sources, main-thread jobs, the debugger, frame listeners
// and step callbacks.
void CoreFrame();

// With no path and no --nowad, looks for a game file in the assets folder; then loads the
// path, when there is one. A game file that a chunk handler refuses ends the process with exit
// code 1.
void LoadInitialWad(std::string path);

// The first "*.wad" file of the save area's assets folder (entries in name order), as
// folder + "/" + name.
bool FindInitialWad(std::string& path);
bool FindInitialWadIn(const std::string& folder, std::string& path);

// False under --nowad or --noloop: then ending the game ends the process at once.
bool CoreHasGameLoop();

void CoreShutdown();

uint32_t GetCoreFlags();
uint32_t GetFrameworkFlags();
const std::string& GetRenderBackend();
const std::string& GetRenderBackendPower();

}  // namespace tw
