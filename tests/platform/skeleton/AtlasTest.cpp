#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadFixtures.h"
#include "skeleton/SkeletonKit.h"

namespace {

// What the texture hooks saw, in order.
struct AtlasHookLog {
    std::vector<std::string> created;  // the path handed over
    std::vector<std::string> disposed;  // page names
    int widenPage = -1;  // the page (in creation order) whose texture doubles its width
};
AtlasHookLog atlasHookLog;

void AtlasTestCreate(spAtlasPage* page, const char* path) {
    if (static_cast<int>(atlasHookLog.created.size()) == atlasHookLog.widenPage) page->width *= 2;
    atlasHookLog.created.push_back(path);
    page->rendererObject = page;
}
void AtlasTestDispose(spAtlasPage* page) { atlasHookLog.disposed.push_back(page->name); }

// Installs the logging hooks for one test and takes them out again.
struct AtlasHooksInstalled {
    AtlasHooksInstalled() {
        atlasHookLog = AtlasHookLog{};
        spAtlasTextureHooks hooks;
        hooks.createTexture = AtlasTestCreate;
        hooks.disposeTexture = AtlasTestDispose;
        spAtlas_setTextureHooks(hooks);
    }
    ~AtlasHooksInstalled() { spAtlas_setTextureHooks(spAtlasTextureHooks{}); }
};

using AtlasPtr = std::unique_ptr<spAtlas, decltype(&spAtlas_dispose)>;
AtlasPtr ParseAtlas(const std::string& text, const char* dir = "") {
    return AtlasPtr(spAtlas_create(text.data(), static_cast<int>(text.size()), dir, nullptr), spAtlas_dispose);
}

// Both layouts of the same two pages read to the same regions. Expected uvs worked by hand from
// the 64x32 page: "lower" is 8x16 packed turned, so it spans 16 across and 8 down.
TEST(Atlas, BothLayoutsReadPagesAndRegions) {
    for (const char* file : {"load-arm.atlas", "load-arm-old.atlas"}) {
        SCOPED_TRACE(file);
        AtlasHooksInstalled hooks;
        AtlasPtr atlas = ParseAtlas(ReadRigFile(file), "rigs");
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlasHookLog.created, (std::vector<std::string>{"rigs/load-arm.png", "rigs/load-arm2.png"}));
        ASSERT_EQ(atlas->pages.size(), 2u);
        const spAtlasPage* page = atlas->pages[0];
        EXPECT_EQ(page->name, "load-arm.png");
        EXPECT_EQ(page->width, 64);
        EXPECT_EQ(page->height, 32);
        EXPECT_EQ(page->format, "RGBA8888");
        EXPECT_EQ(page->minFilter, SP_ATLAS_LINEAR);
        EXPECT_EQ(page->magFilter, SP_ATLAS_MIPMAP);
        EXPECT_EQ(page->uWrap, SP_ATLAS_REPEAT);
        EXPECT_EQ(page->vWrap, SP_ATLAS_CLAMPTOEDGE);
        EXPECT_EQ(page->rendererObject, page);
        EXPECT_EQ(atlas->pages[1]->minFilter, SP_ATLAS_NEAREST);

        ASSERT_EQ(atlas->regions.size(), 4u);
        const spAtlasRegion* upper = spAtlas_findRegion(atlas.get(), "upper");
        ASSERT_NE(upper, nullptr);
        EXPECT_EQ(upper->page, page);
        EXPECT_FLOAT_EQ(upper->u2, 0.25f);
        EXPECT_FLOAT_EQ(upper->v2, 0.25f);
        EXPECT_EQ(upper->originalWidth, 16);
        EXPECT_EQ(upper->originalHeight, 8);

        const spAtlasRegion* lower = spAtlas_findRegion(atlas.get(), "lower");
        ASSERT_NE(lower, nullptr);
        EXPECT_TRUE(lower->rotate);
        EXPECT_EQ(lower->degrees, 90);
        EXPECT_EQ(lower->width, 8);
        EXPECT_EQ(lower->height, 16);
        EXPECT_FLOAT_EQ(lower->u, 0.25f);
        EXPECT_FLOAT_EQ(lower->v, 0.0f);
        EXPECT_FLOAT_EQ(lower->u2, 0.5f);   // (16 + 16) / 64
        EXPECT_FLOAT_EQ(lower->v2, 0.25f);  // (0 + 8) / 32
        EXPECT_FLOAT_EQ(lower->offsetX, 1);
        EXPECT_FLOAT_EQ(lower->offsetY, 2);
        EXPECT_EQ(lower->originalWidth, 10);
        EXPECT_EQ(lower->originalHeight, 20);

        const spAtlasRegion* skin = spAtlas_findRegion(atlas.get(), "skin");
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->index, 3);
        EXPECT_EQ(skin->splits, (std::vector<int>{1, 2, 3, 4}));
        EXPECT_EQ(skin->pads, (std::vector<int>{5, 6, 7, 8}));

        const spAtlasRegion* spare = spAtlas_findRegion(atlas.get(), "spare");
        ASSERT_NE(spare, nullptr);
        EXPECT_EQ(spare->page, atlas->pages[1]);
        EXPECT_EQ(spare->degrees, 270);
        EXPECT_FALSE(spare->rotate);
        EXPECT_EQ(spAtlas_findRegion(atlas.get(), "absent"), nullptr);

        atlas.reset();
        EXPECT_EQ(atlasHookLog.disposed, (std::vector<std::string>{"load-arm.png", "load-arm2.png"}));
    }
}

// The texture may be bigger than the text says (a page scaled up on load): uvs follow the size
// the hook leaves, so the same pixels are sampled.
TEST(Atlas, UvsUseThePageSizeTheHookLeaves) {
    AtlasHooksInstalled hooks;
    atlasHookLog.widenPage = 0;
    AtlasPtr atlas = ParseAtlas(ReadRigFile("load-arm.atlas"));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlasHookLog.created.front(), "load-arm.png");
    EXPECT_EQ(atlas->pages[0]->width, 128);
    const spAtlasRegion* lower = spAtlas_findRegion(atlas.get(), "lower");
    EXPECT_FLOAT_EQ(lower->u, 0.125f);
    EXPECT_FLOAT_EQ(lower->u2, 0.25f);
    EXPECT_FLOAT_EQ(lower->v2, 0.25f);
}

// The text is read by its length alone: nothing after it is looked at.
TEST(Atlas, ReadsOnlyTheGivenLength) {
    AtlasHooksInstalled hooks;
    const std::string text = ReadRigFile("load-arm.atlas");
    const size_t firstPageEnd = text.find("\n\n") + 1;
    const std::vector<char> exact(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(firstPageEnd));
    AtlasPtr atlas(spAtlas_create(exact.data(), static_cast<int>(exact.size()), "", nullptr), spAtlas_dispose);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->pages.size(), 1u);
    EXPECT_EQ(atlas->regions.size(), 3u);
}

TEST(Atlas, MalformedTextGivesNoAtlasAndFreesTexturesMade) {
    struct Case {
        const char* why;
        const char* text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"entry before any page", "size: 4,4\npage.png\n"},
        {"letters in bounds", "p.png\nsize: 8,8\nr\nbounds: 0,0,a,4\n"},
        {"three numbers for four", "p.png\nsize: 8,8\nr\nbounds: 0,0,4\n"},
        {"negative size", "p.png\nsize: 8,8\nr\nbounds: 0,0,-4,4\n"},
        {"odd rotation", "p.png\nsize: 8,8\nr\nbounds: 0,0,4,4\nrotate: 45\n"},
        {"bad page size", "p.png\nsize: 8\n"},
        {"unknown filter", "p.png\nfilter: Blurry,Linear\n"},
        {"second page bad", "p.png\nsize: 8,8\nr\nbounds: 0,0,4,4\n\nq.png\nsize: 8,x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AtlasHooksInstalled hooks;
        EXPECT_EQ(ParseAtlas(c.text), nullptr);
        // Every texture made before the fault is handed back.
        EXPECT_EQ(atlasHookLog.created.size(), atlasHookLog.disposed.size());
    }
}

// Cut and bit-flipped texts never crash, and textures made are always handed back.
TEST(Atlas, DamagedTextKeepsTexturesBalanced) {
    const std::string text = ReadRigFile("load-arm-old.atlas");
    AtlasHooksInstalled hooks;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(cut));
        ParseAtlas(std::string(bytes.begin(), bytes.end()));
    }
    for (size_t at = 0; at < text.size(); ++at) {
        std::string flipped = text;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << (at % 8)));
        ParseAtlas(flipped);
    }
    EXPECT_EQ(atlasHookLog.created.size(), atlasHookLog.disposed.size());
}

// Atlases assembled in code (run-time attachments) own what is appended to them.
TEST(Atlas, AssembledAtlasOwnsItsPagesAndRegions) {
    AtlasHooksInstalled hooks;
    spAtlas* atlas = spAtlas_createEmpty(nullptr);
    spAtlasPage* page = spAtlasPage_create(atlas, "made");
    spAtlasRegion* region = spAtlasRegion_create();
    region->name = "r";
    region->page = page;
    atlas->regions.push_back(region);
    EXPECT_EQ(atlas->pages, (std::vector<spAtlasPage*>{page}));
    EXPECT_EQ(spAtlas_findRegion(atlas, "r"), region);
    spAtlas_dispose(atlas);
    EXPECT_EQ(atlasHookLog.disposed, (std::vector<std::string>{"made"}));
}

}  // namespace
