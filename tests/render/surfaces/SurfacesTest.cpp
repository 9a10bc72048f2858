// Surfaces on the software device through their built-ins: ids and formats, the target stack with
// the viewport and camera it saves, read-backs, copies and saves bounded by the surfaces and the
// save area, buffers sized by format, sprites made from surfaces, and hostile arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "FakeRoom.h"
#include "RenderFixture.h"
#include "base/LoadSave.h"
#include "base/buffer/IBuffer.h"
#include "data/BufferTable.h"
#include "files/Files.h"
#include "render/Camera.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "images/VexaImage.h"
#include "render/SurfaceBuiltins.h"
#include "sprites/CSpriteTW.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace twtest {
namespace {

using namespace tw;
namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Raised errors become their message text.
twval ErrorText(int32_t, const char* message) { return BoxStdString(message); }

// Calls the surface built-ins as scripts do and keeps the text of a raised error in raised.
// Surfaces, viewport and cameras are process-wide, so they are reset both before and after each
// test; a failed test cannot leave a surface on the target stack for the next one.
class SurfaceTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        savedFactory_ = CurrentThread().errorFactory;
        // With this factory a raised error is a plain string, so tests can compare the whole
        // message.
        CurrentThread().errorFactory = ErrorText;
        // Ids start at 0 again after this, which is why some tests can name surfaces by the
        // numbers 0, 1 and 2.
        ResetSurfaces();
        ResetViewPortState();
        ResetCameraManager();
    }
    void TearDown() override {
        // Surfaces go while the base fixture is still set up; RenderTest::TearDown has to come
        // last.
        ResetSurfaces();
        ResetViewPortState();
        ResetCameraManager();
        CurrentThread().errorFactory = savedFactory_;
        RenderTest::TearDown();
    }

    // The result, or undefined with the raised error's text in `raised`.
    twval Call(const char* name, std::vector<twval> args) {
        raised.clear();
        try {
            // The function is found through the global object, so a built-in that was never
            // registered makes the test fail as well.
            twval f = CurrentThread().globalObject->GetPropertyByName(name);
            return InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data());
        } catch (const ScriptException& e) {
            raised = ValueIsString(e.value) ? ValueCString(e.value) : "<not a string>";
            // An empty raised means success, so an error without text must not look like one.
            if (raised.empty()) raised = "<empty>";
        }
        return kUndefined;
    }
    // For calls that are expected to work: a raised error fails the test here with the name of the
    // built-in, instead of turning up later as a strange number.
    int32_t CallInt(const char* name, std::vector<twval> args) {
        const twval v = Call(name, std::move(args));
        EXPECT_TRUE(raised.empty()) << name << ": " << raised;
        return ArgToInt32(v);
    }

    // Reads through the object's own get operation with the global as receiver, so variables whose
    // value is computed when read, such as application_surface, give their current value.
    twval Read(const char* variable) {
        VXObjectBase* global = CurrentThread().globalObject;
        return global->ops->get(global, InternAtom(variable), BoxObject(global), nullptr);
    }
    // An error from the assignment is dropped on purpose: the caller checks the value afterwards,
    // and that must be unchanged whether or not the write raised.
    void Assign(const char* variable, twval value) {
        try {
            CurrentThread().globalObject->OpSetByName(variable, value);
        } catch (const ScriptException&) {
        }
    }

    static twval I(int32_t v) { return BoxInt32(v); }
    static twval D(double v) { return BoxDouble(v); }

    // A surface cleared to the colour (RGBA bytes packed red first).
    int32_t Filled(int32_t w, int32_t h, uint32_t colour) {
        const int32_t id = CallInt("surface_create", {I(w), I(h)});
        FillWith(id, colour);
        return id;
    }
    // Clears through the target stack and pops again, so it can be used in the middle of a test
    // without changing what is being drawn to.
    void FillWith(int32_t id, uint32_t colour) {
        EXPECT_EQ(Call("surface_set_target", {I(id)}), kTrue) << raised;
        ClearTargets(colour, 1.0f, 0, 1);
        EXPECT_EQ(Call("surface_reset_target", {}), kTrue) << raised;
    }
    // The pixel comes back as a signed int32. With alpha 255 in the top byte it is negative, so it
    // is turned into unsigned before being compared with the colours.
    uint32_t Pixel(int32_t id, int32_t x, int32_t y) {
        return uint32_t(CallInt("surface_getpixel", {I(id), I(x), I(y)}));
    }

    // Text of the last call's error, empty if it had none. Each Call overwrites it, including
    // those made inside Filled, FillWith and Pixel.
    std::string raised;

private:
    ErrorFactory savedFactory_ = nullptr;
};

// Red is the lowest byte and alpha the highest: 0xFF0000FF is red 255, green 0, blue 0, alpha 255.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlack = 0xFF000000u;

TEST_F(SurfaceTest, RegistersItsNamesInOrderWithTheirRequiredCounts) {
    // The number is the function's length property. It counts only required arguments:
    // surface_create says 2, though the tests also pass a format as a third.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"application_surface_enable", 1},
        {"application_surface_is_enabled", 0},
        {"application_get_position", 0},
        {"application_surface_draw_enable", 1},
        {"surface_format_is_supported", 1},
        {"surface_create", 2},
        {"surface_create_ext", 3},
        {"surface_resize", 3},
        {"surface_free", 1},
        {"surface_exists", 1},
        {"surface_get_width", 1},
        {"surface_get_height", 1},
        {"surface_get_format", 1},
        {"surface_get_texture", 1},
        {"surface_get_texture_depth", 1},
        {"surface_get_target", 0},
        {"surface_get_target_depth", 0},
        {"surface_get_target_ext", 1},
        {"surface_set_target", 1},
        {"surface_set_target_ext", 2},
        {"surface_reset_target", 0},
        {"surface_depth_disable", 1},
        {"surface_get_depth_disable", 0},
        {"surface_has_depth", 1},
        {"surface_getpixel", 3},
        {"surface_getpixel_ext", 3},
        {"surface_save", 2},
        {"surface_save_part", 6},
        {"surface_copy", 4},
        {"surface_copy_part", 8},
        {"draw_surface", 3},
        {"draw_surface_ext", 8},
        {"draw_surface_stretched", 5},
        {"draw_surface_stretched_ext", 7},
        {"draw_surface_part", 7},
        {"draw_surface_part_ext", 11},
        {"draw_surface_tiled", 3},
        {"draw_surface_tiled_ext", 7},
        {"draw_surface_general", 15},
        {"buffer_get_surface", 3},
        {"buffer_set_surface", 3},
        {"buffer_get_surface_depth", 3},
        {"buffer_set_surface_depth", 3},
    };
    // Other modules define names of these shapes too: only ours are compared, in their order.
    VXObjectBase* global = CurrentThread().globalObject;
    // Collected in the order in which the global object lists its names, so comparing the two
    // vectors checks the order of registration as well as names and counts.
    std::vector<std::pair<std::string, int32_t>> found;
    for (uint32_t atom : global->OwnAtoms()) {
        const std::string name = AtomName(atom);
        bool ours = false;
        for (const auto& e : expected) ours = ours || e.first == name;
        if (!ours) continue;
        const twval f = global->GetPropertyByName(name.c_str());
        ASSERT_TRUE(ValueIsObjectTag(f)) << name;
        found.emplace_back(name, ArgToInt32(ValueToObjectOrNull(f)->GetPropertyByName("length")));
    }
    EXPECT_EQ(found, expected);
    // The read-only variable, 0xFEEEDEAD while there is no application surface.
    EXPECT_EQ(Read("application_surface"), I(int32_t(0xFEEEDEADu)));
    // Writing to the variable has no effect; the next read still gives the value for no
    // application surface.
    Assign("application_surface", I(3));
    EXPECT_EQ(Read("application_surface"), I(int32_t(0xFEEEDEADu)));
}

TEST_F(SurfaceTest, NewSurfacesTakeTheFirstFreeIdWithTheirFormatAndDepth) {
    // Despite its name the getter answers true while new surfaces get a depth buffer, and false
    // once surface_depth_disable(true) has been called.
    EXPECT_EQ(Call("surface_get_depth_disable", {}), kTrue);
    EXPECT_EQ(CallInt("surface_create", {I(8), I(4)}), 0);
    EXPECT_EQ(CallInt("surface_create", {I(2), I(2), I(int32_t(kTextureFormatR8))}), 1);
    // Without a format argument a surface gets format 6; the one made as kTextureFormatR8 reports
    // 12.
    EXPECT_EQ(CallInt("surface_get_format", {I(0)}), 6);
    EXPECT_EQ(CallInt("surface_get_format", {I(1)}), 12);
    EXPECT_EQ(CallInt("surface_get_width", {I(0)}), 8);
    EXPECT_EQ(CallInt("surface_get_height", {I(0)}), 4);
    const int32_t texture = CallInt("surface_get_texture", {I(0)});
    // The depth texture has no number of its own: its id is the colour texture's id with the bits
    // 0x7F000000 added.
    EXPECT_EQ(CallInt("surface_get_texture_depth", {I(0)}), texture | 0x7F000000);
    EXPECT_NE(FindRenderTarget(texture), nullptr);

    // Freeing does not make an id available at once. 0 and 1 have been given out, so the next
    // surface is 2 even though 0 no longer exists.
    Call("surface_free", {I(0)});
    EXPECT_EQ(Call("surface_exists", {I(0)}), kFalse);
    EXPECT_EQ(CallInt("surface_create", {I(1), I(1)}), 2);  // 0 is below the counter

    Call("surface_depth_disable", {kTrue});
    EXPECT_EQ(Call("surface_get_depth_disable", {}), kFalse);
    // The depth setting is read when the surface is made, so this one has no depth buffer and
    // answers -1 for its depth texture.
    const int32_t flat = CallInt("surface_create", {I(4), I(4)});
    EXPECT_EQ(Call("surface_has_depth", {I(flat)}), kFalse);
    EXPECT_EQ(CallInt("surface_get_texture_depth", {I(flat)}), -1);

    // Refused formats and sizes make nothing; sizes of 0 raise.
    for (int32_t format : {11, 3, 7, 8, -1, 16})
        EXPECT_EQ(CallInt("surface_create", {I(4), I(4), I(format)}), -1) << format;
    // 8192 is the largest side. One more in either direction returns -1 without an error, while a
    // side of 0 raises one.
    EXPECT_EQ(CallInt("surface_create", {I(8193), I(4)}), -1);
    EXPECT_EQ(CallInt("surface_create", {I(4), I(8193)}), -1);
    Call("surface_create", {I(0), I(4)});
    EXPECT_EQ(raised, "Can't create a surface with either a width or height with a value less than or equal to zero");
    Call("surface_create_ext", {I(0), I(4), I(4)});
    EXPECT_EQ(raised, "surface_create_ext() not supported!");
    // None of the refused attempts above used up an id: the next surface comes directly after
    // flat.
    EXPECT_EQ(CallInt("surface_create", {I(1), I(1)}), flat + 1);
}

TEST_F(SurfaceTest, SeventeenTargetsNestAndTheEighteenthRaises) {
    const int32_t a = CallInt("surface_create", {I(4), I(4)});
    const int32_t b = CallInt("surface_create", {I(4), I(4)});
    // The two surfaces alternate, b on even steps and a on odd ones, so each push really changes
    // the target.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(Call("surface_set_target", {I(i % 2 ? a : b)}), kTrue) << i << raised;
    Call("surface_set_target", {I(a)});
    EXPECT_EQ(raised, "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    // The refused push left the stack as it was, so exactly 17 pops are needed to empty it.
    EXPECT_EQ(GetSurfaceStackCount(), 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(Call("surface_reset_target", {}), kTrue) << i << raised;
    // With the stack empty there is no surface target, which reads as -1. One more pop is an
    // error.
    EXPECT_EQ(CallInt("surface_get_target", {}), -1);
    Call("surface_reset_target", {});
    EXPECT_EQ(raised, "Unbalanced surface stack. You are trying to pop a surface that has not been set.");

    Call("surface_set_target", {I(99)});
    EXPECT_EQ(raised, "Trying to set a surface target that does not exist.");
    // The first surface exists and only the one named for depth does not. The whole call is
    // refused, and the count below shows that nothing was pushed.
    Call("surface_set_target", {I(a), I(99)});
    EXPECT_EQ(raised, "Trying to use a depth buffer of a surface target that does not exist.");
    EXPECT_EQ(GetSurfaceStackCount(), 0);
}

TEST_F(SurfaceTest, ResetRestoresTheViewPortAndTheMatricesOfAViewWithoutCamera) {
    const int32_t s = CallInt("surface_create", {I(32), I(16)});
    SetViewport(320, 0, 320, 240);
    Matrix4 view{}, projection{};
    for (int i = 0; i < 16; ++i) {
        // The view gets 1 to 16 and the projection -3 to 27 in steps of 2. No value repeats within
        // a matrix, so a swapped or transposed element would be noticed.
        view.m[i] = float(i + 1);
        projection.m[i] = float(2 * i - 3);
    }
    SetMatrices(nullptr, view.m, projection.m);
    // Without an active camera the matrices set above are the only record of the view, so the push
    // has to save the matrices themselves.
    SetActiveCamera(-1);

    EXPECT_EQ(Call("surface_set_target", {I(s)}), kTrue);
    // One record that is updated in place: the same pointer shows the surface's viewport now and
    // the restored one after the pop.
    const ViewportRecord* viewport = GetViewport();
    EXPECT_EQ(viewport->viewport[0], 0.0f);
    EXPECT_EQ(viewport->viewport[2], 32.0f);
    EXPECT_EQ(viewport->viewport[3], 16.0f);
    // Drawing to a surface uses the default camera, even if no camera was active before.
    EXPECT_EQ(GetCameraManager()->GetActiveCamera(), GetCameraManager()->GetCamera(GetDefaultCameraId()));
    // The target slots hold texture ids, not surface ids, so the comparison goes through
    // surface_get_texture.
    EXPECT_EQ(GetRequestedTargets()[0], CallInt("surface_get_texture", {I(s)}));

    EXPECT_EQ(Call("surface_reset_target", {}), kTrue);
    EXPECT_EQ(viewport->viewport[0], 320.0f);
    EXPECT_EQ(viewport->viewport[1], 0.0f);
    EXPECT_EQ(viewport->viewport[2], 320.0f);
    EXPECT_EQ(viewport->viewport[3], 240.0f);
    EXPECT_EQ(GetRequestedTargets()[0], kWindowTargetId);
    // Drawing goes on with the matrices it had, not with a camera's.
    EXPECT_EQ(GetCameraManager()->GetActiveCamera(), nullptr);
    Matrix4 v{}, p{};
    GetMatrix(0, v.m);
    GetMatrix(1, p.m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(v.m[i], view.m[i]) << i;
        EXPECT_EQ(p.m[i], projection.m[i]) << i;
    }
}

TEST_F(SurfaceTest, ACameraActiveAtThePushIsActiveAgainWithItsMatrices) {
    const int32_t s = CallInt("surface_create", {I(16), I(16)});
    CCamera* camera = GetCameraManager()->CreateCamera();
    SetCameraViewArea(100, 50, 200, 100, 0, camera);
    SetActiveCamera(camera->GetId());
    Matrix4 before{};
    // Copied before the push, to show later that neither the push nor the pop changed the camera's
    // own matrix.
    camera->GetViewMatrix(before);

    EXPECT_EQ(Call("surface_set_target", {I(s)}), kTrue);
    // The surface gets a camera of its own while it is the target; otherwise it would be drawn
    // with this camera's view area of 200 by 100.
    EXPECT_NE(GetCameraManager()->GetActiveCamera(), camera);
    EXPECT_EQ(Call("surface_reset_target", {}), kTrue);
    EXPECT_EQ(GetCameraManager()->GetActiveCamera(), camera);
    Matrix4 after{}, applied{};
    camera->GetViewMatrix(after);
    // Making the camera active again is not enough: its view matrix must also be the one in use.
    // Both are compared with the copy taken before the push.
    GetMatrix(0, applied.m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(after.m[i], before.m[i]) << i;
        EXPECT_EQ(applied.m[i], before.m[i]) << i;
    }
}

TEST_F(SurfaceTest, TheSameTargetTwiceIsAPlainPopAndOtherSlotsComeBackFromThePush) {
    const int32_t a = CallInt("surface_create", {I(8), I(8)});
    const int32_t b = CallInt("surface_create", {I(8), I(8)});
    const int32_t c = CallInt("surface_create", {I(8), I(8)});
    // Setting slot 1 does not touch the stack. Only surface_set_target pushes, and it saves the
    // other slots along with slot 0.
    EXPECT_EQ(Call("surface_set_target_ext", {I(1), I(a)}), kTrue);
    EXPECT_EQ(GetSurfaceStackCount(), 0);
    EXPECT_EQ(CallInt("surface_get_target_ext", {I(1)}), a);

    // This push saves slot 1 as a. The change to c below happens on top of it and must be gone
    // after the matching pop.
    EXPECT_EQ(Call("surface_set_target", {I(b)}), kTrue);
    EXPECT_EQ(Call("surface_set_target_ext", {I(1), I(c)}), kTrue);
    EXPECT_EQ(Call("surface_set_target", {I(b)}), kTrue);  // unchanged: pushes, nothing else
    EXPECT_EQ(GetSurfaceStackCount(), 2);
    // A viewport that fits neither surface. It would be replaced if the next pop restored
    // anything, so finding it unchanged proves that nothing was restored.
    SetViewport(1, 2, 3, 4);
    EXPECT_EQ(Call("surface_reset_target", {}), kTrue);  // plain pop: the viewport stays
    EXPECT_EQ(GetViewport()->viewport[0], 1.0f);
    // Still c, because c was already in slot 1 at the second push. Only the pop of the first push
    // brings a back.
    EXPECT_EQ(CallInt("surface_get_target_ext", {I(1)}), c);
    EXPECT_EQ(Call("surface_reset_target", {}), kTrue);
    EXPECT_EQ(CallInt("surface_get_target_ext", {I(1)}), a);
    EXPECT_EQ(CallInt("surface_get_target", {}), -1);

    // Slot 4 and negative slots do not exist. Reading gives -1 and setting gives false, both
    // without an error.
    for (int32_t slot : {4, -1, INT32_MIN}) {
        EXPECT_EQ(CallInt("surface_get_target_ext", {I(slot)}), -1);
        EXPECT_EQ(Call("surface_set_target_ext", {I(slot), I(a)}), kFalse);
    }
}

TEST_F(SurfaceTest, TargetsCannotBeFreedOrResizedAndFreedOrResizedOnesLeaveNoTargetRecords) {
    const int32_t s = CallInt("surface_create", {I(8), I(8)});
    const int32_t other = CallInt("surface_create", {I(8), I(8)});
    // While s is on the stack, freeing or resizing it would leave the stack pointing at a texture
    // that is gone, so both calls raise an error and leave s alone.
    Call("surface_set_target", {I(s)});
    Call("surface_free", {I(s)});
    EXPECT_EQ(raised,
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
              "stack.");
    Call("surface_resize", {I(s), I(4), I(4)});
    EXPECT_EQ(raised,
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
              "surface stack.");
    Call("surface_reset_target", {});

    // Resizing keeps the surface id but makes a new texture. Texture ids read earlier by a script
    // are out of date afterwards.
    const int32_t oldTexture = CallInt("surface_get_texture", {I(s)});
    Call("surface_resize", {I(s), I(20), I(10)});
    EXPECT_TRUE(raised.empty()) << raised;
    EXPECT_EQ(CallInt("surface_get_width", {I(s)}), 20);
    EXPECT_EQ(CallInt("surface_get_height", {I(s)}), 10);
    const int32_t newTexture = CallInt("surface_get_texture", {I(s)});
    EXPECT_NE(newTexture, oldTexture);
    // The old colour and depth records must both go, or a later look-up would find a target
    // without a texture behind it.
    EXPECT_EQ(FindRenderTarget(oldTexture), nullptr);
    EXPECT_EQ(FindRenderTarget(oldTexture | kDepthIdBit), nullptr);
    EXPECT_EQ(FindGpuTexture(oldTexture), nullptr);
    ASSERT_NE(FindRenderTarget(newTexture), nullptr);
    EXPECT_EQ(FindRenderTarget(newTexture)->width, 20);

    Call("surface_free", {I(other)});
    // Asked directly and not through CallInt, since the surface no longer exists; the answer for
    // that is -1.
    const int32_t otherTexture = SurfaceGetTexture(other);
    EXPECT_EQ(otherTexture, -1);
    Call("surface_free", {I(s)});
    EXPECT_EQ(FindRenderTarget(newTexture), nullptr);
    EXPECT_EQ(FindRenderTarget(newTexture | kDepthIdBit), nullptr);
    EXPECT_EQ(FindGpuTexture(newTexture | kDepthIdBit), nullptr);

    // Freeing nothing does nothing.
    for (int32_t id : {-1, 55, INT32_MIN}) {
        Call("surface_free", {I(id)});
        EXPECT_TRUE(raised.empty()) << id << raised;
    }
    struct Bad {
        int32_t w, h;
    };
    // Surface 0 was s and has just been freed, yet the message is about the dimensions. They are
    // checked before the surface is looked up, and only valid ones lead to "Surface does not
    // exist".
    for (Bad bad : {Bad{8193, 4}, Bad{4, 8193}, Bad{0, 4}, Bad{INT32_MIN, 4}}) {
        Call("surface_resize", {I(0), I(bad.w), I(bad.h)});
        EXPECT_EQ(raised, "Invalid surface dimensions") << bad.w << " " << bad.h;
    }
    Call("surface_resize", {I(123), I(4), I(4)});
    EXPECT_EQ(raised, "Surface does not exist");
}

TEST_F(SurfaceTest, TheApplicationSurfaceKeepsItsSizeAndTakesResizeRequests) {
    ApplicationSurfaceState& app = GetApplicationSurfaceState();
    const int32_t id = SurfaceCreate(64, 48, -1, kTextureFormatRGBA8);
    // The application surface is an ordinary surface whose id is kept in this state; setting the
    // id is all it takes for the variable to answer with it.
    app.surfaceId = id;
    app.width = 64;
    app.height = 48;
    EXPECT_EQ(Read("application_surface"), I(id));
    Call("surface_resize", {I(id), I(100), I(50)});
    EXPECT_TRUE(raised.empty()) << raised;
    // For this surface the call only notes the wanted size. Width and height stay 64 by 48 until
    // the request is carried out, so a script must not count on the new size straight away.
    EXPECT_EQ(app.resizePending, 1);
    EXPECT_EQ(app.resizeWidth, 100);
    EXPECT_EQ(app.resizeHeight, 50);
    EXPECT_EQ(SurfaceGetWidth(id), 64);  // the renderer resizes it when it next draws

    // A script cannot free the application surface: the call leaves it in place. Only SurfaceFree
    // with true as its second argument, used further down, removes it.
    Call("surface_free", {I(id)});
    EXPECT_TRUE(SurfaceExists(id));
    Call("application_surface_enable", {kFalse});
    // Switching it off records the size it has at this moment, 64 by 48, not the 100 by 50 that is
    // still pending.
    EXPECT_EQ(app.initialWindowWidth, 64);
    EXPECT_EQ(app.initialWindowHeight, 48);
    EXPECT_EQ(Call("application_surface_is_enabled", {}), kFalse);
    // The direct call, unlike the built-in, resizes at once and also updates the size kept in the
    // application surface state.
    SurfaceResize(id, 30, 20);
    EXPECT_EQ(app.width, 30);
    EXPECT_EQ(app.height, 20);
    SurfaceFree(id, true);
    EXPECT_FALSE(SurfaceExists(id));
    // Once the surface is gone the variable goes back to its value for no application surface, so
    // scripts never see the freed id.
    EXPECT_EQ(Read("application_surface"), I(int32_t(0xFEEEDEADu)));
}

TEST_F(SurfaceTest, SurfacesDrawOntoSurfacesAndReadBackTheirPixels) {
    const int32_t red = Filled(4, 4, kRed);
    const int32_t canvas = Filled(16, 16, kBlack);
    EXPECT_EQ(Pixel(red, 0, 0), kRed);
    EXPECT_EQ(uint32_t(CallInt("surface_getpixel_ext", {I(red), I(3), I(3)})), kRed);

    Call("surface_set_target", {I(canvas)});
    // A 4 by 4 surface at (2, 2) covers pixels 2 to 5 in both directions. The checks at (1, 1) and
    // (6, 6) are the first pixels outside.
    Call("draw_surface", {I(red), D(2), D(2)});
    // Stretched to 8 by 2 at (8, 0): columns 8 to 15, rows 0 and 1. So (15, 1) is red and (15, 2)
    // is not.
    Call("draw_surface_stretched", {I(red), D(8), D(0), D(8), D(2)});
    // The 2 by 2 part is scaled by 2 and placed at (0, 12), which covers columns 0 to 3 and rows
    // 12 to 15.
    Call("draw_surface_part_ext", {I(red), D(0), D(0), D(2), D(2), D(0), D(12), D(2), D(2), I(0xFFFFFF), D(1)});
    Call("surface_reset_target", {});
    EXPECT_TRUE(raised.empty()) << raised;

    EXPECT_EQ(Pixel(canvas, 1, 1), kBlack);
    EXPECT_EQ(Pixel(canvas, 2, 2), kRed);
    EXPECT_EQ(Pixel(canvas, 5, 5), kRed);
    EXPECT_EQ(Pixel(canvas, 6, 6), kBlack);
    EXPECT_EQ(Pixel(canvas, 15, 1), kRed);
    EXPECT_EQ(Pixel(canvas, 15, 2), kBlack);
    EXPECT_EQ(Pixel(canvas, 3, 15), kRed);
    EXPECT_EQ(Pixel(canvas, 4, 15), kBlack);
    // Outside the surface there is no pixel.
    EXPECT_EQ(Pixel(canvas, 16, 0), 0u);
    // Pixels outside the surface read as 0 with alpha 0, which differs from the opaque black of
    // the canvas, and no error is raised.
    EXPECT_EQ(Pixel(canvas, -1, 0), 0u);

    // Drawing and reading a missing surface give different messages; scripts see the text, so both
    // are checked in full.
    Call("draw_surface", {I(77), D(0), D(0)});
    EXPECT_EQ(raised, "Trying to use non-existing surface.");
    Call("surface_getpixel", {I(77), I(0), I(0)});
    EXPECT_EQ(raised, "Trying to set a surface target that does not exist.");
}

TEST_F(SurfaceTest, TiledSurfacesCoverTheRoomAndGeneralOnesTurnWithTheirCornerColours) {
    // A 2 × 2 checker: red and green on the first row, green and red below.
    const int32_t checker = CallInt("surface_create", {I(2), I(2)});
    const uint32_t cells[4] = {kRed, kGreen, kGreen, kRed};
    // Uploaded straight into the texture because a clear can only make a surface of one colour.
    UploadTextureRegion(SurfaceGetTexture(checker), cells, 0, 0, 2, 2);
    const int32_t canvas = Filled(8, 8, kBlack);

    Call("surface_set_target", {I(canvas)});
    Call("draw_surface_tiled", {I(checker), D(1), D(1)});  // without a room: nothing
    Call("surface_reset_target", {});
    EXPECT_EQ(Pixel(canvas, 1, 1), kBlack);

    // Tiling repeats over the area of the room, so it needs one; without a room the call above
    // drew nothing. The 8 by 8 room matches the canvas, which makes every pixel checkable.
    FakeRoom room;
    room.width = 8;
    room.height = 8;
    room.Install();
    Call("surface_set_target", {I(canvas)});
    Call("draw_surface_tiled", {I(checker), D(1), D(1)});
    Call("surface_reset_target", {});
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // The pattern is shifted by 1. Pixel (1, 1) shows cell (0, 0), which is red; (0, 0)
            // shows cell (1, 1), also red; (0, 1) shows cell (1, 0), which is green. The cell is
            // red when both shifted coordinates are even or both are odd.
            const bool first = ((x + 1) % 2 == 0) == ((y + 1) % 2 == 0);
            EXPECT_EQ(Pixel(canvas, x, y), first ? kRed : kGreen) << x << "," << y;
        }

    // Turned half round about its corner at (4, 4): the cell drawn last lands at (2, 2).
    FillWith(canvas, kBlack);
    Call("surface_set_target", {I(canvas)});
    Call("draw_surface_general", {I(checker), D(0), D(0), D(2), D(1), D(4), D(4), D(1), D(1), D(180), I(0xFFFFFF),
                                  I(0xFFFFFF), I(0xFFFFFF), I(0xFFFFFF), D(1)});
    Call("surface_reset_target", {});
    EXPECT_TRUE(raised.empty()) << raised;
    // Only the first row, red then green, is drawn. Unturned it would cover (4, 4) and (5, 4);
    // turned by 180 degrees about the corner it covers (3, 3) and (2, 3). Red was next to the
    // corner and stays next to it.
    EXPECT_EQ(Pixel(canvas, 3, 3), kRed);
    EXPECT_EQ(Pixel(canvas, 2, 3), kGreen);
    EXPECT_EQ(Pixel(canvas, 3, 2), kBlack);
    EXPECT_EQ(Pixel(canvas, 4, 4), kBlack);
}

TEST_F(SurfaceTest, CopiesAreClippedToBothSurfaces) {
    const int32_t green = Filled(4, 4, kGreen);
    const int32_t canvas = Filled(8, 8, kBlack);
    // Columns 1 to 3 of the source remain, and only two of them fit at 6 and 7. The destination
    // starts one row above the canvas, so the first source row is lost and rows 1 to 3 land on
    // rows 0 to 2.
    Call("surface_copy_part", {I(canvas), I(6), I(-1), I(green), I(1), I(0), I(4), I(4)});
    EXPECT_TRUE(raised.empty()) << raised;
    EXPECT_EQ(Pixel(canvas, 6, 0), kGreen);
    EXPECT_EQ(Pixel(canvas, 7, 1), kGreen);
    EXPECT_EQ(Pixel(canvas, 7, 2), kGreen);
    EXPECT_EQ(Pixel(canvas, 7, 3), kBlack);  // the source has rows 1..3 left for rows 0..2
    EXPECT_EQ(Pixel(canvas, 5, 0), kBlack);

    // Two rows and two columns fall off the top left, which leaves a 2 by 2 square in the corner.
    Call("surface_copy", {I(canvas), I(-2), I(-2), I(green)});
    EXPECT_EQ(Pixel(canvas, 0, 0), kGreen);
    EXPECT_EQ(Pixel(canvas, 1, 1), kGreen);
    EXPECT_EQ(Pixel(canvas, 2, 2), kBlack);
    // Copying leaves the target stack balanced, whatever it uses on the way.
    EXPECT_EQ(GetSurfaceStackCount(), 0);

    // Rectangles that reach nothing, and the int32 extremes, copy nothing and fail nothing.
    for (int32_t v : {INT32_MIN, INT32_MAX}) {
        // Position plus size does not fit in an int32 here, so the clipping has to stand up to
        // sums that would wrap around.
        Call("surface_copy_part", {I(canvas), I(v), I(v), I(green), I(v), I(v), I(v), I(v)});
        EXPECT_TRUE(raised.empty()) << raised;
        Call("surface_copy_part", {I(canvas), I(0), I(0), I(green), I(v), I(0), I(INT32_MAX), I(INT32_MAX)});
        EXPECT_TRUE(raised.empty()) << raised;
    }
    EXPECT_EQ(Pixel(canvas, 4, 4), kBlack);
    // A missing source is an error, unlike a rectangle that merely reaches nothing.
    Call("surface_copy", {I(canvas), I(0), I(0), I(88)});
    EXPECT_EQ(raised, "Trying to set a surface target that does not exist.");
}

TEST_F(SurfaceTest, OtherFormatsReadBackAsRGBA8WithoutOverrunningTheirBlocks) {
    // Sixteen-byte pixels: a read-back sized for four would overrun under the sanitizer.
    const int32_t wide = CallInt("surface_create", {I(3), I(2), I(int32_t(kTextureFormatRGBA32Float))});
    ASSERT_GE(wide, 0);
    FillWith(wide, kGreen);
    // The last pixel of the 3 by 2 surface. It comes out right only if the read-back steps through
    // the rows in 16-byte pixels and converts each to four bytes.
    EXPECT_EQ(Pixel(wide, 2, 1), kGreen);
    const int32_t r8 = CallInt("surface_create", {I(3), I(2), I(int32_t(kTextureFormatR8))});
    FillWith(r8, kRed);
    // One channel is stored. Green and blue read as 0 and alpha as 255, so the result equals the
    // full red colour.
    EXPECT_EQ(Pixel(r8, 0, 0), kRed);

    const int32_t canvas = Filled(4, 4, kBlack);
    // Copying between formats converts the pixels. The 3 by 2 surface at (1, 1) ends at (3, 2),
    // which is why that pixel is checked.
    Call("surface_copy", {I(canvas), I(1), I(1), I(wide)});
    EXPECT_EQ(Pixel(canvas, 3, 2), kGreen);
    EXPECT_EQ(Pixel(canvas, 0, 0), kBlack);
    CSpriteTW* sprite = ValueAs<CSpriteTW>(
        Call("sprite_create_from_surface", {I(wide), I(0), I(0), I(1), I(1), kFalse, kFalse, I(1), I(2)}));
    ASSERT_NE(sprite, nullptr) << raised;
    // The call asked for a 1 by 1 area, but the sprite has the surface's full size of 3 by 2. Only
    // the origin is taken from the arguments.
    EXPECT_EQ(sprite->width, 3);
    EXPECT_EQ(sprite->height, 2);
    EXPECT_EQ(sprite->xOrigin, 1);
    DeleteSprite(sprite);
}

TEST_F(SurfaceTest, BuffersTakeTheFormatsBytesAndRefuseOffsetsOutsideThem) {
    const int32_t s = CallInt("surface_create", {I(2), I(2), I(int32_t(kTextureFormatRGBA16Float))});
    FillWith(s, kRed);
    const int32_t index = CreateBuffer(64, kBufferFixed, 1);
    IBuffer& buffer = *GetBuffer(index);
    // A known pattern, so that a byte written outside the expected range can be seen.
    std::memset(buffer.data, 0xAB, 64);

    // The call copies 2 * 2 * 8 = 32 bytes to bytes 16 to 47. Bytes 15 and 48 are the neighbours
    // that must keep 0xAB.
    Call("buffer_get_surface", {I(index), I(s), I(16)});
    EXPECT_TRUE(raised.empty()) << raised;
    // 2 × 2 pixels of 8 bytes after the 16 left alone: half-float 1.0 is 0x3C00.
    EXPECT_EQ(buffer.data[15], 0xAB);
    EXPECT_EQ(buffer.data[16], 0x00);
    // Half floats are stored low byte first, so 1.0 is 0x00 followed by 0x3C. Byte 47 is the high
    // byte of the last pixel's alpha, which is also 1.0.
    EXPECT_EQ(buffer.data[17], 0x3C);
    EXPECT_EQ(buffer.data[16 + 31], 0x3C);
    EXPECT_EQ(buffer.data[48], 0xAB);

    // A green picture written back through the buffer.
    const uint8_t greenPixel[8] = {0, 0, 0x00, 0x3C, 0, 0, 0x00, 0x3C};
    for (int p = 0; p < 4; ++p) std::memcpy(buffer.data + 32 + 8 * p, greenPixel, 8);
    // Offset 32 is the last one that fits: 32 + 32 is exactly 64. Offset 33, tried below, would
    // need one byte more than the buffer has.
    Call("buffer_set_surface", {I(index), I(s), I(32)});
    EXPECT_EQ(Pixel(s, 1, 1), kGreen);
    // Offsets before the data or past its end change nothing.
    for (int32_t offset : {-1, INT32_MIN, 33, INT32_MAX}) {
        // An offset that does not fit is ignored without an error, whereas a missing buffer or
        // surface raises one. INT32_MAX would wrap around if the size were added to it in 32 bits.
        Call("buffer_set_surface", {I(index), I(s), I(offset)});
        EXPECT_TRUE(raised.empty()) << raised;
    }
    EXPECT_EQ(Pixel(s, 1, 1), kGreen);

    Call("buffer_get_surface", {I(-1), I(s), I(0)});
    EXPECT_EQ(raised, "Illegal Buffer Index -1");
    Call("buffer_set_surface", {I(index), I(99), I(0)});
    EXPECT_EQ(raised, "surface does not exist 99");
    // Depth cannot be read into a buffer here; the built-in answers false, with a valid buffer and
    // surface too.
    EXPECT_EQ(Call("buffer_get_surface_depth", {I(index), I(s), I(0)}), kFalse);
    DeleteBuffer(index);
}

TEST_F(SurfaceTest, SpritesAreMadeFromTheWholeSurface) {
    const int32_t big = Filled(64, 64, kRed);
    CSpriteTW* made = ValueAs<CSpriteTW>(
        Call("sprite_create_from_surface", {I(big), I(5), I(5), I(1), I(1), kFalse, kFalse, I(3), I(4)}));
    ASSERT_NE(made, nullptr) << raised;
    // Position and size in the call, 5, 5, 1 and 1, make no difference: the sprite is as large as
    // the surface.
    EXPECT_EQ(made->width, 64);
    EXPECT_EQ(made->frameCount, 1);
    EXPECT_EQ(made->yOrigin, 4);

    const int32_t small = Filled(32, 32, kGreen);
    CSpriteTW* sprite = ValueAs<CSpriteTW>(
        Call("sprite_create_from_surface", {I(small), I(0), I(0), I(0), I(0), kFalse, kFalse, I(0), I(0)}));
    ASSERT_NE(sprite, nullptr);
    Call("sprite_add_from_surface",
         {BoxObject(sprite->GetWrapperUntraced()), I(big), I(0), I(0), I(0), I(0), kFalse, kFalse, I(0), I(0)});
    EXPECT_TRUE(raised.empty()) << raised;
    EXPECT_EQ(sprite->frameCount, 2);
    // Adding a larger frame does not resize the sprite. It stays 32 wide while the new frame keeps
    // its own 64 by 64, so the size of a frame has to be read from the frame.
    EXPECT_EQ(sprite->width, 32);
    ASSERT_EQ(sprite->frames.size(), 2u);
    EXPECT_EQ(sprite->frames[1]->w, 64);
    EXPECT_EQ(sprite->frames[1]->h, 64);

    Call("sprite_create_from_surface", {I(99), I(0), I(0), I(0), I(0), kFalse, kFalse, I(0), I(0)});
    EXPECT_EQ(raised, "Trying to use non-existing surface.");
    // The call with a missing surface raises an error; the sprite itself is valid, so the message
    // can only be about the surface.
    Call("sprite_add_from_surface",
         {BoxObject(sprite->GetWrapperUntraced()), I(99), I(0), I(0), I(0), I(0), kFalse, kFalse, I(0), I(0)});
    EXPECT_EQ(raised, "Trying to use non-existing surface.");
    DeleteSprite(sprite);
    DeleteSprite(made);
}

TEST_F(SurfaceTest, DrawingTakesNonFiniteAndExtremeArgumentsWithoutHarm) {
    const int32_t s = Filled(4, 4, kRed);
    const int32_t canvas = Filled(8, 8, kBlack);
    // All calls run with the canvas as target, so anything they drew by mistake would show up in
    // the pixel check that follows.
    Call("surface_set_target", {I(canvas)});
    // Each entry has something that gives no drawable area: a position, size, scale or angle that
    // is not finite, a negative or zero size, or, for the tiled calls, no room. The reads at the
    // end are given numbers that lie far outside or are not numbers.
    const std::vector<std::pair<const char*, std::vector<twval>>> calls = {
        {"draw_surface", {I(s), D(kNaN), D(kInf)}},
        {"draw_surface_ext", {I(s), D(0), D(0), D(kInf), D(-kInf), D(kNaN), I(INT32_MIN), D(kNaN)}},
        {"draw_surface_stretched", {I(s), D(0), D(0), D(kNaN), D(kNaN)}},
        {"draw_surface_stretched_ext", {I(s), D(0), D(0), D(-4), D(kInf), I(0), D(1)}},
        {"draw_surface_part", {I(s), D(kNaN), D(kInf), D(-kInf), D(1e300), D(0), D(0)}},
        {"draw_surface_tiled", {I(s), D(kNaN), D(0)}},
        {"draw_surface_tiled_ext", {I(s), D(0), D(0), D(0), D(0), I(0), D(1)}},
        {"draw_surface_general",
         {I(s), D(0), D(0), D(kInf), D(kNaN), D(0), D(0), D(1), D(1), D(kInf), I(0), I(0), I(0), I(0), D(1)}},
        {"surface_getpixel", {I(s), I(INT32_MIN), I(INT32_MAX)}},
        {"surface_get_width", {D(kNaN)}},
    };
    for (const auto& [name, args] : calls) {
        Call(name, args);
        EXPECT_TRUE(raised.empty()) << name << ": " << raised;
    }
    // Popped before the pixels are checked; the pop also shows that no call changed the depth of
    // the stack.
    Call("surface_reset_target", {});
    // Nothing above reached the canvas.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(canvas, x, y), kBlack) << x << "," << y;
    // Wrong kinds are argument errors naming the argument.
    Call("surface_create", {I(4), BoxObject(CurrentThread().globalObject)});
    EXPECT_FALSE(raised.empty());
    // Asking whether undefined is a surface is a fair question with the answer false, so unlike
    // the wrong kind in surface_create it raises nothing.
    EXPECT_EQ(Call("surface_exists", {kUndefined}), kFalse);
    EXPECT_TRUE(raised.empty());
}

// A save area under a fresh folder for the project "surfaces".
class SurfaceSaveTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // mkdtemp writes the final name over the X characters, so the pattern has to be an array
        // that can be changed, not a string literal.
        char pattern[] = "/tmp/korvel-surface-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // T will hold the save area and P is the working folder. With the two apart, a file that
        // ends up in the wrong one can be told from a correct save.
        fs::create_directories(root_ + "/T");
        fs::create_directories(root_ + "/P");
        startFolder_ = GetCurrentDirectoryUtf8();
        // Set before LoadSave_Init, so that the save folder is placed under the temporary root and
        // not in the user's real one.
        setenv("LOCALAPPDATA", (root_ + "/T").c_str(), 1);
        LoadSave_Init();
        LoadSave::WorkingDirectory = root_ + "/P";
        LoadSave::GameProjectName = "surfaces";
        LoadSave::SavePrePend.clear();
        SetCurrentDirectoryUtf8((root_ + "/P").c_str());
        // The project name set above is the last part of the save folder, so this must be changed
        // together with it.
        saveArea_ = root_ + "/T/surfaces/";
    }
    void TearDown() override {
        // The process leaves the temporary folder before it is deleted; otherwise later tests
        // would run in a working folder that no longer exists.
        SetCurrentDirectoryUtf8(startFolder_.c_str());
        unsetenv("LOCALAPPDATA");
        LoadSave::GameProjectName.clear();
        LoadSave::SavePrePend.clear();
        // With an error code remove_all reports a failure instead of throwing, so the base
        // TearDown still runs.
        std::error_code error;
        fs::remove_all(root_, error);
        SurfaceTest::TearDown();
    }
    std::string root_, startFolder_, saveArea_;
};

TEST_F(SurfaceSaveTest, SavesGoIntoTheSaveAreaOnlyAndHoldTheSurfacesPixels) {
    const int32_t s = Filled(4, 3, kRed);
    // The folder "shots" does not exist yet; saving has to create it within the save area.
    Call("surface_save", {I(s), BoxStdString("shots/whole.png")});
    EXPECT_TRUE(raised.empty()) << raised;
    // 10 by 10 from (2, 1) reaches past the 4 by 3 surface. Columns 2 and 3 and rows 1 and 2 are
    // left, a picture of 2 by 2.
    Call("surface_save_part", {I(s), BoxStdString("part.png"), I(2), I(1), I(10), I(10)});
    // A path that climbs out with ".." and, on the next line, an absolute one. Both point outside
    // the save area, and the checks below expect no file at the places they name.
    Call("surface_save", {I(s), BoxStdString("../escaped.png")});
    Call("surface_save", {I(s), BoxStdString(root_ + "/outside.png")});

    // Read back with the image loader from the full path, which checks both where the file is and
    // what it holds.
    VexaImage* whole = VexaImage::LoadPNG((saveArea_ + "shots/whole.png").c_str());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->width, 4);
    EXPECT_EQ(whole->height, 3);
    EXPECT_EQ(whole->pixels[0], 255);
    EXPECT_EQ(whole->pixels[1], 0);
    VexaImage::Destroy(whole);
    VexaImage* part = VexaImage::LoadPNG((saveArea_ + "part.png").c_str());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->width, 2);  // clipped to the surface
    EXPECT_EQ(part->height, 2);
    VexaImage::Destroy(part);
    // Seen from the working folder P, "../escaped.png" would be this file in the root. The last
    // check looks in P itself, in case only the ".." had been dropped.
    EXPECT_FALSE(fs::exists(root_ + "/escaped.png"));
    EXPECT_FALSE(fs::exists(root_ + "/outside.png"));
    EXPECT_FALSE(fs::exists(root_ + "/P/escaped.png"));

    Call("surface_save", {I(42), BoxStdString("x.png")});
    EXPECT_EQ(raised, "Trying to set a surface target that does not exist.");
}

}  // namespace
}  // namespace twtest
