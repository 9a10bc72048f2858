/*
 * Keeps one shared state for the frame loop and drives the frames from it. FrameworkInit must come
 * first, as it stores the callbacks and clears the quit flag; FrameworkLoop then repeats
 * FrameworkFrame until quit is set or the game asks to exit. A frame pumps events before the core
 * callback, so the core sees that frame's input.
 */
#include "modules/RenderFramework.h"

#include <cstdio>

#include "core/GameExit.h"
#include "input/InputManager.h"

namespace tw {

uint32_t FrameworkFrameCount = 0;

namespace {

struct NamedValue {
    const char* name;
    uint32_t value;
};

constexpr NamedValue kBackends[] = {{"undefined", 0}, {"null", 1},   {"webgpu", 2}, {"d3d11", 3},   {"d3d12", 4},
                                    {"metal", 5},     {"vulkan", 6}, {"opengl", 7}, {"opengles", 8}};
constexpr NamedValue kPowers[] = {{"undefined", 0}, {"low-power", 1}, {"high-perf", 2}};

// N comes from the array argument, so one body serves tables of different lengths. The match is
// exact: "vulkan" gives 6, while "Vulkan" falls through to 0.
template <size_t N>
uint32_t Decode(const NamedValue (&table)[N], const std::string& text) {
    for (const NamedValue& entry : table) {
        if (text == entry.name) return entry.value;
    }
    return 0;
}

// The audio system hooks in here once it exists.
void AudioStartup(bool) {}
void AudioFrameEvents() {}
void AudioShutdown() {}

}  // namespace

uint32_t DecodeRenderBackend(const std::string& text) { return Decode(kBackends, text.empty() ? "undefined" : text); }

// An empty text and an unknown one differ here: "" becomes "high-perf" and gives 2, while "fast"
// gives 0.
uint32_t DecodeBackendPower(const std::string& text) { return Decode(kPowers, text.empty() ? "high-perf" : text); }

RenderFrameworkState& GetRenderFramework() {
    static RenderFrameworkState state;
    return state;
}

void FrameworkInit(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height, bool headless,
                   bool norendering, bool noaudio, bool dumpAdapterInfo, std::string renderBackend,
                   std::string backendPower) {
    RenderFrameworkState& state = GetRenderFramework();
    state.backendType = DecodeRenderBackend(renderBackend);
    state.powerPreference = DecodeBackendPower(backendPower);
    state.headless = headless;
    state.noaudio = noaudio;
    state.dumpAdapterInfo = dumpAdapterInfo;
    state.coreFrame = coreFrame;
    state.endOfFrame = endOfFrame;
    state.requestedWidth = width;
    state.requestedHeight = height;
    state.quit = false;
    if (!norendering) {
        std::printf("Rendering is not available yet: running without a window, as with --norendering\n");
        std::fflush(stdout);
    }
    // Set whatever the caller passed; the argument only decides whether the notice above is
    // printed.
    state.norendering = true;
    SetWindowVisible(false);
    AudioStartup(noaudio);
}

void FrameworkLoop(bool noloop) {
    RenderFrameworkState& state = GetRenderFramework();
    if (noloop) {
        // The single frame runs even when quit is already set.
        FrameworkFrame();
    } else if (!state.quit) {
        // A game that ended itself stops the loop after its frame.
        do {
            // Testing after the frame means an exit requested before the loop still gets one
            // frame, whereas a quit set beforehand gets none.
            FrameworkFrame();
        } while (!state.quit && !GameExitRequested());
    }
    AudioShutdown();
}

void FrameworkFrame() {
    const RenderFrameworkState& state = GetRenderFramework();
    // Counting first lets the callbacks read their own frame's number, 1 in the first frame.
    ++FrameworkFrameCount;
    AudioFrameEvents();
    PumpSDLEvents(0);
    if (state.coreFrame) state.coreFrame();
    if (state.endOfFrame) state.endOfFrame();
}

}  // namespace tw
