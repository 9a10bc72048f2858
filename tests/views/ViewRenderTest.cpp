// The view renderer over a tool-built game, drawn headless on the software device: the draw-event
// phases and their order, the layer walk, the port table and cameras, the GUI transform and the
// room's clear colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "RenderFixture.h"
#include "core/FrameTimer.h"
#include "render/Camera.h"
#include "render/Coordinates.h"
#include "render/DrawColour.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "input/InputManager.h"
#include "instances/Instance.h"
#include "framework/Framework.h"
#include "views/RoomBackground.h"
#include "views/ViewRender.h"
#include "rooms/LayerManager.h"
#include "rooms/LayerScripts.h"
#include "rooms/Room.h"
#include "twvm/Object.h"
#include "render/TextureChunks.h"
#include "wad/WadReader.h"

namespace twtest {
namespace {

using namespace tw;

int32_t RoomIndexNamed(const char* name) {
    for (int32_t i = 0; i < RoomTableLength(); ++i)
        if (CRoomTW* room = GetRoom(i); room && room->name == name) return i;
    return -1;
}

int32_t CameraCount() {
    int32_t n = 0;
    for (CCamera* c : GetCameraManager()->cameras) n += c ? 1 : 0;
    return n;
}

CInstance* InstanceAtX(CRoomTW* room, float x) {
    for (CInstance* instance : room->active)
        if (instance->x == x) return instance;
    return nullptr;
}

// The texture pages of a loaded game, decoded into the texture table again.
bool ReadTexturePages(LoadedWad* wad) {
    int64_t at = 8;  // past the FORM header
    while (at + 8 <= wad->size) {
        uint32_t length;
        std::memcpy(&length, wad->data + at + 4, 4);
        if (std::memcmp(wad->data + at, "TXTR", 4) == 0)
            return TextureChunkHandler(nullptr, reinterpret_cast<const int32_t*>(wad->data + at + 8), length, wad);
        at += 8 + int64_t{length};
    }
    return false;
}

class ViewRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        static LoadedWad* game = nullptr;
        if (!game) {
            TimingInit();
            testing::internal::CaptureStdout();
            const bool loaded = LoadWad(VIEWS_GAME);
            const std::string output = testing::internal::GetCapturedStdout();
            ASSERT_TRUE(loaded) << output;
            game = GetLoadedWad(LoadedWadCount() - 1);
        } else {
            // The render fixture empties the texture table after each test: the game's pages are
            // read again from the loaded file.
            ASSERT_TRUE(ReadTexturePages(game));
        }
        ResetViewPortState();
        ResetViewRenderState();
        SetWindowSize(kWidth, kHeight);
        GetApplicationSurfaceState().initialWindowWidth = kWidth;
        GetApplicationSurfaceState().initialWindowHeight = kHeight;
        ResetDrawColourState();
    }

    void TearDown() override {
        ResetSurfaces();
        ResetViewPortState();
        RenderTest::TearDown();
    }

    CRoomTW* Enter(const char* name) {
        const int32_t index = RoomIndexNamed(name);
        EXPECT_GE(index, 0) << name;
        testing::internal::CaptureStdout();
        if (GetCurrentRoom()) GotoRoom(index);
        else StartRoom(index, true);
        entered = testing::internal::GetCapturedStdout();
        return GetCurrentRoom();
    }

    // One room step (its last phase draws the room); what the scripts printed.
    std::string Step(CRoomTW* room) {
        RendererBeginFrame();
        SetRenderTarget(0, kWindowTargetId, -1);
        SetViewport(0, 0, kWidth, kHeight);
        ClearTargets(0xFF000000, 1.0f, 0, 7);
        testing::internal::CaptureStdout();
        CRoomTW::Step(room);
        std::string output = testing::internal::GetCapturedStdout();
        FlushBatch(true);
        return output;
    }

    std::string entered;  // what the scripts printed while the room started

    std::vector<uint8_t> ReadWindow() {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        ReadTexturePixels(kWindowTargetId, pixels.data(), 0, 0, kWidth, kHeight);
        return pixels;
    }
};

TEST_F(ViewRenderTest, TheCursorSpriteIsDrawnLastAtTheMouseAndCountsItsFrames) {
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    GetCursorState().sprite = 0;
    MouseDeviceState& mouse = GetInputManager().Device(0);
    mouse.windowX = 40;
    mouse.windowY = 20;
    Step(room);
    EXPECT_EQ(GetCursorState().frame, 1u);
    const std::vector<uint8_t> pixels = ReadWindow();
    auto red = [&](int32_t x, int32_t y) {
        const size_t p = (size_t(y) * kWidth + size_t(x)) * 4;
        return pixels[p] == 255 && pixels[p + 1] == 0 && pixels[p + 2] == 0;
    };
    EXPECT_TRUE(red(40, 20) && red(43, 23));
    EXPECT_FALSE(red(39, 20) || red(44, 20) || red(40, 24));
    GetCursorState().sprite = 57;  // names no sprite: nothing drawn, nothing counted
    Step(room);
    EXPECT_EQ(GetCursorState().frame, 1u);
    mouse.windowX = mouse.windowY = 0;
}

TEST_F(ViewRenderTest, WithoutLayersDrawBeginAndEndRunFromTheLastInstanceToTheFirst) {
    CRoomTW* room = Enter("rm_nolayers");
    ASSERT_NE(room, nullptr);
    // Instances are always placed on a layer: the room loses its layers to draw without any.
    LayerManager::ClearRoomLayers(room);
    ASSERT_EQ(room->firstLayer, nullptr);
    EXPECT_EQ(Step(room), "begin 3\nbegin 2\nbegin 1\nend 3\nend 2\nend 1\n");
}

TEST_F(ViewRenderTest, ADeactivatedInstanceEndsOnlyTheWalkOfItsLayer) {
    CRoomTW* room = Enter("rm_layers");
    ASSERT_NE(room, nullptr);
    // Layers are walked from the deepest: Low (20, 21) before Top (10, 11).
    EXPECT_EQ(Step(room), "draw 20\ndraw 21\ndraw 10\ndraw 11\ngui 20\ngui 21\ngui 10\ngui 11\n");
    CInstance* low = InstanceAtX(room, 20);
    ASSERT_NE(low, nullptr);
    low->Deactivate();
    CRoomTW::ApplyActivation(room);
    const std::string output = Step(room);
    EXPECT_EQ(output.find("draw 20"), std::string::npos) << output;
    EXPECT_NE(output.find("draw 10\ndraw 11\n"), std::string::npos) << output;
    EXPECT_NE(output.find("gui 10\ngui 11\n"), std::string::npos) << output;
    low->Activate();
    CRoomTW::ApplyActivation(room);
}

// Elements that change their own layer while it is drawn.
struct WalkLog {
    std::vector<std::string> drawn;
};
WalkLog gWalk;

class ScriptedElement : public CLayerElementBase<ScriptedElement> {
public:
    enum Action { kNothing, kRemoveSelfAndNext, kDestroyLayer };
    ScriptedElement(const char* label, Action action) : label(label), action(action) {}
    void Draw(const VisibleRect&, CRoomTW* room, CLayer* layer) override {
        gWalk.drawn.push_back(label);
        if (action == kRemoveSelfAndNext) {
            const int32_t nextId = next ? next->id : -1;
            LayerManager::RemoveElement(room, id, false, false);
            if (nextId != -1) LayerManager::RemoveElement(room, nextId, false, false);
        } else if (action == kDestroyLayer) {
            LayerManager::DestroyLayer(room, layer->id);
        }
    }
    const char* label;
    Action action;
};

TEST_F(ViewRenderTest, ElementsRemovedOrLayersDestroyedDuringTheWalkAreNeverFollowed) {
    CRoomTW* room = Enter("rm_layers");
    ASSERT_NE(room, nullptr);
    CLayer* top = LayerManager::GetLayerByName(room, "Top");
    CLayer* low = LayerManager::GetLayerByName(room, "Low");
    ASSERT_TRUE(top && low);
    for (auto [label, action] : {std::pair{"t1", ScriptedElement::kRemoveSelfAndNext},
                                 std::pair{"t2", ScriptedElement::kNothing}, std::pair{"t3", ScriptedElement::kNothing}})
        LayerManager::AddElement(room, top, new ScriptedElement(label, action), true);
    for (auto [label, action] : {std::pair{"l1", ScriptedElement::kDestroyLayer},
                                 std::pair{"l2", ScriptedElement::kNothing}})
        LayerManager::AddElement(room, low, new ScriptedElement(label, action), true);
    gWalk.drawn.clear();
    const std::string output = Step(room);
    // Low goes first and is destroyed by l1; Top loses t1 and t2 while t1 draws and goes on with t3.
    EXPECT_EQ(gWalk.drawn, (std::vector<std::string>{"l1", "t1", "t3"}));
    EXPECT_NE(output.find("draw 10\ndraw 11\n"), std::string::npos) << output;
    EXPECT_EQ(LayerManager::GetLayerByName(room, "Low"), nullptr);
    // The next frame draws what is left.
    gWalk.drawn.clear();
    Step(room);
    EXPECT_EQ(gWalk.drawn, (std::vector<std::string>{"t3"}));
}

TEST_F(ViewRenderTest, EachRoomStartMakesACameraPerView) {
    Enter("rm_layers");
    const int32_t before = CameraCount();
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(CameraCount(), before + 8);
    Enter("rm_views");
    EXPECT_EQ(CameraCount(), before + 16);
    for (RoomView* view : room->views) EXPECT_NE(GetCameraManager()->GetCamera(view->cameraId), nullptr);
}

TEST_F(ViewRenderTest, ThePortTableFollowsTheVisibleViewsAndTheirCameras) {
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    SetWindowSize(128, 96);
    GetApplicationSurfaceState().enabled = 0;  // the room draws into the window, of the window's size
    Step(room);
    const ViewPortRecord* ports = GetViewPortTable();
    EXPECT_TRUE(ports[0].visible && ports[1].visible);
    EXPECT_FALSE(ports[2].visible);
    EXPECT_EQ(ports[1].portX, 32.0f);
    EXPECT_EQ(ports[1].viewX, 100.0f);
    EXPECT_EQ(ports[0].cameraId, room->views[0]->cameraId);
    // The ports span 64 x 64 of a surface of the window's size.
    EXPECT_EQ(GetApplicationSurfaceState().portScaleX, 2.0f);
    EXPECT_EQ(GetApplicationSurfaceState().portScaleY, 1.5f);
    // View 0 follows the walker at (120, 40).
    CCamera* camera = GetCameraManager()->GetCamera(room->views[0]->cameraId);
    ASSERT_NE(camera, nullptr);
    EXPECT_LE(camera->GetViewX(), 120.0f);
    EXPECT_GT(camera->GetViewX() + camera->GetViewWidth(), 120.0f);
    // Window points map through the table: (80, 48) is 8 pixels into view 1's port, half way down.
    int32_t roomX = 0, roomY = 0;
    WindowToRoomCoords(80, 48, roomX, roomY);
    EXPECT_EQ(roomX, 108);
    EXPECT_EQ(roomY, 32);
    EXPECT_EQ(ViewAtWindowPoint(80, 48), 1);
    EXPECT_EQ(ViewAtWindowPoint(20, 48), 0);
}

TEST_F(ViewRenderTest, TheApplicationSurfaceIsMadeOnDemandAndFreedWhenSwitchedOff) {
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    ApplicationSurfaceState& s = GetApplicationSurfaceState();
    Step(room);
    const int32_t id = s.surfaceId;
    ASSERT_TRUE(SurfaceExists(id));
    EXPECT_EQ(SurfaceGetWidth(id), kWidth);
    Step(room);
    EXPECT_EQ(s.surfaceId, id);
    s.enabled = 0;
    Step(room);
    EXPECT_EQ(s.surfaceId, int32_t(0xFEEEDEAD));
    EXPECT_FALSE(SurfaceExists(id));
    EXPECT_EQ(s.inUse, 0);
}

TEST_F(ViewRenderTest, TheApplicationSurfaceIsLetterboxedIntoTheWindow) {
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    constexpr int32_t kWindowWidth = 1280, kWindowHeight = 720;
    for (int32_t id : {kWindowTargetId, kWindowTargetId | 0x7F000000}) {
        EraseRenderTarget(id);
        DestroyTexture(id);
    }
    CreateRenderTarget(kWindowTargetId, kWindowWidth, kWindowHeight, kWindowWidth, kWindowHeight, 1,
                       kTextureFormatRGBA8);
    SetWindowSize(kWindowWidth, kWindowHeight);
    GetApplicationSurfaceState().initialWindowWidth = 640;
    GetApplicationSurfaceState().initialWindowHeight = 480;
    SetRoomBackgroundShowColour(true);
    SetRoomBackgroundColour(0x00FF00);
    Step(room);
    SetRoomBackgroundShowColour(false);
    SetRoomBackgroundColour(kDefaultRoomBackgroundColour);
    std::vector<uint8_t> row(size_t(kWindowWidth) * 4);
    for (int32_t y : {0, 360, 719}) {
        ReadTexturePixels(kWindowTargetId, row.data(), 0, y, kWindowWidth, 1);
        for (int32_t x = 0; x < kWindowWidth; ++x) {
            const bool inside = x >= 160 && x < 160 + 960;
            ASSERT_EQ(row[size_t(x) * 4 + 1], inside ? 255 : 0) << "(" << x << ", " << y << ")";
        }
    }
}

TEST_F(ViewRenderTest, PortsOfNoWidthKeepThePortScaleAtOne) {
    CRoomTW* room = Enter("rm_flat");
    ASSERT_NE(room, nullptr);
    GetApplicationSurfaceState().enabled = 0;
    Step(room);
    EXPECT_TRUE(GetViewPortTable()[0].visible);
    EXPECT_EQ(GetApplicationSurfaceState().portScaleX, 1.0f);
    EXPECT_EQ(GetApplicationSurfaceState().portScaleY, 1.0f);
}

TEST_F(ViewRenderTest, ShowColourClearsEveryViewBeforeItDraws) {
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    RoomBackgroundComponent* background = GetRoomBackgroundComponent(room->entity);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->showColour, 0);
    EXPECT_EQ(background->colour, 0xC0C0C0u);
    SetRoomBackgroundShowColour(true);
    SetRoomBackgroundColour(0x0000FF);
    Step(room);
    const std::vector<uint8_t> pixels = ReadWindow();
    for (size_t p = 0; p < pixels.size(); p += 4) {
        ASSERT_EQ(pixels[p], 255) << "pixel " << p / 4;
        ASSERT_EQ(pixels[p + 1], 0) << "pixel " << p / 4;
        ASSERT_EQ(pixels[p + 3], 255) << "pixel " << p / 4;
    }
    SetRoomBackgroundShowColour(false);
    SetRoomBackgroundColour(kDefaultRoomBackgroundColour);
}

TEST_F(ViewRenderTest, TheGuiSizeSetsTheGuiScaleAndRectangle) {
    Enter("rm_layers");
    SetWindowSize(640, 480);
    const struct {
        int32_t guiWidth, guiHeight;
        float scaleX, scaleY;
        int32_t left, top, right, bottom;
    } cases[] = {
        {320, 240, 2.0f, 2.0f, 0, 0, 320, 240},
        {-1, -1, 1.0f, 1.0f, 0, 0, 640, 480},
        {1280, 240, 0.5f, 2.0f, 0, 0, 1280, 240},
        {0, 0, 1.0f, 1.0f, 0, 0, 640, 480},  // a size of 0 would divide by zero: the scale stays 1
    };
    for (const auto& c : cases) {
        GetGuiState().width = c.guiWidth;
        GetGuiState().height = c.guiHeight;
        Matrix4 m, inverse;
        float sx, sy, ox, oy;
        BuildGuiTransform(m, inverse, sx, sy, ox, oy);
        EXPECT_EQ(sx, c.scaleX) << c.guiWidth;
        EXPECT_EQ(sy, c.scaleY) << c.guiWidth;
        EXPECT_TRUE(std::isfinite(inverse.m[0]) && std::isfinite(inverse.m[12])) << c.guiWidth;
        ApplyGuiTransform();
        int32_t left, top, right, bottom;
        ASSERT_TRUE(GetCurrentRoomVisibleRect(left, top, right, bottom));
        EXPECT_EQ(left, c.left) << c.guiWidth;
        EXPECT_EQ(top, c.top) << c.guiWidth;
        EXPECT_EQ(right, c.right) << c.guiWidth;
        EXPECT_EQ(bottom, c.bottom) << c.guiWidth;
        EXPECT_EQ(GetMatrices()[kMatrixView].m[0], c.scaleX) << c.guiWidth;
    }
}

TEST_F(ViewRenderTest, RoomInfoReportsTheClearColour) {
    CRoomTW* room = Enter("rm_views");
    ASSERT_NE(room, nullptr);
    SetRoomBackgroundColour(0x123456);
    VXObjectBase* info = NewEmptyObject();
    for (RoomInfoHook hook : RoomInfoHooks()) hook(room, info);
    EXPECT_EQ(info->GetPropertyByName("colour"), BoxDouble(double(0x123456)));
    SetRoomBackgroundColour(kDefaultRoomBackgroundColour);
}

// Runs last: once a layer script has run, draw events always take the layer walk.
TEST_F(ViewRenderTest, RoomInfoReportsLayerScriptsAndBeginScriptsRunAroundTheirLayer) {
    CRoomTW* room = Enter("rm_scripts");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(entered, "Scripted: begin dr_begin, end -1\nPlain: begin -1, end -1\n");
    // The begin script runs with the layer script instance as self (it has no x). Before that
    // instance exists, events nobody answers skip the walk: Draw Pre and Draw Begin run no hook;
    // the layer draw makes the instance, and from then on Draw End, Draw Post and the three GUI
    // events walk the layers too. The instance lives on once made, so its absence is seen only in
    // a fresh process.
    auto lines = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "begin undefined\n";
        return text;
    };
    tw::test::InFreshProcess([&] {
        if (!tw::test::Require(LayerScriptInstance() == nullptr, "no layer script instance yet")) return false;
        const std::string first = Step(room);
        if (!tw::test::Require(first == lines(6), first.c_str())) return false;
        return tw::test::Require(LayerScriptInstance() != nullptr, "the layer draw made the instance");
    });
    // With the instance made, every draw event walks the layers.
    Step(room);
    EXPECT_NE(LayerScriptInstance(), nullptr);
    EXPECT_EQ(Step(room), lines(8));
}

}  // namespace
}  // namespace twtest
