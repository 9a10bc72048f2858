// Buffer operations against the library calls they stand on, on the same bytes in the same run:
// CopyTo and Fill of 64 MiB against memcpy and memset; MD5, SHA-1 and CRC-32 of 64 MiB against
// nettle and zlib called directly; Compress and Decompress of 16 MiB against zlib's compress and
// uncompress. Each "peer" benchmark does the same work as its twin (results are allocated the same
// way). bench/buffers runs this quiet, under load and on two cores and prints the ratios.
#include <benchmark/benchmark.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/MemoryManager.h"
#include "base/buffer/IBuffer.h"

using namespace tw;

namespace {

// Sizes stay int32_t because the buffer calls take and return 32-bit lengths: 64 << 20 is
// 67,108,864, well below the limit.
constexpr int32_t kLarge = 64 << 20;
// Must not exceed kLarge, since PackSource copies this many bytes out of Source.
constexpr int32_t kPacked = 16 << 20;

// Text-like bytes: runs of words with some noise, so that zlib has work to do on both sides.
void MakeBytes(unsigned char* out, size_t n) {
    static const char* words[] = {"buffer ", "wrap ", "grow ", "fixed ", "cursor ", "alignment ", "digest ", "zlib "};
    // The fixed seed gives identical bytes on every run, so compression times and digests from
    // separate runs stay comparable.
    std::mt19937 random(134);
    size_t at = 0;
    while (at < n) {
        // One draw in eight, not one byte in eight, is noise. Words average 6.5 bytes, so eight
        // draws give about 1 noise byte and 45.5 word bytes: roughly 2% noise.
        if (random() % 8 == 0) {
            out[at++] = static_cast<unsigned char>(random());
            continue;
        }
        const char* w = words[random() % 8];
        // The bound is tested per byte, so a word that reaches the end of the block is cut short
        // instead of running past it.
        for (; *w && at < n; ++w) out[at++] = static_cast<unsigned char>(*w);
    }
}

// Built on the first call and then shared by the benchmarks for the rest of the process; it is
// never deleted. The benchmarks only read it, which keeps the input the same for both twins.
Buffer_Standard& Source() {
    static Buffer_Standard* buffer = [] {
        auto* b = new Buffer_Standard(kLarge, kBufferFixed, 1);
        MakeBytes(b->data, kLarge);
        // The bytes were written straight through data, so the used size is set by hand.
        b->usedSize = kLarge;
        return b;
    }();
    return *buffer;
}

// Shared by the copy and fill benchmarks, which overwrite it in turn. None of them reads it, so
// what an earlier one left behind doesn't matter.
Buffer_Standard& Destination() {
    static Buffer_Standard* buffer = [] {
        auto* b = new Buffer_Standard(kLarge, kBufferFixed, 1);
        std::memset(b->data, 1, kLarge);  // pages faulted in before timing
        return b;
    }();
    return *buffer;
}

// The first 16 MiB of the source as a buffer of its own, and its zlib stream.
Buffer_Standard& PackSource() {
    static Buffer_Standard* buffer = [] {
        auto* b = new Buffer_Standard(kPacked, kBufferFixed, 1);
        std::memcpy(b->data, Source().data, kPacked);
        b->usedSize = kPacked;
        return b;
    }();
    return *buffer;
}

// Made once by the engine's own Compress. Both decompression twins read this one stream, so a
// difference in how it was packed cannot tilt their ratio.
Buffer_Standard& Packed() {
    static Buffer_Standard* buffer = [] {
        int32_t length = 0;
        unsigned char* block = PackSource().Compress(0, -1, &length);
        // The block is handed to the new buffer and not freed here, unlike the blocks in
        // BM_BufferCompress.
        auto* b = new Buffer_Standard(block, length, kBufferFixed, 1, true);
        b->usedSize = length;
        return b;
    }();
    return *buffer;
}

// Call it after the timing loop, when the iteration count is final. The product is 64-bit: 32
// passes over 64 MiB already make 2^31 bytes.
void Bytes(benchmark::State& state, int64_t n) { state.SetBytesProcessed(state.iterations() * n); }

void BM_BufferCopy(benchmark::State& state) {
    // Both buffers are fetched before the loop, so building them is not timed.
    Buffer_Standard& from = Source();
    Buffer_Standard& to = Destination();
    for (auto _ : state) {
        from.CopyTo(0, -1, &to, 0);
        // Makes the compiler treat the written bytes as observed; otherwise repeated identical
        // writes could be dropped.
        benchmark::ClobberMemory();
    }
    Bytes(state, kLarge);
}

void BM_Memcpy(benchmark::State& state) {
    Buffer_Standard& from = Source();
    Buffer_Standard& to = Destination();
    for (auto _ : state) {
        std::memcpy(to.data, from.data, kLarge);
        benchmark::ClobberMemory();
    }
    Bytes(state, kLarge);
}

void BM_BufferFill(benchmark::State& state) {
    Buffer_Standard& to = Destination();
    // Built once outside the loop; 7 is also the byte BM_Memset writes.
    const BufferValue value = BufferValueOfNumber(kBufferU8, 7);
    for (auto _ : state) {
        to.Fill(0, -1, value, -1, true);
        benchmark::ClobberMemory();
    }
    Bytes(state, kLarge);
}

void BM_Memset(benchmark::State& state) {
    Buffer_Standard& to = Destination();
    for (auto _ : state) {
        std::memset(to.data, 7, kLarge);
        benchmark::ClobberMemory();
    }
    Bytes(state, kLarge);
}

void BM_BufferMD5(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Source().MD5(0, -1));
    Bytes(state, kLarge);
}

void BM_NettleMD5(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh context in each iteration makes every digest cover exactly one pass over the
        // source.
        md5_ctx context;
        uint8_t digest[MD5_DIGEST_SIZE];
        md5_init(&context);
        md5_update(&context, kLarge, Source().data);
        md5_digest(&context, sizeof digest, digest);
        benchmark::DoNotOptimize(digest);
    }
    Bytes(state, kLarge);
}

void BM_BufferSHA1(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Source().SHA1(0, -1));
    Bytes(state, kLarge);
}

void BM_NettleSHA1(benchmark::State& state) {
    for (auto _ : state) {
        sha1_ctx context;
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_init(&context);
        sha1_update(&context, kLarge, Source().data);
        sha1_digest(&context, sizeof digest, digest);
        benchmark::DoNotOptimize(digest);
    }
    Bytes(state, kLarge);
}

void BM_BufferCRC32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Source().CRC32(0, -1));
    Bytes(state, kLarge);
}

void BM_ZlibCRC32(benchmark::State& state) {
    // 0 is zlib's starting value for a new checksum.
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, Source().data, kLarge));
    Bytes(state, kLarge);
}

void BM_BufferCompress(benchmark::State& state) {
    for (auto _ : state) {
        int32_t length = 0;
        unsigned char* block = PackSource().Compress(0, -1, &length);
        benchmark::DoNotOptimize(block);
        // Freed inside the loop, so allocation and release are timed here as they are in the zlib
        // twin.
        TW_FREE(block);
    }
    Bytes(state, kPacked);
}

void BM_ZlibCompress(benchmark::State& state) {
    for (auto _ : state) {
        // Reset on each pass because compress reads it as the block's capacity and overwrites it
        // with the packed length. compressBound covers the worst case, so the output always fits.
        uLongf length = compressBound(kPacked);
        auto* block = static_cast<Bytef*>(std::malloc(length));
        compress(block, &length, PackSource().data, kPacked);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    // The rate counts unpacked bytes, here and in the decompression pair, so it doesn't depend on
    // how well the data packs.
    Bytes(state, kPacked);
}

void BM_BufferDecompress(benchmark::State& state) {
    for (auto _ : state) {
        int32_t length = 0;
        unsigned char* block = Packed().Decompress(&length);
        // A result that isn't 16,777,216 bytes long is reported as an error, not as a speed.
        if (length != kPacked) state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(block);
        TW_FREE(block);
    }
    Bytes(state, kPacked);
}

void BM_ZlibUncompress(benchmark::State& state) {
    for (auto _ : state) {
        // The unpacked size is known in advance, so the block is allocated at exactly that size;
        // uncompress writes the actual length back.
        uLongf length = kPacked;
        auto* block = static_cast<Bytef*>(std::malloc(length));
        uncompress(block, &length, Packed().data, static_cast<uLong>(Packed().usedSize));
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    Bytes(state, kPacked);
}

}  // namespace

// Wall-clock time drives the iteration count and the byte rate. Each twin is registered right
// after its partner, so by default the two run next to each other under similar conditions.
BENCHMARK(BM_BufferCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NettleMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferSHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NettleSHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BufferDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();
