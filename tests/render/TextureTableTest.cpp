/*
 * Checks the records that the texture factory puts into the table, made from raw pixels, encoded
 * bytes, files, surfaces and GPU copies. A record made from pixels first holds them as an image in
 * its data; UploadTextureImage copies that to the GPU under the same id and can drop the image,
 * after which the pixels are read back from the GPU. A creation call returns the id of its record,
 * or -1 when it fails, and then the table holds no record for that id.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GpuFixture.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "render/TextureFactory.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"

namespace tw {
namespace {

class TextureTableTest : public twtest::GpuTest {};

TEST_F(TextureTableTest, DynamicIdsCountFrom65535) {
    // Run-time textures take ids from 0xFFFF on, as at start-up once the table is cleared.
    ClearTextureTable();
    // The white texture draws on the same counter as these two calls, so it gets 65537. The exact
    // numbers depend on the clear above having set the counter back.
    EXPECT_EQ(NextDynamicTextureId(), 65535);
    EXPECT_EQ(NextDynamicTextureId(), 65536);
    EXPECT_EQ(CreateWhiteTexture(), 65537);
}

TEST_F(TextureTableTest, RawDataMakesARecordOfItsSize) {
    // The 24 bytes run from 0 to 23, so no two are alike and a misplaced byte would show.
    std::vector<uint8_t> pixels(3 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
    EXPECT_EQ(CreateTextureFromData(40, 3, 2, pixels.data(), int64_t(pixels.size()), kTextureFormatRGBA8), 40);
    Texture* t = FindTexture(40);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(TextureExists(40));
    EXPECT_FALSE(TextureExists(41));
    EXPECT_EQ(GetTextureId(t), 40);
    EXPECT_EQ(t->width, 3);
    EXPECT_EQ(t->height, 2);
    // The texel width is one over the width in pixels.
    EXPECT_FLOAT_EQ(t->texelWidth, 1.0f / 3);
    EXPECT_EQ(t->active, 1);
    ASSERT_NE(t->data->image, nullptr);
    EXPECT_EQ(t->data->sourceSize, -1);
    EXPECT_EQ(std::vector<uint8_t>(t->data->image->pixels, t->data->image->pixels + 24), pixels);
}

TEST_F(TextureTableTest, RawDataOfNarrowFormatsIsNotReadPastItsEnd) {
    // Four r8 pixels are four bytes: the RGBA8 image may not read 16.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(CreateTextureFromData(50, 2, 2, bytes, 4, kTextureFormatR8), 50);
    const Texture* t = FindTexture(50);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->data->format, kTextureFormatR8);
    const uint8_t* p = t->data->image->pixels;
    // The bytes are copied as they come, not widened to one RGBA pixel each: the four r8 values
    // fill the first 4 of the image's 16 bytes, and zeros follow.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST_F(TextureTableTest, BadRawDataMakesNoRecord) {
    const uint8_t bytes[16] = {};
    // In turn: one byte short of 2 * 2 * 4 = 16, no width, a negative width, a negative count, and
    // a width of 100000. The last count does match its size, so the width itself must be refused,
    // and before any copy, as only 16 bytes stand behind the pointer.
    struct Case {
        int32_t w, h;
        int64_t count;
    } cases[] = {{2, 2, 15}, {0, 2, 0}, {-2, 2, 16}, {2, 2, -16}, {100000, 1, 400000}};
    for (const Case& c : cases) {
        EXPECT_EQ(CreateTextureFromData(60, c.w, c.h, bytes, c.count, kTextureFormatRGBA8), -1);
        EXPECT_FALSE(TextureExists(60));
    }
}

TEST_F(TextureTableTest, ReplacedRecordsStayReadable) {
    const uint8_t a[4] = {1, 1, 1, 1}, b[16] = {};
    CreateTextureFromData(45, 1, 1, a, 4, kTextureFormatRGBA8);
    // Taken before id 45 is created again. The second call must put a new record in the table,
    // neither freeing this one nor changing it in place.
    const Texture* old = FindTexture(45);
    CreateTextureFromData(45, 2, 2, b, 16, kTextureFormatRGBA8);
    EXPECT_EQ(FindTexture(45)->width, 2);
    EXPECT_EQ(old->width, 1);  // a holder of the old record still reads it
    EXPECT_EQ(old->data->image->pixels[0], 1);
}

TEST_F(TextureTableTest, WhiteTextureIsOneOpaqueWhitePixel) {
    int32_t id = CreateWhiteTexture();
    EXPECT_GE(id, kFirstDynamicTextureId);
    EXPECT_EQ(GetWhiteTextureId(), id);
    const Texture* t = FindTexture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->data->format, kTextureFormatRGBA8);
    const uint8_t* p = t->data->image->pixels;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(TextureTableTest, SurfaceTextureHasDataButNoImage) {
    // An id of -1 asks for the next dynamic id; any other, such as 70 below, is used as given.
    int32_t id = CreateSurfaceTexture(64, 32, true, kTextureFormatR16Float, -1);
    EXPECT_GE(id, kFirstDynamicTextureId);
    const Texture* t = FindTexture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->data->format, kTextureFormatR16Float);
    EXPECT_EQ(t->data->textureId, id);
    EXPECT_EQ(t->data->image, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(CreateSurfaceTexture(8, 8, true, kTextureFormatRGBA8, 70), 70);
}

TEST_F(TextureTableTest, UploadPutsTheImageOnTheGpuAndMayDropIt) {
    const uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    CreateTextureFromData(80, 2, 1, pixels, 8, kTextureFormatRGBA8);
    // With true the image is dropped after the upload, so the pixels compared below can only come
    // from the GPU.
    UploadTextureImage(80, true);
    EXPECT_EQ(FindTexture(80)->data->image, nullptr);
    ASSERT_NE(FindGpuTexture(80), nullptr);
    EXPECT_EQ(Read(80, 0, 0, 2, 1), std::vector<uint8_t>(pixels, pixels + 8));
    UploadTextureImage(81, true);  // no record: nothing happens
    EXPECT_EQ(FindGpuTexture(81), nullptr);
}

// A 100 x 100 texture on the GPU whose pixel (x, y) is (x, y, 7, 255).
int32_t UploadGradient(int32_t id) {
    // Rows are written top to bottom with x running fastest. Coordinates stay below 100 and fit a
    // byte, so each pixel names its own position.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            for (int c : {x, y, 7, 255}) pixels.push_back(uint8_t(c));
    CreateTextureFromData(id, 100, 100, pixels.data(), int64_t(pixels.size()), kTextureFormatRGBA8);
    UploadTextureImage(id, true);
    return id;
}

TEST_F(TextureTableTest, ReadTextureRegionClipsToTheTextureIntoABlockOfTheRequestedSize) {
    const TextureData* data = FindTexture(UploadGradient(90))->data;
    // The first four numbers are the request, the last four the part of the texture expected in
    // the block. A negative x moves the start to 0 but keeps the width: -5 with 20 reads columns 0
    // to 19, not 0 to 14.
    struct Case {
        int32_t x, y, w, h;
        int32_t readX, readY, readW, readH;  // readW 0: null
    } cases[] = {
        {-5, 0, 20, 10, 0, 0, 20, 10},  // negative x reads from 0
        {95, 0, 20, 10, 95, 0, 5, 10},  // past the right edge: 5 columns, rows packed at 5
        {10, 96, 3, 8, 10, 96, 3, 4},
        {0, 0, 0, 10, 0, 0, 0, 0},
        {100, 0, 5, 5, 0, 0, 0, 0},
        {0, 0, 5, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t* block = ReadTextureRegion(data, c.x, c.y, c.w, c.h);
        // An empty or negative size, or a start at the right edge (x = 100), gives null, so there
        // is no block to free.
        if (c.readW == 0) {
            EXPECT_EQ(block, nullptr) << c.x << "," << c.y;
            continue;
        }
        ASSERT_NE(block, nullptr) << c.x << "," << c.y;
        // The block has the requested size and the clipped pixels are packed at its start. For x =
        // 95 with 20 x 10 that is 800 bytes, of which 5 * 10 * 4 = 200 are filled and the rest
        // stay zero.
        std::vector<uint8_t> expected(size_t(c.w) * size_t(c.h) * 4, 0);
        size_t at = 0;
        for (int y = c.readY; y < c.readY + c.readH; ++y)
            for (int x = c.readX; x < c.readX + c.readW; ++x)
                for (int v : {x, y, 7, 255}) expected[at++] = uint8_t(v);
        EXPECT_EQ(std::vector<uint8_t>(block, block + expected.size()), expected) << c.x << "," << c.y;
        // The caller owns the block and frees it with TW_FREE.
        TW_FREE(block);
    }
}

TEST_F(TextureTableTest, ATextureCopiedFromTheGpuReadsOnlyTheSourcesBytes) {
    UploadGradient(90);
    EXPECT_EQ(CreateTextureFromGpu(91, 90, kTextureFormatRGBA8), 91);
    const VexaImage* copy = FindTexture(91)->data->image;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, 100);
    // Pixel 101 of a 100 wide image is row 1, column 1, hence {1, 1, 7, 255}.
    EXPECT_EQ(std::vector<uint8_t>(copy->pixels + 4 * 101, copy->pixels + 4 * 102), (std::vector<uint8_t>{1, 1, 7, 255}));

    // A one-byte source fills a quarter of the RGBA8 image and leaves the rest zero.
    const int32_t narrow = MakeSurface(4, 2, kTextureFormatR8);
    const uint8_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    UpdateTextureRegion(narrow, values, 0, 0, 4, 2);
    EXPECT_EQ(CreateTextureFromGpu(92, narrow, kTextureFormatR8), 92);
    const Texture* t = FindTexture(92);
    EXPECT_EQ(t->data->format, kTextureFormatR8);
    const uint8_t* p = t->data->image->pixels;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), std::vector<uint8_t>(values, values + 8));
    // The 4 x 2 image takes 32 bytes as RGBA8 and the r8 source gives 8, which leaves 24 zeros.
    EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 32), std::vector<uint8_t>(24, 0));
    // No GPU texture has id 4040, so there is nothing to copy.
    EXPECT_EQ(CreateTextureFromGpu(93, 4040, kTextureFormatRGBA8), -1);
}

TEST_F(TextureTableTest, BytesThatAreNoReadableImageMakeNoData) {
    const uint8_t raw[16] = {' ', 'W', 'A', 'R', 1, 0, 0, 0, 1, 0, 0, 0, 255, 255, 255, 255};
    const uint8_t unknown[8] = {'a', 'b', 'c', 'd', 0, 0, 0, 0};
    EXPECT_EQ(DecodeTextureData(nullptr, 10), nullptr);
    // Only 3 of the 8 bytes are offered here; the next call offers them all and still finds no
    // known format.
    EXPECT_EQ(DecodeTextureData(unknown, 3), nullptr);
    EXPECT_EQ(DecodeTextureData(unknown, sizeof unknown), nullptr);
    EXPECT_EQ(DecodeTextureData(raw, sizeof raw), nullptr);  // " WAR" is no texture file
    EXPECT_EQ(CreateTextureFromEncodedData(95, unknown, sizeof unknown), -1);
    EXPECT_FALSE(TextureExists(95));
}

TEST_F(TextureTableTest, AFileThatCannotBeReadOrDecodedMakesNoRecord) {
    const std::string saved = LoadSave::AssetsDirectory;
    // File names are looked up under the assets directory, so it has to be the folder where the
    // junk file is written.
    LoadSave::AssetsDirectory = ::testing::TempDir();
    const std::string junk = ::testing::TempDir() + "korvel_texture_junk.png";
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not an image at all", f);
        std::fclose(f);
    }
    // Three ways to fail: a file that is not there, one that opens but holds plain text, and a
    // null name. Each gives -1.
    EXPECT_EQ(CreateTextureFromFile(96, "korvel_texture_no_such_file.png"), -1);
    EXPECT_EQ(CreateTextureFromFile(96, "korvel_texture_junk.png"), -1);
    EXPECT_EQ(CreateTextureFromFile(96, nullptr), -1);
    EXPECT_FALSE(TextureExists(96));
    std::remove(junk.c_str());
    LoadSave::AssetsDirectory = saved;
}

}  // namespace
}  // namespace tw
