#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ImageFixtures.h"
#include "base/MemoryManager.h"
#include "images/GIF_Main.h"
#include "images/JPEG_Main.h"
#include "images/VexaImage.h"
#include "jobs/JobSystem.h"

namespace tw {
namespace {

using twtest::FixturePath;
using twtest::PixelAt;
using twtest::Pixels;
using twtest::ReadBytes;
using twtest::ReadFixture;

struct ImageDeleter {
    void operator()(VexaImage* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<VexaImage, ImageDeleter>;
using Rgba = std::vector<uint8_t>;

ImagePtr DecodeFixture(const char* name) {
    std::vector<uint8_t> bytes = ReadFixture(name);
    return ImagePtr(VexaImage::Decode(bytes.data(), bytes.size()));
}

class ScratchDir {
public:
    ScratchDir() : path_(std::filesystem::temp_directory_path() / ("korvel_png_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path path_;
};

// ---- PNG ----

TEST(PngFiles, TrnsAppliesThroughLoadPngButNotDecodePng) {
    ImagePtr loaded(VexaImage::LoadPNG(FixturePath("trns.png").c_str()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Pixels(*loaded), (Rgba{255, 0, 0, 255, 0, 0, 255, 0}));
    std::vector<uint8_t> bytes = ReadFixture("trns.png");
    ImagePtr decoded(VexaImage::DecodePNG(bytes.data(), bytes.size()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Pixels(*decoded), (Rgba{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(PngFiles, SavedImagesReadBackUnderNonAsciiNames) {
    ScratchDir dir;
    ImagePtr image = DecodeFixture("rgba.png");
    ASSERT_NE(image, nullptr);
    const std::string path = (dir.path_ / "Bild \xC3\xBC\xE5\x9B\xBE.png").string();
    image->SavePNG(path.c_str());
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
    ImagePtr back(VexaImage::LoadPNG(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 8);
    EXPECT_EQ(back->height, 8);
    EXPECT_EQ(Pixels(*back), Pixels(*image));
}

TEST(PngFiles, SavingIntoAMissingFolderReportsAndCreatesNothing) {
    ScratchDir dir;
    const std::string path = (dir.path_ / "missing" / "page.png").string();
    const uint8_t pixels[4] = {1, 2, 3, 4};
    testing::internal::CaptureStderr();
    SaveImagePNG(path.c_str(), pixels, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open file " + path + " for writing\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path_ / "missing"));
}

void CountPiece(void* count) { ++*static_cast<int*>(count); }

// A decode that reads its bytes piece by piece, calling back between the pieces, gives the image a
// decode of the whole buffer gives.
TEST(PngFiles, ADecodeReadInPiecesGivesTheSameImage) {
    for (const char* name : {"rgba.png", "trns.png"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadFixture(name);
        ImagePtr whole(VexaImage::DecodePNG(bytes.data(), bytes.size()));
        int pieces = 0;
        ImagePtr read(VexaImage::DecodePNG(bytes.data(), bytes.size(), CountPiece, &pieces));
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->width, whole->width);
        EXPECT_EQ(read->height, whole->height);
        EXPECT_EQ(Pixels(*read), Pixels(*whole));
        EXPECT_GT(pieces, 0);
    }
}

TEST(PngFiles, FailuresPrintTheirMessageAndGiveNoImage) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<uint8_t> png = ReadFixture("rgba.png");
    std::vector<uint8_t> badData = png;
    badData[badData.size() - 20] ^= 0xFF;  // inside the compressed data: its checksum fails
    // A header (checksum intact) claiming 16,384 × 16,384 pixels that 233 bytes cannot hold.
    std::vector<uint8_t> tooLarge = png;
    const uint8_t size[8] = {0, 0, 0x40, 0, 0, 0, 0x40, 0};
    std::memcpy(tooLarge.data() + 16, size, 8);
    uint32_t crc = uint32_t(crc32(0, tooLarge.data() + 12, 17));
    const uint8_t crcBytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    std::memcpy(tooLarge.data() + 29, crcBytes, 4);
    const Case cases[] = {
        {std::vector<uint8_t>(png.begin(), png.begin() + 12), "Failed read PNG header"},
        {tooLarge, "Failed to determine decoded PNG size"},
        {std::vector<uint8_t>(png.begin(), png.begin() + 60), "Failed decode PNG"},
        {badData, "Failed decode PNG"},
    };
    // The same whether the decoder reads the bytes at once or in pieces with a call between them.
    int pieces = 0;
    for (const bool inPieces : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(inPieces ? "in pieces" : "at once");
            testing::internal::CaptureStdout();
            ImagePtr image(inPieces ? VexaImage::DecodePNG(c.bytes.data(), c.bytes.size(), CountPiece, &pieces)
                                    : VexaImage::DecodePNG(c.bytes.data(), c.bytes.size()));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
            EXPECT_EQ(image, nullptr);
        }
    testing::internal::CaptureStdout();
    ImagePtr missing(VexaImage::LoadPNG("/nonexistent-folder/none.png"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to open /nonexistent-folder/none.png: No such file or directory");
    EXPECT_EQ(missing, nullptr);
}

// ---- asynchronous decode ----

struct AsyncResult {
    std::mutex lock;
    std::condition_variable done;
    int calls = 0;
    bool hadImage = false;
    std::vector<uint8_t> pixels;
    uint64_t userValue = 0;
    std::thread::id thread;
};
AsyncResult* gAsync = nullptr;

void TakeAsyncImage(VexaImage** holder, uint64_t userValue) {
    std::lock_guard<std::mutex> guard(gAsync->lock);
    ++gAsync->calls;
    gAsync->hadImage = *holder != nullptr;
    if (*holder) gAsync->pixels = Pixels(**holder);
    delete *holder;
    *holder = nullptr;
    gAsync->userValue = userValue;
    gAsync->thread = std::this_thread::get_id();
    gAsync->done.notify_all();
}

class AsyncDecode : public testing::Test {
protected:
    void SetUp() override {
        StartJobSystem();
        gAsync = &result_;
    }
    void TearDown() override { gAsync = nullptr; }
    bool WaitForCall() {
        std::unique_lock<std::mutex> guard(result_.lock);
        return result_.done.wait_for(guard, std::chrono::seconds(20), [&] { return result_.calls > 0; });
    }
    AsyncResult result_;
};

TEST_F(AsyncDecode, TooShortDataIsNotQueued) {
    static const uint8_t bytes[3] = {'q', 'o', 'i'};
    EXPECT_FALSE(VexaImage::DecodeAsync(bytes, 3, TakeAsyncImage, 1, -1));
    EXPECT_FALSE(VexaImage::DecodeAsync(bytes, 4, nullptr, 1, -1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> guard(result_.lock);
    EXPECT_EQ(result_.calls, 0);
}

TEST_F(AsyncDecode, UnrecognisedDataReachesTheCallbackAsNullOnAWorker) {
    static const uint8_t bytes[4] = {'n', 'o', 'n', 'e'};
    ASSERT_TRUE(VexaImage::DecodeAsync(bytes, 4, TakeAsyncImage, 77, -1));
    ASSERT_TRUE(WaitForCall());
    std::lock_guard<std::mutex> guard(result_.lock);
    EXPECT_EQ(result_.calls, 1);
    EXPECT_FALSE(result_.hadImage);
    EXPECT_EQ(result_.userValue, 77u);
    EXPECT_NE(result_.thread, std::this_thread::get_id());
}

TEST_F(AsyncDecode, ACorruptPngGivesNullInsteadOfEndingTheProcess) {
    std::vector<uint8_t> png = ReadFixture("rgba.png");
    png.resize(40);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(VexaImage::DecodeAsync(png.data(), png.size(), TakeAsyncImage, 5, -1));
    ASSERT_TRUE(WaitForCall());
    testing::internal::GetCapturedStdout();
    std::lock_guard<std::mutex> guard(result_.lock);
    EXPECT_FALSE(result_.hadImage);
}

TEST_F(AsyncDecode, AnImageArrivesWithItsPixels) {
    std::vector<uint8_t> png = ReadFixture("rgba.png");
    ImagePtr expected(VexaImage::DecodePNG(png.data(), png.size()));
    ASSERT_TRUE(VexaImage::DecodeAsync(png.data(), png.size(), TakeAsyncImage, 9, -1));
    ASSERT_TRUE(WaitForCall());
    std::lock_guard<std::mutex> guard(result_.lock);
    EXPECT_TRUE(result_.hadImage);
    EXPECT_EQ(result_.pixels, Pixels(*expected));
}

// ---- JPEG ----

// djpeg's PNM output: "P5" or "P6", width, height, 255, then the samples.
std::vector<uint8_t> PnmAsRgba(const std::vector<uint8_t>& pnm, int& width, int& height) {
    int channels = pnm[1] == '5' ? 1 : 3;
    size_t pos = 2;
    int fields[3] = {0, 0, 0};
    for (int& field : fields) {
        while (pnm[pos] == ' ' || pnm[pos] == '\n') ++pos;
        while (pnm[pos] >= '0' && pnm[pos] <= '9') field = field * 10 + (pnm[pos++] - '0');
    }
    ++pos;  // the one white-space character before the samples
    width = fields[0];
    height = fields[1];
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) {
        const uint8_t* s = pnm.data() + pos + size_t(i) * size_t(channels);
        rgba.insert(rgba.end(), {s[0], s[channels == 1 ? 0 : 1], s[channels == 1 ? 0 : 2], 255});
    }
    return rgba;
}

TEST(JpegDecoder, MatchesDjpegForGreyAndColour) {
    for (const char* stem : {"grey", "colour"}) {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> expected = PnmAsRgba(ReadFixture(std::string(stem) + "_djpeg.pnm"), width, height);
        ImagePtr image = DecodeFixture((std::string(stem) + ".jpg").c_str());
        ASSERT_NE(image, nullptr) << stem;
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        EXPECT_EQ(Pixels(*image), expected) << stem;
    }
}

TEST(JpegDecoder, CorruptDataGivesNullAndTruncatedDataDecodesWhatItHas) {
    std::vector<uint8_t> jpeg = ReadFixture("colour.jpg");
    // A start-of-frame with 7-bit samples is an error the library raises through its error manager.
    std::vector<uint8_t> corrupt = jpeg;
    for (size_t i = 0; i + 4 < corrupt.size(); ++i) {
        if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC0) {
            corrupt[i + 4] = 7;
            break;
        }
    }
    int32_t w = -1;
    int32_t h = -1;
    EXPECT_EQ(DecodeJpegFromMemory(corrupt.data(), corrupt.size(), w, h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(DecodeJpegFromMemory(jpeg.data(), 20, w, h), nullptr);  // the header itself is cut

    // Cut halfway through the scan data, after the start-of-scan marker.
    size_t scan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) scan = i;
    }
    ASSERT_GT(scan, 0u);
    std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(scan + (jpeg.size() - scan) / 2));
    uint8_t* pixels = DecodeJpegFromMemory(truncated.data(), truncated.size(), w, h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    for (int i = 0; i < 16 * 16; ++i) EXPECT_EQ(pixels[i * 4 + 3], 255);
    TW_FREE(pixels);
}

// A frame cut right after its scan header decodes at the fixture's own 16 × 16 (the library makes
// up what is missing), but a 16384 × 16384 frame from as few bytes is refused before the library
// allocates for it: no JPEG packs that many pixels into a byte.
TEST(JpegDecoder, FramesFarLargerThanTheirDataAreRefused) {
    const std::vector<uint8_t> jpeg = ReadFixture("colour.jpg");
    size_t frame = 0;
    size_t scan = 0;
    for (size_t i = 0; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0 && frame == 0) frame = i;
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && scan == 0) scan = i;
    }
    ASSERT_GT(frame, 0u);
    ASSERT_GT(scan, frame);
    const size_t headersEnd = scan + 2 + (size_t(jpeg[scan + 2]) << 8 | jpeg[scan + 3]);
    struct Case {
        uint16_t width;
        uint16_t height;
        bool decodes;
    };
    for (const Case c : {Case{16, 16, true}, Case{16384, 16384, false}, Case{4096, 4096, false}}) {
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(headersEnd));
        cut[frame + 5] = uint8_t(c.height >> 8);
        cut[frame + 6] = uint8_t(c.height);
        cut[frame + 7] = uint8_t(c.width >> 8);
        cut[frame + 8] = uint8_t(c.width);
        int32_t w = -1;
        int32_t h = -1;
        uint8_t* pixels = DecodeJpegFromMemory(cut.data(), cut.size(), w, h);
        EXPECT_EQ(pixels != nullptr, c.decodes) << c.width << " x " << c.height << " from " << cut.size();
        EXPECT_EQ(w, c.decodes ? c.width : 0);
        TW_FREE(pixels);
        ImagePtr image(VexaImage::Decode(cut.data(), cut.size()));
        EXPECT_EQ(image != nullptr, c.decodes);
    }
}

// ---- GIF ----

// A 1 × 1 image (red, index 1 of a two-entry map) at the corner of a screen of the given size:
// 35 bytes whatever the screen's size.
std::vector<uint8_t> OnePixelGif(uint16_t width, uint16_t height) {
    // clang-format off
    return {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
            0x80, 0, 0,                      // a global map of two entries
            0, 0, 0, 255, 0, 0,              // black, red
            ',', 0, 0, 0, 0, 1, 0, 1, 0, 0,  // the image at (0, 0), 1 × 1
            2, 2, 0x4C, 0x01, 0,             // LZW, 3-bit codes: clear, 1, end
            ';'};
    // clang-format on
}

// The screen is what is allocated, though only the image is coded: a screen far larger than the
// data could describe is refused.
TEST(GifDecoder, ScreensFarLargerThanTheirDataAreRefused) {
    struct Case {
        uint16_t width;
        uint16_t height;
        bool decodes;
    };
    for (const Case c : {Case{64, 64, true}, Case{16384, 16384, false}, Case{65535, 3, false}}) {
        const std::vector<uint8_t> gif = OnePixelGif(c.width, c.height);
        ASSERT_EQ(gif.size(), 35u);
        int32_t w = -1;
        int32_t h = -1;
        uint8_t* pixels = DecodeGifFromMemory(gif.data(), gif.size(), w, h, nullptr, false);
        EXPECT_EQ(pixels != nullptr, c.decodes) << c.width << " x " << c.height;
        EXPECT_EQ(w, c.decodes ? c.width : 0);
        TW_FREE(pixels);
        ImagePtr image(VexaImage::Decode(gif.data(), gif.size()));
        ASSERT_EQ(image != nullptr, c.decodes);
        if (!image) continue;
        EXPECT_EQ(PixelAt(*image, 0, 0), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(PixelAt(*image, 1, 0), (Rgba{0, 0, 0, 0}));
    }
}

TEST(GifDecoder, TransparentIndexAndBleed) {
    std::vector<uint8_t> gif = ReadFixture("transparent.gif");
    ImagePtr image(VexaImage::Decode(gif.data(), gif.size()));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 3);
    // Index 0 (black in the map) is transparent; the red centre and green corner are opaque.
    EXPECT_EQ(PixelAt(*image, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(*image, 1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(*image, 2, 2), (Rgba{0, 255, 0, 255}));

    int32_t w = 0;
    int32_t h = 0;
    uint8_t* bled = DecodeGifFromMemory(gif.data(), gif.size(), w, h, nullptr, true);
    ASSERT_NE(bled, nullptr);
    auto at = [&](int x, int y) {
        const uint8_t* p = bled + (y * w + x) * 4;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (Rgba{255, 0, 0, 0}));    // next to red only
    EXPECT_EQ(at(2, 1), (Rgba{127, 127, 0, 0}));  // red and green averaged, truncated
    EXPECT_EQ(at(1, 1), (Rgba{255, 0, 0, 255}));  // opaque pixels keep their colour
    TW_FREE(bled);
}

TEST(GifDecoder, ScreensMapsAndFrames) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        Rgba pixels;
    };
    const Rgba z{0, 0, 0, 0};
    auto row = [](std::initializer_list<Rgba> pixels) {
        Rgba out;
        for (const Rgba& p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Rgba red{255, 0, 0, 255};
    const Rgba green{0, 255, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    const Case cases[] = {
        // Without any colour map: the screen, all transparent black.
        {"nomap.gif", 5, 2, Rgba(40, 0)},
        // Two frames: only the first (red) counts.
        {"animated.gif", 2, 2, row({red, red, red, red})},
        // A 2×2 image at (1, 2) of a 4×4 screen, coloured by its own map.
        {"offset.gif", 4, 4, row({z, z, z, z, z, z, z, z, z, red, green, z, z, blue, red, z})},
        // Stored in interlaced order, shown with row y in colour y.
        {"interlaced.gif", 2, 8,
         [] {
             Rgba out;
             for (int y = 0; y < 8; ++y) {
                 for (int x = 0; x < 2; ++x)
                     out.insert(out.end(), {uint8_t(y * 30), uint8_t(255 - y * 30), uint8_t(y * 7), 255});
             }
             return out;
         }()},
        // Indices 2 and 3 of a two-entry map are transparent.
        {"badindex.gif", 4, 1, row({{10, 20, 30, 255}, {40, 50, 60, 255}, z, z})},
    };
    for (const Case& c : cases) {
        ImagePtr image = DecodeFixture(c.name);
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(Pixels(*image), c.pixels) << c.name;
    }
}

TEST(GifDecoder, UnreadableDataGivesNull) {
    std::vector<uint8_t> gif = ReadFixture("animated.gif");
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(DecodeGifFromMemory(gif.data(), 10, w, h, nullptr, false), nullptr);  // inside the screen header
    EXPECT_EQ(DecodeGifFromMemory(gif.data(), 30, w, h, nullptr, false), nullptr);  // inside the first image
    // Cut in the second frame: the first one is already whole.
    uint8_t* first = DecodeGifFromMemory(gif.data(), gif.size() - 8, w, h, nullptr, false);
    EXPECT_NE(first, nullptr);
    TW_FREE(first);
}

}  // namespace
}  // namespace tw
