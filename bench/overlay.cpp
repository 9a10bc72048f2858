// The debug overlay's cost: a headless 1280 x 720 framework frame whose game draws 2,000
// blended rectangles, timed without the overlay and with it shown (its menu bar, the FPS view over
// full profiler rings and three script views of text, checkboxes and buttons), in alternating
// short blocks of frames. Prints the frame times, the overlay's cost as the median of the
// differences between neighbouring blocks with and without it, and its share of the frame; the
// target is at most a quarter of the frame. A third kind of block, without the overlay too, gives
// the same figure for two kinds of block that differ in nothing: the measurement's noise floor,
// printed beside it. The CPU time a frame (every thread's, over the timed blocks) is printed too:
// under load it moves far less.
// As in a running game, each frame adds a sample to the profiler's rings, so the FPS view's plot
// changes every frame while the other views stay the same.
// Usage: overlay [frames] [--overlay-only | --menu-only] [--still] [--direct] [--bars] [--phases] [--same]
// (frames timed of each kind, 240 by default; TWGPU_THREADS sets the rasteriser threads).
// "--still" leaves the rings as they are, "--direct" draws every list every frame (no layers),
// "--bars" draws dense plot lines as bars, not pictures,
// "--phases" times the overlay's phases one by one with the device idle between them (see
// MeasurePhases), to see which of them grows when the machine is busy, and "--same" leaves the
// overlay hidden in the blocks that would show it too: the share it prints is then noise as well.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Profiler.h"
#include "framework/RenderFramework.h"
#include "render/DrawColour.h"
#include "render/GpuTextures.h"
#include "render/Primitives.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"
#include "ui/DebugView.h"
#include "ui/LinePlot.h"
#include "ui/Overlay.h"
#include "ui/OverlayRender.h"
#include "webgpu/twgpu.h"

namespace {

using namespace tw;

class BenchView final : public DBGView {
public:
    BenchView(const char* title, float x, float y) : DBGView(title), x_(x), y_(y) {}
    void Draw() override {
        if (firstDraw) {
            ImGui::SetNextWindowPos(ImVec2(x_, y_), ImGuiCond_Always);
            ImGui::SetNextWindowSize(ImVec2(300, 220), ImGuiCond_Always);
        }
        if (ImGui::Begin(name.c_str(), &visible)) {
            for (int i = 0; i < 6; ++i) {
                ImGui::Text("value %d: %d", i, i * 37);
                bool on = (i & 1) != 0;
                ImGui::Checkbox(("flag " + std::to_string(i)).c_str(), &on);
            }
            ImGui::Button("Apply");
        }
        ImGui::End();
    }

private:
    float x_, y_;
};

constexpr int32_t kWidth = 1280, kHeight = 720;

bool gDrawGame = true;
bool gSameBlocks = false;  // "--same": both kinds of block without the overlay
bool gLiveProfile = true;
int64_t gFrameSamples = 0;

// The samples the frame timer adds: one frame a frame, one frame rate a second.
void AdvanceProfiler() {
    if (!gLiveProfile) return;
    Profiler& profiler = GetProfiler();
    const int64_t i = gFrameSamples++;
    profiler.RecordFrame(float(4 + i % 7) + float(i % 13) * 0.1f, float(16 + i % 2));
    if (i % 60 == 0) profiler.RecordFps(float(58 + (i / 60) % 5));
}

void GameFrame() {
    if (!gDrawGame) return;
    const int32_t white = GetWhiteTextureId();
    for (int i = 0; i < 2000; ++i) {
        const float x = float((i * 37) % 1240);
        const float y = float((i * 91) % 680);
        const uint32_t colour = 0x80000000u | uint32_t(i * 2654435761u & 0xFFFFFF);
        DrawRectangle(white, x, y, x + 40, y + 40, colour, colour, colour, colour, false);
    }
}

// Milliseconds of CPU time all the process's threads have used: on a loaded machine the frame's
// wall time mostly measures waiting to be scheduled, its CPU time the work done.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct FrameTimes {
    double wall, cpu;  // ms a frame: the median of the blocks' means, the CPU time over all blocks
};

// Frames without and with the overlay, and a second kind without it, are timed in short blocks,
// a block of each kind a round in a changing order, so that a change in the machine's load falls
// on all kinds alike and a preemption spoils a round, not the result. Each block begins with two
// frames left untimed, in which the device finishes the block before's work. The device works on
// its own threads after a frame's submission, so the CPU time is taken over a block's frames and
// divided by them.
struct Comparison {
    FrameTimes without, with;
    // Medians of the rounds' differences, with minus without and second without minus without, ms,
    // and the middle half of the first.
    double overlay, noise, overlayLow, overlayHigh;
    int rounds;
    int unsettled;  // timed frames with the overlay that drew a layer or a whole list
    double runPixels;  // pixels a timed frame with the overlay drew from runs of one texel
    double singleWithout, singleWith;  // the medians of single frames, ms
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

Comparison CompareFrames(int frames) {
    constexpr int kBlock = 4;
    constexpr int kSettle = 2;
    enum { kWithout, kWith, kSecondWithout, kKinds };
    static const int kOrders[6][kKinds] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    const int rounds = std::max(6, (frames + kBlock - 1) / kBlock);
    std::vector<double> means[kKinds], single[kKinds];
    double cpu[kKinds] = {0, 0, 0};
    int unsettled = 0;
    uint64_t runPixels = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int kind : kOrders[round % 6]) {
            const bool shown = kind == kWith;
            GetOverlaySettings().shown = shown && !gSameBlocks;
            // The rings advance a sample a frame shown, as in a game running with the overlay shown:
            // frames without it draw nothing of them.
            for (int i = 0; i < kSettle; ++i) {
                if (shown) AdvanceProfiler();
                FrameworkFrame();
            }
            const double cpuStart = ProcessCpuMs();
            const uint64_t runPixelsStart = twgpuGetTexelRunPixels();
            double sum = 0;
            for (int i = 0; i < kBlock; ++i) {
                if (shown) AdvanceProfiler();
                const auto start = std::chrono::steady_clock::now();
                FrameworkFrame();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                sum += ms;
                single[kind].push_back(ms);
                const OverlayRenderCounts counts = OverlayRenderLastCounts();
                if (shown && (counts.layersDrawn > 0 || counts.listsDrawn > 0)) ++unsettled;
            }
            cpu[kind] += ProcessCpuMs() - cpuStart;
            if (shown) runPixels += twgpuGetTexelRunPixels() - runPixelsStart;
            means[kind].push_back(sum / kBlock);
        }
    }
    std::vector<double> overlay, noise;
    for (int r = 0; r < rounds; ++r) {
        overlay.push_back(means[kWith][size_t(r)] - means[kWithout][size_t(r)]);
        noise.push_back(means[kSecondWithout][size_t(r)] - means[kWithout][size_t(r)]);
    }
    const double perKind = double(rounds) * kBlock;
    Comparison c;
    c.without = {Median(means[kWithout]), cpu[kWithout] / perKind};
    c.with = {Median(means[kWith]), cpu[kWith] / perKind};
    c.overlay = Median(overlay);
    c.noise = Median(noise);
    c.overlayLow = Quantile(overlay, 0.25);
    c.overlayHigh = Quantile(overlay, 0.75);
    c.rounds = rounds;
    c.singleWithout = Median(single[kWithout]);
    c.singleWith = Median(single[kWith]);
    c.unsettled = unsettled;
    c.runPixels = double(runPixels) / perKind;
    return c;
}

// Waits until the device has run everything submitted so far.
void WaitForDevice() {
    RenderFrameworkState& state = GetRenderFramework();
    bool done = false;
    wgpuQueueOnSubmittedWorkDone(
        state.queue, [](WGPUQueueWorkDoneStatus, void* user) { *static_cast<bool*>(user) = true; }, &done);
    while (!done) wgpuDeviceTick(state.device);
}

// The overlay's phases one at a time, each after the device has finished the one before: the
// game's frame, then the overlay's ImGui frame, the comparison of its lists with the last frame's
// (and the uploads), the recording of its pass, and the device running that pass. Medians in ms.
struct Phases {
    double game, imgui, prepare, record, device;
};

Phases MeasurePhases(int frames) {
    RenderFrameworkState& state = GetRenderFramework();
    std::vector<double> game, imgui, prepare, record, device;
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    for (int i = 0; i < frames; ++i) {
        GetOverlaySettings().shown = false;
        WaitForDevice();
        auto t = std::chrono::steady_clock::now();
        FrameworkFrame();
        WaitForDevice();
        game.push_back(since(t));
        t = std::chrono::steady_clock::now();
        AdvanceProfiler();
        OverlayFrame();
        ImDrawData* data = OverlayEndFrame();
        imgui.push_back(since(t));
        RenderTarget* target = FindRenderTarget(kWindowTargetId);
        if (!data || !target || !target->colourView) break;
        t = std::chrono::steady_clock::now();
        WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(state.device, nullptr);
        OverlayRenderPrepare(data, encoder);
        prepare.push_back(since(t));
        t = std::chrono::steady_clock::now();
        RecordOverlayPass(encoder, data, target->colourView, target->depthView);
        WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
        wgpuQueueSubmit(state.queue, 1, &commands);
        record.push_back(since(t));
        t = std::chrono::steady_clock::now();
        WaitForDevice();
        device.push_back(since(t));
        wgpuCommandBufferRelease(commands);
        wgpuCommandEncoderRelease(encoder);
    }
    if (device.empty()) return {};
    return {Median(game), Median(imgui), Median(prepare), Median(record), Median(device)};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 240;
    auto flag = [&](const char* name) {
        for (int i = 2; i < argc; ++i)
            if (std::string(argv[i]) == name) return true;
        return false;
    };
    // "--overlay-only" leaves the game's rectangles out, to look at the overlay alone.
    gDrawGame = !flag("--overlay-only");
    // "--menu-only" shows the overlay with no view open: the cost of its pass and menu bar alone.
    const bool menuOnly = flag("--menu-only");
    if (menuOnly) gDrawGame = false;
    gLiveProfile = !flag("--still");
    gSameBlocks = flag("--same");
    Profiler& profiler = GetProfiler();
    for (int i = 0; i < 100; ++i) profiler.RecordFps(float(58 + i % 5));
    for (int i = 0; i < 1024; ++i) profiler.RecordFrame(float(4 + i % 7), float(16 + i % 2));
    MakeFpsView();
    GetFpsView()->visible = true;
    ScriptDebugViews().push_back(std::make_unique<BenchView>("Player", 560, 40));
    ScriptDebugViews().push_back(std::make_unique<BenchView>("World", 880, 40));
    ScriptDebugViews().push_back(std::make_unique<BenchView>("Network", 560, 300));
    for (auto& view : ScriptDebugViews()) view->visible = !menuOnly;
    GetFpsView()->visible = !menuOnly;

    FrameworkInit(GameFrame, nullptr, kWidth, kHeight, true, false, true, false, "", "");
    UploadTextureImage(CreateWhiteTexture(), false);
    // Headless, the window starts fitted to the offscreen driver's desktop, narrower than 1280; the
    // frame follows the window's size from the next frame on.
    SDL_SetWindowSize(Framework_GetWindow(), kWidth, kHeight);
    OverlayRenderUseLayers(!flag("--direct"));
    if (flag("--bars")) plot::UsePictures(false);
    for (int i = 0; i < 5; ++i) FrameworkFrame();
    GetOverlaySettings().shown = true;
    for (int i = 0; i < 5; ++i) {
        AdvanceProfiler();
        FrameworkFrame();
    }
    const Comparison compared = CompareFrames(frames);
    const FrameTimes without = compared.without, with = compared.with;
    GetOverlaySettings().shown = true;
    AdvanceProfiler();
    FrameworkFrame();
    const OverlayRenderCounts counts = OverlayRenderLastCounts();
    // The overlay's ImGui frame alone, without drawing it.
    std::vector<double> cpu;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        OverlayFrame();
        OverlayEndFrame();
        cpu.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(cpu.begin(), cpu.end());
    const ImDrawData* data = ImGui::GetDrawData();
    int commands = 0;
    for (int i = 0; data && i < data->CmdListsCount; ++i) commands += data->CmdLists[i]->CmdBuffer.Size;
    const double share = compared.overlay / without.wall;
    const RenderFrameworkState& framework = GetRenderFramework();
    std::printf("frame %d x %d\n", framework.windowWidth, framework.windowHeight);
    std::printf("frame without overlay  %8.3f ms\n", without.wall);
    std::printf("frame with overlay     %8.3f ms\n", with.wall);
    std::printf("  of which ImGui's frame %6.3f ms (%d vertices, %d indices, %d draws)\n", cpu[cpu.size() / 2],
                data ? data->TotalVtxCount : 0, data ? data->TotalIdxCount : 0, commands);
    std::printf("  last frame: %d lists drawn, %d ends drawn, %d layers drawn, %d composited (%s, %s)\n",
                counts.listsDrawn, counts.endsDrawn, counts.layersDrawn, counts.layersComposited,
                gLiveProfile ? "live profiler" : "still profiler", flag("--direct") ? "no layers" : "layers");
    std::printf("  pixels drawn from runs of one texel (the layers' uniform parts): %.0f a frame\n", compared.runPixels);
    std::printf("overlay pass           %8.3f ms (%.1f%% of the frame without it; target at most 25%%)\n",
                compared.overlay, share * 100.0);
    std::printf("  noise floor          %8.3f ms (%.1f%%): two kinds of block without it; middle half of the "
                "overlay's %d rounds %.3f to %.3f ms\n",
                compared.noise, 100.0 * compared.noise / without.wall, compared.rounds, compared.overlayLow,
                compared.overlayHigh);
    // A frame that waits for the device takes the wait of the frames before it that did not: the
    // median of single frames can miss a cost that falls on a few of them.
    std::printf("  medians of single frames: %.3f ms without, %.3f ms with (%.3f ms)\n", compared.singleWithout,
                compared.singleWith, compared.singleWith - compared.singleWithout);
    std::printf("  timed frames with the overlay that drew a layer or a whole list: %d\n", compared.unsettled);
    std::printf("cpu a frame            %8.3f ms without, %.3f ms with: the overlay %.1f%%\n", without.cpu, with.cpu,
                100.0 * (with.cpu - without.cpu) / without.cpu);
    if (flag("--phases")) {
        const Phases p = MeasurePhases(frames);
        std::printf("phases, the device idle between them (medians):\n");
        std::printf("  game frame, run through %8.3f ms\n", p.game);
        std::printf("  overlay ImGui frame     %8.3f ms\n", p.imgui);
        std::printf("  lists compared, uploads %8.3f ms\n", p.prepare);
        std::printf("  pass recorded, submitted%8.3f ms\n", p.record);
        std::printf("  pass run by the device  %8.3f ms\n", p.device);
        std::printf("  overlay phases together %8.3f ms (%.1f%% of the game frame)\n",
                    p.imgui + p.prepare + p.record + p.device,
                    100.0 * (p.imgui + p.prepare + p.record + p.device) / p.game);
    }
    OverlayShutdown();
    SDL_Quit();
    return share <= 0.25 ? 0 : 1;
}
