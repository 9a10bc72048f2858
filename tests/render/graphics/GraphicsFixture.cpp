/*
 * Runs script built-ins against a real GPU device and a loaded game, and captures what they
 * return, raise and draw. An environment opens the device, creates the window target, loads the
 * game and uploads its textures once, and that state is shared by the tests. Around each test the
 * fixture resets the draw state, clears the current room and begins a fresh frame, then destroys
 * the instances the test spawned. Script errors don't escape a call: they end up as text in
 * raised, which each new call empties.
 */
#include "GraphicsFixture.h"

#include <cstdio>
#include <string>

#include "FileEnvironment.h"
#include "TestGpu.h"
#include "entities/EntityStore.h"
#include "render/Batch.h"
#include "render/Camera.h"
#include "render/DefaultProgram.h"
#include "render/DrawColour.h"
#include "render/DrawState.h"
#include "render/DrawSwitches.h"
#include "render/GpuBuffers.h"
#include "render/GpuDevice.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/PipelineCache.h"
#include "render/Primitives.h"
#include "render/RenderState.h"
#include "render/RenderTargets.h"
#include "render/TextureTable.h"
#include "instances/Instance.h"
#include "instances/Objects.h"
#include "rooms/Room.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"
#include "core/CoreChunks.h"
#include "wad/WadReader.h"

namespace twtest {

using namespace tw;

namespace {

class GraphicsEnvironment : public ::testing::Environment {
public:
    // The order matters: the renderer needs the device before it can create targets, and the
    // textures can be uploaded only once the game that holds them is loaded.
    void SetUp() override {
        OpenTestGpu(instance, adapter, device, queue, errors);
        // The renderer is given the addresses of this object's members, so they must stay valid
        // until TearDown passes null.
        SetDeviceAndQueue(&device, &queue);
        for (auto kind : {StagingKind::Vertex, StagingKind::Index, StagingKind::Uniform})
            SetStagingChunkSize(kind, 1 << 20);
        ResetRenderState();
        ResetRenderStats();
        InitRenderDefaults(0, 0, float(kTargetSize), float(kTargetSize), false);
        CreateRenderTarget(kWindowTargetId, kTargetSize, kTargetSize, kTargetSize, kTargetSize, 1,
                           kTextureFormatRGBA8);
        // The loader's output is held back and shown only if loading fails. The capture is ended
        // before the assertion, which would otherwise leave standard output redirected.
        testing::internal::CaptureStdout();
        const bool loaded = LoadWad(GRAPHICS_GAME);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        UploadAllSpriteTextures();
        UploadTextureImage(GetWhiteTextureId(), false);
    }
    void TearDown() override {
        // The renderer lets go of its own objects first, then forgets the device, and only then
        // are the handles released, in the reverse of the order they build on each other.
        ShutdownRenderCore();
        ResetRenderState();
        ReleaseDeviceObjects();
        SetDeviceAndQueue(nullptr, nullptr);
        wgpuQueueRelease(queue);
        wgpuDeviceRelease(device);
        wgpuAdapterRelease(adapter);
        wgpuInstanceRelease(instance);
        // Checked last, so that device errors reported during the shutdown count as well as those
        // from the tests.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    WGPUInstance instance = nullptr;
    WGPUAdapter adapter = nullptr;
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    std::vector<std::string> errors;
};

[[maybe_unused]] ::testing::Environment* const gGraphics = twtest::AddFileEnvironment(__FILE__, new GraphicsEnvironment);

// A script can throw any value. A string is the message itself, an object is asked for its
// "message" property, and anything else gives a fixed text, so that a throw still leaves a trace
// in raised.
std::string MessageOf(twval v) {
    if (ValueIsString(v)) return ValueCString(v);
    if (VXObjectBase* o = ValueToObjectOrNull(v)) {
        twval m = o->GetPropertyByName("message");
        if (ValueIsString(m)) return ValueCString(m);
    }
    return "<no message>";
}

}  // namespace

twval Num(double d) { return BoxDouble(d); }
twval Int(int32_t i) { return BoxInt32(i); }
twval Str(const char* s) { return BoxCString(s); }

// The frame begins last, after the draw state has been reset, so its clear and viewport don't
// start from what the previous test left.
void GraphicsTest::SetUp() {
    ResetDrawColourState();
    ResetDrawSwitches();
    SetDrawDepth(0);
    SetCornerIdFlag(false);
    SetCurrentRoom(nullptr);
    BeginFrame();
}

void GraphicsTest::TearDown() {
    // Whatever is still batched is drawn before the instances behind it go away.
    FlushBatch(true);
    for (CInstance* instance : spawned) {
        instance->OnRemove();
        instance->Unlink();
        GetEntityStore().DestroyEntity(instance->entity);
        instance->entity = 0;
    }
    SetCurrentRoom(nullptr);
    ResetDrawColourState();
}

// A thrown script error returns undefined, the same as a built-in with no result, so tests look at
// raised to tell them apart. Leaving self undefined runs the call on the global object, which is
// how tests make a call outside any instance. Other C++ exceptions pass through.
twval GraphicsTest::Call(const char* name, std::vector<twval> args, twval self) {
    raised.clear();
    try {
        twval f = CurrentThread().globalObject->GetPropertyByName(name);
        if (self == kUndefined) self = BoxObject(CurrentThread().globalObject);
        return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
    } catch (const ScriptException& e) {
        raised = MessageOf(e.value);
    }
    return kUndefined;
}

twval GraphicsTest::Call(const char* name, std::vector<twval> args, CInstance* self) {
    return Call(name, std::move(args), BoxObject(self->GetWrapper()));
}

// The index must name an object of the loaded game. The instance is remembered so that TearDown
// can remove it.
CInstance* GraphicsTest::Spawn(int32_t objectIndex) {
    CInstance* instance = FindObjectByIndex(objectIndex)->CreateInstance();
    RunInstanceCreatedHooks(instance);
    spawned.push_back(instance);
    return instance;
}

// Table slots can be empty, so each is tested before its name is read. An unknown name gives null,
// which callers use unchecked, so the name must exist in the game.
CSpriteTW* GraphicsTest::Sprite(const char* name) {
    for (int32_t i = 0; i < int32_t(SpriteTable().items.size()); ++i)
        if (CSpriteTW* s = GetSprite(i); s && s->name == name) return s;
    return nullptr;
}

twval GraphicsTest::SpriteValue(const char* name) { return BoxObject(Sprite(name)->GetWrapperUntraced()); }

double GraphicsTest::Number(twval v) { return ValueIsInt32(v) ? ValueInt32(v) : ValueDouble(v); }

// The target is chosen before the viewport and the clear, because both apply to it. The clear
// leaves opaque black.
void GraphicsTest::BeginFrame() {
    RendererBeginFrame();
    SetRenderTarget(0, kWindowTargetId, -1);
    SetViewport(0, 0, kTargetSize, kTargetSize);
    SetDefaultCameraViewArea(0, 0, kTargetSize, kTargetSize, 0);
    ClearTargets(0xFF000000, 1.0f, 0, 7);
}

std::vector<uint8_t> GraphicsTest::ReadFrame() {
    // Batched vertices reach the target only when flushed, and without this the last draws would
    // be missing from the pixels.
    FlushBatch(true);
    std::vector<uint8_t> pixels(size_t(kTargetSize) * kTargetSize * 4);
    ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kTargetSize, kTargetSize);
    return pixels;
}

}  // namespace twtest
