/*
 * Holds the points where other code plugs into the core: ordered hook lists, callback vectors, the
 * single registered framework and the start-up options. A CoreHookNode links itself into its list
 * when constructed and unlinks itself when destroyed, so the list owns nothing and a hook lasts as
 * long as its node. The framework and option functions all share one static CoreOptions made on
 * first use.
 */
#include "core/CoreHooks.h"

#include <cstdio>
#include <utility>

namespace tw {

// Constant initialisation makes the lists ready before any dynamic initialiser runs, so static
// nodes in other source files can link in whatever order they are built.
constinit CoreHookList StartupHooks;
constinit CoreHookList FrameListeners;
constinit CoreHookList ShutdownHooks;

std::vector<CoreCallback> LoopStartCallbacks;
std::vector<CoreCallback> StepCallbacks;
std::vector<CoreCallback> LoopEndCallbacks;

namespace {

struct CoreOptions {
    uint32_t coreFlags = 0;
    uint32_t frameworkFlags = 0;
    std::string renderBackend;
    std::string backendPower;
    FrameworkInitCallback frameworkInit = nullptr;
    FrameworkLoopCallback frameworkLoop = nullptr;
};

CoreOptions& Options() {
    static CoreOptions options;
    return options;
}

}  // namespace

void RunCoreCallbacks(const std::vector<CoreCallback>& callbacks) {
    // The size is read again on every turn, so a callback appended to this vector during the run
    // is called in the same run.
    for (size_t i = 0; i < callbacks.size(); ++i) callbacks[i]();
}

// ---- hook lists ----

void CoreHookList::Run() const {
    for (const CoreHookNode* node = first; node;) {
        // Read before the call so the node is not touched after its hook has run. A hook must not
        // destroy the node that follows its own, whose address is already held here.
        const CoreHookNode* next = node->next;
        if (node->function) node->function();
        node = next;
    }
}

CoreHookNode::CoreHookNode(CoreHookList& hookList, int32_t orderKey, std::function<void()> hook)
    : order(orderKey), function(std::move(hook)), list(&hookList) {
    CoreHookNode* before = nullptr;
    CoreHookNode* at = list->first;
    // The strict comparison stops at the first equal key, so a new 2 in a list of 1, 2, 3 goes
    // right after the 1. Hooks of equal order run latest first.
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

// Removing the first node writes to the list, so the list must outlive its nodes.
CoreHookNode::~CoreHookNode() {
    if (previous) {
        previous->next = next;
    } else {
        list->first = next;
    }
    if (next) next->previous = previous;
}

// ---- the framework ----

void RegisterFramework(FrameworkInitCallback init, FrameworkLoopCallback loop) {
    CoreOptions& options = Options();
    // Either callback being set counts as registered. The earlier pair stays in force until
    // ClearFramework.
    if (options.frameworkInit || options.frameworkLoop) {
        std::printf("Warning: A framework has already been registered. Only 1 framework can be registered with core\n");
        std::fflush(stdout);
        return;
    }
    options.frameworkInit = init;
    options.frameworkLoop = loop;
}

void ClearFramework() {
    Options().frameworkInit = nullptr;
    Options().frameworkLoop = nullptr;
}

FrameworkInitCallback GetFrameworkInit() { return Options().frameworkInit; }
FrameworkLoopCallback GetFrameworkLoop() { return Options().frameworkLoop; }

// ---- options ----

void SetCoreOptions(uint32_t coreFlags, uint32_t frameworkFlags, std::string renderBackend, std::string backendPower) {
    CoreOptions& options = Options();
    options.coreFlags = coreFlags;
    options.frameworkFlags = frameworkFlags;
    options.renderBackend = std::move(renderBackend);
    options.backendPower = std::move(backendPower);
}

uint32_t GetCoreFlags() { return Options().coreFlags; }
uint32_t GetFrameworkFlags() { return Options().frameworkFlags; }
const std::string& GetRenderBackend() { return Options().renderBackend; }
const std::string& GetRenderBackendPower() { return Options().backendPower; }

// Either flag alone is enough to rule the loop out.
bool CoreHasGameLoop() { return !(Options().coreFlags & (kCoreNoWad | kCoreNoLoop)); }

}  // namespace tw
