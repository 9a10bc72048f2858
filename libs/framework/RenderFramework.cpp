#include "framework/RenderFramework.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/AudioInterface.h"
#include "base/LoadSave.h"
#include "base/SystemQueries.h"
#include "core/GameExit.h"
#include "dawn/DawnNative.h"
#include "render/AdapterReport.h"
#include "render/Camera.h"
#include "render/Display.h"
#include "render/DrawColour.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/Primitives.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/ViewPorts.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "input/InputListeners.h"
#include "input/SdlFacade.h"
#include "framework/Framework.h"
#include "framework/FrameworkOptions.h"
#include "ui/DebugView.h"
#include "ui/Overlay.h"
#include "ui/OverlayRender.h"
#include "present/SdlPresenter.h"
#include "twvm/Errors.h"
#include "webgpu/twgpu.h"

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

template <size_t N>
uint32_t Decode(const NamedValue (&table)[N], const std::string& text) {
    for (const NamedValue& entry : table) {
        if (text == entry.name) return entry.value;
    }
    return 0;
}

// Audio starts in every mode, --norendering included; --noaudio keeps it off.
void StartAudio(bool noaudio) {
    AudioSetDisabled(noaudio);
    AudioStartup();
}

// The presenter goes at exit before the GPU objects (ReleaseAtExit was registered before it was made);
// the flag, which outlives it, tells those releases not to ask it any more.
bool gPresenterDestroyed = false;
struct PresenterHolder {
    SdlPresenter presenter;
    ~PresenterHolder() { gPresenterDestroyed = true; }
};

SdlPresenter& Presenter() {
    static PresenterHolder holder;
    return holder.presenter;
}

// A presented frame may still be read by the presenter's thread: the swap chain's buffers are freed
// or reused only after this.
void FlushPresenter() {
    if (!gPresenterDestroyed) Presenter().Flush();
}

// The framework's three input listeners: every event to the overlay, a window close asks the game
// to end (the loop ends it after the frame), and a resize is found by polling the window's size
// each frame.
const EventListener<CommonEvent> gOverlayListener(OnCommonEvent, 0, [](const CommonEvent& e) { OverlayInput(e); });
const EventListener<WindowCloseEvent> gCloseListener(OnWindowClose, 0, [](const WindowCloseEvent&) { RequestQuit(); });
const EventListener<WindowResizeEvent> gResizeListener(OnWindowResize, 0, [](const WindowResizeEvent&) {});

[[noreturn]] void RaiseSdlError() { RaiseError(SDL_GetError()); }

// Controllers and rumble are optional: a game runs on without them.
void InitControllerSubsystems() {
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_InitSubSystem(SDL_INIT_HAPTIC);
}

void SetHeldView(WGPUTextureView& slot, WGPUTextureView view) {
    if (slot) wgpuTextureViewRelease(slot);
    slot = view;
}

// ---- GPU objects ----

void OnUncapturedError(WGPUErrorType type, const char* message, void*) {
    const char* format = nullptr;
    switch (type) {
        case WGPUErrorType_Validation: format = "[UNCAPTURED VALIDATION ERROR]: %s\n"; break;
        case WGPUErrorType_OutOfMemory: format = "[UNCAPTURED OUT OF MEMORY ERROR]: %s\n"; break;
        case WGPUErrorType_Internal: format = "[UNCAPTURED INTERNAL ERROR]: %s\n"; break;
        default: return;
    }
    std::printf(format, message ? message : "");
    std::fflush(stdout);
}

void OnDeviceLost(WGPUDeviceLostReason, const char* message, void*) {
    std::printf("[DEVICE LOST]: %s\n", message ? message : "");
    std::fflush(stdout);
}

void OnAdapter(WGPURequestAdapterStatus, WGPUAdapter adapter, const char*, void* user) {
    WGPUAdapter& slot = *static_cast<WGPUAdapter*>(user);
    if (slot) wgpuAdapterRelease(slot);
    slot = adapter;
}

WGPUAdapter RequestAdapter(WGPUInstance instance, uint32_t powerPreference, uint32_t backendType) {
    WGPURequestAdapterOptions options{};
    options.powerPreference = static_cast<WGPUPowerPreference>(powerPreference);
    options.backendType = static_cast<WGPUBackendType>(backendType);
    WGPUAdapter adapter = nullptr;
    wgpuInstanceRequestAdapter(instance, &options, OnAdapter, &adapter);
    return adapter;
}

WGPUInstance CreateInstanceWithToggles() {
    static const char* const kToggles[] = {"allow_unsafe_apis"};
    dawn::TogglesDescriptor toggles{};
    toggles.chain.sType = dawn::kSTypeTogglesDescriptor;
    toggles.enabledToggleCount = 1;
    toggles.enabledToggles = kToggles;
    WGPUInstanceDescriptor descriptor{};
    descriptor.nextInChain = &toggles.chain;
    return wgpuCreateInstance(&descriptor);
}

void PrintAdapterListing() {
    dawn::NativeInstance native;
    for (WGPUAdapter adapter : native.EnumerateAdapters()) {
        PrintAdapterInfo(adapter);
        wgpuAdapterRelease(adapter);
    }
}

void PrintSelectedAdapter(WGPUAdapter adapter) {
    std::printf("--------------------------\n     Selected Adapter     \n--------------------------\n");
    PrintAdapterInfo(adapter);
}

void CreateDevice(RenderFrameworkState& state) {
    WGPUFeatureName required[3];
    size_t count = 0;
    const struct {
        WGPUFeatureName feature;
        bool* flag;
    } wanted[] = {{WGPUFeatureName_TimestampQuery, &state.timestampQueries},
                  {WGPUFeatureName_Float32Filterable, &state.float32Filtering},
                  {WGPUFeatureName_BGRA8UnormStorage, &state.bgra8Storage}};
    for (const auto& w : wanted) {
        *w.flag = wgpuAdapterHasFeature(state.adapter, w.feature) != 0;
        if (*w.flag) required[count++] = w.feature;
    }
    // Every limit undefined but the largest buffer, which is the adapter's own.
    WGPURequiredLimits limits;
    limits.nextInChain = nullptr;
    std::memset(&limits.limits, 0xFF, sizeof limits.limits);
    WGPUSupportedLimits supported{};
    if (wgpuAdapterGetLimits(state.adapter, &supported) == WGPUStatus_Success)
        limits.limits.maxBufferSize = supported.limits.maxBufferSize;

    WGPUDeviceDescriptor descriptor{};
    descriptor.requiredFeatureCount = count;
    descriptor.requiredFeatures = required;
    descriptor.requiredLimits = &limits;
    descriptor.deviceLostCallback = OnDeviceLost;
    if (state.device) wgpuDeviceRelease(state.device);
    // Drawing runs on the device's thread while the game goes on with its next step.
    twgpuUseQueueThread(1);
    state.device = wgpuAdapterCreateDevice(state.adapter, &descriptor);
    if (state.queue) wgpuQueueRelease(state.queue);
    state.queue = state.device ? wgpuDeviceGetQueue(state.device) : nullptr;
    if (state.device) wgpuDeviceSetUncapturedErrorCallback(state.device, OnUncapturedError, nullptr);
}

// A swap chain on the window's surface from the stored descriptor, replacing the previous one.
void MakeSwapChain(RenderFrameworkState& state) {
    FlushPresenter();
    WindowRecord& w = state.window;
    WGPUSwapChain swapChain = wgpuDeviceCreateSwapChain(state.device, w.surface, &w.descriptor);
    if (w.swapChain) wgpuSwapChainRelease(w.swapChain);
    w.swapChain = swapChain;
    Presenter().Reset(w.descriptor.presentMode == WGPUPresentMode_Fifo);
}

void TakeDepthView(RenderFrameworkState& state, int32_t width, int32_t height) {
    WGPUTexture texture = nullptr;
    WGPUTextureView view = nullptr;
    GetOrCreateDepthTexture(kWindowDepthTarget, uint32_t(width), uint32_t(height), 1, &texture, &view);
    if (texture) wgpuTextureRelease(texture);
    SetHeldView(state.depthView, view);
}

void SubmitEncoder(WGPUQueue queue, WGPUCommandEncoder encoder) {
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(queue, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
}

// The overlay's frame, before the game's step: its views drawn by ImGui (no ImGui call is made
// while the game steps), and the layers that changed drawn in a submission of their own. What is
// left for the frame's end is recording its lists, so the frame's pass is submitted without
// waiting for the overlay's work.
ImDrawData* BeginOverlayFrame(RenderFrameworkState& state) {
    OverlayFrame();
    ImDrawData* data = OverlayEndFrame();
    if (!data || !state.device || !state.queue) return data;
    WGPUCommandEncoder layers = wgpuDeviceCreateCommandEncoder(state.device, nullptr);
    OverlayRenderPrepare(data, layers);
    if (OverlayRenderLastCounts().layersDrawn > 0)
        SubmitEncoder(state.queue, layers);
    else
        wgpuCommandEncoderRelease(layers);
    return data;
}

// Ends the frame's drawing with the overlay over the window target. Its lists go into the frame's
// last pass when that pass draws onto the window target, so that the device draws them in the
// tiles of the game's drawing while those are still in cache, with no second pass to wait for;
// otherwise the overlay has a pass of its own after the frame's.
void EndFrameWithOverlay(RenderFrameworkState& state, ImDrawData* data) {
    RenderTarget* target = FindRenderTarget(kWindowTarget);
    const bool drawn = data && target && target->colourView && state.device && state.queue;
    WGPURenderPassEncoder pass = drawn ? FlushIntoOpenPass(target->colourView, target->depthView) : nullptr;
    if (pass) OverlayRenderDrawData(data, pass);
    FlushFrame();
    if (!drawn || pass) return;
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(state.device, nullptr);
    RecordOverlayPass(encoder, data, target->colourView, target->depthView);
    SubmitEncoder(state.queue, encoder);
}

// The headless target owns its textures: its views are the record's.
void MakeOffscreenTarget(RenderFrameworkState& state, int32_t width, int32_t height) {
    CreateRenderTarget(kWindowTarget, width, height, width, height, 1, kTextureFormatRGBA8);
    RenderTarget* target = FindRenderTarget(kWindowTarget);
    WGPUTextureView colour = target ? target->colourView : nullptr;
    WGPUTextureView depth = target ? target->depthView : nullptr;
    if (colour) wgpuTextureViewAddRef(colour);
    if (depth) wgpuTextureViewAddRef(depth);
    SetHeldView(state.colourView, colour);
    SetHeldView(state.depthView, depth);
}

void InstallTargetViews(RenderFrameworkState& state) {
    SetRenderTargetColourView(kWindowTarget, state.colourView);
    SetRenderTargetDepthView(kWindowTarget, state.depthView);
}

// The window's size as SDL reports it, followed before the frame draws.
void FollowSdlWindowSize(const RenderFrameworkState& state) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(state.window.window, &width, &height);
    tw::FollowWindowSize(width, height);
}

void ShowMessageBoxOverWindow(const char* caption, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, Framework_GetWindow());
}

void ReleaseAtExit() { ReleaseFrameworkObjects(); }

// The GPU objects go at process exit, before the render core's tables they live in: those tables
// are made first (by emptying them while nothing is in them yet), so that they are destroyed after
// the exit handler has run.
void RegisterExitRelease() {
    static bool registered = false;
    if (registered || GetRenderFramework().device) return;
    registered = true;
    ShutdownRenderCore();
    ReleaseDeviceObjects();
    std::atexit(ReleaseAtExit);
}

}  // namespace

void RecordOverlayPass(WGPUCommandEncoder encoder, ImDrawData* data, WGPUTextureView colourView,
                       WGPUTextureView depthView) {
    WGPURenderPassColorAttachment colour{};
    colour.view = colourView;
    colour.depthSlice = 0xFFFFFFFFu;
    colour.loadOp = WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = depthView;
    depth.depthLoadOp = WGPULoadOp_Load;
    depth.depthStoreOp = WGPUStoreOp_Store;
    depth.depthClearValue = 1.0f;
    depth.stencilLoadOp = WGPULoadOp_Load;
    depth.stencilStoreOp = WGPUStoreOp_Store;
    WGPURenderPassDescriptor pass{};
    pass.label = "overlay";
    pass.colorAttachmentCount = 1;
    pass.colorAttachments = &colour;
    pass.depthStencilAttachment = depth.view ? &depth : nullptr;
    WGPURenderPassEncoder encoderPass = wgpuCommandEncoderBeginRenderPass(encoder, &pass);
    OverlayRenderDrawData(data, encoderPass);
    wgpuRenderPassEncoderEnd(encoderPass);
    wgpuRenderPassEncoderRelease(encoderPass);
}

void FollowWindowSize(int32_t width, int32_t height) {
    RenderFrameworkState& state = GetRenderFramework();
    if (width <= 0 || height <= 0) return;  // minimised: keep everything
    if (width == state.windowWidth && height == state.windowHeight) return;
    FlushPresenter();
    EraseRenderTarget(kWindowTarget);
    EraseRenderTarget(kWindowDepthTarget);
    DestroyTexture(kWindowTarget);
    DestroyTexture(kWindowDepthTarget);
    if (state.headless) {
        MakeOffscreenTarget(state, width, height);
    } else {
        state.window.descriptor.width = uint32_t(width);
        state.window.descriptor.height = uint32_t(height);
        MakeSwapChain(state);
        CreateSwapChainRenderTarget(kWindowTarget, width, height, 1);
        TakeDepthView(state, width, height);
    }
    InstallTargetViews(state);
    state.windowWidth = width;
    state.windowHeight = height;
    SetWindowSize(width, height);
    SetDefaultCameraViewArea(0, 0, float(width), float(height), 0);
    SetRoomViewRect(0, 0, float(width), float(height), 0);
    SetViewport(0, 0, float(width), float(height));
}

uint32_t DecodeRenderBackend(const std::string& text) { return Decode(kBackends, text.empty() ? "undefined" : text); }

uint32_t DecodeBackendPower(const std::string& text) { return Decode(kPowers, text.empty() ? "high-perf" : text); }

RenderFrameworkState& GetRenderFramework() {
    static RenderFrameworkState state;
    return state;
}

void FitWindowSize(int32_t availableWidth, int32_t availableHeight, bool keepAspect, int32_t& width,
                   int32_t& height) {
    if (availableWidth < width) {
        if (keepAspect && width > 0)
            height = int32_t(float(height) * (float(availableWidth) / float(width)));
        width = availableWidth;
    }
    if (height > availableHeight) {
        if (keepAspect && height > 0)
            width = int32_t(float(width) * (float(availableHeight) / float(height)));
        height = availableHeight;
    }
}

void FrameworkInit(CoreCallback coreFrame, CoreCallback endOfFrame, int32_t width, int32_t height, bool headless,
                   bool norendering, bool noaudio, bool dumpAdapterInfo, std::string renderBackend,
                   std::string backendPower) {
    RenderFrameworkState& state = GetRenderFramework();
    state.backendType = DecodeRenderBackend(renderBackend);
    state.powerPreference = DecodeBackendPower(backendPower);
    state.headless = headless;
    state.norendering = norendering;
    state.noaudio = noaudio;
    state.dumpAdapterInfo = dumpAdapterInfo;
    state.coreFrame = coreFrame;
    state.endOfFrame = endOfFrame;
    state.quit = false;
    SetRenderingDisabled(norendering);
    // Without rendering nothing pumps SDL's events, so SDL is not started at all: controllers
    // could never connect.
    if (norendering) {
        StartAudio(noaudio);
        return;
    }
    RegisterExitRelease();
    const FrameworkOptions& options = GetFrameworkOptions();
    // Without a size of its own (no game file, or a side of 0 or less) the window takes the
    // framework's default size.
    if (width <= 0 || height <= 0) {
        width = kDefaultWindowWidth;
        height = kDefaultWindowHeight;
    }

    SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "system");
    // Headless runs on SDL's offscreen driver whatever the environment names.
    if (headless) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    // SIGINT and SIGTERM are the run's own (they end the game); SDL's handlers would only queue a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) RaiseSdlError();
    InitControllerSubsystems();
    if (!options.showCursor) {
        state.windowCursor = -1;
        // The pump hides the cursor at its first frame.
        RequestedCursor = -1;
    }

    int32_t left, top, right, bottom;
    GetDesktopBounds(left, top, right, bottom);
    int32_t fittedWidth = width;
    int32_t fittedHeight = height;
    FitWindowSize(right - left, bottom - top, options.keepAspect, fittedWidth, fittedHeight);
    // A desktop without displays leaves nothing to fit into: SDL's window has a pixel a side.
    fittedWidth = std::max(fittedWidth, 1);
    fittedHeight = std::max(fittedHeight, 1);
    SetCirclePrecision(24);
    state.requestedWidth = width;
    state.requestedHeight = height;
    state.windowWidth = fittedWidth;
    state.windowHeight = fittedHeight;
    SetWindowSize(fittedWidth, fittedHeight);
    GetApplicationSurfaceState().initialWindowWidth = width;
    GetApplicationSurfaceState().initialWindowHeight = height;

    uint32_t flags = SDL_WINDOW_SHOWN;
    if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (options.sizeable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.stayOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_Window* window = SDL_CreateWindow(LoadSave::GameDisplayName.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                          SDL_WINDOWPOS_CENTERED_DISPLAY(0), fittedWidth, fittedHeight, flags);
    if (!window) RaiseSdlError();
    // The record is replaced whole: a previous one's swap chain and surface go.
    if (state.window.swapChain) wgpuSwapChainRelease(state.window.swapChain);
    if (state.window.surface) wgpuSurfaceRelease(state.window.surface);
    state.window = WindowRecord{};
    state.window.window = window;
    SetDisplayWindow(window);
    SetInputWindow(window);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0) RaiseSdlError();
    state.displayWidth = mode.w;
    state.displayHeight = mode.h;
    if (SDL_ShowCursor(options.showCursor ? SDL_ENABLE : SDL_DISABLE) < 0) RaiseSdlError();

    if (dumpAdapterInfo) PrintAdapterListing();
    if (state.instance) wgpuInstanceRelease(state.instance);
    state.instance = CreateInstanceWithToggles();
    WGPUAdapter adapter = RequestAdapter(state.instance, state.powerPreference, state.backendType);
    if (state.adapter) wgpuAdapterRelease(state.adapter);
    state.adapter = adapter;
    if (dumpAdapterInfo) PrintSelectedAdapter(state.adapter);

    CreateDevice(state);
    SetDeviceAndQueue(&state.device, &state.queue);
    InitRenderDefaults(0, 0, float(width), float(height), options.interpolatePixels);

    if (headless) {
        MakeOffscreenTarget(state, fittedWidth, fittedHeight);
    } else {
        std::string error;
        if (!Presenter().Open(window, error)) RaiseError(error.c_str());
        WGPUSurfaceDescriptor surfaceDescriptor{};
        surfaceDescriptor.label = "window";
        state.window.surface = wgpuInstanceCreateSurface(state.instance, &surfaceDescriptor);
        Presenter().Attach(state.window.surface);
        WGPUSwapChainDescriptor& d = state.window.descriptor;
        d.usage = WGPUTextureUsage_RenderAttachment;
        d.format = WGPUTextureFormat_BGRA8Unorm;
        d.width = uint32_t(fittedWidth);
        d.height = uint32_t(fittedHeight);
        d.presentMode = WGPUPresentMode_Immediate;
        state.window.colourFormat = WGPUTextureFormat_BGRA8Unorm;
        MakeSwapChain(state);
        SetHeldView(state.colourView, wgpuSwapChainGetCurrentTextureView(state.window.swapChain));
        TakeDepthView(state, fittedWidth, fittedHeight);
        CreateSwapChainRenderTarget(kWindowTarget, fittedWidth, fittedHeight, 1);
        // Message boxes belong to the game's window.
        SetMessageBoxHook(ShowMessageBoxOverWindow);
    }
    InstallTargetViews(state);
    SetRenderTarget(0, kWindowTarget, -1);
    state.context = WebGpuContext{&state.instance, &state.adapter, &state.device, &state.queue, nullptr,
                                  uint32_t(state.window.colourFormat)};
    // Until rooms draw through their views, the default camera shows the window's pixels.
    SetDefaultCameraViewArea(0, 0, float(fittedWidth), float(fittedHeight), 0);
    RendererBeginFrame();

    OverlayStart(window);
    // The offscreen target is the render core's RGBA8; the window's swap chain is BGRA8.
    OverlayRenderInit(state.device, kOverlayFramesInFlight,
                      headless ? RenderTargetFormat(kTextureFormatRGBA8) : state.window.colourFormat,
                      WGPUTextureFormat_Depth24PlusStencil8);
    StartAudio(noaudio);
}

void FrameworkLoop(bool noloop) {
    RenderFrameworkState& state = GetRenderFramework();
    if (noloop) {
        FrameworkFrame();
    } else if (!state.quit) {
        // A game that ended itself, or was asked to end, stops the loop after its frame.
        do {
            FrameworkFrame();
            EndGameOnQuitRequest();
        } while (!state.quit && !GameExitRequested());
    }
    if (!state.norendering) {
        OverlayShutdown();
        SetMessageBoxHook(nullptr);
        Presenter().Close();
        SetDisplayWindow(nullptr);
        SetInputWindow(nullptr);
        if (state.window.window) SDL_DestroyWindow(state.window.window);
        state.window.window = nullptr;
        SDL_Quit();
    }
    AudioShutdown();
}

void FrameworkFrame() {
    RenderFrameworkState& state = GetRenderFramework();
    ++FrameworkFrameCount;
    AudioFrameEvents();
    TextureLoadManager::Get().Update();
    const bool overlayShown = OverlayShown();
    ImDrawData* overlay = nullptr;
    if (!state.norendering) {
        FollowSdlWindowSize(state);
        PumpSDLEvents(0);
        RendererBeginFrame();
        if (overlayShown) overlay = BeginOverlayFrame(state);
        if (!state.headless) {
            SetHeldView(state.colourView, wgpuSwapChainGetCurrentTextureView(state.window.swapChain));
            SetRenderTargetColourView(kWindowTarget, state.colourView);
        }
        SetRenderTarget(0, kWindowTarget, -1);
        SetViewport(0, 0, float(state.windowWidth), float(state.windowHeight));
        ClearTargets(GetBackgroundColour(), 1.0f, 0, 7);
    }
    if (state.coreFrame) state.coreFrame();
    if (!state.norendering) {
        if (overlayShown) {
            EndFrameWithOverlay(state, overlay);
            RunDeferredDebugActions();
        } else {
            FlushFrame();
        }
        if (!state.headless) wgpuSwapChainPresent(state.window.swapChain);
    }
    if (state.endOfFrame) state.endOfFrame();
    if (!state.norendering && state.device) wgpuDeviceTick(state.device);
}

SDL_Window* Framework_GetWindow() { return GetRenderFramework().window.window; }

const char* FramePresentPath() { return gPresenterDestroyed ? "" : Presenter().LastPath(); }

const WebGpuContext& GetWebGpuContext() {
    RenderFrameworkState& state = GetRenderFramework();
    RenderTarget* target = FindRenderTarget(GetPassTargets().colour[0]);
    state.context.colourView = target ? &target->colourView : nullptr;
    return state.context;
}

void SetVSync(bool on) {
    RenderFrameworkState& state = GetRenderFramework();
    if (state.headless || state.norendering || !state.window.surface) return;
    state.window.descriptor.presentMode = on ? WGPUPresentMode_Fifo : WGPUPresentMode_Immediate;
    MakeSwapChain(state);
}

void SetWindowTargetAA(int32_t level) { GetRenderFramework().multisample = level; }

int32_t GetWindowTargetAA() { return GetRenderFramework().multisample; }

void PrintAdapterReport(uint32_t powerPreference, uint32_t backendType) {
    PrintAdapterListing();
    WGPUInstance instance = CreateInstanceWithToggles();
    WGPUAdapter adapter = RequestAdapter(instance, powerPreference, backendType);
    PrintSelectedAdapter(adapter);
    if (adapter) wgpuAdapterRelease(adapter);
    if (instance) wgpuInstanceRelease(instance);
}

void ReleaseFrameworkObjects() {
    FlushPresenter();
    RenderFrameworkState& state = GetRenderFramework();
    if (state.device) {
        ShutdownRenderCore();
        ReleaseDeviceObjects();
    }
    WindowRecord& w = state.window;
    if (w.swapChain) wgpuSwapChainRelease(w.swapChain);
    if (w.surface) {
        twgpuSurfaceSetPresentHook(w.surface, nullptr, nullptr);
        twgpuSurfaceSetFrameMemory(w.surface, nullptr);
        wgpuSurfaceRelease(w.surface);
    }
    w.swapChain = nullptr;
    w.surface = nullptr;
    if (state.instance) wgpuInstanceRelease(state.instance);
    state.instance = nullptr;
    SetHeldView(state.depthView, nullptr);
    SetHeldView(state.colourView, nullptr);
    if (state.queue) wgpuQueueRelease(state.queue);
    state.queue = nullptr;
    if (state.device) wgpuDeviceRelease(state.device);
    state.device = nullptr;
    if (state.adapter) wgpuAdapterRelease(state.adapter);
    state.adapter = nullptr;
    state.context = WebGpuContext{};
}

}  // namespace tw
