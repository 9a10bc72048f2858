/*
 * Tests the texture table: records made from raw pixels or for surfaces, looked up by id,
 * replaced, and uploaded to the GPU. Creating a texture stores a record under its id, and
 * FindTexture returns that record. Its data may hold an image in main memory, which
 * UploadTextureImage copies to the GPU and can then drop. The fixture's base provides the GPU that
 * the upload test reads back from.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GpuFixture.h"
#include "framework/Texture/TextureTable.h"
#include "framework/Texture/VexaImage.h"

namespace tw {
namespace {

class TextureTableTest : public twtest::GpuTest {};

TEST_F(TextureTableTest, DynamicIdsCountFrom65535) {
    // The counter is process-wide: the first id handed out in this process is 65535, and each call
    // gives the next one.
    int32_t first = NextDynamicTextureId();
    // Tests that ran earlier in this process may have taken ids, so only the lower bound is
    // certain; the exact check is the step of one below.
    EXPECT_GE(first, 65535);
    EXPECT_EQ(NextDynamicTextureId(), first + 1);
}

TEST_F(TextureTableTest, RawDataMakesARecordOfItsSize) {
    // 3 by 2 pixels of 4 bytes are 24 bytes, filled with 0 to 23 so that a moved or swapped byte
    // shows.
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
    // The four source bytes are copied as they are, not widened to pixels, and the bytes after
    // them are zero.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST_F(TextureTableTest, BadRawDataMakesNoRecord) {
    const uint8_t bytes[16] = {};
    struct Case {
        int32_t w, h;
        int64_t count;
    } cases[] = {{2, 2, 15}, {0, 2, 0}, {-2, 2, 16}, {2, 2, -16}, {100000, 1, 400000}};
    // 2 by 2 RGBA8 needs 16 bytes, so 15 is one short. For 100000 by 1 the count of 400000 is
    // right, so the width alone causes the refusal, which must come before any pixel is read: the
    // array has 16 bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(CreateTextureFromData(60, c.w, c.h, bytes, c.count, kTextureFormatRGBA8), -1);
        EXPECT_FALSE(TextureExists(60));
    }
}

TEST_F(TextureTableTest, ReplacedRecordsStayReadable) {
    const uint8_t a[4] = {1, 1, 1, 1}, b[16] = {};
    CreateTextureFromData(45, 1, 1, a, 4, kTextureFormatRGBA8);
    // This pointer is held across the replacement below, so the table may not free or overwrite a
    // record when its id is used again.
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
    // -1 asks for the next dynamic id, while a given id such as 70 below is used as it is.
    int32_t id = CreateSurfaceTexture(64, 32, true, kTextureFormatR16Float, -1);
    EXPECT_GE(id, kFirstDynamicTextureId);
    const Texture* t = FindTexture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->data->format, kTextureFormatR16Float);
    EXPECT_EQ(t->data->textureId, id);
    // A surface has its pixels on the GPU only, so code that reads the image must allow for null
    // here.
    EXPECT_EQ(t->data->image, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(CreateSurfaceTexture(8, 8, true, kTextureFormatRGBA8, 70), 70);
}

TEST_F(TextureTableTest, UploadPutsTheImageOnTheGpuAndMayDropIt) {
    const uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    CreateTextureFromData(80, 2, 1, pixels, 8, kTextureFormatRGBA8);
    // True drops the image in main memory after the upload; the record itself stays and can still
    // be found.
    UploadTextureImage(80, true);
    EXPECT_EQ(FindTexture(80)->data->image, nullptr);
    ASSERT_NE(FindGpuTexture(80), nullptr);
    // The pixels are read back from the GPU, since the image they came from is already gone.
    EXPECT_EQ(Read(80, 0, 0, 2, 1), std::vector<uint8_t>(pixels, pixels + 8));
    UploadTextureImage(81, true);  // no record: nothing happens
    EXPECT_EQ(FindGpuTexture(81), nullptr);
}

}  // namespace
}  // namespace tw
