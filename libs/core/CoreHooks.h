// What the core shares with the modules below it: the command-line flag words, the hook lists
// and callback vectors that module inits fill, and the one framework that runs the frames.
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

// Runs each callback in order. Callbacks may append to the vector they are called from, so it is
// walked by index.
void RunCoreCallbacks(const std::vector<CoreCallback>& callbacks);

// The framework (window and GPU) that takes over the main loop. The init callback gets the
// core-frame callback, the end-of-frame callback (the collector's frame step), the project's
// window size, the four FrameworkFlags as bools and the two render-backend strings.
using FrameworkInitCallback = void (*)(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height,
                                       bool headless, bool norendering, bool noaudio, bool dumpAdapterInfo,
                                       std::string renderBackend, std::string backendPower);
using FrameworkLoopCallback = void (*)(bool noloop);

// Only one framework can be registered; a second is refused with a warning on standard output.
void RegisterFramework(FrameworkInitCallback init, FrameworkLoopCallback loop);
// Forgets the registered framework (the core's start does this before the modules register).
void ClearFramework();
FrameworkInitCallback GetFrameworkInit();
FrameworkLoopCallback GetFrameworkLoop();

// The flag words and backend strings of the command line, stored by the core's start.
void SetCoreOptions(uint32_t coreFlags, uint32_t frameworkFlags, std::string renderBackend, std::string backendPower);
uint32_t GetCoreFlags();
uint32_t GetFrameworkFlags();
const std::string& GetRenderBackend();
const std::string& GetRenderBackendPower();

// False under --nowad or --noloop: then ending the game ends the process at once.
bool CoreHasGameLoop();

}  // namespace tw
