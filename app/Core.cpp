#include "Core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "CoreServices.h"
#include "base/LoadSave.h"
#include "core/FrameTimer.h"
#include "core/GameExit.h"
#include "entities/EntityStore.h"
#include "files/Files.h"
#include "framework/Framework.h"
#include "framework/RenderFramework.h"
#include "timesource/TimeSource.h"
#include "twvm/Debugger.h"
#include "twvm/Heap.h"
#include "twvm/HeapLimit.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {

namespace {

void RunCoreFrame() { CoreFrame(); }
void RunCollectorFrameStep() {
    GCFrameStep();
    HeapStatsFrameEnd();
}

void RunProfilerReport() {
    Profiler& profiler = GetProfiler();
    if (!ProfilerIsEnabled(profiler)) return;
    if (GetCoreFlags() & kCoreProfilingConsole) {
        // Through a string to stdout's own buffer, as std::cout would write: a program that
        // includes <iostream> sets up the eight standard streams and their locales at every start.
        std::ostringstream text;
        StreamProfilerWriter writer(text);
        profiler.Write(writer);
        const std::string bytes = text.str();
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    profiler.EndFrame();
}

// Why the game file cannot be read, in strerror's words; empty when it can. The reader reads
// regular files under 2 GiB only.
std::string GameFileOpenError(const std::string& path) {
    // Not blocking: a FIFO would wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat info {};
    std::string error;
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        error = "Not a regular file";
    } else if (info.st_size >= INT32_MAX) {
        error = std::strerror(EFBIG);
    }
    close(fd);
    return error;
}

}  // namespace

// ---- the core ----

void CoreInit(uint32_t coreFlags, uint32_t frameworkFlags, std::string renderBackend, std::string backendPower) {
    SetCoreOptions(coreFlags, frameworkFlags, std::move(renderBackend), std::move(backendPower));
    ClearFramework();
    // Rows for every component type that the systems' static initialisers made.
    GetEntityStore().GrowPageTable();
    TimingInit();
    StartJobSystem();
    ProfilerSetEnabled(GetProfiler(), (coreFlags & (kCoreProfiling | kCoreProfilingConsole)) != 0);
}

void CoreStartFramework() {
    FrameworkInitCallback init = GetFrameworkInit();
    const uint32_t flags = GetFrameworkFlags();
    if (GetCoreFlags() & kCoreNoWad) {
        // No game, so no window; the adapter report still answers --dump-adapter-info.
        if ((flags & kFrameworkDumpAdapterInfo) && !(flags & kFrameworkNoRendering))
            PrintAdapterReport(DecodeBackendPower(GetRenderBackendPower()), DecodeRenderBackend(GetRenderBackend()));
        return;
    }
    if (!init) return;
    // The game file's project size; 0 x 0 without one, and the framework chooses its own.
    const ProjectSettings& project = GetProjectSettings();
    init(RunCoreFrame, RunCollectorFrameStep, project.width, project.height, (flags & kFrameworkHeadless) != 0,
         (flags & kFrameworkNoRendering) != 0, (flags & kFrameworkNoAudio) != 0,
         (flags & kFrameworkDumpAdapterInfo) != 0, GetRenderBackend(), GetRenderBackendPower());
}

void CoreMainLoop() {
    if (GetCoreFlags() & kCoreNoWad) {
        RunProfilerReport();
        return;
    }
    RunCoreCallbacks(LoopStartCallbacks);
    if (FrameworkLoopCallback loop = GetFrameworkLoop()) {
        loop((GetCoreFlags() & kCoreNoLoop) != 0);
    } else {
        // An ended game, or one asked to end, stops the loop after its frame.
        do {
            CoreFrame();
            RunCollectorFrameStep();
            EndGameOnQuitRequest();
        } while (!(GetCoreFlags() & kCoreNoLoop) && !GameExitRequested());
    }
    RunCoreCallbacks(LoopEndCallbacks);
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
    RunCoreCallbacks(StepCallbacks);
    RunProfilerReport();
}

void LoadInitialWad(std::string path) {
    if (!(GetCoreFlags() & kCoreNoWad) && path.empty()) {
        if (FindInitialWad(path)) {
            std::printf("No initial WAD was given with --wad=<path to initial wad> - Found WAD %s\n", path.c_str());
        } else {
            std::printf("Warning: No initial WAD was given with --wad=<path to initial wad> and --nowad was not set\n");
        }
        std::fflush(stdout);
    }
    if (path.empty()) return;
    // The reader takes an unreadable file for one without chunks, which would run an empty game.
    const std::string error = GameFileOpenError(path);
    if (!error.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "Could not open game file '%s': %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    // A refused chunk has printed why; this is the one place where a bad game file ends the run.
    if (!LoadWad(path.c_str())) {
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

void CoreShutdown() {
    if (JobManager* jobs = GetJobManager()) jobs->Shutdown();
}

// ---- the script debugger ----

void PollDebugger() { PollScriptDebugger(); }

}  // namespace tw
