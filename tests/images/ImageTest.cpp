/*
 * Checks image format detection, pixel operations, decoding and the QOI and QOZ2 writers against
 * small images built in memory and committed fixtures. Expected bytes are mostly worked out by
 * hand, while the fixture and round-trip tests compare one path's pixels with another's. Ownership
 * runs through the tests: images go into ImagePtr, pixel buffers from the QOI decoders go back
 * through QozImage::FreePixels, and written files live in a TempDir that lasts for one test. Size
 * checks patch header fields in a copy of valid data, so that the patched field is the reason for
 * a refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "ImageFixtures.h"
#include "images/QozImage.h"
#include "images/VexaImage.h"

namespace tw {
namespace {

using twtest::PixelAt;
using twtest::Pixels;
using twtest::ReadBytes;
using twtest::ReadFixture;

// Pairs with the plain new in Filled. An ImagePtr must be the sole owner, so the result of a
// Resize that may return its own source must not be wrapped in a second one.
struct ImageDeleter {
    void operator()(VexaImage* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<VexaImage, ImageDeleter>;

// The pixels are written without a null check, so w and h must be a size the constructor accepts,
// and w * h * 4 must fit in an int32_t.
ImagePtr Filled(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    ImagePtr image(new VexaImage(w, h));
    for (int32_t i = 0; i < w * h; ++i) {
        uint8_t* p = image->pixels + i * 4;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    return image;
}

// The process id keeps test processes running at once apart, and the counter separates directories
// within one process. The counter is not atomic, so create these from one thread only.
class TempDir {
public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("korvel_images_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    // Deletes the whole tree, so a path obtained from File is of no use once the object has gone
    // out of scope.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

TEST(ImageFormat, DetectsByTheFirstFourBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        ImageFormat expected;
    };
    // The near misses pin the fourth byte: "GIF7" and a PNG signature ending in X fail, and three
    // correct JPEG or QOI bytes are too few. "qoz2" reports QOI, so telling the two apart is left
    // to later code.
    const Case cases[] = {
        {{'q', 'o', 'i'}, ImageFormat::Unrecognised},          {{'q', 'o', 'i', 'f'}, ImageFormat::QOI},
        {{'q', 'o', 'z', '2', 0, 0}, ImageFormat::QOI},        {{'G', 'I', 'F', '8', '7', 'a'}, ImageFormat::GIF},
        {{'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::GIF},    {{0xFF, 0xD8, 0xFF, 0xE0}, ImageFormat::JPEG},
        {{0xFF, 0xD8, 0xFF}, ImageFormat::Unrecognised},       {{0x20, 0x57, 0x41, 0x52}, ImageFormat::Raw},
        {{0x20, 0x57, 0x41, 0x58}, ImageFormat::Unrecognised}, {{0x89, 'P', 'N', 'G'}, ImageFormat::PNG},
        {{0x89, 'P', 'N', 'X'}, ImageFormat::Unrecognised},    {{'G', 'I', 'F', '7'}, ImageFormat::Unrecognised},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetectImageFormat(c.bytes.data(), c.bytes.size()), c.expected) << "case of " << c.bytes.size();
    }
    // The length claims eight readable bytes, so the pointer itself has to be tested before the
    // data is read.
    EXPECT_EQ(DetectImageFormat(nullptr, 8), ImageFormat::Unrecognised);
    EXPECT_EQ(VexaImage::Decode("qoi", 3), nullptr);
    EXPECT_EQ(VexaImage::Decode(" WAX....", 8), nullptr);
}

TEST(VexaImage, NewImagesAreTransparentBlackAndRefuseImpossibleSizes) {
    // A refused size does not throw: the object exists with null pixels, so callers have to test
    // pixels before using it.
    VexaImage image(3, 2);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(Pixels(image), std::vector<uint8_t>(24, 0));
    VexaImage negative(-1, 5);
    EXPECT_EQ(negative.pixels, nullptr);
    EXPECT_EQ(negative.width, 0);
    // 2^28 + 1 pixels is one too many; nothing is allocated for it.
    VexaImage huge(16385, 16384);
    EXPECT_EQ(huge.pixels, nullptr);
    EXPECT_EQ(VexaImage::FromPixels(nullptr, 0, 4), nullptr);
    // 2^31 is one more than an int32_t can hold, so it has to be refused before any conversion to
    // a signed width.
    EXPECT_EQ(VexaImage::Create(0x80000000u, 1, nullptr), nullptr);
}

TEST(VexaImage, ResizeToTheSameSizeIsTheSameObject) {
    ImagePtr image = Filled(4, 4, 1, 2, 3, 4);
    // Compared as a raw pointer because no new image is made here; deleting both the result and
    // the source would free the same object twice.
    EXPECT_EQ(image->Resize(4, 4, true), image.get());
    EXPECT_EQ(image->Resize(4, 4, false), image.get());
    EXPECT_EQ(image->Resize(0, 4, false), nullptr);
}

TEST(VexaImage, NearestResizePicksWholeSourcePixels) {
    ImagePtr image(new VexaImage(2, 2));
    const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::memcpy(image->pixels, source, 16);
    ImagePtr larger(image->Resize(4, 2, false));
    ASSERT_NE(larger, nullptr);
    // Each source column is taken twice: target x 0 and 1 read column 0, and 2 and 3 read column
    // 1. The rows stay as they were.
    EXPECT_EQ(Pixels(*larger), (std::vector<uint8_t>{1, 2,  3,  4,  1, 2,  3,  4,  5,  6,  7,  8,  5,  6,  7,  8,  //
                                                     9, 10, 11, 12, 9, 10, 11, 12, 13, 14, 15, 16, 13, 14, 15, 16}));
    ImagePtr smaller(larger->Resize(1, 1, false));
    EXPECT_EQ(Pixels(*smaller), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Pixels(*image), std::vector<uint8_t>(source, source + 16));  // the source is untouched
}

TEST(VexaImage, SmoothResizeFadesWhereSamplesFallOutsideTheSource) {
    // Doubling opaque white: the cubic at half steps reaches past the right and bottom edges, where
    // samples read 0. Per axis the factors are 1, 1.125, 1, 0.5 of 255; values clamp to 0..255.
    ImagePtr white = Filled(2, 2, 255, 255, 255, 255);
    ImagePtr doubled(white->Resize(4, 4, true));
    ASSERT_NE(doubled, nullptr);
    // Products are cut down, not rounded: 0.5 × 255 = 127.5 gives 127, and 0.25 × 255 = 63.75
    // gives 63. Both 143s are 1.125 × 0.5 × 255 = 143.4, which needs the clamp to wait until both
    // axes are combined; clamping 1.125 to 1 after the first axis would turn one of them into 127.
    const uint8_t expected[4][4] = {
        {255, 255, 255, 127},
        {255, 255, 255, 143},
        {255, 255, 255, 127},
        {127, 143, 127, 63},
    };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t v = expected[y][x];
            EXPECT_EQ(PixelAt(*doubled, x, y), (std::vector<uint8_t>{v, v, v, v})) << x << "," << y;
        }
    }
    // Halving samples the source exactly at whole pixels (fractions 0), so white stays white.
    ImagePtr source = Filled(4, 4, 255, 255, 255, 255);
    ImagePtr halved(source->Resize(2, 2, true));
    EXPECT_EQ(Pixels(*halved), std::vector<uint8_t>(16, 255));
}

TEST(VexaImage, OpaqueBounds) {
    int32_t minX, minY, maxX, maxY;
    VexaImage clear(3, 3);
    clear.GetOpaqueBounds(minX, minY, maxX, maxY);
    // Bounds are inclusive. With nothing opaque they come out inverted, minimum 2 above maximum 0,
    // whereas the 0×0 image below gives all zeros, the same answer as a single opaque pixel at the
    // origin.
    EXPECT_EQ((std::vector<int32_t>{minX, minY, maxX, maxY}), (std::vector<int32_t>{2, 2, 0, 0}));

    VexaImage one(5, 5);
    // Byte 67, the alpha of pixel (1, 3). An alpha of 1 is already enough to count.
    one.pixels[(3 * 5 + 1) * 4 + 3] = 1;
    one.GetOpaqueBounds(minX, minY, maxX, maxY);
    EXPECT_EQ((std::vector<int32_t>{minX, minY, maxX, maxY}), (std::vector<int32_t>{1, 3, 1, 3}));

    one.pixels[(0 * 5 + 4) * 4 + 3] = 255;  // a colourless but opaque pixel counts; colour alone does not
    one.pixels[(4 * 5 + 0) * 4 + 0] = 255;
    one.GetOpaqueBounds(minX, minY, maxX, maxY);
    // Pixel (4, 0) pulls the minimum y to 0 and the maximum x to 4. Had the red-only pixel (0, 4)
    // counted, the result would be 0, 0, 4, 4.
    EXPECT_EQ((std::vector<int32_t>{minX, minY, maxX, maxY}), (std::vector<int32_t>{1, 0, 4, 3}));

    VexaImage empty(0, 0);
    empty.GetOpaqueBounds(minX, minY, maxX, maxY);
    EXPECT_EQ((std::vector<int32_t>{minX, minY, maxX, maxY}), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(VexaImage, BlitClipsToBothImages) {
    ImagePtr source(new VexaImage(8, 8));
    // Pixel i holds i + 1 in all four bytes, so 0 can only mean a target pixel that was not
    // written.
    for (int i = 0; i < 64; ++i) std::memset(source->pixels + i * 4, i + 1, 4);
    VexaImage target(4, 4);
    // The target position comes first, then the source position, then the size. From (5, 5) only
    // 3×3 of the requested 10×10 exist: target (0, 0) gets 5 × 8 + 5 + 1 = 46 and (2, 2) gets 64.
    target.Blit(*source, 0, 0, 5, 5, 10, 10);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t v = (x < 3 && y < 3) ? uint8_t((5 + y) * 8 + (5 + x) + 1) : 0;
            EXPECT_EQ(PixelAt(target, x, y), (std::vector<uint8_t>{v, v, v, v})) << x << "," << y;
        }
    }
    // Clipped by the destination: only its last column and row.
    VexaImage corner(4, 4);
    corner.Blit(*source, 3, 3, 0, 0, 8, 8);
    EXPECT_EQ(PixelAt(corner, 3, 3), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(PixelAt(corner, 2, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
    // A source position past the source copies nothing.
    VexaImage untouched(4, 4);
    // Column 9 lies beyond the 8-wide source, so the width left after clipping is negative and
    // must count as nothing to copy.
    untouched.Blit(*source, 0, 0, 9, 0, 2, 2);
    EXPECT_EQ(Pixels(untouched), std::vector<uint8_t>(64, 0));
}

TEST(VexaImage, RawQoiAndQoz2FixturesDecodeToTheSamePixels) {
    // The two reads make separate temporaries of the same file, and both live until the full
    // expression ends, so the data pointer stays valid throughout Decode.
    ImagePtr png(VexaImage::Decode(ReadFixture("rgba.png").data(), ReadFixture("rgba.png").size()));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->width, 8);
    for (const char* name : {"rgba.raw", "rgba.qoi", "rgba.qoz2"}) {
        std::vector<uint8_t> bytes = ReadFixture(name);
        ImagePtr image(VexaImage::Decode(bytes.data(), bytes.size()));
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->width, 8) << name;
        EXPECT_EQ(image->height, 8) << name;
        EXPECT_EQ(Pixels(*image), Pixels(*png)) << name;
    }
}

TEST(VexaImage, RawSizesAreCheckedAgainstTheData) {
    std::vector<uint8_t> raw = ReadFixture("rgba.raw");
    // Patches width at byte 4 and height at byte 8 in host order. keep must be at least 12, or the
    // copies would write past the end of the vector.
    auto patched = [&](uint32_t w, uint32_t h, size_t keep) {
        std::vector<uint8_t> copy(raw.begin(), raw.begin() + std::ptrdiff_t(keep));
        std::memcpy(copy.data() + 4, &w, 4);
        std::memcpy(copy.data() + 8, &h, 4);
        return ImagePtr(VexaImage::Decode(copy.data(), copy.size()));
    };
    EXPECT_EQ(patched(8, 8, raw.size() - 1), nullptr);  // one byte short
    // 9 × 8 × 4 = 288 bytes of pixels, more than the 256 that follow the 12-byte header.
    EXPECT_EQ(patched(9, 8, raw.size()), nullptr);
    EXPECT_EQ(patched(65536, 65536, raw.size()), nullptr);  // 2^32 pixels: 0 in 32-bit arithmetic
    EXPECT_EQ(patched(0xFFFFFFFFu, 1, raw.size()), nullptr);
    EXPECT_EQ(patched(8, 0, raw.size()), nullptr);
    ImagePtr smaller = patched(4, 2, raw.size());  // surplus bytes are ignored
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(Pixels(*smaller), std::vector<uint8_t>(raw.begin() + 12, raw.begin() + 12 + 32));
}

TEST(VexaImage, Qoz2FileHasItsHeaderAndDecodesBack) {
    TempDir dir;
    ImagePtr image(new VexaImage(300, 200));
    for (int i = 0; i < 300 * 200 * 4; ++i) image->pixels[i] = uint8_t(i * 7 / 3);
    const std::string path = dir.File("page.qoz2");
    // The 0 says nothing about success, since the empty image in WritersReportFailure gives 0 too;
    // the checks therefore read the file back. SaveQOI differs, returning the byte count, or 0 on
    // failure.
    EXPECT_EQ(image->SaveQoz2(path.c_str()), 0);
    std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{'q', 'o', 'z', '2', 0x2C, 0x01, 0xC8, 0x00}));
    // The stored length is that of the QOI stream the file wraps.
    uint32_t qoiLength = 0;
    std::memcpy(&qoiLength, bytes.data() + 8, 4);
    const std::string qoiPath = dir.File("page.qoi");
    EXPECT_EQ(image->SaveQOI(qoiPath.c_str()), int32_t(qoiLength));
    EXPECT_EQ(ReadBytes(qoiPath).size(), qoiLength);

    ImagePtr back(VexaImage::Decode(bytes.data(), bytes.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 300);
    EXPECT_EQ(back->height, 200);
    EXPECT_EQ(Pixels(*back), Pixels(*image));
}

TEST(VexaImage, WritersReportFailure) {
    ImagePtr image = Filled(2, 2, 1, 2, 3, 4);
    EXPECT_EQ(image->SaveQOI("/nonexistent-folder/x.qoi"), 0);
    VexaImage empty(0, 0);
    TempDir dir;
    // A failed encoding still leaves the qoz2 file, empty.
    const std::string path = dir.File("empty.qoz2");
    EXPECT_EQ(empty.SaveQoz2(path.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(QozImage, WideBlobKeepsTheLow16BitsAndDecodesWhole) {
    const uint32_t width = 70000;
    std::vector<uint8_t> pixels(size_t(width) * 2 * 4);
    // 251 does not divide the row length of 280,000 bytes, so the second row starts at 135 instead
    // of 0 and mixed-up rows would show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 251);
    size_t size = 0;
    QoiDescription description{width, 2, 4, 0};
    uint8_t* blob = QozImage::Create(pixels.data(), size, description);
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(QozImage::HasMagic(blob, size));
    // The field holds 70000 − 65536 = 4464. The full width can only come back from the QOI header
    // inside the compressed stream, which is what the decode below checks.
    EXPECT_EQ(blob[4] | blob[5] << 8, int(width & 0xFFFF));
    EXPECT_EQ(blob[6] | blob[7] << 8, 2);
    QoiDescription out;
    uint8_t* decoded = QozImage::Decode(blob, size, out, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(out.width, width);
    EXPECT_EQ(out.height, 2u);
    EXPECT_EQ(std::memcmp(decoded, pixels.data(), pixels.size()), 0);
    QozImage::FreePixels(decoded);
    std::free(blob);
}

TEST(QozImage, LengthsTheImageCannotTakeAreRefused) {
    std::vector<uint8_t> blob = ReadFixture("rgba.qoz2");
    QoiDescription out;
    // An 8×8 image takes at most 14 + 64 × 5 + 8 bytes of QOI: a larger stated length is not
    // allocated, whatever it is.
    for (uint32_t length : {uint32_t(14 + 320 + 8 + 1), 0x80000000u, 0xFFFFFFFFu, 0u, 21u}) {
        std::vector<uint8_t> copy = blob;
        std::memcpy(copy.data() + 8, &length, 4);
        EXPECT_EQ(QozImage::Decode(copy.data(), copy.size(), out, 4), nullptr) << length;
    }
    // The largest length the image may take is accepted, though the stream ends sooner.
    uint32_t largest = 14 + 320 + 8;
    std::memcpy(blob.data() + 8, &largest, 4);
    uint8_t* pixels = QozImage::Decode(blob.data(), blob.size(), out, 4);
    EXPECT_NE(pixels, nullptr);
    QozImage::FreePixels(pixels);
}

TEST(QozImage, QoiHeadersClaimingMorePixelsThanTheDataHoldAreRefused) {
    std::vector<uint8_t> qoi = ReadFixture("rgba.qoi");
    QoiDescription out;
    // Writes both sizes big-endian, as QOI stores them, and frees the pixels so that only success
    // is reported. FreePixels runs after a refusal too, with null.
    auto withSize = [&](uint32_t w, uint32_t h) {
        std::vector<uint8_t> copy = qoi;
        const uint8_t be[8] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                               uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)};
        std::memcpy(copy.data() + 4, be, 8);
        uint8_t* pixels = DecodeQoiPixels(copy.data(), copy.size(), out, 4);
        bool decoded = pixels != nullptr;
        QozImage::FreePixels(pixels);
        return decoded;
    };
    EXPECT_TRUE(withSize(8, 8));
    EXPECT_TRUE(withSize(16, 16));  // short streams repeat the last pixel
    // 2^28 pixels is within the largest image allowed, so the refusal has to come from the length
    // of the data. That bound must still leave room for QOI runs, where one byte can stand for up
    // to 62 pixels.
    EXPECT_FALSE(withSize(16384, 16384));
    EXPECT_FALSE(withSize(0, 8));
    EXPECT_FALSE(withSize(0xFFFFFFFFu, 1));
}

}  // namespace
}  // namespace tw
