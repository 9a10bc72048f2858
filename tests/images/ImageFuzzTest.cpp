// Every decoder, and the texture factory's decode, over damaged fixtures: cut short at every length,
// bits flipped with a fixed seed, size fields set to 0, 65,535, 2^31 and 2^32 − 1, and width and
// height set together to sizes just within the largest image (2^28 pixels), which the data cannot
// hold. Each decode gives null or a sane image; the sanitizers catch any over-read, and under the
// address sanitizer a hook records the largest single allocation, which must stay small for inputs
// this small.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "base/MemoryManager.h"
#include "images/GIF_Main.h"
#include "render/TextureFactory.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_FUZZ_ASAN 1
#endif

#ifdef KORVEL_FUZZ_ASAN
// From the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace tw {
namespace {

using twtest::ReadFixture;
using Bytes = std::vector<uint8_t>;

std::atomic<size_t> gLargestAllocation{0};
std::atomic<bool> gWatching{false};

#ifdef KORVEL_FUZZ_ASAN
void OnMalloc(const volatile void*, size_t size) {
    if (!gWatching.load(std::memory_order_relaxed)) return;
    size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void*) {}
#endif

// Where a fixture keeps a size, and how it is written.
struct SizeField {
    size_t offset;
    int bytes;  // 2 or 4
    bool bigEndian;
};

// Where a fixture keeps an image's width and its height.
struct SizePair {
    SizeField width;
    SizeField height;
};

// Sizes of at most 2^28 pixels: only a bound by the input's size keeps them from being allocated.
constexpr uint32_t kLargeSizes[][2] = {{16384, 16384}, {16383, 16385}, {65535, 4096}, {4096, 65535}};

void WriteField(Bytes& data, const SizeField& field, uint32_t value) {
    for (int i = 0; i < field.bytes; ++i) {
        int shift = field.bigEndian ? 8 * (field.bytes - 1 - i) : 8 * i;
        data[field.offset + size_t(i)] = uint8_t(value >> shift);
    }
}

// The PNG's IHDR checksum, so that a patched size reaches the decoder instead of failing the check.
void FixIhdrCrc(Bytes& png) {
    uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    const uint8_t be[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    std::memcpy(png.data() + 29, be, 4);
}

Bytes Qoz2Inner(const Bytes& blob) {
    uint32_t length = 0;
    std::memcpy(&length, blob.data() + 8, 4);
    Bytes inner(length);
    unsigned int produced = length;
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(inner.data()), &produced,
                                         const_cast<char*>(reinterpret_cast<const char*>(blob.data() + 12)),
                                         unsigned(blob.size() - 12), 0, 0),
              BZ_OK);
    return inner;
}

Bytes Qoz2Wrap(const Bytes& blob, const Bytes& inner) {
    Bytes out(12 + inner.size() * 2 + 600);
    std::memcpy(out.data(), blob.data(), 12);
    unsigned int compressed = unsigned(out.size() - 12);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + 12), &compressed,
                                       const_cast<char*>(reinterpret_cast<const char*>(inner.data())),
                                       unsigned(inner.size()), 9, 0, 0),
              BZ_OK);
    out.resize(12 + compressed);
    return out;
}

size_t FindJpegFrame(const Bytes& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i;
    }
    ADD_FAILURE() << "no start-of-frame marker";
    return 0;
}

class DecoderFuzz : public testing::Test {
protected:
    void SetUp() override {
#ifdef KORVEL_FUZZ_ASAN
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        ASSERT_TRUE(installed);
#endif
        gLargestAllocation = 0;
        gWatching = true;
        testing::internal::CaptureStdout();  // the PNG decoder's failure messages
    }
    void TearDown() override {
        gWatching = false;
        testing::internal::GetCapturedStdout();
#ifdef KORVEL_FUZZ_ASAN
        EXPECT_LE(gLargestAllocation.load(), kAllocationLimit) << "allocated by " << offender_;
#endif
    }

    void Feed(const Bytes& data, const std::string& what) {
        VexaImage* image = VexaImage::Decode(data.data(), data.size());
        if (image) {
            EXPECT_GT(image->width, 0) << what;
            EXPECT_GT(image->height, 0) << what;
            EXPECT_LE(uint64_t(image->width) * uint64_t(image->height), VexaImage::kMaxPixels) << what;
            EXPECT_NE(image->pixels, nullptr) << what;
            delete image;
        }
        // The PNG decoder reading its bytes piece by piece, as the texture streamer's does.
        int pieces = 0;
        delete VexaImage::DecodePNG(data.data(), data.size(), [](void* count) { ++*static_cast<int*>(count); },
                                    &pieces);
        // The texture factory's decode picks its decoder by the same bytes.
        if (TextureData* texture = DecodeTextureData(data.data(), data.size())) {
            EXPECT_NE(texture->image, nullptr) << what;
            EXPECT_EQ(texture->width, uint32_t(texture->image->width)) << what;
            DestroyTextureData(texture);
        }
        if (DetectImageFormat(data.data(), data.size()) == ImageFormat::GIF) {
            int32_t w = 0;
            int32_t h = 0;
            TW_FREE(DecodeGifFromMemory(data.data(), data.size(), w, h, nullptr, true));
        }
        if (offender_.empty() && gLargestAllocation.load() > kAllocationLimit) offender_ = what;
    }

    void Run(const std::string& name, const std::vector<SizeField>& fields, const std::vector<SizePair>& pairs,
             void (*fix)(Bytes&) = nullptr) {
        const Bytes original = ReadFixture(name);
        ASSERT_GT(original.size(), 16u) << name;
        // Cut short at every length, including nothing at all.
        for (size_t keep = 0; keep < original.size(); ++keep) {
            Feed(Bytes(original.begin(), original.begin() + std::ptrdiff_t(keep)),
                 name + " cut to " + std::to_string(keep));
        }
        // Flipped bits, one to four per copy, the same ones on every run.
        std::mt19937 random(0x5EEDu + uint32_t(original.size()));
        for (int copy = 0; copy < 400; ++copy) {
            Bytes damaged = original;
            int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) {
                size_t bit = random() % (damaged.size() * 8);
                damaged[bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            Feed(damaged, name + " flipped copy " + std::to_string(copy));
        }
        // Size fields set to the awkward values.
        for (const SizeField& field : fields) {
            for (uint32_t value : {0u, 65535u, 0x80000000u, 0xFFFFFFFFu}) {
                Bytes patched = original;
                WriteField(patched, field, value);
                if (fix) fix(patched);
                Feed(patched, name + " size at " + std::to_string(field.offset) + " = " + std::to_string(value));
            }
        }
        // Width and height together, near the largest image.
        for (const SizePair& pair : pairs) {
            for (const auto& size : kLargeSizes) {
                Bytes patched = original;
                WriteField(patched, pair.width, size[0]);
                WriteField(patched, pair.height, size[1]);
                if (fix) fix(patched);
                Feed(patched, name + " size at " + std::to_string(pair.width.offset) + " = " + std::to_string(size[0]) +
                                  " x " + std::to_string(size[1]));
            }
        }
    }

    static constexpr size_t kAllocationLimit = size_t(64) << 20;
    std::string offender_;  // the first input that allocated more than the limit
};

TEST_F(DecoderFuzz, Png) {
    const SizeField width{16, 4, true};
    const SizeField height{20, 4, true};
    Run("rgba.png", {width, height}, {{width, height}}, FixIhdrCrc);
    Run("trns.png", {width, height}, {{width, height}}, FixIhdrCrc);
}

TEST_F(DecoderFuzz, QoiAndRaw) {
    Run("rgba.qoi", {{4, 4, true}, {8, 4, true}}, {{{4, 4, true}, {8, 4, true}}});
    Run("rgba.raw", {{4, 4, false}, {8, 4, false}}, {{{4, 4, false}, {8, 4, false}}});
}

TEST_F(DecoderFuzz, Qoz2) {
    Run("rgba.qoz2", {{4, 2, false}, {6, 2, false}, {8, 4, false}}, {{{4, 2, false}, {6, 2, false}}});
    // The QOI header inside the compressed stream, recompressed so that it is what gets read.
    const Bytes blob = ReadFixture("rgba.qoz2");
    const Bytes inner = Qoz2Inner(blob);
    for (size_t offset : {size_t(4), size_t(8)}) {
        for (uint32_t value : {0u, 65535u, 0x80000000u, 0xFFFFFFFFu}) {
            Bytes patched = inner;
            WriteField(patched, {offset, 4, true}, value);
            Feed(Qoz2Wrap(blob, patched), "qoz2 inner size at " + std::to_string(offset));
        }
    }
    for (const auto& size : kLargeSizes) {
        Bytes patched = inner;
        WriteField(patched, {4, 4, true}, size[0]);
        WriteField(patched, {8, 4, true}, size[1]);
        Feed(Qoz2Wrap(blob, patched), "qoz2 inner size " + std::to_string(size[0]) + " x " + std::to_string(size[1]));
    }
}

TEST_F(DecoderFuzz, Jpeg) {
    for (const char* name : {"grey.jpg", "colour.jpg"}) {
        size_t frame = FindJpegFrame(ReadFixture(name));
        // SOF: marker, length (2), precision, height (2), width (2), all big-endian.
        const SizeField height{frame + 5, 2, true};
        const SizeField width{frame + 7, 2, true};
        Run(name, {height, width}, {{width, height}});
    }
}

TEST_F(DecoderFuzz, Gif) {
    // Logical screen at 6 and 8; the first image descriptor follows the 4-entry global map and,
    // for transparent.gif, the 8-byte graphics-control block.
    const SizePair screen{{6, 2, false}, {8, 2, false}};
    const SizePair transparentImage{{13 + 12 + 8 + 5, 2, false}, {13 + 12 + 8 + 7, 2, false}};
    const SizePair offsetImage{{13 + 6 + 5, 2, false}, {13 + 6 + 7, 2, false}};
    const SizePair interlacedImage{{13 + 24 + 5, 2, false}, {13 + 24 + 7, 2, false}};
    Run("transparent.gif", {screen.width, screen.height, transparentImage.width, transparentImage.height},
        {screen, transparentImage});
    Run("offset.gif", {screen.width, screen.height, {13 + 6 + 1, 2, false}, {13 + 6 + 5, 2, false}},
        {screen, offsetImage});
    Run("animated.gif", {screen.width, screen.height}, {screen});
    Run("interlaced.gif", {screen.width, screen.height, interlacedImage.width, interlacedImage.height},
        {screen, interlacedImage});
}

}  // namespace
}  // namespace tw
