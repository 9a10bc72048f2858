// The render framework over SDL's offscreen video driver: start-up, the frame, resizes, the swap
// chain and its present mode, the window-close event and the shutdown. No display is needed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GameExit.h"
#include "render/Camera.h"
#include "render/Display.h"
#include "render/DrawColour.h"
#include "render/GpuBuffers.h"
#include "render/GpuTextures.h"
#include "render/Primitives.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"
#include "framework/FrameworkOptions.h"
#include "framework/RenderFramework.h"
#include "ui/Overlay.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/Value.h"
#include "webgpu/twgpu.h"

namespace tw {
namespace {

// FitWindowSize changes w and h in place. With the aspect kept, the side that overshoots the
// 1920x1080 limit more sets one scale for both: 4000x1000 is scaled by 1920/4000 to 1920x480, and
// 1000x4000 by 1080/4000 to 270x1080. Without it each side is cut to its own limit, so 4000x1000
// becomes 1920x1000. A size that already fits is left alone.
TEST(FitWindowSize, ShrinksSidesThatDoNotFitAndKeepsTheAspectWhenAsked) {
    const struct {
        int32_t width, height;
        bool keepAspect;
        int32_t fittedWidth, fittedHeight;
    } cases[] = {
        {4000, 1000, true, 1920, 480},    {4000, 1000, false, 1920, 1000}, {1000, 4000, true, 270, 1080},
        {1280, 720, true, 1280, 720},     {1920, 1080, false, 1920, 1080}, {100000, 100000, false, 1920, 1080},
        {100000, 100000, true, 1080, 1080}, {3840, 2160, true, 1920, 1080},
    };
    for (const auto& c : cases) {
        int32_t w = c.width;
        int32_t h = c.height;
        FitWindowSize(1920, 1080, c.keepAspect, w, h);
        EXPECT_EQ(w, c.fittedWidth) << c.width << "x" << c.height << " keep " << c.keepAspect;
        EXPECT_EQ(h, c.fittedHeight) << c.width << "x" << c.height << " keep " << c.keepAspect;
    }
}

// What a frame saw of the render state while its core frame ran.
struct FrameRecord {
    // Both sides stay 0 when the core frame finds no window target, as in a run without rendering.
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    float viewport[4] = {};
    // The first element of the projection matrix. For the default view it is 2 divided by the
    // view's width, so it shows which width the frame was set up for.
    float projection00 = 0;
};
std::vector<FrameRecord> gFrames;
// An optional extra step inside the core frame. It is a plain function pointer, so a test's lambda
// cannot capture and has to reach its data through globals such as gFrames.
void (*gDuringFrame)() = nullptr;

// Start passes this as the framework's core frame, so gFrames grows by one for every core frame
// run, and its size doubles as the tests' frame counter.
void RecordFrame() {
    FrameRecord r;
    if (const RenderTarget* t = FindRenderTarget(kWindowTarget)) {
        r.targetWidth = t->width;
        r.targetHeight = t->height;
    }
    for (int i = 0; i < 4; ++i) r.viewport[i] = GetViewport()->viewport[i];
    r.projection00 = GetMatrices()[kMatrixProjection].m[0];
    gFrames.push_back(r);
    // The hook runs after the record is added, so gFrames.size() inside it is the number of the
    // current frame, counted from 1.
    if (gDuringFrame) gDuringFrame();
}

// The framework, SDL, the cameras and the options are process-wide, so the fixture puts them back
// around each test. SetUp does not start the framework: a test first changes the options or
// environment it needs, then calls Start.
class RenderFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearGameExit();
        gFrames.clear();
        gDuringFrame = nullptr;
        savedOptions = GetFrameworkOptions();
        SetBackgroundColour(0x336699, 1.0);  // blue 0x33, green 0x66, red 0x99
    }

    // Also called by hand, followed by SetUp, when one test needs several starts. It has to cope
    // with a framework that has already shut down or never opened a window. GPU objects and the
    // overlay go before SDL_Quit, while the window they were made for still exists.
    void TearDown() override {
        ReleaseFrameworkObjects();
        ResetRenderState();
        // The overlay holds the window SDL_Quit ends, and the text pumped into it: the next test
        // starts it again over its own window.
        OverlayShutdown();
        // SDL_WasInit(0) returns the mask of running subsystems. It is 0 after the framework's own
        // shutdown and after a start without rendering, and SDL_Quit is then skipped.
        if (SDL_WasInit(0)) SDL_Quit();
        GetRenderFramework().window = WindowRecord{};
        GetFrameworkOptions() = savedOptions;
        GetRenderFramework().windowCursor = 0;
        ResetDrawColourState();
        ResetCameraManager();
        // Some tests choose a video driver through the environment, which outlives the framework;
        // left set, it would decide the driver of later tests in the process.
        unsetenv("SDL_VIDEODRIVER");
        ClearGameExit();
    }

    // The flag after headless turns rendering off altogether, and the last flag asks for the
    // adapter report. Tests that need either one call FrameworkInit themselves.
    void Start(int32_t width, int32_t height, bool headless = true) {
        FrameworkInit(RecordFrame, nullptr, width, height, headless, false, true, false, "", "");
    }

    // Returns tightly packed rows of four bytes a pixel, so pixel (x, y) starts at (y * width + x)
    // * 4. The size has to be that of the current target. A failed copy is recorded as a test
    // failure, but the test goes on with the buffer.
    std::vector<uint8_t> ReadWindowTarget(int32_t width, int32_t height) {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        EXPECT_TRUE(CopyTextureToBuffer(kWindowTarget, pixels.data(), 0, 0, width, height));
        return pixels;
    }

    FrameworkOptions savedOptions;
};

TEST_F(RenderFrameworkTest, HeadlessStartMakesTheOffscreenTargetAndClearsItToTheWindowColour) {
    Start(320, 200);
    const RenderFrameworkState& state = GetRenderFramework();
    ASSERT_NE(Framework_GetWindow(), nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    EXPECT_TRUE(WindowIsVisible());
    EXPECT_EQ(state.windowWidth, 320);
    EXPECT_EQ(state.windowHeight, 200);
    // A headless start has a window but no surface to present to, so the colour format stays
    // undefined and drawing ends in the offscreen target.
    EXPECT_EQ(state.window.surface, nullptr);
    EXPECT_EQ(state.window.colourFormat, WGPUTextureFormat_Undefined);
    EXPECT_NE(FindGpuTexture(kWindowTarget), nullptr);
    EXPECT_NE(FindGpuTexture(kWindowDepthTarget), nullptr);
    EXPECT_TRUE(OverlayStarted());

    const WebGpuContext& context = GetWebGpuContext();
    // The context holds pointers to the handles, not the handles themselves, hence the
    // dereferences. They have to lead to the framework's own device and queue and to the window
    // target's view.
    EXPECT_EQ(*context.device, state.device);
    EXPECT_EQ(*context.queue, state.queue);
    ASSERT_NE(context.colourView, nullptr);
    EXPECT_EQ(*context.colourView, FindRenderTarget(kWindowTarget)->colourView);

    FrameworkFrame();
    const std::vector<uint8_t> pixels = ReadWindowTarget(320, 200);
    // This target is read back red first, so the background 0x336699 appears as 99 66 33, with the
    // alpha of 1.0 as FF.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i + 0], 0x99) << i;
        ASSERT_EQ(pixels[i + 1], 0x66) << i;
        ASSERT_EQ(pixels[i + 2], 0x33) << i;
        ASSERT_EQ(pixels[i + 3], 0xFF) << i;
    }
}

// A frame's end leaves its staging buffers to the frame's own device tick, which returns them
// before the next frame: a run of drawing frames keeps the buffers it has, whoever is ahead.
TEST_F(RenderFrameworkTest, DrawingFramesReuseTheirStagingBuffers) {
    Start(64, 48);
    UploadTextureImage(CreateWhiteTexture(), false);
    gDuringFrame = [] {
        DrawRectangle(GetWhiteTextureId(), 4, 4, 40, 30, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, false);
    };
    // Three frames let the pool grow to its working size before it is counted; the twenty after
    // them must not add a buffer.
    for (int i = 0; i < 3; ++i) FrameworkFrame();
    const uint64_t kept = GetStagingPool(StagingKind::Vertex).count;
    // Without this check a pool that was never used would pass the comparison below as 0 == 0.
    EXPECT_GE(kept, 1u);
    for (int i = 0; i < 20; ++i) FrameworkFrame();
    EXPECT_EQ(GetStagingPool(StagingKind::Vertex).count, kept);
    const std::vector<uint8_t> pixels = ReadWindowTarget(64, 48);
    // Pixel (10, 10) lies inside the rectangle from (4, 4) to (40, 30). The background there would
    // read 0x99 red and 0x66 green, so FF and 00 can only come from the drawing.
    EXPECT_EQ(pixels[(10 * 64 + 10) * 4 + 0], 0xFF);  // the last frame's rectangle, drawn
    EXPECT_EQ(pixels[(10 * 64 + 10) * 4 + 1], 0x00);
}

TEST_F(RenderFrameworkTest, TheDesktopBoundsAreReadOnceAndVisibilityFollowsTheShownFlag) {
    Start(64, 64);
    int32_t bounds[4];
    GetDesktopBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[1], 0);
    EXPECT_EQ(bounds[2], 1024);  // the offscreen driver's one display
    EXPECT_EQ(bounds[3], 768);
    EXPECT_TRUE(WindowIsVisible());
    SDL_HideWindow(Framework_GetWindow());
    EXPECT_FALSE(WindowIsVisible());
    // With true the loop runs a single frame and then shuts down, so from here on there is no
    // window to ask.
    FrameworkLoop(true);
    EXPECT_FALSE(WindowIsVisible());
    // Without SDL there are no displays any more, but the first answer stands.
    GetDesktopBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    EXPECT_EQ(bounds[2], 1024);
}

// One bad side is enough to replace both: -20x100 gets the whole default size, not a default width
// beside the height of 100. Sides that are merely too large are cut to the desktop.
TEST_F(RenderFrameworkTest, BadWindowSizesGetTheDefaultOrTheDesktop) {
    const struct {
        int32_t width, height;
        int32_t windowWidth, windowHeight;
    } cases[] = {
        {0, 0, kDefaultWindowWidth, kDefaultWindowHeight},
        {-20, 100, kDefaultWindowWidth, kDefaultWindowHeight},
        {100000, 100000, 1024, 768},  // the offscreen driver's one display
    };
    for (const auto& c : cases) {
        Start(c.width, c.height);
        EXPECT_EQ(GetRenderFramework().windowWidth, c.windowWidth) << c.width << "x" << c.height;
        EXPECT_EQ(GetRenderFramework().windowHeight, c.windowHeight) << c.width << "x" << c.height;
        // A frame follows the window's actual size, so looking at the target after one also shows
        // that the window was really opened at the size recorded.
        FrameworkFrame();
        const RenderTarget* target = FindRenderTarget(kWindowTarget);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->width, c.windowWidth);
        // Every case needs a fresh start. The closing SetUp pairs with the TearDown that the test
        // framework calls after the last case.
        TearDown();
        SetUp();
    }
}

TEST_F(RenderFrameworkTest, AGameThatHidesTheCursorHidesItAndSaysSo) {
    // The option is read during start-up, so it has to be set before Start. TearDown restores it
    // along with windowCursor.
    GetFrameworkOptions().showCursor = false;
    Start(64, 64);
    EXPECT_EQ(GetRenderFramework().windowCursor, -1);
    // SDL_QUERY asks for the cursor's state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST_F(RenderFrameworkTest, PumpedEventsReachTheOverlaysInput) {
    Start(64, 64);
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event carries the framework window's own ID, as a real text event would. Its two
    // characters should become two entries in ImGui's input queue.
    event.text.windowID = SDL_GetWindowID(Framework_GetWindow());
    std::strcpy(event.text.text, "hi");
    SDL_PushEvent(&event);
    FrameworkFrame();
    EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 2);
    EXPECT_FALSE(OverlayShown());
}

TEST_F(RenderFrameworkTest, APushedWindowCloseEndsTheGameAndShutsDown) {
    Start(64, 64);
    gDuringFrame = [] {
        // The close is pushed in the third frame only. Pushing it again in the fourth would leave
        // another event behind after the loop had decided to end.
        if (gFrames.size() != 3) return;
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(Framework_GetWindow());
        SDL_PushEvent(&event);
    };
    FrameworkLoop(false);
    // The event is pumped at the start of the next frame, which still runs to its end; then the
    // game ends as game_end(0) ends it.
    EXPECT_EQ(gFrames.size(), 4u);
    EXPECT_TRUE(QuitRequested());
    EXPECT_TRUE(GameExitRequested());
    EXPECT_EQ(GameExitCode(), 0);
    EXPECT_EQ(Framework_GetWindow(), nullptr);
    EXPECT_FALSE(OverlayStarted());
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST_F(RenderFrameworkTest, AResizeRemakesTheTargetAndViewportBeforeTheFrameDraws) {
    Start(640, 480);
    // The size changes between frames, so each record shows whether the frame noticed it before
    // its core frame ran, not one frame late.
    SDL_SetWindowSize(Framework_GetWindow(), 1000, 700);
    FrameworkFrame();
    SDL_SetWindowSize(Framework_GetWindow(), 800, 600);
    FrameworkFrame();
    ASSERT_EQ(gFrames.size(), 2u);
    EXPECT_EQ(gFrames[0].targetWidth, 1000);
    EXPECT_EQ(gFrames[0].targetHeight, 700);
    EXPECT_EQ(gFrames[1].targetWidth, 800);
    EXPECT_EQ(gFrames[1].targetHeight, 600);
    const float expected[4] = {0, 0, 800, 600};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gFrames[1].viewport[i], expected[i]) << i;
    // The default view spans the new size.
    EXPECT_FLOAT_EQ(gFrames[1].projection00, 2.0f / 800.0f);
    EXPECT_EQ(GetRenderFramework().windowWidth, 800);
    EXPECT_NE(FindGpuTexture(kWindowDepthTarget), nullptr);
    // The new target is cleared and read back at its new size.
    const std::vector<uint8_t> pixels = ReadWindowTarget(800, 600);
    // The last pixel, (799, 599), begins at byte 1919996 of 1920000. It lies outside both earlier
    // sizes' rows or columns, so a clear that covered only an old area would show here.
    EXPECT_EQ(pixels[(599 * 800 + 799) * 4], 0x99);
}

// The window path of the framework (a surface, a swap chain and the presenter) on the offscreen
// driver, whose windows SDL's software renderer can draw into.
class SwapChainTest : public RenderFrameworkTest {
protected:
    // SDL reads the variable when its video starts, so it is set before any Start. A start that is
    // not headless does not pick the offscreen driver by itself. The base TearDown removes the
    // variable again.
    void SetUp() override {
        RenderFrameworkTest::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }

    // The size of the last presented frame.
    std::pair<uint32_t, uint32_t> PresentedSize() {
        uint32_t w = 0, h = 0;
        // The pixel pointer is optional, so null is passed when only the size matters. On failure
        // the size stays 0x0.
        EXPECT_TRUE(twgpuSwapChainGetLastFrame(GetRenderFramework().window.swapChain, nullptr, &w, &h));
        return {w, h};
    }
};

TEST_F(SwapChainTest, FramesArePresentedInTheWindowColour) {
    Start(96, 64, false);
    const RenderFrameworkState& state = GetRenderFramework();
    ASSERT_NE(state.window.surface, nullptr);
    ASSERT_NE(state.window.swapChain, nullptr);
    EXPECT_EQ(state.window.colourFormat, WGPUTextureFormat_BGRA8Unorm);
    // Without vsync the swap chain starts in immediate mode; SetVSync(true) switches it to Fifo.
    EXPECT_EQ(state.window.descriptor.presentMode, WGPUPresentMode_Immediate);
    EXPECT_EQ(GetWebGpuContext().colourFormat, uint32_t(WGPUTextureFormat_BGRA8Unorm));
    FrameworkFrame();
    const uint8_t* pixels = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(twgpuSwapChainGetLastFrame(state.window.swapChain, &pixels, &w, &h));
    ASSERT_EQ(w, 96u);
    ASSERT_EQ(h, 64u);
    for (size_t i = 0; i < size_t(w) * h * 4; i += 4) {
        ASSERT_EQ(pixels[i + 0], 0x33) << i;  // blue first
        ASSERT_EQ(pixels[i + 1], 0x66) << i;
        ASSERT_EQ(pixels[i + 2], 0x99) << i;
        ASSERT_EQ(pixels[i + 3], 0xFF) << i;
    }
}

// Resizes and present-mode switches both work from the one stored descriptor, so neither may write
// back an old value of the other's field. The steps alternate to catch that: a resize, a switch, a
// resize, then a switch back.
TEST_F(SwapChainTest, TheStoredDescriptorFollowsResizesAndVSync) {
    Start(200, 100, false);
    RenderFrameworkState& state = GetRenderFramework();
    SDL_SetWindowSize(Framework_GetWindow(), 160, 120);
    FrameworkFrame();
    EXPECT_EQ(PresentedSize(), std::make_pair(160u, 120u));

    // A present-mode switch after a resize keeps the new size.
    SetVSync(true);
    EXPECT_EQ(state.window.descriptor.presentMode, WGPUPresentMode_Fifo);
    FrameworkFrame();
    EXPECT_EQ(PresentedSize(), std::make_pair(160u, 120u));

    // A resize after the switch keeps the present mode.
    SDL_SetWindowSize(Framework_GetWindow(), 120, 90);
    FrameworkFrame();
    EXPECT_EQ(PresentedSize(), std::make_pair(120u, 90u));
    EXPECT_EQ(state.window.descriptor.presentMode, WGPUPresentMode_Fifo);
    EXPECT_EQ(state.window.descriptor.width, 120u);

    SetVSync(false);
    EXPECT_EQ(state.window.descriptor.presentMode, WGPUPresentMode_Immediate);
}

// A minimised window reports a side of 0 (SDL's offscreen driver never does, so the sizes are
// given directly): the window keeps its swap chain, target, depth texture, viewport and view.
TEST_F(SwapChainTest, ASizeOfZeroKeepsEverything) {
    Start(200, 100, false);
    FrameworkFrame();
    RenderFrameworkState& state = GetRenderFramework();
    // The handle and pointers are taken before the calls, so the comparisons below catch objects
    // that were remade at the same size as well as ones that changed size.
    const WGPUSwapChain swapChain = state.window.swapChain;
    const RenderTarget* target = FindRenderTarget(kWindowTarget);
    const auto* depth = FindGpuTexture(kWindowDepthTarget);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(depth, nullptr);
    const CCamera* view = GetCameraManager()->GetCamera(GetDefaultCameraId());
    ASSERT_NE(view, nullptr);
    const struct {
        // Zero and negative sides appear alone and together, so a check of just one side, or for
        // exactly zero, would not pass.
        int32_t width, height;
    } sizes[] = {{0, 0}, {0, 600}, {800, 0}, {-1, 600}, {800, -5}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        FollowWindowSize(size.width, size.height);
        EXPECT_EQ(state.window.swapChain, swapChain);
        EXPECT_EQ(state.window.descriptor.width, 200u);
        EXPECT_EQ(state.window.descriptor.height, 100u);
        EXPECT_EQ(FindRenderTarget(kWindowTarget), target);
        EXPECT_EQ(target->width, 200);
        EXPECT_EQ(target->height, 100);
        EXPECT_EQ(FindGpuTexture(kWindowDepthTarget), depth);
        EXPECT_EQ(state.windowWidth, 200);
        EXPECT_EQ(state.windowHeight, 100);
        const float viewport[4] = {0, 0, 200, 100};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(GetViewport()->viewport[i], viewport[i]) << i;
        EXPECT_EQ(view->GetViewWidth(), 200.0f);
        EXPECT_EQ(view->GetViewHeight(), 100.0f);
    }
    // A real size still takes effect.
    FollowWindowSize(160, 120);
    // A real resize replaces the swap chain but keeps the default camera, so the view pointer
    // taken earlier now reports the new width.
    EXPECT_NE(state.window.swapChain, swapChain);
    EXPECT_EQ(FindRenderTarget(kWindowTarget)->width, 160);
    EXPECT_EQ(view->GetViewWidth(), 160.0f);
    EXPECT_EQ(GetViewport()->viewport[3], 120.0f);
}

TEST_F(RenderFrameworkTest, TheAdapterReportListsTheAdaptersThenTheSelectedOne) {
    testing::internal::CaptureStdout();
    FrameworkInit(RecordFrame, nullptr, 64, 64, true, false, true, true, "", "low-power");
    const std::string out = testing::internal::GetCapturedStdout();
    // The report has two parts split by this banner: the listing before it and the selected
    // adapter after it. The offset of the banner lets the searches below tell the two apart.
    const std::string banner = "--------------------------\n     Selected Adapter     \n--------------------------\n";
    const size_t at = out.find(banner);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.rfind("Adapter\n=======\n", 0), 0u);
    // The listing's adapter was asked for nothing; the selected one with the option's preference.
    EXPECT_NE(out.find("Power: <undefined>\n"), std::string::npos);
    EXPECT_LT(out.find("Power: <undefined>\n"), at);
    // Searching from the banner skips the listing's own header, and the match must start exactly
    // where the banner ends.
    EXPECT_EQ(out.find("Adapter\n=======\n", at), at + banner.size());
    EXPECT_NE(out.find("Power: low power\n", at), std::string::npos);
}

TEST_F(RenderFrameworkTest, SetVSyncDoesNothingHeadless) {
    Start(64, 64);
    SetVSync(true);
    EXPECT_EQ(GetRenderFramework().window.swapChain, nullptr);
    // With no swap chain to remake, even the stored descriptor keeps its zero value, so the call
    // leaves no trace.
    EXPECT_EQ(GetRenderFramework().window.descriptor.presentMode, 0);
}

TEST_F(RenderFrameworkTest, AnUncapturedValidationErrorIsPrintedAndTheFramesGoOn) {
    Start(64, 64);
    gDuringFrame = [] {
        // The error is raised in the first frame only; the second shows that frames still run
        // afterwards.
        if (gFrames.size() != 1) return;
        WGPUShaderModuleWGSLDescriptor wgsl{};
        wgsl.chain.sType = WGPUSType_ShaderModuleWGSLDescriptor;
        wgsl.code = "@vertex fn main() -> @builtin(position) vec4f { return vec4f(); }";
        WGPUShaderModuleDescriptor md{};
        md.nextInChain = &wgsl.chain;
        md.label = "stray";
        WGPUDevice device = GetRenderFramework().device;
        // The module itself is valid WGSL. The error comes from the pipeline, which names an entry
        // point the module lacks, and no error scope is open to catch it.
        WGPUShaderModule module = wgpuDeviceCreateShaderModule(device, &md);
        WGPURenderPipelineDescriptor pd{};
        pd.label = "stray pipeline";
        pd.vertex.module = module;
        pd.vertex.entryPoint = "no_such_entry";  // the module has only "main"
        pd.primitive.topology = WGPUPrimitiveTopology_TriangleList;
        pd.multisample.count = 1;
        pd.multisample.mask = 0xFFFFFFFF;
        WGPURenderPipeline pipeline = wgpuDeviceCreateRenderPipeline(device, &pd);
        // A failed creation may still return a handle, which has to be released like any other.
        if (pipeline) wgpuRenderPipelineRelease(pipeline);
        wgpuShaderModuleRelease(module);
    };
    testing::internal::CaptureStdout();
    FrameworkFrame();
    FrameworkFrame();
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the very start, so the error has to be the first thing
    // printed.
    EXPECT_EQ(out.rfind("[UNCAPTURED VALIDATION ERROR]: ", 0), 0u) << out;
    EXPECT_NE(out.find("stray"), std::string::npos) << out;
    EXPECT_EQ(gFrames.size(), 2u);
}

TEST_F(RenderFrameworkTest, SdlFailureRaisesAScriptErrorWithSdlsText) {
    setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
    std::string raised;
    try {
        // The start is not headless because a headless one chooses the offscreen driver itself and
        // would not fail on the name set above.
        Start(64, 64, false);
    } catch (const ScriptException& e) {
        const VXObjectBase* error = ValueToObjectOrNull(e.value);
        // The thrown value may be an error object with a message property or the message itself;
        // both are accepted. Anything but a string gets a marker text, which then fails the search
        // for the driver's name.
        const twval message = error ? error->GetPropertyByName("message") : e.value;
        raised = ValueIsString(message) ? ValueCString(message) : "<not a string>";
    }
    // The text is still empty if nothing was thrown.
    EXPECT_NE(raised, "");
    EXPECT_NE(raised.find("no_such_driver"), std::string::npos) << raised;
}

TEST_F(RenderFrameworkTest, NorenderingRunsFramesWithoutAWindow) {
    FrameworkInit(RecordFrame, nullptr, 64, 64, false, true, true, false, "", "");
    EXPECT_EQ(Framework_GetWindow(), nullptr);
    EXPECT_FALSE(WindowIsVisible());
    // Nothing pumps events without rendering, so SDL does not start (and takes no signals).
    EXPECT_EQ(SDL_WasInit(0), 0u);
    // The core frame still runs, once, although there is no window, device or SDL behind it.
    FrameworkLoop(true);
    EXPECT_EQ(SDL_WasInit(0), 0u);
    EXPECT_EQ(gFrames.size(), 1u);
    EXPECT_EQ(GetRenderFramework().device, nullptr);
}

}  // namespace
}  // namespace tw
