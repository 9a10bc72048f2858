// The framework that runs the frames in a window: its start-up opens the SDL window fitted to the
// desktop, makes the GPU device and the window's render target (a swap chain presented into the
// window, or an offscreen target with --headless), and each framework frame follows the window's
// size, pumps events, clears the window target to the background colour, runs the core frame,
// submits and presents. With --norendering there is no window and no device, and the frames only
// run the core frame and the collection step.
#pragma once

#include <cstdint>
#include <string>

#include "core/CoreHooks.h"
#include "webgpu/webgpu.h"

struct SDL_Window;
struct ImDrawData;

namespace tw {

// The backend-type and power-preference values the GPU device is asked for.
constexpr uint32_t kBackendUndefined = 0;
constexpr uint32_t kBackendVulkan = 6;
constexpr uint32_t kPowerUndefined = 0;
constexpr uint32_t kPowerLowPower = 1;
constexpr uint32_t kPowerHighPerformance = 2;

// The window's render target and its depth texture.
constexpr int32_t kWindowTarget = 0xABCD;
constexpr int32_t kWindowDepthTarget = 0x7F00ABCD;
// The window's size until it exists, and of a game that asks for none.
constexpr int32_t kDefaultWindowWidth = 960;
constexpr int32_t kDefaultWindowHeight = 640;

// "undefined" 0, "null" 1, "webgpu" 2, "d3d11" 3, "d3d12" 4, "metal" 5, "vulkan" 6, "opengl" 7,
// "opengles" 8, in exactly that case; empty counts as "undefined", anything else is 0.
uint32_t DecodeRenderBackend(const std::string& text);
// "undefined" 0, "low-power" 1, "high-perf" 2; empty counts as "high-perf", anything else is 0.
uint32_t DecodeBackendPower(const std::string& text);

// The window: the SDL window, its surface and swap chain (none when headless) and the descriptor
// the swap chain was made from, which follows resizes and SetVSync.
struct WindowRecord {
    SDL_Window* window = nullptr;
    WGPUSurface surface = nullptr;
    WGPUSwapChain swapChain = nullptr;
    WGPUSwapChainDescriptor descriptor{};
    WGPUTextureFormat colourFormat = WGPUTextureFormat_Undefined;
};

// What the scripts' GPU objects are made with.
struct WebGpuContext {
    WGPUInstance* instance = nullptr;
    WGPUAdapter* adapter = nullptr;
    WGPUDevice* device = nullptr;
    WGPUQueue* queue = nullptr;
    WGPUTextureView* colourView = nullptr;
    uint32_t colourFormat = 0;
};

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
    // The window's size in pixels: 960 x 640 until the window exists.
    int32_t windowWidth = kDefaultWindowWidth;
    int32_t windowHeight = kDefaultWindowHeight;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    // Set to end the loop after the frame (a closed window asks the game to end instead).
    bool quit = false;
    // What window_get_cursor reads: -1 once a game that hides the cursor has started.
    int32_t windowCursor = 0;
    // The anti-aliasing count display_reset stores and display_aa reads. Kept apart from the
    // target's sample count, which pipelines are made with: the window's textures keep one sample.
    int32_t multisample = 1;

    // GPU objects, one reference each.
    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    WGPUTextureView colourView = nullptr;
    WGPUTextureView depthView = nullptr;
    bool timestampQueries = false;
    bool float32Filtering = false;
    bool bgra8Storage = false;

    WindowRecord window;
    WebGpuContext context;
};

RenderFrameworkState& GetRenderFramework();

// Incremented at the start of every framework frame.
extern uint32_t FrameworkFrameCount;

// Fits a requested window into the desktop's width and height: a side that does not fit becomes
// the available size, and with keepAspect the other side is scaled by the same factor.
void FitWindowSize(int32_t availableWidth, int32_t availableHeight, bool keepAspect, int32_t& width,
                   int32_t& height);

// Raises a script error with SDL's text when SDL, the window or the display query fails.
void FrameworkInit(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height, bool headless,
                   bool norendering, bool noaudio, bool dumpAdapterInfo, std::string renderBackend,
                   std::string backendPower);
// Runs one frame with noloop, else frames until the game ends (by itself, or after the frame in
// which the window closed or a signal came); then shuts the overlay, the window, SDL and audio down.
void FrameworkLoop(bool noloop);
void FrameworkFrame();
// Gives the window a new size before the frame draws (FrameworkFrame passes SDL's): a new swap
// chain (or offscreen target), window target, depth texture, viewport and default view. A side
// of 0 or less, as a minimised window reports, keeps them all.
void FollowWindowSize(int32_t width, int32_t height);

SDL_Window* Framework_GetWindow();
// Records the overlay's pass into `encoder`, after OverlayRenderPrepare: over the target whose
// views are given, its colour and depth loaded and kept, so the overlay draws over the frame.
void RecordOverlayPass(WGPUCommandEncoder encoder, ImDrawData* data, WGPUTextureView colourView,
                       WGPUTextureView depthView);
// How the window's last frame was shown: "x11-shm" (shared-memory images over the presenter's own
// X connection), "x11" (the same without shared memory), "sdl-surface", "sdl-renderer"; "" before
// the first frame and headless.
const char* FramePresentPath();
const WebGpuContext& GetWebGpuContext();
// Makes the swap chain again with present mode Fifo (on) or Immediate (off); nothing headless.
void SetVSync(bool on);
// The anti-aliasing setting of the window (display_reset); stored only.
void SetWindowTargetAA(int32_t level);
int32_t GetWindowTargetAA();

// The adapter report alone (for --dump-adapter-info without a game): every adapter of a native
// instance, then the banner and the adapter the framework would select.
void PrintAdapterReport(uint32_t powerPreference, uint32_t backendType);

// Releases every GPU object of the framework and the render core, in the exit order; run at
// process exit once the device exists, and by tests between runs.
void ReleaseFrameworkObjects();

}  // namespace tw
