#include "RunStep.h"

#include <exception>

#include "Core.h"
#include "CoreServices.h"
#include "base/Log.h"
#include "core/GameExit.h"
#include "modules/Modules.h"
#include "twvm/Errors.h"
#include "twvm/HeapLimit.h"
#include "twvm/TwirLoader.h"
#include "twvm/VM.h"

namespace tw {

namespace {

// Collector modes of VMInit.
constexpr uint8_t kGenerationalCollection = 0;
constexpr uint8_t kFullCollectionEveryFrame = 1;

int32_t ReportNativeException(const char* text) {
    log::Write(log::kFatal, "Unhandled exception:\n{}\n", text && *text ? text : "Unknown exception");
    return 1;
}

}  // namespace

int32_t RunRuntime(const RuntimeOptions& options) {
    // One guard covers the start-up too: a script error raised while the modules register or
    // the game loads is reported like one raised by the game, not left to abort the process.
    try {
        VMInit(options.nogen ? kFullCollectionEveryFrame : kGenerationalCollection, options.debugger);
        if (options.heapLimitMiB >= 0) SetHeapLimit(static_cast<size_t>(options.heapLimitMiB) << 20);
        CoreInit(options.CoreFlags, options.FrameworkFlags, options.renderBackend, options.backendPower);
        // The test index stays in the options; nothing reads it yet.
        StartupHooks.Run();
        RegisterAllModules();
        LoadInitialWad(options.wad);
        // A refused program has printed why.
        if (!options.interpret.empty() && !LoadTwirIntoProgramHolder(options.interpret.c_str())) return 1;
        PollDebugger();

        CoreStartFramework();
        RunTwirTopLevel();
        CoreMainLoop();
    } catch (const ScriptException& e) {
        ReportUnhandledException(e.value);
    } catch (const std::exception& e) {
        return ReportNativeException(e.what());
    } catch (...) {
        return ReportNativeException(nullptr);
    }

    ReportHeapStats();
    VMShutdown(false);
    ShutdownHooks.Run();
    CoreShutdown();
    // After a signal 128 + its number, as a shell reports a process it ended; a game that ended
    // itself gives its own exit code.
    if (QuitSignal() != 0) return QuitExitCode();
    return GameExitRequested() ? GameExitCode() : 0;
}

}  // namespace tw
