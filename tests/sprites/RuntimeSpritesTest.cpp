// Sprites made at run time: frames cut from one texture, copies and merges with the textures and
// entries each sprite owns, and the sprite table's additions and removals. Textures are made from
// pixels here; the built-ins' file and event paths are checked by the sprite games.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ScriptCalls.h"
#include "base/MemoryManager.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "sprites/NineSlice.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw {
namespace {

using namespace tw::test;

// RGBA8 pixels, each pixel's red its column, so copies can be told apart by size only.
std::vector<uint8_t> Pixels(int32_t w, int32_t h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4), 0xFF);
    for (int32_t i = 0; i < w * h; ++i) pixels[static_cast<size_t>(i * 4)] = static_cast<uint8_t>(i % w);
    return pixels;
}

std::unique_ptr<CSpriteTW> StripSprite(int32_t w, int32_t h, int32_t frames) {
    auto sprite = std::make_unique<CSpriteTW>();
    const std::vector<uint8_t> pixels = Pixels(w, h);
    EXPECT_TRUE(sprite->CreateFromPixels(pixels.data(), w, h, frames, 16, 16));
    return sprite;
}

// A game-file sprite: entries it does not own (here arrays of the test), no textures.
struct FileSprite {
    TexturePageEntry entries[5] = {};
    std::unique_ptr<CSpriteTW> sprite = std::make_unique<CSpriteTW>();

    explicit FileSprite(int32_t frames) {
        sprite->width = 32;
        sprite->height = 32;
        sprite->frameCount = frames;
        for (int32_t i = 0; i < frames; ++i) {
            entries[i] = TexturePageEntry{static_cast<int16_t>(i * 32), 0, 32, 32, 0, 0, 32, 32, 32, 32, 7};
            sprite->frames.push_back(&entries[i]);
        }
    }
};

class RuntimeSprites : public testing::Test {
    RecordErrors errors_;
};

TEST_F(RuntimeSprites, StripFramesAreCutSideBySide) {
    struct Case {
        int32_t frames;
        int32_t count;
        int32_t frameWidth;
    };
    // 96 x 32 pixels: 0 and 1 frames keep the whole image; 5 frames are 19 wide, leaving column 95.
    // More frames than pixel columns would be empty: the count stops at the width.
    for (const Case c : {Case{3, 3, 32}, Case{0, 1, 96}, Case{1, 1, 96}, Case{5, 5, 19}, Case{-4, 1, 96},
                         Case{96, 96, 1}, Case{2147483647, 96, 1}}) {
        SCOPED_TRACE(c.frames);
        auto sprite = StripSprite(96, 32, c.frames);
        ASSERT_EQ(sprite->ownTextures.size(), 1u);
        const int32_t texture = sprite->ownTextures[0];
        EXPECT_GE(texture, kFirstDynamicTextureId);
        EXPECT_EQ(sprite->width, c.frameWidth);
        EXPECT_EQ(sprite->height, 32);
        EXPECT_EQ(sprite->xOrigin, 16);
        EXPECT_EQ(sprite->frameCount, c.count);
        ASSERT_EQ(sprite->frames.size(), static_cast<size_t>(c.count));
        for (int32_t i = 0; i < c.count; ++i) {
            const TexturePageEntry& e = *sprite->frames[static_cast<size_t>(i)];
            EXPECT_EQ(e.x, i * c.frameWidth);
            EXPECT_EQ(e.y, 0);
            EXPECT_EQ((std::vector<int>{e.w, e.crop_width, e.original_width}), std::vector<int>(3, c.frameWidth));
            EXPECT_EQ((std::vector<int>{e.h, e.crop_height, e.original_height}), std::vector<int>(3, 32));
            EXPECT_EQ(e.x_offset + e.y_offset, 0);
            EXPECT_EQ(static_cast<int32_t>(e.texture), texture);
        }
    }
}

TEST_F(RuntimeSprites, UndecodableBytesLeaveNoFrames) {
    CSpriteTW sprite;
    auto* bytes = static_cast<uint8_t*>(TW_ALLOC(16, true));
    std::memcpy(bytes, "\x89PNG not really", 16);
    EXPECT_FALSE(sprite.AddFromEncodedData(bytes, 16, 3, 0, 0));
    EXPECT_EQ(sprite.frameCount, 0);
    EXPECT_TRUE(sprite.frames.empty());
    EXPECT_TRUE(sprite.ownTextures.empty());
    EXPECT_FALSE(sprite.AddFromFile("https://example.com/a.png", 1, 0, 0));
    EXPECT_FALSE(sprite.AddFromFile("no such file.png", 1, 0, 0));
    EXPECT_TRUE(sprite.frames.empty());
}

TEST_F(RuntimeSprites, AssignOfTwoFramesOverFiveLeavesTwoOwnedCopies) {
    FileSprite dest(5);
    auto source = StripSprite(64, 32, 2);
    source->bboxRight = 20;
    source->precise = true;
    dest.sprite->Assign(source.get());

    CSpriteTW& d = *dest.sprite;
    EXPECT_EQ(d.frameCount, 2);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.bboxRight, 20);
    EXPECT_TRUE(d.precise);
    // The copy draws from textures of its own, so deleting the source leaves it whole.
    ASSERT_EQ(d.ownTextures.size(), 1u);
    EXPECT_NE(d.ownTextures[0], source->ownTextures[0]);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(d.frames[i], source->frames[i]);
        EXPECT_EQ(d.frames[i]->x, source->frames[i]->x);
        EXPECT_EQ(static_cast<int32_t>(d.frames[i]->texture), d.ownTextures[0]);
    }
    source.reset();
    EXPECT_TRUE(TextureExists(d.ownTextures[0]));
    // The file's entries were not the copy's to free.
    EXPECT_EQ(dest.entries[4].w, 32);
}

TEST_F(RuntimeSprites, CopiesOfGameFileSpritesShareEntriesAndCannotMerge) {
    FileSprite file(3);
    CSpriteTW copy;
    copy.Assign(file.sprite.get());
    EXPECT_EQ(copy.frames, file.sprite->frames);
    EXPECT_FALSE(copy.OwnsTextures());

    auto owning = StripSprite(64, 32, 2);
    EXPECT_EQ(RaisedBy([&] { copy.Merge(owning.get()); }),
              "0:sprite_merge() requires the destination sprite to have been duplicated");
    EXPECT_EQ(RaisedBy([&] { owning->Merge(&copy); }),
              "0:sprite_merge() requires the source sprite to have been duplicated");
    EXPECT_EQ(owning->frameCount, 2);
}

TEST_F(RuntimeSprites, AssignToItselfChangesNothing) {
    auto sprite = StripSprite(96, 32, 3);
    const std::vector<const TexturePageEntry*> frames = sprite->frames;
    const int32_t texture = sprite->ownTextures[0];
    sprite->Assign(sprite.get());
    EXPECT_EQ(sprite->frames, frames);
    EXPECT_EQ(sprite->frames[2]->x, 64);
    ASSERT_EQ(sprite->ownTextures.size(), 1u);
    EXPECT_EQ(sprite->ownTextures[0], texture);
    EXPECT_NE(FindTexture(texture)->data, nullptr);
}

TEST_F(RuntimeSprites, MergeAppendsTheSourceFrames) {
    auto dest = StripSprite(96, 32, 3);
    auto source = StripSprite(40, 10, 2);
    dest->Merge(source.get());
    EXPECT_EQ(dest->frameCount, 5);
    ASSERT_EQ(dest->frames.size(), 5u);
    ASSERT_EQ(dest->ownTextures.size(), 2u);
    // The source's frames keep their own size on a copy of the source's texture.
    EXPECT_EQ(dest->width, 32);
    EXPECT_EQ(dest->frames[4]->x, 20);
    EXPECT_EQ(dest->frames[4]->w, 20);
    EXPECT_EQ(dest->frames[4]->h, 10);
    EXPECT_EQ(static_cast<int32_t>(dest->frames[3]->texture), dest->ownTextures[1]);
    EXPECT_NE(dest->ownTextures[1], source->ownTextures[0]);

    // Merged into itself, a sprite appends its frames once.
    auto self = StripSprite(64, 16, 2);
    self->Merge(self.get());
    EXPECT_EQ(self->frameCount, 4);
    ASSERT_EQ(self->frames.size(), 4u);
    ASSERT_EQ(self->ownTextures.size(), 2u);
    EXPECT_EQ(self->frames[3]->x, 32);
    EXPECT_EQ(static_cast<int32_t>(self->frames[3]->texture), self->ownTextures[1]);
}

TEST_F(RuntimeSprites, AddedFramesKeepTheirSizeAndTheFileEntriesStay) {
    FileSprite file(2);
    const std::vector<uint8_t> pixels = Pixels(64, 64);
    file.sprite->AddFramePixels(pixels.data(), 64, 64);
    CSpriteTW& s = *file.sprite;
    EXPECT_EQ(s.frameCount, 3);
    EXPECT_EQ(s.width, 32);
    ASSERT_EQ(s.frames.size(), 3u);
    EXPECT_EQ(s.frames[0], &file.entries[0]);
    EXPECT_EQ(s.frames[2]->w, 64);
    EXPECT_EQ(s.frames[2]->original_height, 64);
    // Releasing the sprite's own frames frees only the entry it made.
    s.ReleaseRuntimeFrames();
    EXPECT_TRUE(s.ownTextures.empty());
    EXPECT_EQ(file.entries[1].w, 32);

    CSpriteTW empty;
    empty.AddFramePixels(pixels.data(), 64, 64);
    EXPECT_EQ(empty.width, 64);
    EXPECT_EQ(empty.frameCount, 1);
}

TEST_F(RuntimeSprites, AssignCopiesTheFileNineSliceOnly) {
    auto source = StripSprite(32, 32, 1);
    auto* nineSlice = new CNineSliceData;
    nineSlice->left = 3;
    nineSlice->enabled = true;
    nineSlice->tileModes[kNineSliceCentre] = kNineSliceMirror;
    nineSlice->cacheStale = false;
    source->SetNineSlice(nineSlice);

    CSpriteTW none;
    none.Assign(source.get());
    EXPECT_EQ(none.GetNineSlice(), nullptr);

    source->nineSliceOffset = 120;
    CSpriteTW copy;
    copy.Assign(source.get());
    CNineSliceData* copied = copy.GetNineSlice();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, nineSlice);
    EXPECT_EQ(copied->left, 3);
    EXPECT_TRUE(copied->enabled);
    EXPECT_EQ(copied->tileModes[kNineSliceCentre], kNineSliceMirror);
    EXPECT_TRUE(copied->cacheStale);
}

TEST_F(RuntimeSprites, DeletedSpritesLeaveTheirSlotEmpty) {
    CSpriteTW* sprite = CreateSprite();
    const int32_t index = sprite->tableIndex;
    EXPECT_EQ(GetSprite(index), sprite);
    VXObjectBase* wrapper = sprite->GetWrapperUntraced();
    EXPECT_EQ(ValueAs<CSpriteTW>(BoxObject(wrapper)), sprite);
    DeleteSprite(sprite);
    EXPECT_EQ(GetSprite(index), nullptr);
    EXPECT_EQ(sprite->tableIndex, -1);
    EXPECT_EQ(ValueAs<CSpriteTW>(BoxObject(wrapper)), nullptr);
    // Slots are not reused.
    CSpriteTW* next = CreateSprite();
    EXPECT_EQ(next->tableIndex, index + 1);
    DeleteSprite(next);
}

}  // namespace
}  // namespace tw
