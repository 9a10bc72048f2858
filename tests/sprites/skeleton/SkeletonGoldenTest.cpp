// The parts rig drawn headless into the window target and compared byte for byte with
// frames/*.png (KORVEL_UPDATE_GOLDENS=1 writes them instead): the additive slot over the region
// with skeleton blend modes off and on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../render/golden/Png.h"
#include "RenderFixture.h"
#include "images/VexaImage.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/Passes.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"

namespace twtest {
namespace {

using namespace tw;

// Reads the whole file in binary, so every byte reaches the scrambling and the size words
// unchanged. A file that does not open yields an empty string.
std::string GoldenRig(const char* name) {
    std::ifstream in(std::string(SKELETON_RIGS) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Appends the four bytes of v in the host's byte order, with no padding or alignment.
void GoldenWord(std::vector<uint8_t>& out, int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// The parts rig's section with a 16 x 16 page whose left half is white and right half is grey.
std::vector<uint8_t> GoldenSection() {
    // Builds the section in memory: five words (the third and fourth are the text sizes), the
    // scrambled JSON and atlas, then width, height and PNG size, then the PNG bytes.
    std::vector<uint32_t> pixels(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) pixels[size_t(y * 16 + x)] = x < 8 ? 0xFFFFFFFFu : 0xFF808080u;
    char* buffer = nullptr;
    size_t length = 0;
    // The stream brings buffer and length up to date only on a flush or close. Neither happens
    // here, so the copy below relies on SaveImagePNG doing it. The buffer is malloc'd, hence the
    // free.
    std::FILE* f = open_memstream(&buffer, &length);
    SaveImagePNG(f, "page", pixels.data(), 16, 16);
    const std::vector<uint8_t> png(buffer, buffer + length);
    std::free(buffer);
    std::string json = GoldenRig("parts.json"), atlas = GoldenRig("parts.atlas");
    for (std::string* text : {&json, &atlas}) {
        // The key restarts for each text and depends only on the position, not on the characters.
        // It steps modulo 256: a key of 3 would become 12, then 156. Lengths stay the same, so the
        // sizes written below hold for the scrambled texts.
        uint8_t k = kSkeletonScrambleSeed;
        for (char& c : *text) {
            c = char(uint8_t(c) + k);
            k = uint8_t(k * (k + 1));
        }
    }
    std::vector<uint8_t> out;
    for (int32_t w : {2, 0, int32_t(json.size()), int32_t(atlas.size()), 1}) GoldenWord(out, w);
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), atlas.begin(), atlas.end());
    for (int32_t w : {16, 16, int32_t(png.size())}) GoldenWord(out, w);
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

class SkeletonGoldenTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ResetDrawColourState();
        ResetCameraManager();
        ResetSkeletonDrawState();
        spBone_setYDown(1);
        // The section must be filled before its address goes into skeletonBlock; resizing it later
        // would leave the sprite with a dangling pointer.
        section = GoldenSection();
        sprite = std::make_unique<CSpriteTW>();
        sprite->name = "spr_parts";
        sprite->kind = kSpriteSkeleton;
        sprite->skeletonBlock = section.data();
        sprite->skeletonBlockSize = int64_t(section.size());
        LoadSpriteSkeletonData(sprite.get());
    }
    void TearDown() override {
        // The skeleton was created from the sprite's skeletonData, so it goes first. It is still
        // null when an assertion stopped the test early.
        if (skeleton) spSkeleton_dispose(skeleton);
        sprite.reset();
        // The test's last pass leaves this shared switch on.
        SetSkeletonBlendModesEnabled(false);
        ResetCameraManager();
        RenderTest::TearDown();
    }

    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(0xFF000040, 1.0f, 0, 7);
        SetDefaultCameraViewArea(0, 0, kWidth, kHeight, 0);
        draw();
        // Drawing only queues vertices in a batch; without the flush the read-back could miss
        // them.
        FlushBatch(true);
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
        return pixels;
    }

    static void Check(const char* name, const std::vector<uint8_t>& pixels) {
        CheckGoldenPng(name, std::string(SKELETON_GOLDEN_DIR) + "/" + name + ".png", pixels, kWidth, kHeight);
    }

    static std::vector<uint8_t> At(const std::vector<uint8_t>& image, int x, int y) {
        // Rows are kWidth pixels of four bytes, top row first. Nothing checks the range, so x and
        // y must lie inside the target.
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
        return {image[i], image[i + 1], image[i + 2], image[i + 3]};
    }

    // The sprite points into these bytes, so they must outlive it. Declared first, they are also
    // destroyed after it.
    std::vector<uint8_t> section;
    std::unique_ptr<CSpriteTW> sprite;
    spSkeleton* skeleton = nullptr;
};

TEST_F(SkeletonGoldenTest, AnAdditiveSlotAddsOnlyWithBlendModesOn) {
    // The lines below dereference sprite->skeleton, so a rig that failed to load has to stop the
    // test here.
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite.get()), nullptr);
    UploadTextureImage(sprite->skeleton->GetPageTextureId(0), false);
    skeleton = spSkeleton_create(sprite->skeleton->skeletonData);
    ASSERT_NE(skeleton, nullptr);
    spSkeleton_setSkin(skeleton, sprite->skeleton->skeletonData->defaultSkin);
    spSkeleton_setSlotsToSetupPose(skeleton);
    // The arm 2 units out: the grey magenta-tinted "front" overlaps the white "back" at x 20..24.
    skeleton->bones[1]->x = 2;
    // Slot 0 is drawn first and slot 2 over it; slot 1 is left out. Swapping them would put the
    // white slot on top and spoil the overlap check.
    skeleton->drawOrder = {skeleton->slots[0], skeleton->slots[2]};
    skeleton->x = 20;
    skeleton->y = 30;
    // Must follow the changes to the bone and the skeleton position, since the world transforms
    // are computed from them.
    spSkeleton_updateWorldTransform(skeleton);
    for (bool enabled : {false, true}) {
        SetSkeletonBlendModesEnabled(enabled);
        const std::vector<uint8_t> frame =
            Frame([&] { sprite->skeleton->DrawSkeleton(skeleton, 0x808080, 1.0f, 0, 20, 30); });
        // "back": white page pixels times the grey colour; "front": grey pixels times magenta and
        // grey, over it: replaced with blend modes off, added with them on.
        EXPECT_EQ(At(frame, 17, 30), (std::vector<uint8_t>{0x80, 0x80, 0x80, 0xFF})) << enabled;
        const std::vector<uint8_t> overlap = At(frame, 21, 30);
        // Magenta has no green, so green shows the mode exactly: replacing leaves 0x00, adding
        // keeps the 0x80 from "back". Red rises in both modes, above 0x80 only when added to what
        // lies beneath.
        EXPECT_EQ(overlap[1], enabled ? 0x80 : 0x00) << enabled;
        EXPECT_GT(overlap[0], enabled ? 0x80 : 0x00) << enabled;
        Check(enabled ? "skeleton_blend_on" : "skeleton_blend_off", frame);
    }
}

}  // namespace
}  // namespace twtest
