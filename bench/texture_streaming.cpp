// A dynamic texture group of 64 pages (512 × 512 PNG files) streamed in while frames of 2,000
// sprites are drawn on the software GPU device. Reads run on the job thread and decoding on the
// loader's decoder thread; attaching and uploading run in the frames. Prints the median frame before
// the load, the median and the slowest frame while it loads, the slowest as a multiple of the median
// while it loads (goal: at most 1.5), the frames the load took and the slowest loader step of a
// frame; then the slowest frame before the load (the noise the machine's load puts on the frames by
// itself) and the median frame once every page is loaded (the scene's own cost with the pages in
// place of the placeholder). When the slowest frame before the load is already over 1.5 times the
// median before it, a line says so: the machine's own noise alone breaks the goal in that round.
// With `queue` 1 the device runs the submissions on its own thread and every frame ends with a
// device tick, as the game's frame loop has it (the frame then counts the wait for the frame before
// it). A page size other than 512 (`texture_streaming 64 2000 0 32`) tells what the pages' texels
// cost the frames (the texture changes between the sprites are the same with any page size).
// A trace file, if named, gets one line per frame (those before the load, then the loading ones):
// before or loading, the frame's ms, its loader step, draws, flush and tick, the pages attached by
// its end, and its start in seconds on the monotonic clock, to match it with a scheduler trace
// taken on that clock (`perf sched record -k mono`), then the CPU time the main thread and the
// whole process spent in it (ms): a slow frame whose main thread ran no longer than usual waited
// for a core or another thread.
// Usage: texture_streaming [pages] [sprites] [queue] [page size] [trace file]
#define BENCH_RENDER_CORE
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchGpu.h"
#include "base/LoadSave.h"
#include "jobs/JobSystem.h"
#include "render/Batch.h"
#include "render/TextureFactory.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "webgpu/twgpu.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(char((v >> s) & 0xFF));
}

void Chunk(std::string& out, const char* tag, const std::string& data) {
    Put32(out, uint32_t(data.size()));
    std::string body = std::string(tag, 4) + data;
    out += body;
    Put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An RGBA PNG whose pixels vary enough that the decoder does real work.
std::string MakePng(uint32_t size, uint32_t seed) {
    std::string raw;
    raw.reserve(size_t(size) * (size * 4 + 1));
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < size; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < size; ++x) {
            state = state * 1664525u + 1013904223u;
            raw.push_back(char(x + seed));
            raw.push_back(char(y));
            raw.push_back(char((state >> 24) & 0x3F));
            raw.push_back(char(255));
        }
    }
    uLongf length = compressBound(uLong(raw.size()));
    std::string packed(length, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 6);
    packed.resize(length);
    std::string header;
    Put32(header, size);
    Put32(header, size);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 64;
    const int sprites = argc > 2 ? std::atoi(argv[2]) : 2000;
    const bool queueThread = argc > 3 && std::atoi(argv[3]) != 0;
    twgpuUseQueueThread(queueThread ? 1 : 0);
    const uint32_t pageSize = argc > 4 ? uint32_t(std::max(1, std::atoi(argv[4]))) : 512;
    constexpr int32_t kFirstPage = 5000;
    const char* tracePath = argc > 5 ? argv[5] : nullptr;

    std::string pattern = (fs::temp_directory_path() / "korvel-streambench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "assets");
    fs::create_directories(root / "save");
    setenv("LOCALAPPDATA", (root / "save").c_str(), 1);
    tw::LoadSave::AssetsDirectory = (root / "assets").string() + "/";
    tw::LoadSave::GameProjectName = "streambench";
    for (int i = 0; i < pages; ++i) {
        const std::string png = MakePng(pageSize, uint32_t(i));
        std::ofstream(root / "assets" / ("Pages_" + std::to_string(i) + ".png"), std::ios::binary)
            .write(png.data(), std::streamsize(png.size()));
    }

    BenchRenderCore core(640, 360);
    tw::StartJobSystem();
    const std::vector<uint8_t> texels = RoundSpriteTexels(32);
    const int32_t sprite = tw::NextDynamicTextureId();
    tw::CreateTextureFromData(sprite, 32, 32, texels.data(), int64_t(texels.size()), tw::kTextureFormatRGBA8);
    tw::UploadTextureImage(sprite, true);
    // The placeholder is a texture of its own, as a game's is (the sprite texturegroup_set_mode names,
    // or the fallback image): the sprites showing it break the batch where the pages will, so the
    // scene's batches are the same before, during and after the load and the frames differ by what
    // the loading costs, not by a scene that turns from one batch into hundreds as the pages arrive.
    const std::vector<uint8_t> grey(32 * 32 * 4, 160);
    const int32_t placeholder = tw::NextDynamicTextureId();
    tw::CreateTextureFromData(placeholder, 32, 32, grey.data(), int64_t(grey.size()), tw::kTextureFormatRGBA8);
    tw::UploadTextureImage(placeholder, true);

    auto* group = new tw::TextureGroupInfo;
    group->name = "Pages";
    group->directory = "";
    group->extension = "png";
    group->type = tw::kTextureGroupOnDemand;
    for (int i = 0; i < pages; ++i) {
        tw::CreateEmptyTexture(kFirstPage + i);
        group->textureIds.push_back(kFirstPage + i);
    }
    tw::AddTextureGroup(group);
    tw::AssignTexturesToGroups();
    tw::TextureLoadManager& manager = tw::TextureLoadManager::Get();
    manager.placeholderTextureId = placeholder;
    manager.autoload = false;  // only the explicit group load reads files

    std::vector<double> updateTimes;
    // Where each frame's time went: the loader's step, the draw calls, the flush, the device tick.
    struct Parts {
        double step, draws, flush, tick;
        int attached;
        double start;  // seconds on the monotonic clock
        double mainCpu, processCpu;  // ms
    };
    auto cpuMs = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    std::vector<Parts> parts;
    auto since = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    auto attached = [&]() {
        int count = 0;
        for (int i = 0; i < pages; ++i) {
            const tw::Texture* page = tw::GetTexture(kFirstPage + i);
            count += page && page->data && !page->placeholder;
        }
        return count;
    };
    // One frame: the loader's step, then the sprites, a share of them showing the group's pages.
    auto frame = [&]() {
        const double mainCpu = tracePath ? cpuMs(CLOCK_THREAD_CPUTIME_ID) : 0;
        const double processCpu = tracePath ? cpuMs(CLOCK_PROCESS_CPUTIME_ID) : 0;
        const auto start = Clock::now();
        manager.Update();
        const auto stepped = Clock::now();
        updateTimes.push_back(since(start, stepped));
        tw::SetRenderTarget(0, tw::kWindowTargetId, -1);
        for (int i = 0; i < sprites; ++i) {
            const float x = float((i * 37) % 600) / 320.0f - 1.0f, y = float((i * 53) % 330) / 180.0f - 1.0f;
            int32_t texture = sprite;
            if (i % 8 == 0) texture = tw::GetTextureId(tw::GetTexture(kFirstPage + (i / 8) % pages));
            tw::DrawTexturedQuad(texture, x, y, x + 0.1f, y - 0.18f, 0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                 0xFFFFFFFF);
        }
        const auto drawn = Clock::now();
        tw::FlushBatch(true);
        const auto flushed = Clock::now();
        if (queueThread) wgpuDeviceTick(core.device);
        const auto end = Clock::now();
        if (tracePath) parts.push_back({since(start, stepped), since(stepped, drawn), since(drawn, flushed),
                                        since(flushed, end), attached(),
                                        std::chrono::duration<double>(start.time_since_epoch()).count(),
                                        cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainCpu,
                                        cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpu});
        return since(start, end);
    };

    for (int i = 0; i < 30; ++i) frame();
    parts.clear();
    std::vector<double> before;
    for (int i = 0; i < 200; ++i) before.push_back(frame());
    manager.LoadGroup(0, true, true);
    const auto loadStart = Clock::now();
    std::vector<double> loading;
    updateTimes.clear();
    const size_t firstLoading = parts.size();
    int framesToLoad = 0;
    while (!group->loaded && framesToLoad < 100000) {
        loading.push_back(frame());
        ++framesToLoad;
    }
    const double loadTime = since(loadStart, Clock::now());
    for (int i = 0; i < 20; ++i) loading.push_back(frame());
    std::vector<double> loaded;
    for (int i = 0; i < 200; ++i) loaded.push_back(frame());

    const double median = Median(before);
    const double loadingMedian = Median(loading);
    const double slowest = *std::max_element(loading.begin(), loading.end());
    std::printf("%-40s %10s %10s %10s %10s %8s %10s %10s %10s %10s\n", "scene", "median ms", "load med", "load max",
                "max/med", "frames", "step max", "pre max", "loaded med", "load ms");
    std::printf("%-40s %10.3f %10.3f %10.3f %9.2fx %8d %10.3f %10.3f %10.3f %10.0f\n",
                (std::to_string(pages) + " pages of " + std::to_string(pageSize) + "x" + std::to_string(pageSize) +
                 ", " + std::to_string(sprites) + " sprites" +
                 (queueThread ? ", queue thread" : ""))
                    .c_str(),
                median, loadingMedian, slowest, slowest / loadingMedian, framesToLoad,
                *std::max_element(updateTimes.begin(), updateTimes.end()), *std::max_element(before.begin(), before.end()), Median(loaded), loadTime);
    const double noise = *std::max_element(before.begin(), before.end()) / median;
    if (noise > 1.5)
        std::printf("noise floor over the goal: before the load the slowest frame was already %.2fx the median\n",
                    noise);
    if (tracePath) {
        if (FILE* trace = std::fopen(tracePath, "w")) {
            // The frames before the load first: the noise the machine puts on them by itself.
            for (size_t i = 0; i < firstLoading + loading.size(); ++i) {
                const Parts& p = parts[i];
                std::fprintf(trace, "%s %.3f %.3f %.3f %.3f %.3f %d %.6f %.3f %.3f\n",
                             i < firstLoading ? "before" : "loading", p.step + p.draws + p.flush + p.tick, p.step,
                             p.draws, p.flush, p.tick, p.attached, p.start, p.mainCpu, p.processCpu);
            }
            std::fclose(trace);
        }
    }
    manager.Reset();
    tw::GetJobManager()->Shutdown();
    fs::remove_all(root);
    return group->loaded ? 0 : 1;
}
