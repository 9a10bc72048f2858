// Image codecs against the libraries called directly on the same bytes: DecodePNG of a 2048 × 2048
// page against libspng, and SaveQoz2 against qoi_encode plus bzip2 writing the same file.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <spng.h>

#define QOI_NO_STDIO
#include <qoi.h>  // declarations only: the codec is defined once, in the framework library

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images/VexaImage.h"

namespace {

// Each pair of benchmarks gives the same input to the framework's codec and to the underlying
// libraries. Shared builds the Fixture on its first call, which the benchmarks make ahead of their
// timed loops: the page is drawn, saved as PNG and read back into memory, so the decoders work
// from memory. The two save benchmarks encode the page's pixels and include the file writing in
// their time, each under its own name in the fixture's folder.
constexpr int kPage = 2048;

// A texture page: pictures of gradients and flat colour with transparent gaps between them, the
// kind of content the page compiler writes.
tw::VexaImage* MakePage() {
    auto* page = new tw::VexaImage(kPage, kPage);
    for (int y = 0; y < kPage; ++y) {
        for (int x = 0; x < kPage; ++x) {
            uint8_t* p = page->pixels + (size_t(y) * kPage + size_t(x)) * 4;
            int cellX = x % 200;
            int cellY = y % 160;
            // Gap pixels are skipped, not cleared, so they keep whatever the VexaImage constructor
            // left in them.
            if (cellX >= 190 || cellY >= 150) continue;  // the gap between pictures
            // The number picks the style: at x 450, y 330 it is 2 * 11 + 2 * 7 = 36, divisible by
            // 3, so a gradient; in the second cell of the top row it is 11, so a checkerboard.
            int picture = (x / 200) * 11 + (y / 160) * 7;
            if (picture % 3 == 0) {
                p[0] = uint8_t(cellX + picture);
                p[1] = uint8_t(cellY * 2);
                p[2] = uint8_t((cellX ^ cellY) + picture * 5);
                // Alpha climbs 0, 25 and so on to 225 over the first ten columns, then stays at
                // 255, which gives the gradients a soft left edge.
                p[3] = uint8_t(cellX < 10 ? cellX * 25 : 255);
            } else {
                p[0] = uint8_t(picture * 37);
                p[1] = uint8_t(picture * 91);
                p[2] = uint8_t(((cellX / 8 + cellY / 8) & 1) ? 200 : 40);
                p[3] = 255;
            }
        }
    }
    return page;
}

struct Fixture {
    // Member initialisers run before the constructor's body, which needs page and folder ready.
    tw::VexaImage* page = MakePage();
    std::string folder = (std::filesystem::temp_directory_path() / "korvel_images_bench").string();
    std::vector<uint8_t> png;

    Fixture() {
        std::filesystem::create_directories(folder);
        std::string path = folder + "/page.png";
        page->SavePNG(path.c_str());
        std::ifstream in(path, std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_DecodePNG_Korvel(benchmark::State& state) {
    const std::vector<uint8_t>& png = Shared().png;
    for (auto _ : state) {
        tw::VexaImage* image = tw::VexaImage::DecodePNG(png.data(), png.size());
        benchmark::DoNotOptimize(image->pixels);
        delete image;
    }
    // The rate counts decoded pixels, 2048 * 2048 * 4 = 16,777,216 bytes an iteration, not the
    // PNG's length.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage * kPage * 4);
}

void BM_DecodePNG_Spng(benchmark::State& state) {
    const std::vector<uint8_t>& png = Shared().png;
    for (auto _ : state) {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, png.data(), png.size());
        spng_ihdr ihdr;
        spng_get_ihdr(ctx, &ihdr);
        size_t size = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        auto* pixels = static_cast<uint8_t*>(std::malloc(size));
        spng_decode_image(ctx, pixels, size, SPNG_FMT_RGBA8, 0);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        spng_ctx_free(ctx);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage * kPage * 4);
}

void BM_SaveQoz2_Korvel(benchmark::State& state) {
    Fixture& f = Shared();
    std::string path = f.folder + "/korvel.qoz2";
    for (auto _ : state) f.page->SaveQoz2(path.c_str());
}

void BM_SaveQoz2_QoiBzip2(benchmark::State& state) {
    Fixture& f = Shared();
    std::string path = f.folder + "/direct.qoz2";
    for (auto _ : state) {
        qoi_desc desc{uint32_t(kPage), uint32_t(kPage), 4, QOI_SRGB};
        int length = 0;
        void* qoi = qoi_encode(f.page->pixels, &desc, &length);
        // bzip2 can enlarge its input by up to 1% plus 600 bytes, so 1,000,000 bytes get room for
        // 1,010,600.
        unsigned int capacity = unsigned(double(length) * 1.01 + 600);
        std::vector<char> blob(12 + capacity);
        // Goes in as the room available and comes back as the length written, which fwrite then
        // uses.
        unsigned int compressed = capacity;
        BZ2_bzBuffToBuffCompress(blob.data() + 12, &compressed, static_cast<char*>(qoi), unsigned(length), 9, 0, 0);
        std::free(qoi);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(blob.data(), 1, 12 + compressed, file);
        std::fclose(file);
    }
}

BENCHMARK(BM_DecodePNG_Korvel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodePNG_Spng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SaveQoz2_Korvel)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SaveQoz2_QoiBzip2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
