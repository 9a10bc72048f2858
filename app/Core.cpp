#include "Core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "CoreServices.h"
#include "FrameTimer.h"
#include "base/LoadSave.h"
#include "entities/EntityStore.h"
#include "files/Files.h"
#include "timesource/TimeSource.h"
#include "twvm/Debugger.h"
#include "twvm/Heap.h"
#include "wad/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

constinit CoreHookList StartupHooks;
constinit CoreHookList FrameListeners;
constinit CoreHookList ShutdownHooks;

std::vector<CoreCallback> LoopStartCallbacks;
std::vector<CoreCallback> StepCallbacks;
std::vector<CoreCallback> LoopEndCallbacks;

namespace {

struct CoreState {
    uint32_t coreFlags = 0;
    uint32_t frameworkFlags = 0;
    std::string renderBackend;
    std::string backendPower;
    FrameworkInitCallback frameworkInit = nullptr;
    FrameworkLoopCallback frameworkLoop = nullptr;
};

CoreState& Core() {
    static CoreState state;
    return state;
}

// Callbacks may append to the vector they are called from, so it is walked by index.
void RunCallbacks(const std::vector<CoreCallback>& callbacks) {
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i]();
}

void RunCoreFrame() { CoreFrame(); }
void RunCollectorFrameStep() { GCFrameStep(); }

void RunProfilerReport() {
    Profiler& profiler = GetProfiler();
    if (!ProfilerIsEnabled(profiler)) return;
    if (Core().coreFlags & kCoreProfilingConsole) {
        StreamProfilerWriter writer(std::cout);
        profiler.Write(writer);
    }
    profiler.EndFrame();
}

}  // namespace

// ---- hook lists ----

void CoreHookList::Run() const {
    for (const CoreHookNode* node = first; node;) {
        const CoreHookNode* next = node->next;
        if (node->function) node->function();
        node = next;
    }
}

CoreHookNode::CoreHookNode(CoreHookList& hookList, int32_t orderKey, std::function<void()> hook)
    : order(orderKey), function(std::move(hook)), list(&hookList) {
    CoreHookNode* before = nullptr;
    CoreHookNode* at = list->first;
    while (at && at->order < order) {
        before = at;
        at = at->next;
    }
    previous = before;
    next = at;
    if (at) at->previous = this;
    if (before) {
        before->next = this;
    } else {
        list->first = this;
    }
}

CoreHookNode::~CoreHookNode() {
    if (previous) {
        previous->next = next;
    } else {
        list->first = next;
    }
    if (next) next->previous = previous;
}

// ---- the core ----

void CoreInit(uint32_t coreFlags, uint32_t frameworkFlags, std::string renderBackend, std::string backendPower) {
    CoreState& core = Core();
    core.coreFlags = coreFlags;
    core.frameworkFlags = frameworkFlags;
    core.renderBackend = std::move(renderBackend);
    core.backendPower = std::move(backendPower);
    core.frameworkInit = nullptr;
    core.frameworkLoop = nullptr;
    // Rows for every component type that the systems' static initialisers made.
    GetEntityStore().GrowPageTable();
    TimingInit();
    StartJobSystem();
    ProfilerSetEnabled(GetProfiler(), (coreFlags & (kCoreProfiling | kCoreProfilingConsole)) != 0);
}

void RegisterFramework(FrameworkInitCallback init, FrameworkLoopCallback loop) {
    CoreState& core = Core();
    if (core.frameworkInit || core.frameworkLoop) {
        std::printf("Warning: A framework has already been registered. Only 1 framework can be registered with core\n");
        std::fflush(stdout);
        return;
    }
    core.frameworkInit = init;
    core.frameworkLoop = loop;
}

void CoreStartFramework() {
    const CoreState& core = Core();
    if ((core.coreFlags & kCoreNoWad) || !core.frameworkInit) return;
    const uint32_t flags = core.frameworkFlags;
    // The game file's project size; 0 x 0 without one, and the framework chooses its own.
    const ProjectSettings& project = GetProjectSettings();
    core.frameworkInit(RunCoreFrame, RunCollectorFrameStep, project.width, project.height,
                       (flags & kFrameworkHeadless) != 0, (flags & kFrameworkNoRendering) != 0,
                       (flags & kFrameworkNoAudio) != 0, (flags & kFrameworkDumpAdapterInfo) != 0, core.renderBackend,
                       core.backendPower);
}

void CoreMainLoop() {
    if (Core().coreFlags & kCoreNoWad) {
        RunProfilerReport();
        return;
    }
    RunCallbacks(LoopStartCallbacks);
    if (FrameworkLoopCallback loop = Core().frameworkLoop) {
        loop((Core().coreFlags & kCoreNoLoop) != 0);
    } else {
        do {
            CoreFrame();
            GCFrameStep();
        } while (!(Core().coreFlags & kCoreNoLoop));
    }
    RunCallbacks(LoopEndCallbacks);
}

void CoreFrame() {
    FrameTimer& timer = *GetFrameTimer();
    timer.BeginFrame();
    int64_t delta = timer.GetDelta();

    CTimeSource& global = GlobalTimeSource();
    CTimeSource& game = GameTimeSource();
    CTimeSource& callLater = CallLaterRoot();
    global.Advance(delta);
    callLater.Advance(delta);

    // The game's own time gets only what the main-thread jobs left of the frame.
    if (JobManager* jobs = GetJobManager()) delta = jobs->RunMainThreadJobs(delta);
    PollDebugger();
    timer.EndFrame();

    global.PassToChildren();
    callLater.PassToChildren();
    game.Advance(delta);
    game.PassToChildren();
    global.Dispatch();
    callLater.Dispatch();
    game.Dispatch();

    FrameListeners.Run();
    RunCallbacks(StepCallbacks);
    RunProfilerReport();
}

void LoadInitialWad(std::string path) {
    if (!(Core().coreFlags & kCoreNoWad) && path.empty()) {
        if (FindInitialWad(path)) {
            std::printf("No initial WAD was given with --wad=<path to initial wad> - Found WAD %s\n", path.c_str());
        } else {
            std::printf("Warning: No initial WAD was given with --wad=<path to initial wad> and --nowad was not set\n");
        }
        std::fflush(stdout);
    }
    // A refused chunk has printed why; this is the one place where a bad game file ends the run.
    if (!path.empty() && !LoadWad(path.c_str())) {
        std::fflush(stdout);
        std::exit(1);
    }
}

bool FindInitialWad(std::string& path) { return FindInitialWadIn(LoadSave::AssetsDirectory, path); }

bool FindInitialWadIn(const std::string& folder, std::string& path) {
    if (folder.empty()) return false;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Entries come in name order; a folder is no game file.
    for (const std::string& entry : ListDirectory(base.c_str(), "*.wad")) {
        if (DirectoryExists(entry.c_str())) continue;
        path = entry;
        return true;
    }
    return false;
}

bool CoreHasGameLoop() { return !(Core().coreFlags & (kCoreNoWad | kCoreNoLoop)); }

void CoreShutdown() {
    if (JobManager* jobs = GetJobManager()) jobs->Shutdown();
}

uint32_t GetCoreFlags() { return Core().coreFlags; }
uint32_t GetFrameworkFlags() { return Core().frameworkFlags; }
const std::string& GetRenderBackend() { return Core().renderBackend; }
const std::string& GetRenderBackendPower() { return Core().backendPower; }

// ---- the script debugger ----

void PollDebugger() { PollScriptDebugger(); }

}  // namespace tw
