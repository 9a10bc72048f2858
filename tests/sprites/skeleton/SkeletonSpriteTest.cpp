// Skeleton sprites over the small rigs in rigs/ (README.md there works out every expected number):
// the skeleton section read from a sprite's record bytes, page textures, posed skeletons read back
// as the exact vertices they write into the batch, and the slot hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RenderFixture.h"
#include "VertexDump.h"
#include "base/LoadSave.h"
#include "data/DsList.h"
#include "images/VexaImage.h"
#include "render/DrawColour.h"
#include "render/Passes.h"
#include "render/Primitives.h"
#include "render/ShaderProgram.h"
#include "sprites/CSpriteTW.h"
#include "sprites/SkeletonAnimation.h"
#include "sprites/SkeletonInstance.h"
#include "twvm/Leaves.h"
#include "twvm/VM.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace twtest {

namespace {

using namespace tw;

std::string ReadRig(const char* name) {
    std::ifstream in(std::string(SKELETON_RIGS) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The game-file tool's scramble: byte i plus k_i, k_0 the seed, k_(i+1) = k_i (k_i + 1).
std::string Scrambled(std::string text) {
    uint8_t k = kSkeletonScrambleSeed;
    for (char& c : text) {
        c = char(uint8_t(c) + k);
        k = uint8_t(k * (k + 1));
    }
    return text;
}

std::vector<uint8_t> Png(int32_t w, int32_t h, uint32_t rgba) {
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* f = open_memstream(&buffer, &length);
    std::vector<uint32_t> pixels(size_t(w * h), rgba);
    SaveImagePNG(f, "memory", pixels.data(), w, h);
    std::vector<uint8_t> out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

void Word(std::vector<uint8_t>& out, int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

// A skeleton section of version 2 or 3: header, scrambled texts, then per image its width, height,
// byte size and bytes.
std::vector<uint8_t> Section(int32_t version, const std::string& json, const std::string& atlas,
                             const std::vector<std::vector<uint8_t>>& images, int32_t count = -1) {
    std::vector<uint8_t> out;
    Word(out, version);
    Word(out, 0);
    Word(out, int32_t(json.size()));
    Word(out, int32_t(atlas.size()));
    Word(out, count < 0 ? int32_t(images.size()) : count);
    const std::string j = Scrambled(json), a = Scrambled(atlas);
    out.insert(out.end(), j.begin(), j.end());
    out.insert(out.end(), a.begin(), a.end());
    for (const std::vector<uint8_t>& image : images) {
        const VexaImage* decoded = VexaImage::DecodePNG(image.data(), image.size());
        Word(out, decoded->width);
        Word(out, decoded->height);
        Word(out, int32_t(image.size()));
        out.insert(out.end(), image.begin(), image.end());
        VexaImage::Destroy(const_cast<VexaImage*>(decoded));
    }
    return out;
}

class SkeletonSpriteTest : public RenderTest {
protected:
    void SetUp() override {
        // Lists and their strings live in the VM's heap (no collections in these tests).
        static const bool vm = (VMInit(2, false), true);
        (void)vm;
        RenderTest::SetUp();
        ResetSkeletonDrawState();
        SetSkeletonBlendModesEnabled(false);
        spBone_setYDown(1);
    }
    void TearDown() override {
        for (spSkeleton* s : skeletons) spSkeleton_dispose(s);
        sprites.clear();
        SetSkeletonBlendModesEnabled(false);
        SetShader(nullptr);
        FreeQueuedUniformWrites();
        RenderTest::TearDown();
    }

    // A skeleton sprite read from its section bytes (kept for the sprite's life, as a game file's).
    CSpriteTW* Load(std::vector<uint8_t> section, const char* name = "spr_rig") {
        blocks.push_back(std::move(section));
        auto sprite = std::make_unique<CSpriteTW>();
        sprite->name = name;
        sprite->kind = kSpriteSkeleton;
        sprite->frameCount = kSkeletonFrameCount;
        sprite->skeletonBlock = blocks.back().data();
        sprite->skeletonBlockSize = int64_t(blocks.back().size());
        LoadSpriteSkeletonData(sprite.get());
        sprites.push_back(std::move(sprite));
        return sprites.back().get();
    }
    // A rig on a white 16 x 16 page, its page on the GPU.
    CSpriteTW* LoadRig(const char* json, const char* atlas = "parts.atlas") {
        CSpriteTW* sprite = Load(Section(2, ReadRig(json), ReadRig(atlas), {Png(16, 16, 0xFFFFFFFF)}));
        if (sprite->skeleton) UploadTextureImage(sprite->skeleton->GetPageTextureId(0), false);
        return sprite;
    }

    // A posed skeleton of the sprite at (20, 30).
    spSkeleton* Pose(const CSpriteTW* sprite) {
        spSkeleton* s = spSkeleton_create(sprite->skeleton->skeletonData);
        if (!s) return nullptr;
        skeletons.push_back(s);
        spSkeleton_setSkin(s, sprite->skeleton->skeletonData->defaultSkin);
        spSkeleton_setSlotsToSetupPose(s);
        s->x = 20;
        s->y = 30;
        spSkeleton_updateWorldTransform(s);
        return s;
    }

    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::unique_ptr<CSpriteTW>> sprites;
    std::vector<spSkeleton*> skeletons;
};

// The six vertices of a region: corners bottom-left, top-left, top-right, bottom-right as
// triangles 0 1 2, 2 3 0.
std::vector<DumpedVertex> Region(float l, float t, float r, float b, float u0, float v0, float u1, float v1,
                                 uint32_t colour) {
    return {{l, b, 0, u0, v1, colour}, {l, t, 0, u0, v0, colour}, {r, t, 0, u1, v0, colour},
            {r, t, 0, u1, v0, colour}, {r, b, 0, u1, v1, colour}, {l, b, 0, u0, v1, colour}};
}

// ---- loading ----

TEST_F(SkeletonSpriteTest, ASectionVersionOutsideZeroToThreeGivesNoSkeleton) {
    const std::string json = ReadRig("parts.json"), atlas = ReadRig("parts.atlas");
    for (int32_t version : {4, 7, -1}) {
        CSpriteTW* sprite = Load(Section(version, json, atlas, {Png(16, 16, 0xFFFFFFFF)}));
        EXPECT_EQ(sprite->skeleton, nullptr) << version;
        EXPECT_EQ(sprite->GetAnimationDuration(0), -1.0f);
    }
    CSpriteTW* sprite = Load(Section(3, json, atlas, {Png(16, 16, 0xFFFFFFFF)}));
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    EXPECT_EQ(sprite->GetAnimationDuration(0), 0.0f);  // "idle" keys nothing
    EXPECT_EQ(sprite->GetAnimationDuration(1), -1.0f);
}

// The last sprite of the table with that name (the game may be loaded again by a repeated run).
CSpriteTW* FindSprite(const char* name) {
    const std::vector<TWResource*>& items = SpriteTable().items;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (*it && static_cast<CSpriteTW*>(*it)->name == name) return static_cast<CSpriteTW*>(*it);
    return nullptr;
}

TEST_F(SkeletonSpriteTest, AToolBuiltGameCarriesItsRigsAndPageImages) {
    RegisterCoreChunkHandlers();  // the resource names place the sprites in the table
    RegisterSpriteChunkHandler();
    testing::internal::CaptureStdout();
    const bool loaded = LoadWad(SKELETON_SPRITES_GAME);
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << output;

    const SkeletonAnimation* parts = GetSpriteSkeletonAnimation(FindSprite("spr_parts"));
    ASSERT_NE(parts, nullptr) << output;
    EXPECT_EQ(parts->skeletonData->bones.size(), 2u);
    EXPECT_EQ(parts->skeletonData->slots.size(), 5u);
    ASSERT_EQ(parts->GetPageCount(), 1);
    EXPECT_EQ(FindTexture(parts->GetPageTextureId(0))->width, 16);

    // Three pages over two images: the third page shows the second image again.
    const SkeletonAnimation* pages = GetSpriteSkeletonAnimation(FindSprite("spr_pages"));
    ASSERT_NE(pages, nullptr) << output;
    ASSERT_EQ(pages->GetPageCount(), 3);
    const int32_t first = pages->GetPageTextureId(0), second = pages->GetPageTextureId(1);
    EXPECT_NE(first, -1);
    EXPECT_NE(second, -1);
    EXPECT_NE(first, second);
    EXPECT_EQ(pages->GetPageTextureId(2), second);
    EXPECT_EQ(FindTexture(first)->width, 2);
    EXPECT_EQ(FindTexture(second)->width, 4);
    EXPECT_EQ(pages->atlas->pages[2]->width, 4);
    // An index past the last page answers with the first page's texture.
    EXPECT_EQ(pages->GetPageTextureId(3), first);
    EXPECT_EQ(pages->GetPageTextureId(1000), first);
}

TEST_F(SkeletonSpriteTest, PageFilesAreCheckedAndDecodedBySize) {
    // Without embedded images every page is a file beside the game, chosen by its first bytes.
    char folder[] = "/tmp/skeleton_pagesXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string saved = LoadSave::AssetsDirectory;
    LoadSave::AssetsDirectory = std::string(folder) + "/";
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' '};
    Word(raw, 2);
    Word(raw, 2);
    Word(raw, 0);
    for (int i = 0; i < 4; ++i) Word(raw, int32_t(0xFF00FF00));
    write("good.raw", raw);
    std::vector<uint8_t> liar = raw;  // claims 100 x 100 over four pixels
    liar[4] = liar[8] = 100;
    write("liar.raw", liar);
    write("page.png", Png(4, 4, 0xFFFFFFFF));
    write("junk.bin", {1, 2, 3, 4, 5, 6, 7, 8});
    // The atlas declares 8 x 8 everywhere: a page takes its image's own size.
    std::string atlas;
    for (const char* page : {"good.raw", "liar.raw", "page.png", "junk.bin", "absent.png"})
        atlas += std::string(page) + "\nsize: 8, 8\n" + page[0] + page[1] + "\n  bounds: 0, 0, 2, 2\n\n";
    CSpriteTW* sprite = Load(Section(2, R"({"bones":[{"name":"root"}]})", atlas, {}));
    LoadSave::AssetsDirectory = saved;
    std::filesystem::remove_all(folder);

    SkeletonAnimation* s = sprite->skeleton;
    ASSERT_EQ(s->GetPageCount(), 5);
    EXPECT_EQ(s->GetPageTextureId(0), PathTextureId("good.raw"));
    ASSERT_NE(FindTexture(PathTextureId("good.raw")), nullptr);
    EXPECT_EQ(FindTexture(PathTextureId("good.raw"))->width, 2);
    EXPECT_EQ(s->GetPageTextureId(1), -1);
    EXPECT_EQ(s->GetPageTextureId(2), PathTextureId("page.png"));
    EXPECT_EQ(s->atlas->pages[2]->width, 4);
    EXPECT_EQ(FindTexture(PathTextureId("page.png"))->width, 4);
    EXPECT_EQ(s->GetPageTextureId(3), -1);
    EXPECT_EQ(s->GetPageTextureId(4), -1);
}

TEST_F(SkeletonSpriteTest, ImagesAreWalkedHeaderByHeaderWithinTheRecord) {
    const std::string json = R"({"bones":[{"name":"root"}]})";
    // The second image claims more bytes than the record holds: only the first is used, for every
    // page, and a count far beyond the bytes allocates nothing for the missing ones.
    std::vector<uint8_t> section =
        Section(2, json, ReadRig("pages.atlas"), {Png(2, 2, 0xFF0000FF), Png(4, 4, 0xFFFF0000)});
    const size_t secondHeader = section.size() - Png(4, 4, 0xFFFF0000).size() - 12;
    const int32_t huge = 1 << 30;
    std::memcpy(section.data() + secondHeader + 8, &huge, 4);
    for (int32_t count : {2, 0x7FFFFFFF}) {
        std::memcpy(section.data() + 16, &count, 4);
        test::LogCapture log;
        CSpriteTW* sprite = Load(section, "spr_cut");
        ASSERT_EQ(sprite->skeleton->GetPageCount(), 3);
        const int32_t first = sprite->skeleton->GetPageTextureId(0);
        EXPECT_NE(first, -1);
        EXPECT_EQ(sprite->skeleton->GetPageTextureId(1), first);
        EXPECT_EQ(sprite->skeleton->GetPageTextureId(2), first);
        EXPECT_NE(log.Text().find("spr_cut"), std::string::npos) << log.Text();
    }
}

TEST_F(SkeletonSpriteTest, CutAndFlippedSectionsLoadSafely) {
    const std::vector<uint8_t> whole =
        Section(2, ReadRig("parts.json"), ReadRig("parts.atlas"), {Png(16, 16, 0xFFFFFFFF)});
    test::LogCapture log;  // the refusals are expected
    // Cut anywhere: the texts or the images run past the record's end.
    for (size_t cut = 0; cut < whole.size(); cut += 11) {
        CSpriteTW* sprite = Load(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)), "spr_cut");
        if (SkeletonAnimation* s = GetSpriteSkeletonAnimation(sprite)) s->GetPageTextureId(0);
    }
    // One bit flipped in the header, the texts or the image.
    for (size_t at = 0; at < whole.size(); at += 7) {
        std::vector<uint8_t> flipped = whole;
        flipped[at] ^= uint8_t(1u << (at % 8));
        CSpriteTW* sprite = Load(std::move(flipped), "spr_flip");
        if (SkeletonAnimation* s = GetSpriteSkeletonAnimation(sprite)) {
            UploadTextureImage(s->GetPageTextureId(0), false);
            spSkeleton* skeleton = Pose(sprite);
            if (skeleton) DumpVertices([&] { s->DrawSkeleton(skeleton, 0xFFFFFF, 1, 0, 20, 30); });
        }
        for (spSkeleton* k : skeletons) spSkeleton_dispose(k);
        skeletons.clear();
        sprites.clear();
    }
}

TEST_F(SkeletonSpriteTest, RefusedDataIsLoggedOnceNamingTheSprite) {
    const std::string atlas = ReadRig("parts.atlas");
    const struct {
        const char* json;
    } cases[] = {
        {R"({"bones":[{"name":"root"},{"name":"arm","parent":"nobody"}]})"},
        {R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"missing"}]})"},
        {R"({"bones":[{"name":"root"})"},  // cut short
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        CSpriteTW* sprite = Load(Section(2, c.json, atlas, {Png(16, 16, 0xFFFFFFFF)}), "spr_bad");
        EXPECT_EQ(GetSpriteSkeletonAnimation(sprite), nullptr) << c.json;
        const std::string& text = log.Text();
        const size_t at = text.find("spr_bad");
        EXPECT_NE(at, std::string::npos) << c.json;
        EXPECT_EQ(text.find("spr_bad", at + 1), std::string::npos) << text;
        // Drawing a sprite without data draws nothing.
        EXPECT_TRUE(DumpVertices([&] { sprite->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1); }).empty());
    }
}

TEST_F(SkeletonSpriteTest, TheJsonIsReadByItsLengthWithoutATerminator) {
    // The record's JSON is followed straight by the atlas text: no NUL ends it.
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    EXPECT_EQ(sprite->skeleton->skeletonData->slots.size(), 5u);
}

// ---- drawing ----

TEST_F(SkeletonSpriteTest, SlotsDrawInOrderWithTheirColours) {
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    std::vector<DumpedVertex> v = DumpVertices([&] { sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 0.5f, 0, 20, 30); });
    // back: red 8 x 8 on the root; web: the mesh's one triangle (vertices 0, 2, 1); front and
    // shade: blue 4 x 4 on the arm, front tinted magenta; alpha 0.5 gives 127.
    std::vector<DumpedVertex> expected = Region(16, 26, 24, 34, 0, 0, 0.5f, 0.5f, 0x7FFFFFFF);
    expected.push_back({20, 30, 0, 0, 0, 0x7FFFFFFF});
    expected.push_back({20, 26, 0, 0, 0.5f, 0x7FFFFFFF});
    expected.push_back({24, 30, 0, 0.5f, 0, 0x7FFFFFFF});
    for (uint32_t colour : {0x7FFF00FFu, 0x7FFFFFFFu}) {
        std::vector<DumpedVertex> quad = Region(28, 28, 32, 32, 0.5f, 0, 0.75f, 0.25f, colour);
        expected.insert(expected.end(), quad.begin(), quad.end());
    }
    EXPECT_EQ(v, expected);

    // The colour argument tints every slot; a turned draw turns the vertices about the origin.
    v = DumpVertices([&] { sprite->skeleton->DrawSkeleton(s, 0x0000FF, 1.0f, 0, 20, 30); });
    ASSERT_EQ(v.size(), expected.size());
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(v[9].colour, 0xFF0000FFu);  // magenta times red
    v = DumpVertices([&] { sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 90, 20, 30); });
    ASSERT_EQ(v.size(), expected.size());
    // 90 degrees counter-clockwise on screen: the arm at (30, 30) goes to (20, 20).
    const float cx = (v[9].x + v[11].x) / 2, cy = (v[9].y + v[11].y) / 2;
    EXPECT_NEAR(cx, 20, 1e-4);
    EXPECT_NEAR(cy, 20, 1e-4);
}

TEST_F(SkeletonSpriteTest, ASpriteDrawPosesATemporarySkeletonUnlessItsInstanceIsBeingDrawn) {
    CSpriteTW* sprite = LoadRig("parts.json");
    CSpriteTW* other = LoadRig("clip.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    ASSERT_NE(GetSpriteSkeletonAnimation(other), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    const std::vector<DumpedVertex> setup =
        DumpVertices([&] { sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 0, 20, 30); });
    ASSERT_EQ(setup.size(), 21u);
    EXPECT_EQ(DumpVertices([&] { sprite->Draw(0, 20, 30, 1, 1, 0, 0xFFFFFF, 1); }), setup);
    // The instance being drawn shows its own skeleton, posed where the sprite is drawn; one of
    // another rig leaves this sprite to a temporary skeleton.
    CSkeletonInstance own(nullptr, sprite->skeleton), foreign(nullptr, other->skeleton);
    own.GetSkeleton()->color.a = 0.5f;
    for (CSkeletonInstance* current : {&own, &foreign}) {
        CurrentSkeletonInstance = current;
        const std::vector<DumpedVertex> v = DumpVertices([&] { sprite->Draw(0, 20, 30, 1, 1, 0, 0xFFFFFF, 1); });
        CurrentSkeletonInstance = nullptr;
        ASSERT_EQ(v.size(), setup.size());
        EXPECT_EQ(v[0].x, setup[0].x);
        EXPECT_EQ(v[0].colour, current == &own ? 0x7FFFFFFFu : 0xFFFFFFFFu);
    }
}

TEST_F(SkeletonSpriteTest, DrawCollisionOutlinesTheBoundingBoxesOfThePose) {
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    SetDrawColour(0xFFFFFF);
    const std::vector<DumpedVertex> v =
        DumpVertices([&] { sprite->skeleton->DrawCollision(nullptr, 0, 20, 30, 1, 1, 0, sprite); });
    // "hitbox" spans 27..33 on the arm at (30, 30): the box, then the polygon from its first point
    // (-3, -3), which is (27, 33) with y down.
    const float expected[][2] = {{27, 27}, {27, 33}, {27, 33}, {33, 33}, {33, 33}, {33, 27}, {33, 27}, {27, 27},
                                 {27, 33}, {33, 33}, {33, 33}, {33, 27}, {33, 27}, {27, 27}, {27, 27}, {27, 33}};
    ASSERT_EQ(v.size(), std::size(expected));
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
    }
}

TEST_F(SkeletonSpriteTest, AClippingSlotClipsTheSlotsUpToItsEnd) {
    CSpriteTW* sprite = LoadRig("clip.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    const std::vector<DumpedVertex> v =
        DumpVertices([&] { sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 0, 20, 30); });
    ASSERT_GT(v.size(), 6u);
    // The last six are "after", whole; everything before is "body" inside x 16..20, half its area.
    const std::vector<DumpedVertex> after(v.end() - 6, v.end());
    EXPECT_EQ(after, Region(16, 26, 24, 34, 0, 0, 0.5f, 0.5f, 0xFFFFFFFF));
    const size_t clipped = v.size() - 6;
    ASSERT_EQ(clipped % 3, 0u);
    double area = 0;
    for (size_t i = 0; i < clipped; i += 3) {
        for (size_t k = i; k < i + 3; ++k) {
            EXPECT_GE(v[k].x, 16 - 1e-4);
            EXPECT_LE(v[k].x, 20 + 1e-4);
            // The texture follows the position: u runs 0..0.5 over x 16..24.
            EXPECT_NEAR(v[k].u, (v[k].x - 16) / 16, 1e-5);
        }
        area += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) - (v[i + 2].x - v[i].x) * (v[i + 1].y - v[i].y)) / 2;
    }
    EXPECT_NEAR(area, 32, 1e-3);
}

TEST_F(SkeletonSpriteTest, BlendModesApplyOnlyWhenEnabledAndTheCallersFactorsComeBack) {
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    SetSrcBlendSeparate(1, 4);
    SetDestBlendSeparate(3, 5);
    for (bool enabled : {false, true}) {
        SetSkeletonBlendModesEnabled(enabled);
        FlushBatch(false);  // nothing pending
        const uint64_t draws = GetRenderStats().draws;
        sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 0, 20, 30);
        // Off, every slot joins one batch; on, the additive slot ("front") changes the factors
        // and ends the batch before it, and the normal slot after it ends that one.
        FlushBatch(false);
        const uint64_t made = GetRenderStats().draws - draws;
        EXPECT_EQ(made, enabled ? 3u : 1u) << enabled;
        const RenderState* rs = GetRenderState();
        EXPECT_EQ(rs->srcBlend, 1);
        EXPECT_EQ(rs->srcBlendAlpha, 4);
        EXPECT_EQ(rs->destBlend, 3);
        EXPECT_EQ(rs->destBlendAlpha, 5);
    }
}

// A program whose vertex stage has the tint-black uniform (or not), for the upload tests; nothing
// is drawn with it.
struct TintProgram {
    explicit TintProgram(bool withTint) {
        blocks = {{kGlobalBlockName, 0, 0, 32}};
        uniforms = {{"tw_Other", 0, 0, 16, 1, -1}};
        if (withTint) uniforms.push_back({"tw_SpineTintBlackColour", 0, 16, 16, 1, -1});
        StageReflection v, f;
        v.blockCount = 1;
        v.blocks = blocks.data();
        v.uniformCount = int32_t(uniforms.size());
        v.uniforms = uniforms.data();
        f.colourOutputCount = 1;
        program = CreateShaderProgram("v", "v", 2, kCodeKindWgsl, "f", "f", 2, kCodeKindWgsl, v, f);
    }
    ~TintProgram() { DestroyShaderProgram(program); }
    std::vector<UniformBlockInfo> blocks;
    std::vector<UniformInfo> uniforms;
    ShaderProgram* program = nullptr;
};

TEST_F(SkeletonSpriteTest, OneDarkColourOnTwoSlotsUploadsTheTintOnce) {
    // Pages without a texture: the slots emit nothing, so only the uniform writes are seen.
    const std::string atlas = "nowhere.png\nsize: 16, 16\nred\n  bounds: 0, 0, 8, 8\nblue\n  bounds: 8, 0, 4, 4\n";
    CSpriteTW* sprite = Load(Section(2, ReadRig("parts.json"), atlas, {}));
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    // Only "front" and "shade" are dark; the slots before and after upload zeros.
    s->drawOrder = {s->slots[2], s->slots[3]};
    TintProgram tinted(true), plain(false);

    SetShader(plain.program);
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 0, 20, 30);
    EXPECT_EQ(QueuedUniformWriteCount(), 0);

    SetShader(tinted.program);
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 0.5f, 0, 20, 30);
    ASSERT_EQ(QueuedUniformWriteCount(), 1);
    const QueuedUniformWrite& w = QueuedUniformWrites()[0];
    EXPECT_EQ(w.index, tinted.program->GetUniformIndex("tw_SpineTintBlackColour"));
    ASSERT_EQ(w.size, 16u);
    float value[4];
    std::memcpy(value, w.bytes, 16);
    EXPECT_FLOAT_EQ(value[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(value[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(value[2], 0x99 / 255.0f);
    EXPECT_EQ(value[3], 0.5f);
    // The same value again uploads nothing; another shader uploads again.
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 0.5f, 0, 20, 30);
    EXPECT_EQ(QueuedUniformWriteCount(), 1);
    SetShader(plain.program);
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 0.5f, 0, 20, 30);
    SetShader(tinted.program);
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 0.5f, 0, 20, 30);
    EXPECT_EQ(QueuedUniformWriteCount(), 2);
    SetShader(nullptr);
    FreeQueuedUniformWrites();
}

TEST_F(SkeletonSpriteTest, TheWorldVertexBufferOnlyGrows) {
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 0, 20, 30);
    const int32_t capacity = SkeletonWorldVertexCapacity();
    EXPECT_GE(capacity, 4);
    EXPECT_EQ(capacity & (capacity - 1), 0);
    // Regions alone need 4 vertices: the buffer keeps what it has.
    s->drawOrder = {s->slots[0]};
    sprite->skeleton->DrawSkeleton(s, 0xFFFFFF, 1.0f, 0, 20, 30);
    EXPECT_EQ(SkeletonWorldVertexCapacity(), capacity);
}

TEST_F(SkeletonSpriteTest, BoundsAreOutlinedBoxFirstThenEachPolygon) {
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    bounds->minX = 1;
    bounds->minY = 2;
    bounds->maxX = 5;
    bounds->maxY = 6;
    auto* triangle = new spPolygon;
    triangle->vertices = {1, 2, 5, 2, 3, 6};
    bounds->polygons.push_back(triangle);
    bounds->count = 1;
    SetDrawColour(0x00FF00);
    const std::vector<DumpedVertex> v = DumpVertices([&] { SkeletonAnimation::DrawBounds(bounds); });
    const float expected[][2] = {{1, 2}, {1, 6}, {1, 6}, {5, 6}, {5, 6}, {5, 2}, {5, 2}, {1, 2},
                                 {1, 2}, {5, 2}, {5, 2}, {3, 6}, {3, 6}, {1, 2}};
    ASSERT_EQ(v.size(), std::size(expected));
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].colour, 0xFF00FF00u) << i;
    }
    spSkeletonBounds_dispose(bounds);
}

// ---- the slot hit test ----

TEST_F(SkeletonSpriteTest, HitTestsTakeInsidePointsOnly) {
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    spSkeleton* s = Pose(sprite);
    ASSERT_NE(s, nullptr);
    spSlot* back = s->slots[0];
    spSlot* web = s->slots[1];
    spSlot* hitbox = s->slots[4];
    const struct {
        bool (*test)(spSlot*, float, float);
        spSlot* slot;
        float x, y;
        bool hit;
    } cases[] = {
        {HitTestRegionAttachment, back, 20, 30, true},       {HitTestRegionAttachment, back, 16, 30, false},
        {HitTestRegionAttachment, back, 23.9f, 33.9f, true}, {HitTestRegionAttachment, back, 24, 34, false},
        {HitTestMeshAttachment, web, 21, 29, true},          {HitTestMeshAttachment, web, 22, 28, false},
        {HitTestMeshAttachment, web, 21, 31, false},         {HitTestBoundingBoxAttachment, hitbox, 30, 30, true},
        {HitTestBoundingBoxAttachment, hitbox, 33, 30, false}, {HitTestBoundingBoxAttachment, hitbox, 34, 30, false},
        // Each test takes only its own kind.
        {HitTestRegionAttachment, web, 21, 29, false},       {HitTestMeshAttachment, back, 20, 30, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.test(c.slot, c.x, c.y), c.hit) << c.slot->data->name << " " << c.x << ", " << c.y;
}

std::vector<std::string> Names(const CDS_List* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->Size(); ++i) out.push_back(ValueToStringLeaf(list->Get(i))->Text());
    return out;
}

TEST_F(SkeletonSpriteTest, FindSlotsAtListsTheTopmostFirstAndTestsUnturned) {
    CSpriteTW* sprite = LoadRig("parts.json");
    ASSERT_NE(GetSpriteSkeletonAnimation(sprite), nullptr);
    CSkeletonInstance instance(nullptr, sprite->skeleton);
    CDS_List* list = CDS_List::Create();
    using Expect = std::vector<std::string>;
    const struct {
        float angle, x, y;
        Expect slots;
    } cases[] = {
        {0, 21, 29, {"web", "back"}},                     // the mesh lies over the region
        {0, 16, 30, {}},                                  // on the region's left edge
        {0, 30, 30, {"hitbox", "shade", "front"}},        // the arm's slots, last drawn first
        {90, 30, 30, {"hitbox", "shade", "front"}},       // a turned instance is tested unturned
        {90, 20, 20, {}},
    };
    for (const auto& c : cases) {
        sprite->skeleton->FindSlotsAt(&instance, nullptr, nullptr, 0, 20, 30, 1, 1, c.angle, c.x, c.y, list);
        EXPECT_EQ(Names(list), c.slots) << c.angle << " " << c.x << ", " << c.y;
    }
    sprite->skeleton->FindSlotsAt(&instance, nullptr, nullptr, 0, 20, 30, 1, 1, 0, 21, 29, nullptr);
    list->Destroy();
}

}  // namespace
}  // namespace twtest
