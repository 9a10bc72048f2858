// LoadWad of a 200 MB synthetic game (many small chunks and one large TXTR) against a plain read()
// of the same file into a buffer: the reader parses in place, so it should cost little more than
// the read. Run through bench/wad, which prints the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/MemoryManager.h"
#include "assets/Tags.h"
#include "render/TextureChunks.h"
#include "wad/Wad.h"
#include "wad/WadReader.h"

namespace {

constexpr int kSmallChunks = 400000;         // texture-page chunks of 100 bytes each
constexpr int kTextures = 64;                // records of the large TXTR chunk
constexpr size_t kImageBytes = 2500 * 1024;  // per texture: 64 x 2.5 MB = 160 MB

const std::string& GamePath() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string p =
            std::string(folder && *folder ? folder : "/tmp") + "/korvel_wad_bench_" + std::to_string(getpid()) + ".wad";
        tw::WAD wad(p);
        std::vector<uint8_t> page(92, 1);
        for (int i = 0; i < kSmallChunks; ++i) {
            wad.BeginChunk("TPAG", 1, 4);
            wad.WriteBytes(page.data(), page.size());
        }
        std::vector<uint8_t> image(kImageBytes);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 131);
        std::vector<int> ids(kTextures);
        wad.BeginChunk("TXTR", 1, 128);
        tw::WriteRecordList(wad, kTextures, [&](size_t i) {
            // A format the reader walks past without decoding: the benchmark measures the walk.
            for (uint32_t word : {static_cast<uint32_t>(i), 0u, 0u, 9u}) wad.WriteUInt32(word);
            wad.WritePointerRef(&ids[i]);
        });
        for (int i = 0; i < kTextures; ++i) {
            wad.PadTo(128);
            wad.MarkPointer(&ids[i]);
            wad.WriteBytes(image.data(), image.size());
        }
        if (!wad.Finish()) std::abort();
        tw::RegisterTextureChunkHandlers();
        tw::RegisterTagsChunkHandler();
        return p;
    }();
    return path;
}

struct RemoveGame {
    ~RemoveGame() { std::remove(GamePath().c_str()); }
};

int64_t GameSize() {
    struct stat info {};
    stat(GamePath().c_str(), &info);
    return info.st_size;
}

void BM_Read(benchmark::State& state) {
    const std::string& path = GamePath();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat info {};
        fstat(fd, &info);
        const auto size = static_cast<size_t>(info.st_size);
        auto* block = static_cast<uint8_t*>(std::malloc(size + 1));
        size_t done = 0;
        while (done < size) {
            const ssize_t got = read(fd, block + done, size - done);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        block[done] = 0;
        close(fd);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * GameSize());
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadWad(benchmark::State& state) {
    const std::string& path = GamePath();
    for (auto _ : state) {
        if (!tw::LoadWad(path.c_str())) state.SkipWithError("the game was refused");
        // A game stays loaded for the life of the program; the benchmark frees each copy so the
        // runs do not pile up.
        tw::LoadedWad* wad = tw::GetLoadedWad(tw::LoadedWadCount() - 1);
        TW_FREE(wad->data);
        wad->data = wad->start = wad->end = nullptr;
    }
    state.SetBytesProcessed(state.iterations() * GameSize());
}
BENCHMARK(BM_LoadWad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

RemoveGame gRemoveGame;

}  // namespace
