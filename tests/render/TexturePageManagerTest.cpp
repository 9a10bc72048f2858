/*
 * Runs whole compiles of texture groups and checks the pages that come out: their sizes, names,
 * files and the pictures on them. A test adds groups and lists resources in them, adds pictures,
 * which are given their group at that moment, and then calls Compile, which crops, places, shrinks
 * and writes. The pointers AddImage returns are kept and read after Compile, since the results are
 * written into the same objects, so the manager has to outlive them. Files go to temporary folders
 * that are removed at the end of their scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "images/TexturePageManager.h"
#include "images/VexaImage.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A folder of its own per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "korvel-pages-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer itself, so the pattern has to be a modifiable
        // string that ends in them.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports a file error without throwing, which matters in a
        // destructor.
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Full alpha everywhere leaves nothing to crop. The first two bytes follow the pixel's index and
// wrap at 256: with shade 0x80, pixel 300 has 128 + 300 - 256 = 172 and 1. The shade tells two
// pictures apart.
std::shared_ptr<VexaImage> Opaque(int32_t w, int32_t h, uint8_t shade = 0x80) {
    auto image = std::make_shared<VexaImage>(w, h);
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
        uint8_t* p = image->pixels + i * 4;
        p[0] = uint8_t(shade + i);
        p[1] = uint8_t(i >> 8);
        p[2] = shade;
        p[3] = 0xFF;
    }
    return image;
}

// A compiler whose "Default" group keeps its pages as PNG files beside the game, so nothing is read back.
std::unique_ptr<TexturePageManager> StreamingManager(int32_t pageWidth, int32_t pageHeight) {
    auto manager = std::make_unique<TexturePageManager>(2, 2, 0, 0, pageWidth, pageHeight);
    // Load type 1 writes the pages to the assets folder and leaves fileBytes null. Tests that use
    // this manager pass one folder for both.
    manager->AddGroup("Default", 1, kPageFormatPNG);
    return manager;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Compiles with the group lines of standard output (and the messages of standard error) caught.
bool CompileQuietly(TexturePageManager& manager, const std::string& cache, const std::string& assets,
                    std::string* out = nullptr, std::string* err = nullptr) {
    // Both captures are ended before returning, whatever the result, because GoogleTest allows one
    // capture of a stream at a time and the next one would abort.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = manager.Compile(cache, assets);
    std::string errText = testing::internal::GetCapturedStderr();
    std::string outText = testing::internal::GetCapturedStdout();
    if (out) *out = outText;
    if (err) *err = errText;
    return ok;
}

TEST(TexturePageManagerTest, PagesShrinkToThePicturesTheyHold) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> sizes;
        bool ownPage;
        // Pages start at the manager's 2048 by 2048 and are halved while the pictures still fit.
        // Two cells of 104 by 104 stacked need 104 by 208, which stops at 128 by 256; one of 104
        // by 54 stops at 128 by 64.
        int32_t pageW, pageH;
        // The 32768 by 4 picture starts at (2, 0) because it fills its page's height but not its
        // width of 65535. That width cannot be halved either, as 32767 is one too few.
        std::vector<std::pair<int32_t, int32_t>> positions;  // by adding order
        std::vector<std::pair<int32_t, int32_t>> packedSizes;
    } cases[] = {
        // Halving the width is tried before the height in each round.
        {"two squares", {{100, 100}, {100, 100}}, false, 128, 256, {{2, 2}, {2, 106}}, {{100, 100}, {100, 100}}},
        {"one strip", {{100, 50}}, false, 128, 64, {{2, 2}}, {{100, 50}}},
        // Too wide for a page even without gaps: halved once, then the page shrinks around it.
        {"too wide", {{3000, 100}}, false, 2048, 64, {{2, 2}}, {{1500, 50}}},
        // A page of its own is exactly the picture and cannot shrink.
        {"own page", {{300, 200}}, true, 300, 200, {{0, 0}}, {{300, 200}}},
        // Page coordinates are 16-bit: an own page never grows past 65535, so its picture is halved.
        {"own page too wide", {{65536, 8}}, true, 65535, 4, {{2, 0}}, {{32768, 4}}},
    };
    for (const Case& c : cases) {
        TempFolder cache;
        auto owner = StreamingManager(2048, 2048);
        TexturePageManager& manager = *owner;
        std::vector<PackedImage*> added;
        for (auto [w, h] : c.sizes) added.push_back(manager.AddImage(Opaque(w, h), "spr", c.ownPage));
        ASSERT_TRUE(CompileQuietly(manager, cache.Path(), cache.Path())) << c.name;
        TextureGroup* group = manager.FindGroup("Default");
        ASSERT_NE(group, nullptr) << c.name;
        ASSERT_EQ(group->pages.size(), 1u) << c.name;
        const CompiledPage& page = *group->pages[0];
        EXPECT_EQ(page.width, c.pageW) << c.name;
        EXPECT_EQ(page.height, c.pageH) << c.name;
        ASSERT_NE(page.image, nullptr) << c.name;
        EXPECT_EQ(page.image->width, c.pageW) << c.name;
        EXPECT_EQ(page.image->height, c.pageH) << c.name;
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i]->page, &page) << c.name;
            EXPECT_EQ(std::make_pair(added[i]->x, added[i]->y), c.positions[i]) << c.name << " picture " << i;
            EXPECT_EQ(std::make_pair(added[i]->width, added[i]->height), c.packedSizes[i]) << c.name;
            // The pixels have to be scaled too, not just the recorded size.
            EXPECT_EQ(added[i]->image->width, c.packedSizes[i].first) << c.name;
            // Crop and untrimmed sizes stay those of the picture as added.
            EXPECT_EQ(std::make_pair(added[i]->cropWidth, added[i]->cropHeight), c.sizes[i]) << c.name;
            EXPECT_EQ(std::make_pair(added[i]->untrimmedWidth, added[i]->untrimmedHeight), c.sizes[i]) << c.name;
        }
    }
}

TEST(TexturePageManagerTest, TransparentBordersAreCroppedAway) {
    TempFolder cache;
    auto owner = StreamingManager(2048, 2048);
    TexturePageManager& manager = *owner;
    // Relies on a new image starting out transparent; the loops write just the 20 by 20 block of
    // columns 10 to 29 and rows 20 to 39.
    auto framed = std::make_shared<VexaImage>(64, 64);
    for (int32_t y = 20; y <= 39; ++y) {
        for (int32_t x = 10; x <= 29; ++x) {
            uint8_t* p = framed->pixels + (y * 64 + x) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[3] = 0xFF;
        }
    }
    PackedImage* cropped = manager.AddImage(framed, "framed", false);
    PackedImage* clear = manager.AddImage(std::make_shared<VexaImage>(8, 8), "clear", false);
    ASSERT_TRUE(CompileQuietly(manager, cache.Path(), cache.Path()));

    EXPECT_EQ(cropped->width, 20);
    EXPECT_EQ(cropped->height, 20);
    EXPECT_EQ(cropped->cropX, 10);
    EXPECT_EQ(cropped->cropY, 20);
    EXPECT_EQ(cropped->cropWidth, 20);
    EXPECT_EQ(cropped->cropHeight, 20);
    EXPECT_EQ(cropped->untrimmedWidth, 64);
    EXPECT_EQ(cropped->untrimmedHeight, 64);
    // The page holds the opaque part at the picture's position.
    const VexaImage& page = *cropped->page->image;
    // The block's first pixel is source pixel (10, 20), so the bytes 10 and 20 show that cropping
    // moved the pixels as well as the sizes.
    const uint8_t* corner = page.pixels + (int64_t(cropped->y) * page.width + cropped->x) * 4;
    EXPECT_EQ(corner[0], 10);
    EXPECT_EQ(corner[1], 20);
    EXPECT_EQ(corner[3], 0xFF);

    // A fully transparent picture is not cropped.
    EXPECT_EQ(clear->width, 8);
    EXPECT_EQ(clear->cropX, 0);
    EXPECT_EQ(clear->cropWidth, 8);
}

TEST(TexturePageManagerTest, PagesAreNamedAndIdentifiedByTheirNameHash) {
    TempFolder cache;
    auto owner = StreamingManager(128, 128);
    TexturePageManager& manager = *owner;
    // Each cell is 104 wide with its gaps, which leaves 24 of 128, so the second picture needs
    // another page.
    manager.AddImage(Opaque(100, 100), "a", false);
    manager.AddImage(Opaque(100, 100), "b", false);
    ASSERT_TRUE(CompileQuietly(manager, cache.Path(), cache.Path()));
    TextureGroup* group = manager.FindGroup("Default");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->pages.size(), 2u);
    EXPECT_EQ(group->pages[0]->name, "tp_Default_0");
    // Pinned to a fixed value, so a change in how ids are made fails here even if the ids stay
    // distinct.
    EXPECT_EQ(group->pages[0]->textureId, 0x47697980u);
    EXPECT_EQ(group->pages[1]->name, "tp_Default_1");
    EXPECT_NE(group->pages[1]->textureId, group->pages[0]->textureId);
    EXPECT_EQ(group->pages[1]->groupIndex, 0);
}

TEST(TexturePageManagerTest, ResourcesFindTheirGroups) {
    TexturePageManager manager(2, 2, 0, 0, 2048, 2048);
    // Without any group a "Default" group is made for an unlisted resource.
    PackedImage* first = manager.AddImage(Opaque(4, 4), "hero", false);
    // The group is chosen when the picture is added, not in Compile, so resources have to be
    // listed in their group first.
    EXPECT_EQ(first->groupName, "Default");
    ASSERT_NE(manager.FindGroup("Default"), nullptr);
    EXPECT_EQ(manager.FindGroup("Default")->loadType, 0);

    TextureGroup* level = manager.AddGroup("Level1", 1, kPageFormatQOI);
    ASSERT_NE(level, nullptr);
    level->AddResource("sprite", "tree");
    level->AddResource("tileset", "ground");
    level->AddResource("sprite", "rock");
    // Names are kept per resource type in the order added, so the tileset listed in between does
    // not split the sprites.
    ASSERT_EQ(level->resourceLists.size(), 2u);
    EXPECT_EQ(level->resourceLists[0].second, (std::vector<std::string>{"tree", "rock"}));
    // Adding a name twice changes nothing.
    EXPECT_EQ(manager.AddGroup("Level1", 0, kPageFormatPNG), level);
    // The second call returned the existing group and ignored its load type of 0.
    EXPECT_EQ(level->loadType, 1);

    // AddImage is given no type, so a name is found in whichever list holds it; an unlisted one
    // falls back to Default.
    EXPECT_EQ(manager.AddImage(Opaque(4, 4), "rock", false)->groupName, "Level1");
    EXPECT_EQ(manager.AddImage(Opaque(4, 4), "ground", false)->groupName, "Level1");
    EXPECT_EQ(manager.AddImage(Opaque(4, 4), "cloud", false)->groupName, "Default");
    EXPECT_EQ(manager.GetGroup(1), level);
    EXPECT_EQ(manager.GetGroup(2), nullptr);
    EXPECT_EQ(manager.GetGroup(-1), nullptr);
    EXPECT_EQ(manager.groups.size(), 2u);
}

// A group's name becomes part of its page file names, as in Default_0.png, so path separators and
// two dots in a row are refused, even inside a name as in x..y. A single dot is accepted. A
// refusal gives null, a message with the name, and no new group.
TEST(TexturePageManagerTest, GroupNamesThatCouldLeaveTheFolderAreRefused) {
    TexturePageManager manager(2, 2, 0, 0, 2048, 2048);
    for (const char* name : {"../up", "a/b", "a\\b", "..", "x..y"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(manager.AddGroup(name, 0, kPageFormatPNG), nullptr) << name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(name), std::string::npos) << name;
    }
    EXPECT_TRUE(manager.groups.empty());
    EXPECT_NE(manager.AddGroup("a.b", 0, kPageFormatPNG), nullptr);
}

TEST(TexturePageManagerTest, GroupsWriteTheirPagesInTheirFormatAndFolder) {
    TempFolder cache;
    TempFolder assets;
    // Paths of any length: the page files lie more than 512 bytes deep.
    std::string cacheFolder = cache.Path();
    for (int i = 0; i < 3; ++i) cacheFolder += "/" + std::string(200, 'c');
    fs::create_directories(cacheFolder);
    TexturePageManager manager(2, 2, 0, 0, 128, 128);
    struct GroupCase {
        const char* name;
        // 0 writes to the cache folder and keeps the file's bytes in memory; 1 writes to the
        // assets folder and keeps none.
        int32_t loadType;
        int32_t format;
        const char* extension;
    } groups[] = {
        {"Default", 0, kPageFormatPNG, "png"},
        {"Held", 0, kPageFormatQOI, "qoi"},
        {"Streamed", 1, kPageFormatQoz2, "qoz2"},
    };
    for (const GroupCase& g : groups) {
        TextureGroup* group = manager.AddGroup(g.name, g.loadType, g.format);
        ASSERT_NE(group, nullptr);
        group->AddResource("sprite", std::string(g.name) + "_a");
        group->AddResource("sprite", std::string(g.name) + "_b");
        // Two pictures that need two pages each.
        manager.AddImage(Opaque(100, 100, 0x10), std::string(g.name) + "_a", false);
        manager.AddImage(Opaque(90, 90, 0x20), std::string(g.name) + "_b", false);
    }
    std::string out;
    ASSERT_TRUE(CompileQuietly(manager, cacheFolder, assets.Path(), &out));
    for (const GroupCase& g : groups) {
        EXPECT_NE(out.find(std::string("Texture Group - ") + g.name + "\n"), std::string::npos) << out;
        TextureGroup* group = manager.FindGroup(g.name);
        // Cells of 104 and 94 pixels cannot share a 128 pixel page, since 104 leaves only 24.
        ASSERT_EQ(group->pages.size(), 2u) << g.name;
        for (size_t i = 0; i < 2; ++i) {
            const CompiledPage& page = *group->pages[i];
            std::string file = std::string(g.name) + "_" + std::to_string(i) + "." + g.extension;
            std::string folder = g.loadType == 0 ? cacheFolder : assets.Path();
            std::string other = g.loadType == 0 ? assets.Path() : cacheFolder;
            EXPECT_TRUE(fs::exists(folder + "/" + file)) << file;
            EXPECT_FALSE(fs::exists(other + "/" + file)) << file;
            if (g.loadType != 0) {
                EXPECT_EQ(page.fileBytes, nullptr) << file;
                continue;
            }
            // Held pages are read back whole, and decode to the composed page.
            std::vector<uint8_t> onDisk = ReadFile(folder + "/" + file);
            ASSERT_EQ(page.fileLength, int64_t(onDisk.size())) << file;
            ASSERT_NE(page.fileBytes, nullptr);
            EXPECT_TRUE(std::equal(onDisk.begin(), onDisk.end(), page.fileBytes)) << file;
            // The caller owns what Decode returns. Its sizes are asserted first because memcmp
            // reads width * height * 4 bytes from both images. An exact match means the PNG and
            // QOI pages lose nothing; the qoz2 group is streamed and not decoded here.
            std::unique_ptr<VexaImage> decoded(VexaImage::Decode(page.fileBytes, size_t(page.fileLength)));
            ASSERT_NE(decoded, nullptr) << file;
            ASSERT_EQ(decoded->width, page.image->width) << file;
            ASSERT_EQ(decoded->height, page.image->height) << file;
            EXPECT_EQ(std::memcmp(decoded->pixels, page.image->pixels, size_t(page.width) * page.height * 4), 0)
                << file;
        }
    }
}

TEST(TexturePageManagerTest, AnUnreadablePageFileFailsTheCompile) {
    TempFolder assets;
    TexturePageManager manager(2, 2, 0, 0, 128, 128);
    manager.AddImage(Opaque(10, 10), "spr", false);
    // Compile does not create this folder, so there is no page file to read back. No group was
    // added either: the automatic Default group has load type 0, which reads its pages back, and
    // writes qoz2 files.
    const std::string missing = assets.Path() + "/missing";
    std::string err;
    EXPECT_FALSE(CompileQuietly(manager, missing, assets.Path(), nullptr, &err));
    // The file layer's reason follows the page's path.
    EXPECT_NE(err.find(missing + "/Default_0.qoz2\": cannot open: " + std::strerror(ENOENT) + "\n"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(missing));
}

TEST(TexturePageManagerTest, APictureThatFitsOnNoPageIsNamedAndLeftOut) {
    // A one-pixel-wide picture cannot be halved, and with its gaps it is higher than the page.
    TempFolder cache;
    auto owner = StreamingManager(16, 16);
    TexturePageManager& manager = *owner;
    PackedImage* tall = manager.AddImage(Opaque(1, 40), "pole", false);
    PackedImage* small = manager.AddImage(Opaque(3, 3), "dot", false);
    std::string err;
    // A picture left out is reported but does not fail the compile.
    EXPECT_TRUE(CompileQuietly(manager, cache.Path(), cache.Path(), nullptr, &err));
    EXPECT_NE(err.find("pole"), std::string::npos) << err;
    EXPECT_EQ(err.find("dot"), std::string::npos) << err;
    EXPECT_EQ(tall->x, -1);
    EXPECT_EQ(tall->y, -1);
    ASSERT_GE(small->x, 0);
    // The page holds the small picture only.
    const VexaImage& page = *small->page->image;
    int opaque = 0;
    // Counts the pixels with any alpha; 3 * 3 = 9 means no part of the pole was drawn.
    for (int64_t i = 0; i < int64_t(page.width) * page.height; ++i) opaque += page.pixels[i * 4 + 3] != 0;
    EXPECT_EQ(opaque, 9);
}

TEST(TexturePageManagerTest, CompiledPicturesNeverOverlapAndStayOnTheirPages) {
    std::mt19937 random(1214);
    std::uniform_int_distribution<int32_t> side(0, 600);
    TempFolder cache;
    TexturePageManager manager(2, 2, 0, 0, 512, 512);
    for (const char* name : {"Default", "Second", "Third"}) manager.AddGroup(name, 1, kPageFormatQOI);
    std::vector<PackedImage*> added;
    for (int n = 0; n < 120; ++n) {
        int32_t w = side(random), h = side(random);
        // Even-numbered pictures go up to 600 a side, more than the 512 page, and odd ones only to
        // 75, so both halving and filling the space beside large pictures come up.
        if (n % 2) {
            w /= 8;
            h /= 8;
        }
        std::string resource = "r" + std::to_string(n);
        manager.GetGroup(n % 3)->AddResource("sprite", resource);
        added.push_back(manager.AddImage(Opaque(w, h), resource, n % 17 == 0));
    }
    ASSERT_TRUE(CompileQuietly(manager, cache.Path(), cache.Path()));
    for (const auto& group : manager.groups) {
        for (const auto& page : group->pages) {
            for (size_t i = 0; i < page->entries.size(); ++i) {
                const PackedImage& a = *page->entries[i];
                EXPECT_EQ(a.page, page.get());
                // No position may be -1: with these sizes every picture has to find room.
                ASSERT_GE(a.x, 0) << a.resourceName;
                ASSERT_GE(a.y, 0) << a.resourceName;
                EXPECT_LE(a.x + a.width, page->width) << a.resourceName;
                EXPECT_LE(a.y + a.height, page->height) << a.resourceName;
                for (size_t j = i + 1; j < page->entries.size(); ++j) {
                    const PackedImage& b = *page->entries[j];
                    // Pictures that merely touch would pass, as the gaps are not checked here.
                    // Starting j at i + 1 looks at each pair once.
                    bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
                                   b.y < a.y + a.height;
                    EXPECT_FALSE(overlap) << a.resourceName << " and " << b.resourceName;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tw
