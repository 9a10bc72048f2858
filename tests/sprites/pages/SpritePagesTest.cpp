// Sprites whose frames lie on texture pages: tests/wad/games/spritepages, built by wadtool from PNG
// frames and data files, read into the sprite table (bitmap, vector and skeleton records, the
// nine-slice block, the frame lookups), then its pages uploaded to the software GPU device and read
// back for the frame images and bounding boxes. Sprites whose pages the tool cannot make (a page
// scaled down, a missing texture) are built in C++.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestGpu.h"
#include "base/MemoryManager.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/PipelineCache.h"
#include "render/GpuTextures.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "modules/Modules.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "twvm/Heap.h"
#include "twvm/VM.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

class PagesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        VMInit(2, false);
        RegisterAllModules();
        OpenTestGpu(instance, adapter, device, queue, errors);
        SetDeviceAndQueue(&device, &queue);
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(SPRITEPAGES_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        game = GetLoadedWad(LoadedWadCount() - 1);
    }
    void TearDown() override {
        ReleaseDeviceObjects();
        ClearTextureTable();
        SetDeviceAndQueue(nullptr, nullptr);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    static inline LoadedWad* game = nullptr;
    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
};
[[maybe_unused]] ::testing::Environment* const gPages = ::testing::AddGlobalTestEnvironment(new PagesEnvironment);

// The game's sprites, in description order.
enum : int32_t { kDots, kFour, kEllipse, kSlice, kVector, kSkeleton, kFallback };

// The absolute offset of the SPRT record of a sprite.
int64_t RecordOffset(int32_t sprite) {
    const LoadedWad* wad = PagesEnvironment::game;
    int64_t at = 8;
    while (at + 8 <= wad->size) {
        uint32_t tag, size;
        std::memcpy(&tag, wad->data + at, 4);
        std::memcpy(&size, wad->data + at + 4, 4);
        if (tag == ChunkTag("SPRT")) {
            int32_t offset;
            std::memcpy(&offset, wad->data + at + 12 + 4 * sprite, 4);
            return offset;
        }
        at += 8 + size;
    }
    ADD_FAILURE() << "no SPRT chunk";
    return 0;
}

TEST(SpritePages, FramesPointAtTheirPageEntriesAndWrapByTheFrameCount) {
    const CSpriteTW* four = GetSprite(kFour);
    ASSERT_NE(four, nullptr);
    ASSERT_EQ(four->frameCount, 4);
    ASSERT_EQ(four->frames.size(), 4u);
    // Frame k is a square of k + 1 pixels at (1, 1), trimmed to it on its page.
    for (int32_t k = 0; k < 4; ++k) {
        const TexturePageEntry* e = four->frames[static_cast<size_t>(k)];
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->w, k + 1) << k;
        EXPECT_EQ(e->crop_width, k + 1) << k;
        EXPECT_EQ(e->x_offset, 1) << k;
        EXPECT_EQ(e->original_width, 8) << k;
        EXPECT_TRUE(TextureExists(e->texture)) << k;
        EXPECT_EQ(four->GetFrameTexture(k), e->texture) << k;
    }
    const struct {
        int32_t frame, expected;
    } kCases[] = {{0, 0}, {3, 3}, {-1, 3}, {9, 1}, {-6, 2}};
    for (const auto& c : kCases)
        EXPECT_EQ(four->GetFrameEntry(c.frame), four->frames[static_cast<size_t>(c.expected)]) << c.frame;

    // Bounds are the entry's placement, taken without wrapping.
    int32_t l, t, r, b;
    four->GetFrameBounds(2, l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{1, 1, 4, 4}));
    for (int32_t frame : {-1, 4}) {
        four->GetFrameBounds(frame, l, t, r, b);
        EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{0, 0, 0, 0})) << frame;
    }
    // No own textures: a frame index past them names none.
    EXPECT_EQ(GetSprite(kSkeleton)->GetFrameTexture(0), -1);
}

TEST(SpritePages, VectorAndSkeletonPayloadsAreKeptWhereTheRecordPutsThem) {
    const uint8_t* data = PagesEnvironment::game->data;
    const CSpriteTW* vector = GetSprite(kVector);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->kind, kSpriteVector);
    EXPECT_EQ(vector->vectorVersion, 8);
    EXPECT_EQ(vector->frameCount, 1);
    ASSERT_EQ(vector->frames.size(), 1u);
    EXPECT_NE(vector->frames[0], nullptr);
    // A vector sprite draws no page entry of its own.
    EXPECT_EQ(vector->GetFrameEntry(0), nullptr);
    const int64_t vectorRecord = RecordOffset(kVector);
    ASSERT_EQ(vector->vectorData, data + vectorRecord + 100);
    EXPECT_EQ(std::memcmp(vector->vectorData, "VXS", 4), 0);

    // The vector data's six bytes leave the skeleton record 2 bytes past a word boundary: its
    // block starts on the next one, at record offset 86.
    const CSpriteTW* skeleton = GetSprite(kSkeleton);
    ASSERT_NE(skeleton, nullptr);
    const int64_t record = RecordOffset(kSkeleton);
    ASSERT_EQ(record % 4, 2);
    EXPECT_EQ(skeleton->kind, kSpriteSkeleton);
    EXPECT_EQ(skeleton->frameCount, kSkeletonFrameCount);
    EXPECT_EQ(skeleton->skeletonBlock, data + record + 86);
    EXPECT_EQ(skeleton->skeletonVersion, 1);
    EXPECT_EQ(skeleton->GetAnimationDuration(0), -1.0f);
}

TEST(SpritePages, TheNineSliceBlockIsReadLeftFirst) {
    const CSpriteTW* slice = GetSprite(kSlice);
    ASSERT_NE(slice, nullptr);
    const CNineSliceData* n = slice->GetNineSlice();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ((std::vector<int32_t>{n->left, n->top, n->right, n->bottom}), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(n->enabled);
    EXPECT_EQ(std::vector<int32_t>(n->tileModes, n->tileModes + 5), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(n->cacheStale);
    EXPECT_EQ(GetSprite(kFour)->GetNineSlice(), nullptr);
    // The object outlives collections: the sprite traces it.
    GCCollectFull();
    EXPECT_EQ(slice->GetNineSlice()->right, 3);
}

// ---- boxes, after the pages are on the GPU ----

TEST(SpriteBoxes, TheAutomaticBoxJoinsTheOpaquePixelsOfEveryFrame) {
    UploadAllSpriteTextures();
    CSpriteTW* dots = GetSprite(kDots);
    ASSERT_NE(dots, nullptr);
    // The pages went to the GPU and their CPU copies were dropped.
    const Texture* page = FindTexture(dots->frames[0]->texture);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->data->image, nullptr);
    // The record's box is the tool's: nothing is computed while loading.
    EXPECT_EQ((std::vector<int32_t>{dots->bboxLeft, dots->bboxTop, dots->bboxRight, dots->bboxBottom}),
              (std::vector<int32_t>{0, 0, 15, 15}));
    dots->ComputeBoundingBox();
    // Frame 0's only opaque pixel is (3, 4), frame 1's (10, 12).
    EXPECT_EQ((std::vector<int32_t>{dots->bboxLeft, dots->bboxTop, dots->bboxRight, dots->bboxBottom}),
              (std::vector<int32_t>{3, 4, 10, 12}));
    ASSERT_EQ(dots->frameImages.size(), 2u);
    EXPECT_EQ(dots->frameImages[1]->width, 16);
    EXPECT_EQ(dots->frameImages[1]->height, 16);
    EXPECT_EQ(dots->radius, 23);  // ceil(sqrt(16^2 + 16^2))

    dots->SetBBoxMode(kBBoxFullImage);
    EXPECT_EQ((std::vector<int32_t>{dots->bboxLeft, dots->bboxTop, dots->bboxRight, dots->bboxBottom}),
              (std::vector<int32_t>{0, 0, 15, 15}));
    // Modes outside 0 to 2 change nothing.
    dots->SetBBoxMode(7);
    EXPECT_EQ(dots->bboxMode, kBBoxFullImage);
    dots->SetBBoxMode(kBBoxAutomatic);
    EXPECT_EQ((std::vector<int32_t>{dots->bboxLeft, dots->bboxTop, dots->bboxRight, dots->bboxBottom}),
              (std::vector<int32_t>{3, 4, 10, 12}));
    dots->bboxLeft = 5;
    dots->SetBBoxMode(kBBoxManual);
    EXPECT_EQ(dots->bboxLeft, 5);
}

TEST(SpriteBoxes, TheRadiusReachesTheFarthestCornerFromTheOrigin) {
    const struct {
        int32_t width, height, xOrigin, yOrigin, radius;
    } kCases[] = {{10, 10, 0, 0, 15}, {10, 10, 5, 5, 8}, {16, 4, 16, 0, 17}, {0, 0, 0, 0, 0}, {3, 4, -3, 0, 8}};
    for (const auto& c : kCases) {
        CSpriteTW sprite;
        sprite.width = c.width;
        sprite.height = c.height;
        sprite.xOrigin = c.xOrigin;
        sprite.yOrigin = c.yOrigin;
        sprite.bboxMode = kBBoxManual;
        sprite.ComputeBoundingBox();
        EXPECT_EQ(sprite.radius, c.radius) << c.width << "x" << c.height << " origin " << c.xOrigin;
    }
}

// A page texture of the size, every pixel opaque red, on the GPU.
int32_t MakePage(int32_t width, int32_t height) {
    const int32_t id = NextDynamicTextureId();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 3] = 255;
    EXPECT_EQ(CreateTextureFromData(id, width, height, pixels.data(), static_cast<int64_t>(pixels.size()),
                                    kTextureFormatRGBA8),
              id);
    UploadTextureImage(id, false);
    return id;
}

TEST(SpriteBoxes, AFrameOnAPageScaledDownByTwoIsRebuiltAtHalfItsSize) {
    const int32_t page = MakePage(16, 10);
    // 32 x 20 frame pixels stored as 16 x 10 page pixels, 8 and 4 frame pixels into a 64 x 40 frame.
    const TexturePageEntry entry{0, 0, 16, 10, 8, 4, 32, 20, 64, 40, page};
    CSpriteTW sprite;
    sprite.width = 64;
    sprite.height = 40;
    sprite.transparent = 1;
    sprite.frameCount = 1;
    sprite.frames = {&entry};
    ASSERT_TRUE(sprite.RebuildFrameImages());
    ASSERT_EQ(sprite.frameImages.size(), 1u);
    EXPECT_EQ(sprite.frameImages[0]->width, 32);
    EXPECT_EQ(sprite.frameImages[0]->height, 20);
    int32_t l, t, r, b;
    sprite.frameImages[0]->GetOpaqueBounds(l, t, r, b);
    EXPECT_EQ((std::vector<int32_t>{l, t, r, b}), (std::vector<int32_t>{4, 2, 19, 11}));
}

TEST(SpriteBoxes, FramesThatCannotBeReadLeaveTheBoxToTheFramesThatCould) {
    const int32_t page = MakePage(4, 4);
    // A page narrower than its crop (no downscale to divide by), a zero-width entry, and a frame
    // whose texture does not exist.
    const TexturePageEntry narrow{0, 0, 4, 4, 2, 3, 2, 2, 8, 8, page};
    const TexturePageEntry empty{0, 0, 0, 4, 0, 0, 0, 4, 8, 8, page};
    const TexturePageEntry missing{0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 0x7EADBEEF};
    for (const TexturePageEntry* second : {&empty, &missing}) {
        CSpriteTW sprite;
        sprite.width = 8;
        sprite.height = 8;
        sprite.transparent = 1;
        sprite.frameCount = 2;
        sprite.frames = {&narrow, second};
        EXPECT_FALSE(sprite.RebuildFrameImages());
        ASSERT_EQ(sprite.frameImages.size(), 1u);
        EXPECT_EQ(sprite.frameImages[0]->width, 8);
        sprite.ClearFrameImages();
        sprite.ComputeBoundingBox();
        EXPECT_EQ((std::vector<int32_t>{sprite.bboxLeft, sprite.bboxTop, sprite.bboxRight, sprite.bboxBottom}),
                  (std::vector<int32_t>{2, 3, 5, 6}));
    }
}

TEST(SpriteBoxes, AnOpaqueSpriteOrOneWithoutFramesTakesAFixedBox) {
    CSpriteTW opaque;
    opaque.width = 12;
    opaque.height = 6;
    opaque.bboxMode = kBBoxFullImage;
    opaque.frameCount = 1;
    opaque.frames = {nullptr};
    opaque.ComputeBoundingBox();
    EXPECT_EQ((std::vector<int32_t>{opaque.bboxLeft, opaque.bboxTop, opaque.bboxRight, opaque.bboxBottom}),
              (std::vector<int32_t>{0, 0, 11, 5}));
    CSpriteTW frameless;
    frameless.width = 12;
    frameless.height = 6;
    frameless.transparent = 1;
    frameless.ComputeBoundingBox();
    EXPECT_EQ((std::vector<int32_t>{frameless.bboxLeft, frameless.bboxTop, frameless.bboxRight, frameless.bboxBottom}),
              (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST(SpriteManager, TheFallbackTextureIsTheFallbackSpritesFirstFrame) {
    const CSpriteTW* fallback = GetSprite(kFallback);
    ASSERT_NE(fallback, nullptr);
    ASSERT_EQ(fallback->name, "fallbacktexture");
    ASSERT_NE(TextureLoadManager::Get().fallbackTexture, nullptr);
    EXPECT_EQ(TextureLoadManager::Get().fallbackTexture, GetTexture(fallback->GetFrameTexture(0)));
}

}  // namespace
}  // namespace tw
