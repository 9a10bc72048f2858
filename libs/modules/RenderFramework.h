// The framework that runs the frames: its start-up decodes the render-backend options and keeps
// the flags and the core's callbacks; each framework frame counts itself, runs the core frame and
// the end-of-frame collection step. Drawing needs the window, which is not built yet: every run
// goes as with --norendering.
#pragma once

#include <cstdint>
#include <string>

#include "core/CoreHooks.h"

namespace tw {

// The backend-type and power-preference values the GPU device is asked for.
constexpr uint32_t kBackendUndefined = 0;
constexpr uint32_t kBackendVulkan = 6;
constexpr uint32_t kPowerUndefined = 0;
constexpr uint32_t kPowerLowPower = 1;
constexpr uint32_t kPowerHighPerformance = 2;

// "undefined" 0, "null" 1, "webgpu" 2, "d3d11" 3, "d3d12" 4, "metal" 5, "vulkan" 6, "opengl" 7,
// "opengles" 8, in exactly that case; empty counts as "undefined", anything else is 0.
uint32_t DecodeRenderBackend(const std::string& text);
// "undefined" 0, "low-power" 1, "high-perf" 2; empty counts as "high-perf", anything else is 0.
uint32_t DecodeBackendPower(const std::string& text);

struct RenderFrameworkState {
    bool headless = false;
    bool norendering = false;
    bool noaudio = false;
    bool dumpAdapterInfo = false;
    uint32_t backendType = kBackendUndefined;
    uint32_t powerPreference = kPowerHighPerformance;
    CoreCallback coreFrame = nullptr;
    CoreCallback endOfFrame = nullptr;
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    // Set when the window is closed; the loop ends after that frame.
    bool quit = false;
};

RenderFrameworkState& GetRenderFramework();

// Incremented at the start of every framework frame.
extern uint32_t FrameworkFrameCount;

void FrameworkInit(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height, bool headless,
                   bool norendering, bool noaudio, bool dumpAdapterInfo, std::string renderBackend,
                   std::string backendPower);
// Runs one frame with noloop, else frames until the window closes or the game ends.
void FrameworkLoop(bool noloop);
void FrameworkFrame();

}  // namespace tw
