// The GPU state built-ins on the software device: the values scripts read back, the blend factors,
// equations and presets against the device's blending on a surface, depth and stencil on a surface
// with a depth-stencil buffer, the scissor, the sampler stages, and the state records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RenderFixture.h"
#include "ScriptCalls.h"
#include "base/LoadSave.h"
#include "data/DsMap.h"
#include "files/Files.h"
#include "images/VexaImage.h"
#include "render/Camera.h"
#include "render/DrawColour.h"
#include "render/SurfaceBuiltins.h"
#include "render/Surfaces.h"
#include "render/ViewPorts.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"

namespace twtest {
namespace {

using namespace tw;
using tw::test::ArrayValue;
using tw::test::RecordError;
namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// These three box C++ values as script values, so a test picks the script type explicitly: an
// int32, a double or a string.
twval I(int32_t v) { return BoxInt32(v); }
twval D(double v) { return BoxDouble(v); }
twval S(const char* s) { return BoxCString(s); }

// Drives the built-ins by name, as a script would, and compares the result with the render core's
// records or with pixels read from a surface. Errors land in `raised`, which each Call clears
// first, so a test must look at it before the next Call, including those made inside Num, Filled
// and Cover.
class GpuStateTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        savedFactory_ = CurrentThread().errorFactory;
        // Script errors are built by RecordError during a test, which lets RaisedText turn them
        // into text. The former factory is kept and put back in TearDown.
        CurrentThread().errorFactory = RecordError;
        ResetSurfaces();
        ResetViewPortState();
        ResetCameraManager();
        ResetDrawColourState();
    }
    void TearDown() override {
        ResetSurfaces();
        ResetViewPortState();
        ResetCameraManager();
        ResetDrawColourState();
        // The draw depth is reset on its own, as the depth tests leave it at values such as 20000.
        SetDrawDepth(0);
        CurrentThread().errorFactory = savedFactory_;
        RenderTest::TearDown();
    }

    // The result, or undefined with what was raised in `raised` ("<kind>:<message>" for script
    // errors, the plain text of argument errors).
    twval Call(const char* name, std::vector<twval> args) {
        raised.clear();
        try {
            return tw::test::CallGlobal(name, std::move(args));
        } catch (const ScriptException& e) {
            raised = tw::test::RaisedText(e);
            // An exception without text still has to count as raised, because the tests take an
            // empty string to mean that nothing was thrown.
            if (raised.empty()) raised = "<empty>";
        }
        return kUndefined;
    }
    // For getters that must succeed: an exception fails the test here, and the name in the message
    // tells which getter it was.
    double Num(const char* name, std::vector<twval> args = {}) {
        const twval v = Call(name, std::move(args));
        EXPECT_TRUE(raised.empty()) << name << ": " << raised;
        return ArgToReal(v);
    }
    // The elements of an array result as numbers (booleans as 0 or 1).
    std::vector<double> Numbers(const char* name) {
        const twval v = Call(name, {});
        VXArray* array = ScriptArrayOf(v);
        EXPECT_NE(array, nullptr) << name;
        // A result that is not an array fails the check and gives an empty list, so the caller's
        // comparison fails too instead of reading through null.
        std::vector<double> out;
        if (!array) return out;
        for (uint64_t i = 0; i < array->Length(); ++i) out.push_back(ArgToReal(array->Get(i)));
        return out;
    }

    // A surface of the size cleared to the colour (0xAABBGGRR), depth 1 and stencil 0.
    int32_t Filled(int32_t w, int32_t h, uint32_t colour) {
        const int32_t id = static_cast<int32_t>(Num("surface_create", {I(w), I(h)}));
        EXPECT_EQ(Call("surface_set_target", {I(id)}), kTrue) << raised;
        ClearTargets(colour, 1.0f, 0, 7);
        // The target is given back at once, so a test's later draws go to the window unless it
        // selects the surface again.
        EXPECT_EQ(Call("surface_reset_target", {}), kTrue) << raised;
        return id;
    }
    // The surface's RGBA bytes.
    static std::vector<uint8_t> Pixels(int32_t id) {
        // Draws may still wait in the batch, so they are flushed before the surface is read.
        FlushBatch(false);
        return ReadSurfaceRGBA8(id, 0, 0, SurfaceGetWidth(id), SurfaceGetHeight(id));
    }
    // A rectangle over the whole surface in the draw colour and alpha, drawn into it.
    void Cover(int32_t id, uint32_t colour, double alpha, double x1 = 0, double y1 = 0, double x2 = 4,
               double y2 = 4) {
        // The default rectangle fits the 4 × 4 surfaces most tests use; a larger surface needs its
        // own corners. The draw colour and alpha stay set afterwards.
        Call("surface_set_target", {I(id)});
        Call("draw_set_colour", {I(static_cast<int32_t>(colour))});
        Call("draw_set_alpha", {D(alpha)});
        Call("draw_rectangle", {D(x1), D(y1), D(x2), D(y2), kFalse});
        // Call clears `raised` each time, so this checks the rectangle call alone.
        EXPECT_TRUE(raised.empty()) << raised;
        Call("surface_reset_target", {});
    }

    std::string raised;

private:
    ErrorFactory savedFactory_ = nullptr;
};

// ---- registration and start values ----

TEST_F(GpuStateTest, RegistersEveryNameWithItsDeclaredCount) {
    // The list-or-array setters declare their list's length; gpu_set_scissor its one required value.
    const std::vector<std::pair<const char*, int32_t>> declared = {
        {"gpu_set_blendmode", 1},        {"gpu_set_blendmode_ext", 2},    {"gpu_set_blendmode_ext_sepalpha", 4},
        {"gpu_set_blendequation_sepalpha", 2}, {"gpu_set_colourwriteenable", 4}, {"gpu_set_colorwriteenable", 4},
        {"gpu_set_fog", 4},              {"gpu_set_scissor", 1},          {"gpu_get_state", 0},
        {"gpu_set_state", 1},            {"gpu_set_texfilter_ext", 2},    {"gpu_get_tex_max_aniso_ext", 1},
        {"gpu_push_state", 0},           {"gpu_get_scissor", 0},          {"gpu_set_stencil_depth_fail", 1},
    };
    for (const auto& [name, count] : declared) {
        const twval f = CurrentThread().globalObject->GetPropertyByName(name);
        ASSERT_TRUE(ValueToObjectOrNull(f)) << name;
        // The declared count is what a script reads as the function's length, so it is checked
        // through the property and not through a native table.
        EXPECT_EQ(ArgToInt32(ValueToObjectOrNull(f)->GetPropertyByName("length")), count) << name;
    }
    Call("gpu_set_blendmode", {});
    EXPECT_NE(raised.find("gpu_set_blendmode"), std::string::npos) << raised;
    // The stage is given but the bias is left out, and the absent argument has to raise an error.
    Call("gpu_set_tex_mip_bias_ext", {I(0)});
    EXPECT_FALSE(raised.empty());
    // A symbol cannot become a number, so the conversion fails and its message names the
    // parameter.
    Call("gpu_set_zfunc", {BoxSymbol(InternAtom("s"), "s")});
    EXPECT_NE(raised.find("cmpFunc"), std::string::npos) << raised;
}

TEST_F(GpuStateTest, StartValuesAreTheDefaultRecords) {
    const std::vector<std::pair<const char*, double>> values = {
        {"gpu_get_blendmode", 0},      {"gpu_get_blendequation", 1},      {"gpu_get_blendmode_src", 4},
        {"gpu_get_blendmode_dest", 5}, {"gpu_get_cullmode", 2},          {"gpu_get_zfunc", 4},
        {"gpu_get_ztestenable", 0},    {"gpu_get_zwriteenable", 1},      {"gpu_get_stencil_func", 8},
        {"gpu_get_stencil_read_mask", -1}, {"gpu_get_stencil_write_mask", -1}, {"gpu_get_stencil_pass", 1},
        {"gpu_get_blendenable", 1},    {"gpu_get_alphatestenable", 1},   {"gpu_get_depth", 0},
        {"gpu_get_texfilter", 0},      {"gpu_get_tex_mip_filter", 0},    {"gpu_get_texrepeat", 1},
        {"gpu_get_tex_max_mip", 16},   {"gpu_get_tex_max_aniso", 1},     {"gpu_get_tex_mip_enable", 2},
    };
    // The blend factors read back as device codes, not as the constants a script passes: the
    // defaults 4 and 5 are what the constants 5 and 6 turn into.
    for (const auto& [name, expected] : values) EXPECT_EQ(Num(name), expected) << name;
    EXPECT_EQ(Numbers("gpu_get_colourwriteenable"), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(Numbers("gpu_get_fog"), (std::vector<double>{0, 0, 0, 1}));
    // Numbers turns booleans into 0 or 1, so the type of the first fog value needs a check of its
    // own.
    EXPECT_TRUE(ValueIsBool(ScriptArrayOf(Call("gpu_get_fog", {}))->Get(0)));
    VXObjectBase* rect = ValueToObjectOrNull(Call("gpu_get_scissor", {}));
    ASSERT_NE(rect, nullptr);
    for (const char* k : {"x", "y", "w", "h"}) EXPECT_EQ(rect->GetPropertyByName(k), I(0)) << k;
    // An interpolating game starts with linear filters.
    InitRenderDefaults(0, 0, kWidth, kHeight, true);
    EXPECT_EQ(Call("gpu_get_texfilter", {}), kTrue);
    EXPECT_EQ(Num("gpu_get_tex_mip_filter"), 1);
}

// ---- blending: codes and read-back ----

TEST_F(GpuStateTest, FactorConstantsBecomeFactorCodes) {
    // bm_zero 1 .. bm_src_alpha_sat 11, the reserved 12..17 (one) and values outside the table (zero).
    const std::vector<std::pair<int32_t, int32_t>> codes = {
        {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 8}, {8, 9}, {9, 6},
        {10, 7}, {11, 10}, {12, 1}, {17, 1}, {18, 0}, {0, 0}, {-5, 0}, {20, 0},
    };
    for (const auto& [constant, code] : codes) {
        // The constant under test goes into the source slot with 2 (one) as the destination. The
        // two-value setter also writes the alpha factors, hence the same code from both getters.
        Call("gpu_set_blendmode_ext", {I(constant), I(2)});
        EXPECT_EQ(Num("gpu_get_blendmode_src"), code) << constant;
        EXPECT_EQ(Num("gpu_get_blendmode_srcalpha"), code) << constant;
        // The same constants again through the array form and in the destination slot, so both
        // forms and both slots go through the table.
        Call("gpu_set_blendmode_ext", {ArrayValue({I(2), I(constant)})});
        EXPECT_EQ(Num("gpu_get_blendmode_dest"), code) << constant;
    }
    Call("gpu_set_blendmode_ext", {I(5), I(6)});
    EXPECT_EQ(Numbers("gpu_get_blendmode_ext"), (std::vector<double>{4, 5}));
    // Constants 5 and 6 give the codes 4 and 5, which is the default pair, so it is recognised as
    // mode 0.
    EXPECT_EQ(Num("gpu_get_blendmode"), 0);
    Call("gpu_set_blendmode_ext_sepalpha", {I(5), I(2), I(2), I(2)});
    EXPECT_EQ(Numbers("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{4, 1, 1, 1}));
    // The colour factors 4 and 1 are those of mode 1, but the alpha source is 1 instead of 4, so
    // no preset matches.
    EXPECT_EQ(Num("gpu_get_blendmode"), -1);
}

TEST_F(GpuStateTest, PresetsAndTheirRecognition) {
    struct Row {
        int32_t mode, op, src, dest, readBack;
    };
    // Read-back goes by the factors and not by the operation. Mode 5 stores 4 and 1 like mode 1,
    // so it reads back as 1 although its operation differs. Mode 4 stores 1 and 1, which belongs
    // to no preset and gives -1. The values 0, -1 and 99 all end at the default pair.
    const Row rows[] = {
        {1, 0, 4, 1, 1}, {2, 0, 4, 3, 2}, {3, 0, 0, 3, 3}, {4, 3, 1, 1, -1},
        {5, 1, 4, 1, 1}, {0, 0, 4, 5, 0}, {-1, 0, 4, 5, 0}, {99, 0, 4, 5, 0},
    };
    // Blending is switched off first, so the check at the end of the loop can tell whether a
    // preset changes it.
    Call("gpu_set_blendenable", {kFalse});
    for (const Row& r : rows) {
        Call("gpu_set_blendmode", {I(r.mode)});
        const RenderState& rs = *GetRenderState();
        EXPECT_EQ(rs.blendOp, r.op) << r.mode;
        EXPECT_EQ(rs.blendOpAlpha, r.op) << r.mode;
        EXPECT_EQ(rs.srcBlend, r.src) << r.mode;
        EXPECT_EQ(rs.destBlendAlpha, r.dest) << r.mode;
        EXPECT_EQ(Num("gpu_get_blendmode"), r.readBack) << r.mode;
        EXPECT_EQ(Call("gpu_get_blendenable", {}), kFalse) << "no preset turns blending on";
    }
}

// The device codes for the two subtractions are swapped against the constants: 2 is stored as 2
// and 3 as 1, while the other constants map to one less than themselves.
TEST_F(GpuStateTest, EquationsStoreDeviceOperationsAndReadBackTheirConstants) {
    // bm_eq_add 1, subtract 2 (destination minus source), reverse subtract 3, min 4, max 5.
    const std::vector<std::pair<int32_t, int32_t>> ops = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 4}, {9, 0}, {-1, 0}};
    for (const auto& [equation, op] : ops) {
        Call("gpu_set_blendequation", {I(equation)});
        EXPECT_EQ(GetRenderState()->blendOp, op) << equation;
        EXPECT_EQ(GetRenderState()->blendOpAlpha, op) << equation;
        // Values outside 1 to 5 are stored as operation 0, so they read back as 1, the constant
        // for add.
        EXPECT_EQ(Num("gpu_get_blendequation"), equation >= 1 && equation <= 5 ? equation : 1) << equation;
    }
    Call("gpu_set_blendequation_sepalpha", {I(5), I(9)});
    // The colour and alpha equations convert separately: 5 stays 5, and the unknown 9 becomes 1.
    EXPECT_EQ(Numbers("gpu_get_blendequation_sepalpha"), (std::vector<double>{5, 1}));
}

TEST_F(GpuStateTest, ListOrArraySettersTakeEitherFormAndRefuseOtherValues) {
    Call("gpu_set_fog", {ArrayValue({kTrue, I(255), I(10), I(100)})});
    EXPECT_EQ(Numbers("gpu_get_fog"), (std::vector<double>{1, 255, 10, 100}));
    // Clears the change marks left by the array form, so that a mark found below can only come
    // from the second call.
    GetRenderState()->changed[3] = 0;
    Call("gpu_set_fog", {kTrue, I(255), I(10), I(100)});
    EXPECT_TRUE(raised.empty()) << raised;
    EXPECT_EQ(GetRenderState()->changed[3] & 0x80, 0) << "the same fog marks nothing";
    // NaN differs from the stored start of 10, so the fog counts as changed and its mark is set.
    Call("gpu_set_fog", {kTrue, I(255), D(kNaN), I(100)});
    EXPECT_NE(GetRenderState()->changed[3] & 0x80, 0);

    struct Refused {
        const char* name;
        std::vector<twval> args;
        const char* message;
    };
    const Refused refused[] = {
        {"gpu_set_fog", {}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_fog", {kTrue, I(1), I(2)}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_blendmode_ext", {I(5)}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext_sepalpha", {S("x"), I(1)},
         "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
        {"gpu_set_blendequation_sepalpha", {I(1), I(2), I(3)},
         "gpu_set_blendequation_sepalpha() - invalid array (must be 2 values)"},
        {"gpu_set_colorwriteenable", {I(1)}, "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
    };
    for (const Refused& r : refused) {
        Call(r.name, r.args);
        // RaisedText puts the error kind before the message, here 5. Both spellings of the colour
        // write setter report the name with "colour", as the last row expects.
        EXPECT_EQ(raised, std::string("5:") + r.message) << r.name;
    }
    // A short array reads undefined past its end, which the converter refuses with its own message.
    Call("gpu_set_colourwriteenable", {ArrayValue({I(1), I(0), I(2)})});
    EXPECT_EQ(raised, "0:I32 argument is undefined");
    // All values are converted before any is stored, so a failure at the fourth leaves the mask at
    // its full 15.
    EXPECT_EQ(GetRenderState()->colourWriteMask, 15);
    Call("gpu_set_colourwriteenable", {ArrayValue({I(1), I(0), I(2), I(0), I(9)})});
    // A nonzero value switches its channel on, so 1, 0, 2, 0 sets bits 0 and 2, which is 5. The
    // fifth element is ignored.
    EXPECT_EQ(GetRenderState()->colourWriteMask, 5);
    Call("gpu_set_colorwriteenable", {I(1), I(0), I(2), I(0)});
    EXPECT_EQ(Numbers("gpu_get_colourwriteenable"), (std::vector<double>{1, 0, 1, 0}));
}

// ---- blending on the device ----

// The destination, source colour and alpha every blend test uses (0xAABBGGRR and a fraction).
constexpr uint32_t kDest = 0xFF0A3C28u;  // red 40, green 60, blue 10
constexpr uint32_t kSource = 0x3264C8u;  // red 200, green 100, blue 50
constexpr double kSourceAlpha = 0.5;     // the byte 127

struct Rgba {
    float c[4];
};
// The alpha comes in separately because a script colour holds only three channels: the top byte of
// kSource is 0 while its draws use 127.
Rgba Unpack(uint32_t colour, uint32_t alphaByte) {
    return {{float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float((colour >> 16) & 0xFF) / 255.0f,
             float(alphaByte) / 255.0f}};
}

// The factor a bm_* constant means, for channel c.
float FactorOf(int32_t constant, const Rgba& s, const Rgba& d, int c) {
    // With an opaque destination, constant 7 means 1 and constant 8 means 0. Constant 11 gives
    // min(127/255, 0) = 0 for the colours but 1 for alpha. Constant 1 (zero) takes the default
    // branch.
    switch (constant) {
        case 2: return 1;
        case 3: return s.c[c];
        case 4: return 1 - s.c[c];
        case 5: return s.c[3];
        case 6: return 1 - s.c[3];
        case 7: return d.c[3];
        case 8: return 1 - d.c[3];
        case 9: return d.c[c];
        case 10: return 1 - d.c[c];
        case 11: return c == 3 ? 1 : std::min(s.c[3], 1 - d.c[3]);
        default: return 0;
    }
}

// The clamp comes before the rounding, since sums and differences of two colours can leave the
// range 0 to 1.
uint8_t ToByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Compares the four bytes from `at` on. A difference of 1 is allowed, because the device may round
// a blended value the other way.
void ExpectNear(const std::vector<uint8_t>& px, size_t at, const uint8_t expected[4], const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(int(px[at + c]), int(expected[c]), 1) << what << " channel " << c;
}

TEST_F(GpuStateTest, EveryFactorAndEquationBlendsAsItsMeaningSays) {
    const Rgba s = Unpack(kSource, 127), d = Unpack(kDest, 255);
    // Each factor as the source factor (destination zero), then as the destination factor.
    for (int32_t f = 1; f <= 11; ++f) {
        for (int side = 0; side < 2; ++side) {
            const int32_t id = Filled(4, 4, kDest);
            // The other factor is constant 1 (zero), so a single term is left and the result shows
            // one factor alone.
            Call("gpu_set_blendmode_ext", side == 0 ? std::vector<twval>{I(f), I(1)} : std::vector<twval>{I(1), I(f)});
            Cover(id, kSource, kSourceAlpha);
            uint8_t expected[4];
            for (int c = 0; c < 4; ++c)
                expected[c] = ToByte(side == 0 ? s.c[c] * FactorOf(f, s, d, c) : d.c[c] * FactorOf(f, s, d, c));
            // Byte 20 starts pixel 5, which is (1, 1) on the 4-pixel-wide surface and so lies away
            // from the rectangle's edges.
            ExpectNear(Pixels(id), 4 * 5, expected, "factor " + std::to_string(f) + (side ? " dest" : " src"));
            Call("surface_free", {I(id)});
        }
    }
    // Each equation over source one and destination one.
    for (int32_t e = 1; e <= 5; ++e) {
        const int32_t id = Filled(4, 4, kDest);
        // Both factors are one, so source and destination enter the equation unscaled.
        Call("gpu_set_blendmode_ext", {I(2), I(2)});
        Call("gpu_set_blendequation", {I(e)});
        Cover(id, kSource, kSourceAlpha);
        uint8_t expected[4];
        for (int c = 0; c < 4; ++c) {
            const float a = s.c[c], b = d.c[c];
            // Red is 200 over 40. Equation 1 gives 240, equation 2 gives -160 and so 0 after the
            // clamp, equation 3 gives 160, and the minimum and maximum are 40 and 200.
            const float r = e == 2 ? b - a : e == 3 ? a - b : e == 4 ? std::min(a, b) : e == 5 ? std::max(a, b) : a + b;
            expected[c] = ToByte(r);
        }
        ExpectNear(Pixels(id), 4 * 5, expected, "equation " + std::to_string(e));
        Call("surface_free", {I(id)});
    }
}

// A save area under a fresh folder, for the blend presets checked in saved surfaces.
class GpuStateSaveTest : public GpuStateTest {
protected:
    void SetUp() override {
        GpuStateTest::SetUp();
        // mkdtemp writes the folder's name over the six X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/korvel-gpustate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ + "/T");
        fs::create_directories(root_ + "/P");
        // Read before the working folder changes, because TearDown has to return to it.
        startFolder_ = GetCurrentDirectoryUtf8();
        // Set before LoadSave_Init runs. Together with the project name below it puts saved files
        // under T/gpustate in the fresh folder, where the test looks for them.
        setenv("LOCALAPPDATA", (root_ + "/T").c_str(), 1);
        LoadSave_Init();
        LoadSave::WorkingDirectory = root_ + "/P";
        LoadSave::GameProjectName = "gpustate";
        LoadSave::SavePrePend.clear();
        SetCurrentDirectoryUtf8((root_ + "/P").c_str());
    }
    void TearDown() override {
        // The process stands inside the folder that is about to be deleted, so it moves back
        // first.
        SetCurrentDirectoryUtf8(startFolder_.c_str());
        unsetenv("LOCALAPPDATA");
        LoadSave::GameProjectName.clear();
        std::error_code error;
        // With an error code the removal does not throw, so the base class is still torn down when
        // deleting fails.
        fs::remove_all(root_, error);
        GpuStateTest::TearDown();
    }
    std::string root_, startFolder_;
};

TEST_F(GpuStateSaveTest, BlendModesGiveTheirEquationsColoursInASavedSurface) {
    const Rgba s = Unpack(kSource, 127), d = Unpack(kDest, 255);
    struct Row {
        int32_t mode;
        const char* name;
    };
    const Row rows[] = {{1, "bm_add"}, {3, "bm_subtract"}, {2, "bm_max"}, {4, "bm_min"}, {5, "bm_reverse_subtract"}};
    for (const Row& r : rows) {
        // The left half over the coloured surface in the mode; the right half stays as it was.
        const int32_t id = Filled(4, 4, kDest);
        // A fresh surface for each mode keeps one mode's result out of the next one's destination.
        Call("gpu_set_blendmode", {I(r.mode)});
        Cover(id, kSource, kSourceAlpha, 0, 0, 2, 4);
        // Back to the normal mode before the save, so the next round starts from it as well.
        Call("gpu_set_blendmode", {I(0)});
        const std::string file = std::string(r.name) + ".png";
        Call("surface_save", {I(id), BoxStdString(std::string(file))});
        ASSERT_TRUE(raised.empty()) << raised;
        VexaImage* saved = VexaImage::LoadPNG((root_ + "/T/gpustate/" + file).c_str());
        ASSERT_NE(saved, nullptr) << r.name;
        // The 64 bytes are copied, because the image and its pixels are destroyed on the next
        // line.
        std::vector<uint8_t> px(saved->pixels, saved->pixels + 4 * 4 * 4);
        VexaImage::Destroy(saved);
        uint8_t expected[4];
        for (int c = 0; c < 4; ++c) {
            const float a = s.c[c], b = d.c[c], sa = s.c[3];
            // For red, with 200 over 40 and alpha 127, add gives 99.6 + 40 = 140, subtract 40 × 55
            // / 255 = 9, max 99.6 + 8.6 = 108, min 40, and reverse subtract 99.6 - 40 = 60. The
            // alpha channel goes through the same formulas.
            switch (r.mode) {
                case 1: expected[c] = ToByte(a * sa + b); break;            // add
                case 3: expected[c] = ToByte(b * (1 - a)); break;           // subtract
                case 2: expected[c] = ToByte(a * sa + b * (1 - a)); break;  // max
                case 4: expected[c] = ToByte(std::min(a, b)); break;        // min
                default: expected[c] = ToByte(a * sa - b); break;           // reverse subtract
            }
        }
        // Column 1 lies in the drawn left half and column 3 in the right half, which must still
        // have the colour that Filled gave it.
        for (int y = 0; y < 4; ++y) {
            ExpectNear(px, size_t(4 * (y * 4 + 1)), expected, std::string(r.name) + " row " + std::to_string(y));
            const uint8_t untouched[4] = {40, 60, 10, 255};
            ExpectNear(px, size_t(4 * (y * 4 + 3)), untouched, std::string(r.name) + " right");
        }
        Call("surface_free", {I(id)});
    }
}

// ---- depth, stencil, scissor ----

TEST_F(GpuStateTest, DepthTestKeepsTheNearerDrawOnASurfaceWithDepth) {
    // The round without the test shows that the depth decides the result: there the later red draw
    // covers the green one.
    for (bool test : {true, false}) {
        const int32_t id = Filled(4, 4, 0xFF000000u);
        ASSERT_EQ(Call("surface_has_depth", {I(id)}), kTrue);
        Call("gpu_set_ztestenable", {BoxBool(test)});
        Call("gpu_set_zfunc", {I(2)});  // cmpfunc_less
        Call("gpu_set_depth", {I(100)});
        Cover(id, 0x00FF00u, 1.0, 0, 0, 2, 4);  // green, near, left half
        // The farther rectangle is drawn second, so only a working depth test can keep the green.
        // In the other order the picture would be the same with or without the test.
        Call("gpu_set_depth", {I(200)});
        Cover(id, 0x0000FFu, 1.0);  // red, farther, everywhere
        const std::vector<uint8_t> px = Pixels(id);
        // This is the green byte of pixel (1, 0). Red over green leaves 0 there, while a rejected
        // red draw leaves 255.
        EXPECT_EQ(px[4 * 1 + 1], test ? 255 : 0) << "left is green only under the test";
        EXPECT_EQ(px[4 * 3 + 0], 255) << "right is red";
        Call("gpu_set_ztestenable", {kFalse});
        Call("surface_free", {I(id)});
    }
    Call("gpu_set_depth", {I(20000)});
    EXPECT_EQ(Num("gpu_get_depth"), 20000) << "no clamp";
}

TEST_F(GpuStateTest, StencilMasksLaterDraws) {
    const int32_t id = Filled(4, 4, 0xFF000000u);
    // Mark the top half with 1 in the stencil without writing colour.
    Call("gpu_set_stencil_enable", {kTrue});
    Call("gpu_set_stencil_func", {I(8)});  // always
    Call("gpu_set_stencil_pass", {I(3)});  // replace
    Call("gpu_set_stencil_ref", {I(1)});
    // The colour mask is zero for this draw only, so the white rectangle reaches the stencil and
    // not the picture.
    Call("gpu_set_colourwriteenable", {I(0), I(0), I(0), I(0)});
    Cover(id, 0xFFFFFFu, 1.0, 0, 0, 4, 2);
    // Draw red where the stencil equals 1.
    Call("gpu_set_colourwriteenable", {I(1), I(1), I(1), I(1)});
    Call("gpu_set_stencil_func", {I(3)});  // equal
    Call("gpu_set_stencil_pass", {I(1)});  // keep
    // Covers the whole surface, so the rows that stay black were held back by the stencil and not
    // by the rectangle's size.
    Cover(id, 0x0000FFu, 1.0);
    const std::vector<uint8_t> px = Pixels(id);
    EXPECT_EQ(px[4 * (0 * 4 + 1)], 255) << "top row red";
    EXPECT_EQ(px[4 * (1 * 4 + 2)], 255);
    EXPECT_EQ(px[4 * (2 * 4 + 1)], 0) << "bottom rows untouched";
    EXPECT_EQ(px[4 * (3 * 4 + 3)], 0);
    // White would have put 255 into the green byte, and the red draw puts 0 there.
    EXPECT_EQ(px[4 * (0 * 4 + 1) + 1], 0) << "the masked draw wrote no white";
    Call("gpu_set_stencil_enable", {kFalse});
}

TEST_F(GpuStateTest, ScissorClipsLaterDrawsOnly) {
    const int32_t id = Filled(8, 8, 0xFF000000u);
    Call("surface_set_target", {I(id)});
    Call("draw_set_colour", {I(0x00FF00)});
    // Nothing flushes between this draw and the scissor call, so the setter itself must keep the
    // new rectangle away from draws already queued.
    Call("draw_rectangle", {D(0), D(0), D(8), D(1), kFalse});  // green top row, before the scissor
    Call("gpu_set_scissor", {I(2), I(2), I(3), I(3)});
    Call("draw_set_colour", {I(0x0000FF)});
    Call("draw_rectangle", {D(0), D(0), D(8), D(8), kFalse});
    Call("surface_reset_target", {});
    const std::vector<uint8_t> px = Pixels(id);
    auto red = [&](int x, int y) { return px[4 * (y * 8 + x)] == 255; };
    // The scissor starts at 2 and is 3 wide, so x and y from 2 to 4 are red, nine pixels in all.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(red(x, y), x >= 2 && x < 5 && y >= 2 && y < 5) << x << "," << y;
    EXPECT_EQ(px[4 * 7 + 1], 255) << "the draw before the scissor keeps its pixels";
}

TEST_F(GpuStateTest, ScissorFormsAndOutOfRangeRectangles) {
    // A pair of numbers, a one-element array and an object without "h" are all incomplete. They
    // are ignored, and the scissor keeps its zeros.
    Call("gpu_set_scissor", {I(1), I(2)});
    Call("gpu_set_scissor", {ArrayValue({I(1)})});
    VXObjectBase* partial = NewEmptyObject();
    partial->SetPropertyByName("x", I(5));
    partial->SetPropertyByName("y", I(5));
    partial->SetPropertyByName("w", I(5));
    Call("gpu_set_scissor", {BoxObject(partial)});
    for (float v : GetViewport()->scissor) EXPECT_EQ(v, 0.0f);
    // The fraction is cut off, so 1.9 becomes 1. With "h" added further down, the same object is
    // now accepted.
    partial->SetPropertyByName("x", D(1.9));
    partial->SetPropertyByName("y", I(2));
    partial->SetPropertyByName("w", I(30));
    partial->SetPropertyByName("h", I(40));
    Call("gpu_set_scissor", {BoxObject(partial)});
    VXObjectBase* read = ValueToObjectOrNull(Call("gpu_get_scissor", {}));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetPropertyByName("x"), I(1));
    EXPECT_EQ(read->GetPropertyByName("h"), I(40));

    // Rectangles reaching past the window target, negative and huge ones: cut to the target, so the
    // pass survives and a later full-size scissor draws again.
    const std::vector<std::vector<twval>> rects = {
        {I(0), I(0), I(1000), I(1000)}, {I(-10), I(-10), I(20), I(20)},     {I(70), I(70), I(5), I(5)},
        {I(0), I(0), D(2147483648.0), D(2147483648.0)}, {I(10), I(10), I(-5), I(-5)}, {D(kNaN), D(kInf), D(-kInf), D(1e300)},
    };
    // A rectangle is drawn after each scissor so that the value reaches the device, where an
    // oversized rectangle would end the pass with an error.
    for (const auto& r : rects) {
        Call("gpu_set_scissor", r);
        EXPECT_TRUE(raised.empty()) << raised;
        Call("draw_rectangle", {D(0), D(0), D(64), D(64), kFalse});
    }
    Call("gpu_set_scissor", {I(0), I(0), I(64), I(64)});
    Call("draw_set_colour", {I(0x0000FF)});
    Call("draw_rectangle", {D(0), D(0), D(64), D(64), kFalse});
    // A scissor right after a change to a larger target fits that target, not the 64 x 64 pass
    // still open on the window.
    const int32_t big = Filled(128, 128, 0xFF000000u);
    // Opens a pass on the window, which is still the current one when the larger surface is
    // selected below.
    Call("draw_rectangle", {D(0), D(0), D(64), D(64), kFalse});
    Call("surface_set_target", {I(big)});
    Call("gpu_set_scissor", {I(0), I(0), I(100), I(100)});
    Call("draw_rectangle", {D(0), D(0), D(128), D(128), kFalse});
    Call("surface_reset_target", {});
    // Pixel (10, 10) lies inside the 100 × 100 scissor, so it is red if the draw got through.
    EXPECT_EQ(Pixels(big)[4 * (10 * 128 + 10)], 255);
    // Submits what is still queued, so that an error it causes is already in `errors` when that is
    // checked.
    FlushBatch(true);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// ---- sampler stages ----

TEST_F(GpuStateTest, SamplerSettersReachTheirStagesOnly) {
    // The form without a stage writes all stages, and it sets both address directions.
    Call("gpu_set_texrepeat", {kFalse});
    for (int i = 0; i < kSamplerStageCount; ++i) {
        EXPECT_EQ(GetSamplerStage(i)->addressU, 1) << i;
        EXPECT_EQ(GetSamplerStage(i)->addressV, 1) << i;
    }
    EXPECT_EQ(Call("gpu_get_texrepeat_ext", {I(3)}), kFalse);
    // One filter setter changes both the magnifying and the minifying filter of its stage, and
    // leaves stage 2 next to it alone.
    Call("gpu_set_tex_filter_ext", {I(3), kTrue});
    EXPECT_EQ(GetSamplerStage(3)->magFilter, 1);
    EXPECT_EQ(GetSamplerStage(3)->minFilter, 1);
    EXPECT_EQ(GetSamplerStage(2)->magFilter, 0);
    // The stages run from 0 to 7. For a stage outside them the setters do nothing, and the getters
    // answer false or -1 without raising an error.
    for (int32_t stage : {8, -1, INT32_MIN}) {
        Call("gpu_set_texfilter_ext", {I(stage), kTrue});
        Call("gpu_set_tex_mip_bias_ext", {I(stage), D(3)});
        EXPECT_TRUE(raised.empty());
        EXPECT_EQ(Call("gpu_get_texfilter_ext", {I(stage)}), kFalse);
        EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {I(stage)}), -1);
        EXPECT_EQ(Num("gpu_get_tex_mip_enable_ext", {I(stage)}), -1);
    }
    for (int i = 0; i < kSamplerStageCount; ++i) EXPECT_EQ(GetSamplerStage(i)->mipBias, 0.0f) << i;
    Call("gpu_set_tex_mip_bias", {D(0.1)});
    // The bias is stored as a float, so a script reads back 0.1 rounded to a float and not the
    // double it passed.
    EXPECT_EQ(Num("gpu_get_tex_mip_bias"), double(0.1f));
    EXPECT_EQ(Num("gpu_get_tex_mip_bias_ext", {I(7)}), double(0.1f));
    Call("gpu_set_tex_mip_filter", {I(2)});
    EXPECT_EQ(Num("gpu_get_tex_mip_filter"), 2);
    // A filter other than 1 reads back as not linear.
    SetSamplerMagFilter(0, 2);
    EXPECT_EQ(Call("gpu_get_texfilter", {}), kFalse);
    Call("gpu_set_tex_max_mip_ext", {I(5), D(3.5)});
    EXPECT_EQ(Num("gpu_get_tex_max_mip_ext", {I(5)}), 3.5);
    // The getter without a stage reads stage 0, which still has its default of 16.
    EXPECT_EQ(Num("gpu_get_tex_max_mip"), 16);
}

TEST_F(GpuStateTest, MaxAnisotropyOutsideItsRangeLogsAndChangesNothing) {
    tw::test::LogCapture log;
    Call("gpu_set_tex_max_aniso", {I(8)});
    // The setter without a stage reaches the last stage as well.
    EXPECT_EQ(Num("gpu_get_tex_max_aniso_ext", {I(7)}), 8);
    EXPECT_EQ(log.Take(), "");
    // These are the values just outside the range 1 to 16. The form with a stage logs the same
    // text, without "_ext" in the name.
    for (int32_t v : {0, 17}) {
        Call("gpu_set_tex_max_aniso", {I(v)});
        EXPECT_EQ(log.Take(), "gpu_set_tex_max_aniso() - value must be between 1 and 16\n") << v;
        Call("gpu_set_tex_max_aniso_ext", {I(2), I(v)});
        EXPECT_EQ(log.Take(), "gpu_set_tex_max_aniso() - value must be between 1 and 16\n") << v;
    }
    // A stage out of range is ignored silently as long as the value itself is valid, in contrast
    // to the logged value error above.
    Call("gpu_set_tex_max_aniso_ext", {I(9), I(4)});
    EXPECT_EQ(log.Take(), "");
    for (int i = 0; i < kSamplerStageCount; ++i) EXPECT_EQ(GetSamplerStage(i)->maxAniso, 8) << i;
}

// ---- the state records ----

TEST_F(GpuStateTest, PushAndPopRestoreStateAndStagesButKeepTheVertexFormat) {
    Call("gpu_push_state", {});
    Call("gpu_set_blendmode", {I(1)});
    Call("gpu_set_texfilter", {kTrue});
    Call("gpu_set_tex_max_aniso_ext", {I(6), I(4)});
    // A made-up address that is only stored and compared. Nothing may be drawn while it is
    // selected, since a draw would follow the pointer.
    VertexFormat* other = reinterpret_cast<VertexFormat*>(uintptr_t(0x1000));
    VertexFormat* before = GetRenderState()->vertexFormat;
    SetVertexFormat(other);
    // The marks are cleared so that the bit found after the pop must have been set by the pop.
    GetRenderState()->changed[1] = 0;
    Call("gpu_pop_state", {});
    EXPECT_EQ(Num("gpu_get_blendmode"), 0);
    EXPECT_EQ(Call("gpu_get_texfilter", {}), kFalse);
    EXPECT_EQ(Num("gpu_get_tex_max_aniso_ext", {I(6)}), 1);
    EXPECT_EQ(GetRenderState()->vertexFormat, other) << "the selected format stays";
    EXPECT_NE(GetRenderState()->changed[1] & 0x04, 0);
    // Nothing left to pop: nothing changes.
    Call("gpu_set_blendmode", {I(3)});
    // The one pushed record is already used up, so both pops meet an empty stack and mode 3 stays.
    Call("gpu_pop_state", {});
    Call("gpu_pop_state", {});
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(Num("gpu_get_blendmode"), 3);
    // Puts the real format back before anything is drawn or the base class tears down.
    SetVertexFormat(before);
}

// Every key of a gpu_get_state map with its value.
std::vector<std::pair<std::string, twval>> MapEntries(CDS_Map* map) {
    std::vector<std::pair<std::string, twval>> out;
    // First and Next give a negative number at the end, so an empty map yields an empty list.
    for (int32_t n = map->First(); n >= 0; n = map->Next(n))
        out.emplace_back(ValueCString(map->At(n).key), map->At(n).value);
    return out;
}

TEST_F(GpuStateTest, GetStateListsEveryFieldButFogAndRestoresThroughSetState) {
    CDS_Map* map = ValueAs<CDS_Map>(Call("gpu_get_state", {}));
    ASSERT_NE(map, nullptr) << raised;
    std::set<std::string> keys;
    for (const auto& [key, value] : MapEntries(map)) keys.insert(key);
    std::set<std::string> expected = {
        "blendenable", "ztestenable", "zfunc", "zwriteenable", "cullmode", "srcblend", "destblend",
        "srcblendalpha", "destblendalpha", "colorwriteenable", "alphatestenable", "alphatestref", "alphatestfunc",
        "stencilenable", "stencilfunc", "stencilref", "stencilreadmask", "stencilwritemask", "stencilfail",
        "stencilzfail", "stencilpass"};
    for (int stage = 0; stage < 8; ++stage)
        for (const char* f : {"magfilter", "minfilter", "mipfilter", "addressu", "addressv", "minmip", "maxmip",
                              "mipbias", "maxaniso", "mipenable"})
            expected.insert(f + std::to_string(stage));
    // 21 plain keys and 10 sampler keys for each of 8 stages make 101. The set would hide a
    // repeated key, so the size is checked on the map itself.
    EXPECT_EQ(map->Size(), 101);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(map->FindEntry(S("blendenable"))->value, kTrue);
    EXPECT_EQ(map->FindEntry(S("srcblend"))->value, I(4));
    // The mip limits are doubles in the map, whereas the blend factors are int32 values.
    EXPECT_EQ(map->FindEntry(S("maxmip3"))->value, D(16));

    // Change everything the map holds, then write the map back.
    Call("gpu_set_blendmode_ext_sepalpha", {I(3), I(9), I(7), I(11)});
    Call("gpu_set_zfunc", {I(7)});
    Call("gpu_set_cullmode", {I(7)});
    Call("gpu_set_alphatestref", {I(99)});
    Call("gpu_set_stencil_read_mask", {I(0x0F)});
    Call("gpu_set_stencil_depth_fail", {I(6)});
    Call("gpu_set_texrepeat_ext", {I(4), kFalse});
    Call("gpu_set_tex_min_mip", {D(2.5)});
    Call("gpu_set_blendenable", {kFalse});
    // The map was taken before the changes, so writing it back must undo all of them. A second map
    // is then read and compared key by key.
    Call("gpu_set_state", {BoxLeaf(map)});
    EXPECT_TRUE(raised.empty()) << raised;
    CDS_Map* again = ValueAs<CDS_Map>(Call("gpu_get_state", {}));
    ASSERT_NE(again, nullptr);
    for (const auto& [key, value] : MapEntries(map))
        EXPECT_EQ(again->FindEntry(S(key.c_str()))->value, value) << key;
    // The test destroys both maps itself. They are copies, so the state read afterwards is not
    // affected.
    map->Destroy();
    again->Destroy();
    EXPECT_EQ(Num("gpu_get_blendmode"), 0) << "destroying a state map leaves the state";
}

TEST_F(GpuStateTest, SetStateWritesOnlyTheKeysItRecognises) {
    struct Row {
        const char* key;
        twval value;
        const char* getter;
        std::vector<twval> getterArgs;
        double expected;
    };
    // Keys are case sensitive, so "ZFUNC" leaves the default 4. A sampler key without a number
    // means stage 0, as "mipbias" shows. A stage of 9 or one too large for an integer is skipped
    // and does not end up at stage 0. "srcblend" writes the colour factor and leaves the alpha
    // factor at 4.
    const Row rows[] = {
        {"zfunc", I(3), "gpu_get_zfunc", {}, 3},
        {"ZFUNC", I(6), "gpu_get_zfunc", {}, 4},
        {"magfilter3", I(1), "gpu_get_texfilter_ext", {I(3)}, 1},
        {"magfilter3", I(1), "gpu_get_texfilter_ext", {I(2)}, 0},
        {"addressv0", I(1), "gpu_get_texrepeat_ext", {I(0)}, 1},  // address U still repeats
        {"srcblend", I(5), "gpu_get_blendmode_src", {}, 5},
        {"srcblend", I(5), "gpu_get_blendmode_srcalpha", {}, 4},
        {"fogenable", kTrue, "gpu_get_blendmode", {}, 0},
        {"sepalphaenable", kTrue, "gpu_get_blendmode", {}, 0},
        {"maxaniso7", I(12), "gpu_get_tex_max_aniso_ext", {I(7)}, 12},
        {"mipbias", D(0.5), "gpu_get_tex_mip_bias", {}, 0.5},
        {"magfilter9", I(1), "gpu_get_texfilter", {}, 0},
        {"mipenable99999999999999", I(0), "gpu_get_tex_mip_enable", {}, 2},
        {"unknown", I(1), "gpu_get_blendmode", {}, 0},
    };
    for (const Row& r : rows) {
        // Each row starts from the defaults, so its expected value cannot come from an earlier
        // row.
        ResetRenderState();
        InitRenderDefaults(0, 0, kWidth, kHeight, false);
        CDS_Map* map = CDS_Map::Create();
        map->AddValue(r.key, r.value);
        Call("gpu_set_state", {BoxLeaf(map)});
        EXPECT_TRUE(raised.empty()) << r.key << ": " << raised;
        EXPECT_EQ(Num(r.getter, r.getterArgs), r.expected) << r.key << " via " << r.getter;
        map->Destroy();
    }
    EXPECT_EQ(GetRenderState()->fogEnable, 0);
    // The resets between the rows have also undone the address change made by "addressv0".
    EXPECT_EQ(GetSamplerStage(0)->addressV, 0);

    // A fog entry changes nothing, not even the fog.
    CDS_Map* fog = CDS_Map::Create();
    fog->AddValue("fogenable", kTrue);
    fog->AddValue("fogstart", I(5));
    Call("gpu_set_state", {BoxLeaf(fog)});
    EXPECT_EQ(Numbers("gpu_get_fog"), (std::vector<double>{0, 0, 0, 1}));

    // Not a map, and a destroyed one: argument errors naming "map".
    Call("gpu_set_state", {I(12345)});
    EXPECT_NE(raised.find("map"), std::string::npos) << raised;
    fog->Destroy();
    // The value still points to a map object, so the destroyed mark has to be noticed before any
    // entry is read.
    Call("gpu_set_state", {BoxLeaf(fog)});
    EXPECT_NE(raised.find("map"), std::string::npos) << raised;
    Call("gpu_set_state", {});
    EXPECT_FALSE(raised.empty());
}

// The map a value's valueOf destroys while gpu_set_state walks it.
CDS_Map* gMapToDestroy = nullptr;
// Stands in as the valueOf of a script object: converting that object to a number destroys the map
// and then gives 3.
twval DestroyMapAndGiveThree(twval, twval, int32_t, twval*) {
    if (gMapToDestroy) gMapToDestroy->Destroy();
    return BoxInt32(3);
}

TEST_F(GpuStateTest, SetStateSurvivesAValueThatDestroysTheMap) {
    VXObjectBase* value = NewEmptyObject();
    DefineNativeFunction(value, InternAtom("valueOf"), DestroyMapAndGiveThree, 0, "valueOf", kAttrWritable);
    CDS_Map* map = CDS_Map::Create();
    // Eight entries hold the same object, so a walk that went on after the first conversion would
    // read entries of a destroyed map.
    for (int stage = 0; stage < 8; ++stage) map->AddValue(("maxaniso" + std::to_string(stage)).c_str(), BoxObject(value));
    gMapToDestroy = map;
    Call("gpu_set_state", {BoxLeaf(map)});
    // Cleared so that a later conversion of the object cannot destroy the map a second time.
    gMapToDestroy = nullptr;
    EXPECT_TRUE(raised.empty()) << raised;
    // The object is read after Destroy, so Destroy has to mark the map and leave the object itself
    // in place.
    EXPECT_TRUE(map->destroyed);
    int written = 0;
    for (int i = 0; i < kSamplerStageCount; ++i) written += GetSamplerStage(i)->maxAniso == 3 ? 1 : 0;
    // The value whose conversion destroyed the map is still stored, and then the walk stops. The
    // stages are counted because the order of the map's entries decides which one was reached.
    EXPECT_EQ(written, 1) << "the walk ends with the map";
}

// ---- hostile arguments ----

TEST_F(GpuStateTest, EverySetterTakesNonFiniteAndHugeValuesWithoutHarm) {
    // Besides NaN and the infinities, -2147483649 is one below the int32 range, and 4294967296 is
    // 2 to the power 32, whose low 32 bits are zero.
    const twval hostile[] = {D(kNaN), D(kInf), D(-kInf), D(1e300), D(-2147483649.0), D(4294967296.0), I(INT32_MIN)};
    const char* oneArgument[] = {
        "gpu_set_blendenable", "gpu_set_blendmode", "gpu_set_blendequation", "gpu_set_ztestenable",
        "gpu_set_zwriteenable", "gpu_set_zfunc", "gpu_set_cullmode", "gpu_set_alphatestenable",
        "gpu_set_alphatestref", "gpu_set_stencil_enable", "gpu_set_stencil_func", "gpu_set_stencil_ref",
        "gpu_set_stencil_read_mask", "gpu_set_stencil_write_mask", "gpu_set_stencil_fail",
        "gpu_set_stencil_depth_fail", "gpu_set_stencil_pass", "gpu_set_depth", "gpu_set_texfilter",
        "gpu_set_texrepeat", "gpu_set_tex_mip_filter", "gpu_set_tex_mip_bias", "gpu_set_tex_min_mip",
        "gpu_set_tex_max_mip", "gpu_set_tex_max_aniso", "gpu_set_tex_mip_enable", "gpu_get_texfilter_ext",
        "gpu_get_tex_max_mip_ext",
    };
    const char* stageForms[] = {"gpu_set_texfilter_ext", "gpu_set_tex_mip_bias_ext", "gpu_set_tex_max_aniso_ext",
                                "gpu_set_tex_mip_enable_ext"};
    // Catches the messages that the anisotropy setters log for values out of range, so they do not
    // fill the test output.
    tw::test::LogCapture quiet;
    for (const twval v : hostile) {
        for (const char* name : oneArgument) {
            Call(name, {v});
            EXPECT_TRUE(raised.empty()) << name << ": " << raised;
        }
        for (const char* name : stageForms) {
            // The same value serves as stage and as setting, so both conversions meet it at once.
            Call(name, {v, v});
            EXPECT_TRUE(raised.empty()) << name << ": " << raised;
        }
        for (const char* name : {"gpu_set_fog", "gpu_set_blendmode_ext_sepalpha", "gpu_set_colourwriteenable"}) {
            Call(name, {v, v, v, v});
            EXPECT_TRUE(raised.empty()) << name << ": " << raised;
        }
        Call("gpu_set_scissor", {v, v, v, v});
        EXPECT_TRUE(raised.empty()) << raised;
    }
    // The state still draws.
    ResetRenderState();
    // The values above are still in the render state and would decide how the last rectangle is
    // drawn, so the state is set up afresh. The draw depth is reset separately.
    InitRenderDefaults(0, 0, kWidth, kHeight, false);
    SetDrawDepth(0);
    Call("draw_rectangle", {D(0), D(0), D(8), D(8), kFalse});
    FlushBatch(true);
    // A clean draw after all those values shows that none of them left the device in a failed
    // state.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace twtest
