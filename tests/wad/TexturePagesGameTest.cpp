// The texpages game, built by wadtool from tests/wad/games/texpages: a PNG, a QOI and a qoz2 page, a
// record without image bytes in a dynamic group whose file lies beside the game, and a record of a
// format the game does not read. Its pages are decoded at load, uploaded and read back from the GPU.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestGpu.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "render/Matrix.h"
#include "render/Batch.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureFactory.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "images/VexaImage.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The pixels tests/wad/games/texpages/make_images.py wrote.
std::vector<uint8_t> Pattern(int seed, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c : {(x * 37 + seed * 11) & 255, (y * 53 + seed * 7) & 255, ((x + y) * 29 + seed) & 255,
                          (255 - x * 13 - y * 5 - seed) & 255})
                out.push_back(static_cast<uint8_t>(c));
    return out;
}

class TexturePagesGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenTestGpu(instance, adapter, device, queue, errors);
        SetDeviceAndQueue(&device, &queue);
        // An 8 x 8 window target drawn with identity matrices, nearest sampling and no blending.
        ResetRenderState();
        InitRenderDefaults(0, 0, 8, 8, false);
        CreateRenderTarget(kWindowTargetId, 8, 8, 8, 8, 1, kTextureFormatRGBA8);
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, 8, 8);
        Matrix4 identity;
        Matrix_Identity(identity);
        SetMatrices(identity.m, identity.m, identity.m);
        SetBlendEnable(0);
        // An empty save area, and the game's folder as the bundle, where the dynamic group's files lie.
        std::string pattern = (fs::temp_directory_path() / "korvel-texpages-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        saveRoot = pattern;
        setenv("LOCALAPPDATA", saveRoot.c_str(), 1);
        LoadSave::SavePrePend.clear();
        savedAssets = LoadSave::AssetsDirectory;
        LoadSave::AssetsDirectory = std::string(WAD_TEST_GAME_SOURCES) + "/texpages/";
        testing::internal::CaptureStdout();
        loaded = LoadWad((std::string(WAD_TEST_GAMES) + "/texpages.wad").c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        // The save area: <LOCALAPPDATA>/texpages_test/, empty.
        savedProject = LoadSave::GameProjectName;
        LoadSave::GameProjectName = "texpages_test";
        LoadSave::SavePrePend.clear();
        defaultGroup = FindTextureGroupByName("Default", &defaultIndex);
        levels = FindTextureGroupByName("Levels", &levelsIndex);
        ASSERT_NE(defaultGroup, nullptr);
        ASSERT_NE(levels, nullptr);
    }

    void TearDown() override {
        TextureLoadManager::Get().Reset();
        ShutdownRenderCore();
        ResetRenderState();
        ReleaseDeviceObjects();
        ClearTextureTable();
        ClearTextureGroups();
        SetDeviceAndQueue(nullptr, nullptr);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
        LoadSave::AssetsDirectory = savedAssets;
        LoadSave::GameProjectName = savedProject;
        LoadSave::SavePrePend.clear();
        fs::remove_all(saveRoot);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    // Draws the texture a look-up gives for the id over the top-left w x h pixels of the window
    // target and reads them back.
    std::vector<uint8_t> DrawAndReadBack(int32_t id, int32_t w, int32_t h) {
        const int32_t texture = GetTextureId(GetTexture(id));
        DrawTexturedQuad(texture, -1, 1, -1 + w / 4.0f, 1 - h / 4.0f, 0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                         0xFFFFFFFF);
        FlushBatch(true);
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0xEE);
        ReadTexturePixels(kWindowTargetId, out.data(), 0, 0, w, h);
        return out;
    }

    std::vector<uint8_t> ReadBack(int32_t id, int32_t w, int32_t h) {
        std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 0xEE);
        EXPECT_TRUE(CopyTextureToBuffer(id, out.data(), 0, 0, w, h)) << id;
        return out;
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
    fs::path saveRoot;
    std::string savedAssets, savedProject;
    bool loaded = false;
    TextureGroupInfo* defaultGroup = nullptr;
    TextureGroupInfo* levels = nullptr;
    int32_t defaultIndex = -1, levelsIndex = -1;
};

TEST_F(TexturePagesGameTest, EveryPageDecodesUploadsAndReadsBackAsItsSource) {
    struct Page {
        int32_t id;
        int seed, w, h;
    };
    for (const Page& page : {Page{0, 1, 8, 6}, Page{1, 2, 5, 7}, Page{2, 3, 6, 4}}) {
        Texture* t = GetTexture(page.id);
        ASSERT_NE(t, nullptr) << page.id;
        ASSERT_NE(t->data, nullptr) << page.id;
        EXPECT_EQ(t->placeholder, 0);
        EXPECT_EQ(t->width, page.w);
        EXPECT_EQ(t->height, page.h);
        EXPECT_EQ(t->data->format, kTextureFormatRGBA8);
        EXPECT_NE(t->data->sourceBytes, nullptr);  // the page inside the game file
        EXPECT_EQ(t->groupIndex, defaultIndex);
        EXPECT_EQ(t->indexInGroup, page.id);
        UploadTextureImage(page.id, true);
        EXPECT_EQ(t->data->image, nullptr);
        EXPECT_EQ(ReadBack(page.id, page.w, page.h), Pattern(page.seed, page.w, page.h)) << page.id;
        EXPECT_EQ(DrawAndReadBack(page.id, page.w, page.h), Pattern(page.seed, page.w, page.h)) << page.id;
    }
    // A format the game does not read registers nothing; the white pixel is made after the load.
    EXPECT_FALSE(TextureExists(4));
    EXPECT_NE(FindTexture(GetWhiteTextureId()), nullptr);
}

TEST_F(TexturePagesGameTest, TheDynamicTextureShowsThePlaceholderUntilItsGroupLoadsFromItsFile) {
    const Texture* empty = FindTexture(3);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->groupIndex, levelsIndex);
    EXPECT_EQ(levels->loaded, 0);

    // Loads are asynchronous by default: the group is requested once and the page borrows the
    // placeholder meanwhile.
    TextureLoadManager& manager = TextureLoadManager::Get();
    manager.placeholderTextureId = 0;
    Texture* shown = GetTexture(3);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->placeholder, 1);
    EXPECT_EQ(GetTextureId(shown), 0);
    EXPECT_EQ(manager.PendingGroupRequests(), 1);
    EXPECT_GE(manager.FindGroupRequestForGroup(levelsIndex, false), 0);
    GetTexture(3);
    EXPECT_EQ(manager.PendingGroupRequests(), 1);
    // It draws as the placeholder page does.
    UploadTextureImage(0, false);
    EXPECT_EQ(DrawAndReadBack(3, 8, 6), Pattern(1, 8, 6));

    // Unloading the page leaves the placeholder it borrowed intact.
    UnloadTexture(3);
    EXPECT_EQ(shown->data, nullptr);
    EXPECT_EQ(shown->active, 0);
    ASSERT_NE(FindTexture(0)->data, nullptr);
    EXPECT_NE(FindTexture(0)->data->image, nullptr);
}

TEST_F(TexturePagesGameTest, ASynchronousLookUpLoadsTheDynamicGroupFromItsFile) {
    Texture* t = GetTexture(3, false, false, true, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->placeholder, 0);
    ASSERT_NE(t->data, nullptr);
    EXPECT_EQ(GetTextureId(t), 3);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->height, 4);
    EXPECT_FLOAT_EQ(t->texelWidth, 0.25f);
    EXPECT_EQ(t->loadState, 0);
    EXPECT_EQ(levels->loaded, 1);
    EXPECT_EQ(TextureLoadManager::Get().PendingGroupRequests(), 0);
    EXPECT_EQ(ReadBack(3, 4, 4), Pattern(4, 4, 4));
    EXPECT_EQ(DrawAndReadBack(3, 4, 4), Pattern(4, 4, 4));
}

TEST_F(TexturePagesGameTest, AFileInTheSaveAreaIsLoadedBeforeTheGamesOwnAndLogged) {
    fs::create_directories(saveRoot / "texpages_test" / "dyn");
    fs::copy_file(fs::path(WAD_TEST_GAME_SOURCES) / "texpages" / "page_png.png",
                  saveRoot / "texpages_test" / "dyn" / "Levels_0.png");
    const auto size = fs::file_size(saveRoot / "texpages_test" / "dyn" / "Levels_0.png");
    TextureLoadManager::Get().verbosity = 1;
    LoadSave_GetSavePrefix();  // logs the save area once, before the capture
    test::LogCapture log;
    const Texture* t = GetTexture(3, false, false, true, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 6);
    EXPECT_EQ(log.Text(), fmt::format("Loaded texture - dyn/Levels_0.png - {}({:#08x})\n", size, size));
    EXPECT_EQ(DrawAndReadBack(3, 8, 6), Pattern(1, 8, 6));
}

TEST_F(TexturePagesGameTest, ATextureMadeFromAFileOwnsItsBytes) {
    EXPECT_EQ(CreateTextureFromFile(50, "dyn/Levels_0.png"), 50);
    const Texture* t = FindTexture(50);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4);
    EXPECT_TRUE(t->data->ownsSource);
    EXPECT_EQ(std::vector<uint8_t>(t->data->image->pixels, t->data->image->pixels + 64), Pattern(4, 4, 4));
    UnloadTexture(50);  // frees the file's bytes with the data
    EXPECT_EQ(t->data, nullptr);
}

}  // namespace
}  // namespace tw
