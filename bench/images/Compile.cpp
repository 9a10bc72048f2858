// The texture-page compiler on 2,000 opaque pictures of 8 to 256 pixels a side on 2048² pages:
// packing (trim, place with the free-rectangle packer, halve, shrink) against writing the composed
// pages as PNG files (composing the pages is timed on its own). The packer's choice is quadratic in the free list, so packing must stay no
// slower than the PNG writing that follows it; the counters give both times and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "images/TexturePageManager.h"
#include "images/VexaImage.h"

namespace {

constexpr int kPictures = 2000;

const std::vector<std::shared_ptr<tw::VexaImage>>& Pictures() {
    static const std::vector<std::shared_ptr<tw::VexaImage>> pictures = [] {
        std::mt19937 random(2000);
        std::uniform_int_distribution<int32_t> side(8, 256);
        std::vector<std::shared_ptr<tw::VexaImage>> out;
        for (int i = 0; i < kPictures; ++i) {
            auto image = std::make_shared<tw::VexaImage>(side(random), side(random));
            const int64_t count = int64_t(image->width) * image->height;
            for (int64_t p = 0; p < count; ++p) {
                uint8_t* px = image->pixels + p * 4;
                px[0] = uint8_t(i * 37);
                px[1] = uint8_t(p);
                px[2] = uint8_t(p >> 7);
                px[3] = 0xFF;
            }
            out.push_back(std::move(image));
        }
        return out;
    }();
    return pictures;
}

std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/korvel_pages_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_PackThenWritePNG(benchmark::State& state) {
    const std::string folder = Folder();
    double packSeconds = 0;
    double composeSeconds = 0;
    double writeSeconds = 0;
    size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tw::TexturePageManager manager(2, 2, 0, 0, 2048, 2048);
        manager.AddGroup("Default", 1, tw::kPageFormatPNG);
        for (int i = 0; i < kPictures; ++i) manager.AddImage(Pictures()[size_t(i)], "p" + std::to_string(i), false);
        manager.GroupPictures();
        tw::TextureGroup& group = *manager.groups[0];
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        manager.PackGroup(group, 0);
        auto packed = std::chrono::steady_clock::now();
        for (const auto& page : group.pages) page->Compose();
        auto composed = std::chrono::steady_clock::now();
        for (size_t i = 0; i < group.pages.size(); ++i) {
            group.pages[i]->image->SavePNG(tw::TexturePageManager::PageFilePath(folder, group, i).c_str());
        }
        auto written = std::chrono::steady_clock::now();

        packSeconds += std::chrono::duration<double>(packed - start).count();
        composeSeconds += std::chrono::duration<double>(composed - packed).count();
        writeSeconds += std::chrono::duration<double>(written - composed).count();
        pages = group.pages.size();
    }
    std::filesystem::remove_all(folder);
    const double n = double(state.iterations());
    state.counters["pages"] = double(pages);
    state.counters["pack_ms"] = packSeconds / n * 1e3;
    state.counters["compose_ms"] = composeSeconds / n * 1e3;
    state.counters["write_png_ms"] = writeSeconds / n * 1e3;
    state.counters["pack_over_png"] = writeSeconds > 0 ? packSeconds / writeSeconds : 0;
}
BENCHMARK(BM_PackThenWritePNG)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
