// Texture streaming over a tool-built game (game/): spr_hold in the Default group (green), spr_page
// alone in the dynamic group "Streamed" (red), whose page file wadtool writes beside the game. Each
// test copies that file into an assets folder of its own, so it can remove or damage it, and advances
// the texture-load manager frame by frame as the frame loop does, with reads on the job thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileEnvironment.h"
#include "LogCapture.h"
#include "TestGpu.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "images/TexturePageEntry.h"
#include "jobs/JobSystem.h"
#include "render/Batch.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureGroup.h"
#include "render/TextureLoadManager.h"
#include "render/TextureTable.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

class StreamingEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        OpenTestGpu(instance, adapter, device, queue, errors);
        SetDeviceAndQueue(&device, &queue);
        ResetRenderState();
        InitRenderDefaults(0, 0, 16, 16, false);
        CreateRenderTarget(kWindowTargetId, 16, 16, 16, 16, 1, kTextureFormatRGBA8);
        SetRenderTarget(0, kWindowTargetId, -1);
        StartJobSystem();
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(STREAMING_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        UploadAllSpriteTextures();
    }
    void TearDown() override {
        TextureLoadManager::Get().Reset();
        GetJobManager()->Shutdown();
        ShutdownRenderCore();
        ResetRenderState();
        ReleaseDeviceObjects();
        SetDeviceAndQueue(nullptr, nullptr);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
        for (const std::string& e : errors) ADD_FAILURE() << e;
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
};

[[maybe_unused]] ::testing::Environment* const gStreaming = twtest::AddFileEnvironment(__FILE__, new StreamingEnvironment);

CSpriteTW* SpriteNamed(const char* name) {
    for (TWResource* r : SpriteTable().items)
        if (auto* sprite = static_cast<CSpriteTW*>(r); sprite && sprite->name == name) return sprite;
    return nullptr;
}

class TextureStreamingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-streaming-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "assets");
        fs::create_directories(root / "save");
        pageFile = root / "assets" / "Streamed_0.png";
        fs::copy_file(fs::path(STREAMING_GAME).parent_path() / "Streamed_0.png", pageFile);
        setenv("LOCALAPPDATA", (root / "save").c_str(), 1);
        LoadSave::SavePrePend.clear();
        savedAssets = LoadSave::AssetsDirectory;
        LoadSave::AssetsDirectory = (root / "assets").string() + "/";

        ASSERT_NE(FindTextureGroupByName("Streamed", &group), nullptr);
        ASSERT_EQ(GetTextureGroup(group)->TextureCount(), 1);
        page = GetTextureGroup(group)->textureIds[0];
        CSpriteTW* hold = SpriteNamed("spr_hold");
        ASSERT_NE(hold, nullptr);
        holdPage = hold->GetFrameTexture(0);
        pageEntry = SpriteNamed("spr_page")->GetFrameEntry(0);
        ASSERT_NE(pageEntry, nullptr);
        Call("texturegroup_set_mode", {BoxBool(true), BoxBool(false), BoxObject(hold->GetWrapperUntraced())});
        ASSERT_EQ(raised, "");
    }

    void TearDown() override {
        RunUntil([&] { return manager.PendingFileRequests() == 0 && manager.PendingGroupRequests() == 0; });
        manager.UnloadGroup(group);
        FindTexture(page)->loadState = 0;
        RefreshTextureGroupStatus(group);
        manager.Reset();
        LoadSave::AssetsDirectory = savedAssets;
        LoadSave::SavePrePend.clear();
        fs::remove_all(root);
    }

    twval Call(const char* name, std::vector<twval> args) {
        raised.clear();
        try {
            const twval f = CurrentThread().globalObject->GetPropertyByName(name);
            return InvokeFunction(BoxObject(CurrentThread().globalObject), f, static_cast<int32_t>(args.size()),
                                  args.data());
        } catch (const ScriptException& e) {
            raised = ValueIsString(e.value) ? ValueCString(e.value) : "<error>";
            if (VXObjectBase* o = ValueToObjectOrNull(e.value)) {
                const twval m = o->GetPropertyByName("message");
                if (ValueIsString(m)) raised = ValueCString(m);
            }
        }
        return kUndefined;
    }
    twval Group() { return BoxCString("Streamed"); }
    int32_t Status() { return ArgToInt32(Call("texturegroup_get_status", {Group()})); }

    // One frame's advance, then a moment for the job thread.
    void Frame() {
        manager.Update();
        ++frames;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Frames until the condition holds (true) or a limit far beyond any read passes (false).
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 5000; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }
    // The GPU texture a draw of the page's texture id samples.
    int32_t DrawnWith() { return GetTextureId(GetTexture(page)); }
    // The page's own pixel at spr_page's frame, read back from the GPU.
    std::vector<uint8_t> PagePixel() {
        std::vector<uint8_t> out(4, 0xEE);
        EXPECT_TRUE(CopyTextureToBuffer(page, out.data(), pageEntry->x, pageEntry->y, 1, 1));
        return out;
    }
    void WritePage(const std::vector<uint8_t>& bytes) {
        std::ofstream(pageFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> PageBytes() {
        std::ifstream in(pageFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Resident() {
        const Texture* t = FindTexture(page);
        return t && t->data && !t->placeholder;
    }

    TextureLoadManager& manager = TextureLoadManager::Get();
    fs::path root, pageFile;
    std::string savedAssets, raised;
    int32_t group = -1, page = -1, holdPage = -1;
    const TexturePageEntry* pageEntry = nullptr;
    int frames = 0;
};

TEST_F(TextureStreamingTest, ADrawShowsThePlaceholderThenTheStreamedPageAFewFramesLaterAndLogsTheFile) {
    manager.verbosity = 1;
    const auto size = fs::file_size(pageFile);
    LoadSave_GetSavePrefix();  // logs the save area once, before the capture
    test::LogCapture log;
    EXPECT_EQ(Status(), kGroupStatusNotLoaded);
    // The first draw queues the group and borrows the placeholder's page.
    EXPECT_EQ(DrawnWith(), holdPage);
    EXPECT_EQ(Status(), kGroupStatusLoading);
    EXPECT_EQ(ArgToReal(Call("texture_get_width", {BoxInt32(page)})), 1);
    Frame();
    EXPECT_EQ(DrawnWith(), holdPage);  // the read has only started
    ASSERT_TRUE(RunUntil([&] { return Resident(); }));
    // Attached in the second frame at the earliest.
    EXPECT_GE(frames, 2);
    EXPECT_EQ(DrawnWith(), page);
    EXPECT_EQ(PagePixel(), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(ArgToReal(Call("texture_get_width", {BoxInt32(page)})), FindTexture(page)->width);
    EXPECT_GT(FindTexture(page)->width, 1);
    ASSERT_TRUE(RunUntil([&] { return Status() == kGroupStatusReady; }));
    EXPECT_TRUE(ArgToBool(Call("texture_is_ready", {Group()})));
    EXPECT_EQ(manager.PendingFileRequests(), 0);
    EXPECT_EQ(log.Text(), fmt::format("Loaded texture - Streamed_0.png - {}({:#08x})\n", size, size));
}

TEST_F(TextureStreamingTest, AGameWithADynamicGroupStartsTheReadingThreadBeforeAnyPageIsAskedFor) {
    JobQueue& worker = *GetJobManager()->Workers()[0];
    // A job system started afresh keeps its worker asleep until there is work...
    GetJobManager()->Shutdown();
    GetJobManager()->StartThreads();
    ASSERT_FALSE(worker.ThreadRunning());
    // ...but setting up textures with a dynamic group among them starts it, so that the frame that
    // asks for the first page does not pay for starting a thread.
    AssignTexturesToGroups();
    EXPECT_TRUE(worker.ThreadRunning());
    EXPECT_EQ(manager.PendingFileRequests(), 0);
}

TEST_F(TextureStreamingTest, UnloadingFreesThePagesAndTheNextDrawLoadsThemAgain) {
    EXPECT_TRUE(ArgToBool(Call("texturegroup_load", {Group()})));
    ASSERT_TRUE(RunUntil([&] { return Status() == kGroupStatusReady && manager.PendingGroupRequests() == 0; }));
    EXPECT_TRUE(ArgToBool(Call("texturegroup_unload", {Group()})));
    EXPECT_FALSE(Resident());
    EXPECT_EQ(Status(), kGroupStatusNotLoaded);
    EXPECT_EQ(FindGpuTexture(page), nullptr);
    // Drawn every frame, as a game would.
    ASSERT_TRUE(RunUntil([&] { return DrawnWith() == page; }));
    EXPECT_EQ(PagePixel(), (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST_F(TextureStreamingTest, UnloadingWhileTheReadIsInFlightCancelsItAndAttachesNothing) {
    EXPECT_TRUE(ArgToBool(Call("texturegroup_load", {Group()})));
    Frame();  // the file's read is queued on the job thread
    EXPECT_TRUE(ArgToBool(Call("texturegroup_unload", {Group()})));
    ASSERT_TRUE(RunUntil([&] { return manager.PendingFileRequests() == 0 && manager.PendingGroupRequests() == 0; }));
    EXPECT_FALSE(Resident());
    EXPECT_EQ(FindTexture(page)->data, nullptr);
    EXPECT_EQ(FindTexture(page)->loadState, 0);
    EXPECT_EQ(Status(), kGroupStatusNotLoaded);
}

TEST_F(TextureStreamingTest, GroupBuiltinsAnswerForKnownDefaultAndUnknownGroups) {
    test::LogCapture log;
    // A second load in the same frame finds the first queued.
    EXPECT_TRUE(ArgToBool(Call("texturegroup_load", {Group()})));
    EXPECT_FALSE(ArgToBool(Call("texturegroup_load", {Group()})));
    EXPECT_EQ(manager.PendingGroupRequests(), 1);
    EXPECT_TRUE(ArgToBool(Call("texturegroup_load", {BoxCString("Default")})));
    EXPECT_NE(log.Take().find("\"Default\" is of type Default"), std::string::npos);
    EXPECT_EQ(ArgToInt32(Call("texturegroup_get_status", {BoxCString("Default")})), kGroupStatusLoaded);
    EXPECT_EQ(ArgToInt32(Call("texturegroup_get_status", {BoxCString("Nowhere")})), kGroupStatusUnknown);
    EXPECT_FALSE(ArgToBool(Call("texturegroup_load", {BoxCString("Nowhere")})));
    EXPECT_FALSE(ArgToBool(Call("texturegroup_unload", {BoxCString("Default")})));
    EXPECT_FALSE(ArgToBool(Call("texture_is_ready", {BoxCString("Nowhere")})));
    EXPECT_NE(log.Take().find("texture_is_ready(): Texture group Nowhere not found\n"), std::string::npos);

    VXArray* ids = ScriptArrayOf(Call("texturegroup_get_textures", {Group()}));
    ASSERT_NE(ids, nullptr);
    ASSERT_EQ(ids->Length(), 1u);
    EXPECT_EQ(ArgToInt32(ids->Get(0)), page);
    EXPECT_EQ(ScriptArrayOf(Call("texturegroup_get_textures", {BoxCString("Nowhere")}))->Length(), 0u);

    VXArray* uvs = ScriptArrayOf(Call("texture_get_uvs", {BoxInt32(0)}));
    std::vector<double> values;
    for (uint32_t i = 0; i < uvs->Length(); ++i) values.push_back(ArgToReal(uvs->Get(i)));
    EXPECT_EQ(values, (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(ArgToReal(Call("texture_get_width", {BoxInt32(-5)})), 1);
    // A texture argument that is no number raises the conversion's error.
    Call("texture_get_texel_height", {BoxCString("Streamed")});
    EXPECT_NE(raised, "");
}

TEST_F(TextureStreamingTest, SetModeStoresItsFlagsAndRefusesASpriteItCannotFind) {
    const int32_t placeholder = manager.placeholderTextureId;
    Call("texturegroup_set_mode", {BoxBool(false)});
    EXPECT_FALSE(manager.autoload);
    EXPECT_EQ(manager.placeholderTextureId, placeholder);
    // Without autoload a draw borrows the placeholder and queues nothing.
    EXPECT_EQ(DrawnWith(), holdPage);
    EXPECT_EQ(manager.PendingGroupRequests(), 0);
    Call("texturegroup_set_mode", {BoxBool(true), BoxBool(true), BoxInt32(-1)});
    EXPECT_EQ(raised, "asset not found");
    EXPECT_TRUE(manager.autoload);
    EXPECT_TRUE(manager.debugEnabled);
    Call("texturegroup_set_mode", {BoxBool(true), BoxBool(false), BoxCString("spr_hold")});
    EXPECT_EQ(raised, "value was not an asset ref");
    Call("texture_debug_messages", {BoxInt32(3)});
    EXPECT_EQ(manager.verbosity, 3);
}

// A page file that is missing, empty, cut short anywhere or has any bit flipped: the texture ends
// marked failed (or, for a flip the decoder does not notice, loaded), the group request ends, and
// drawing goes on with the placeholder.
TEST_F(TextureStreamingTest, DamagedPageFilesLeaveTheFailureStateAndTheGameRunning) {
    const std::vector<uint8_t> good = PageBytes();
    // Only the explicit loads below read the file.
    manager.autoload = false;
    ASSERT_GT(good.size(), 40u);
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        bool missing = false;
    };
    std::vector<Case> cases{{"missing", {}, true}, {"empty", {}}, {"not an image", {'h', 'e', 'l', 'l', 'o'}}};
    for (size_t n = 1; n < good.size(); n += 5) cases.push_back({"cut to " + std::to_string(n), {good.begin(), good.begin() + n}});
    for (size_t i = 0; i < good.size(); i += 3) {
        std::vector<uint8_t> flipped = good;
        flipped[i] ^= static_cast<uint8_t>(1u << (i % 8));
        cases.push_back({"bit flipped at " + std::to_string(i), flipped});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.missing) fs::remove(pageFile);
        else WritePage(c.bytes);
        EXPECT_TRUE(ArgToBool(Call("texturegroup_load", {Group()})));
        ASSERT_TRUE(RunUntil([&] { return manager.PendingGroupRequests() == 0 && manager.PendingFileRequests() == 0; }));
        const Texture* t = FindTexture(page);
        ASSERT_NE(t, nullptr);
        if (Resident()) {
            EXPECT_EQ(t->loadState, 0);
        } else {
            EXPECT_EQ(t->loadState, -1);
            EXPECT_EQ(GetTextureGroup(group)->failed, 1);
            EXPECT_NE(Status(), kGroupStatusReady);
            EXPECT_EQ(DrawnWith(), holdPage);
        }
        // Back to a page that was never loaded.
        manager.UnloadGroup(group);
        FindTexture(page)->loadState = 0;
        RefreshTextureGroupStatus(group);
    }
    // The untouched file still loads after all that.
    WritePage(good);
    EXPECT_TRUE(ArgToBool(Call("texturegroup_load", {Group()})));
    ASSERT_TRUE(RunUntil([&] { return Resident(); }));
    EXPECT_EQ(PagePixel(), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// A page read by the job thread is decoded off the frame, and the frame only attaches the image;
// whatever the request holds goes with it however it ends. The read's completion is called here in
// place of the job's, so that no read of the file races it.
TEST_F(TextureStreamingTest, APageDecodedWithItsReadIsAttachedOrFreedWithItsRequest) {
    const std::vector<uint8_t> good = PageBytes();
    manager.autoload = false;
    auto copyOfPage = [&] {
        auto* bytes = static_cast<uint8_t*>(TW_ALLOC(good.size(), false));
        std::memcpy(bytes, good.data(), good.size());
        return bytes;
    };
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled after the read" : "attached");
        auto* request = new TextureFileRequest(page, true);
        manager.StepFileRequest(request);
        ASSERT_EQ(request->state.load(), kFileStart);
        request->state.exchange(kFileReading);  // as if its read were on its way
        OnTextureFileRead(copyOfPage(), static_cast<uint32_t>(good.size()), static_cast<uint64_t>(request->id));
        // No frame runs until the decoder has handed the page over.
        for (int i = 0; i < 20000 && request->state.load() == kFileReading; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(request->state.load(), kFileBytesReady);
        EXPECT_TRUE(request->decodedOffThread);
        ASSERT_NE(request->decoded.load(), nullptr);
        if (cancelled) manager.CancelTextureRequests(page, false);
        ASSERT_TRUE(RunUntil([&] { return manager.PendingFileRequests() == 0; }));
        EXPECT_EQ(Resident(), !cancelled);
        if (!cancelled) {
            EXPECT_EQ(PagePixel(), (std::vector<uint8_t>{255, 0, 0, 255}));
        }
        manager.UnloadGroup(group);
    }
    // A read whose request is no longer queued hands its bytes back (a leak otherwise).
    OnTextureFileRead(copyOfPage(), static_cast<uint32_t>(good.size()), uint64_t{0x7FFFFFF0});
    EXPECT_EQ(manager.PendingFileRequests(), 0);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Every texture built-in with NaN, infinities, huge and negative numbers, unknown ids and names of
// the wrong type: each returns or raises a script error, never more.
TEST_F(TextureStreamingTest, BadArgumentsReturnOrRaiseAndNothingElse) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<twval> values{BoxDouble(std::nan("")), BoxDouble(inf), BoxDouble(-inf), BoxDouble(1e300),
                                    BoxDouble(-2147483649.0), BoxInt32(-1), BoxInt32(INT32_MAX), BoxInt32(7),
                                    BoxCString(""), BoxCString("Streamed"), kUndefined, BoxPtr(&values)};
    const std::vector<std::pair<const char*, int>> builtins{
        {"texture_get_width", 1},        {"texture_get_height", 1},      {"texture_get_texel_width", 1},
        {"texture_get_texel_height", 1}, {"texture_get_uvs", 1},         {"texture_set_stage", 2},
        {"texturegroup_get_textures", 1}, {"texture_is_ready", 1},       {"texture_prefetch", 1},
        {"texture_flush", 1},            {"texturegroup_load", 2},       {"texturegroup_unload", 1},
        {"texturegroup_get_status", 1},  {"texturegroup_set_mode", 3},   {"texture_debug_messages", 1}};
    for (const auto& [name, count] : builtins)
        for (const twval& v : values) {
            std::vector<twval> args(static_cast<size_t>(count), v);
            if (count == 2 && std::string(name) == "texture_set_stage") args[1] = BoxInt32(page);
            Call(name, args);
        }
    // Whatever the calls left queued or flushed, frames and draws go on.
    manager.autoload = true;
    manager.verbosity = 0;
    ASSERT_TRUE(RunUntil([&] { return DrawnWith() == page; }));
    // A flushed page lets its GPU texture and data go: the next draw shows the placeholder (not a
    // texture without a GPU copy) and loads the page again.
    Call("texture_flush", {BoxInt32(page)});
    EXPECT_EQ(raised, "");
    EXPECT_EQ(FindGpuTexture(page), nullptr);
    EXPECT_EQ(DrawnWith(), holdPage);
    DrawTexturedQuad(DrawnWith(), -1, 1, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    FlushBatch(true);
    ASSERT_TRUE(RunUntil([&] { return DrawnWith() == page; }));
    EXPECT_EQ(PagePixel(), (std::vector<uint8_t>{255, 0, 0, 255}));
    // A group name flushes every dynamic page; the game file's pages stay on the GPU.
    Call("texture_flush", {Group()});
    EXPECT_EQ(FindGpuTexture(page), nullptr);
    EXPECT_NE(FindGpuTexture(holdPage), nullptr);
}

}  // namespace
}  // namespace tw
