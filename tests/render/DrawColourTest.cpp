/*
 * Checks the packing of draw colours and the colour arithmetic around it, on the CPU alone. Colour
 * words hold red in the low byte, then green, blue and alpha. Fractions become bytes by cutting,
 * not rounding, which is why 0.5 appears as 127 or 0x7F throughout. The draw colour, depth, corner
 * flag and blend state are global, so they are set back before and after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/RenderState.h"

namespace {

using namespace tw;

class DrawColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDrawColourState();
        ResetRenderState();
        SetCornerIdFlag(false);
        SetDrawDepth(0.0f);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(DrawColourTest, AlphaFractionsBecomeBytes) {
    const double inf = std::numeric_limits<double>::infinity();
    // A fraction is multiplied by 255 and cut to an integer. Above 1 it stops at 255, but small
    // negative values wrap in the low byte: -0.1 gives -25.5, then -25, then 256 - 25 = 231. NaN
    // and hugely negative values give 0.
    struct Case {
        double fraction;
        uint32_t byte;
    } cases[] = {{0.5, 127}, {1.0, 255}, {2.0, 255}, {-0.1, 231}, {-1.0, 1}, {0.0, 0},
                 {inf, 255}, {-inf, 0},  {std::nan(""), 0}, {1e30, 255}, {-1e30, 0}};
    for (const Case& c : cases) {
        SetDrawAlpha(c.fraction);
        EXPECT_EQ(GetDrawAlphaByte(), c.byte) << c.fraction;
        EXPECT_EQ(GetDrawColourWord() >> 24, c.byte) << "the draw colour carries the alpha byte";
    }
}

TEST_F(DrawColourTest, ColourAndAlphaShareTheWord) {
    SetDrawColour(0x0000FF);
    SetDrawAlpha(0.5);
    EXPECT_EQ(GetDrawColour(), 0x7F0000FFu);
    // The word keeps the alpha from SetDrawAlpha; 0xAB is replaced by 0x7F.
    SetDrawColour(0xAB00FF00);  // the colour's own top byte is not kept
    EXPECT_EQ(GetDrawColourWord(), 0x7F00FF00u);
    // Alpha is read back from its byte, so 0.5 returns as about 0.498.
    EXPECT_DOUBLE_EQ(GetDrawAlpha(), 127 / 255.0);
}

TEST_F(DrawColourTest, DepthIsClamped) {
    // The setter returns the depth it stored, after clamping to ±16000.
    EXPECT_EQ(SetDrawDepth(20000.0f), 16000.0f);
    EXPECT_EQ(GetDrawDepth(), 16000.0f);
    EXPECT_EQ(SetDrawDepth(-1e30f), -16000.0f);
    EXPECT_EQ(ClampCoord(-20000.0f), -16000.0f);
    EXPECT_EQ(ClampCoord(12.5f), 12.5f);
}

TEST_F(DrawColourTest, WhiteQuadColoursAreCached) {
    // The result points to storage that a later call may refill, so its values are checked before
    // the next call.
    const uint32_t* a = GetQuadColours(0xFFFFFF, 1.0);
    EXPECT_EQ(a[0], 0xFFFFFFFFu);
    const uint32_t* b = GetQuadColours(0xFFFFFF, 0.5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], 0x7FFFFFFFu);
    // Within 0.0001 of the cached alpha the same array comes back untouched.
    const uint32_t* c = GetQuadColours(0xFFFFFF, 0.50005);
    EXPECT_EQ(c, b);
    EXPECT_EQ(c[0], 0x7FFFFFFFu);
    // Another colour fills the shared quad array.
    const uint32_t* d = GetQuadColours(0x0000FF, 0.25);
    EXPECT_NE(d, b);
    // 0.25 × 255 = 63.75, cut to 63, which is 0x3F.
    EXPECT_EQ(d[3], 0x3F0000FFu);
}

TEST_F(DrawColourTest, CornerIdsMarkRedAndBlue) {
    SetCornerIdFlag(true);
    const uint32_t* q = GetQuadColours(48 | (32 << 8) | (16 << 16), 1.0);
    // The red and blue bytes for each corner. The low bit of red is set at corners 1 and 2, that
    // of blue at corners 2 and 3, so each corner has its own pair of bits.
    const int pairs[4][2] = {{48, 16}, {49, 16}, {49, 17}, {48, 17}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i] & 0xFF, uint32_t(pairs[i][0])) << i;
        EXPECT_EQ((q[i] >> 16) & 0xFF, uint32_t(pairs[i][1])) << i;
        EXPECT_EQ((q[i] >> 8) & 0xFF, 32u);
        EXPECT_EQ(q[i] >> 24, 255u);
    }
    const uint32_t* w = GetQuadColours(0xFFFFFF, 1.0);
    // The low bits are replaced, not added to: at corner 0 the 255 in red and blue drops to 254,
    // while green and alpha stay full.
    EXPECT_EQ(w[0], 0xFFFEFFFEu);
    EXPECT_EQ(w[2], 0xFFFFFFFFu);
    SetCornerIdFlag(false);
    // The marked values must not stay behind in the cached white array once the flag is off.
    EXPECT_EQ(GetQuadColours(0xFFFFFF, 1.0)[0], 0xFFFFFFFFu);
}

TEST_F(DrawColourTest, MakeColourAlpha) {
    EXPECT_EQ(MakeColourAlpha(0x12345678, 1.0), 0xFF345678u);
    // 300 is limited to 255; its low byte alone would have given 44. Negative values are not
    // limited but masked.
    EXPECT_EQ(MakeColourAlphaByte(0x345678, 300), 0xFF345678u);
    EXPECT_EQ(MakeColourAlphaByte(0x345678, -1), 0xFF345678u);  // the low 8 bits of -1
    EXPECT_EQ(MakeColourAlphaByte(0x345678, -256), 0x00345678u);
}

TEST_F(DrawColourTest, HsvToRgb) {
    // Hue wraps in both directions: 360 equals 0, and -120 equals 240, which is blue. With
    // saturation 0 the hue has no effect. At hue 30 green is halfway up, 127.5 cut to 127.
    struct Case {
        double h, s, v;
        uint8_t r, g, b;
    } cases[] = {{0, 1, 1, 255, 0, 0},     {360, 1, 1, 255, 0, 0},   {-120, 1, 1, 0, 0, 255},
                 {120, 1, 1, 0, 255, 0},   {60, 1, 1, 255, 255, 0},  {30, 1, 1, 255, 127, 0},
                 {200, 0, 0.5, 127, 127, 127}, {300, 0.5, 1, 255, 127, 255}};
    for (const Case& c : cases) {
        uint8_t out[3];
        HsvToRgb(out, c.h, c.s, c.v);
        EXPECT_EQ(out[0], c.r) << c.h;
        EXPECT_EQ(out[1], c.g) << c.h;
        EXPECT_EQ(out[2], c.b) << c.h;
    }
    uint8_t out[3];
    HsvToRgb(out, std::nan(""), 1, 1);  // no integer conversion of NaN
    // This hue is far beyond the range of an integer, so converting it directly would be
    // undefined. The results are not compared.
    HsvToRgb(out, 1e300, 1, 1);
}

TEST_F(DrawColourTest, RgbToHsvRoundTrip) {
    double hsv[3];
    const uint8_t grey[3] = {128, 128, 128};
    RgbToHsv(hsv, grey);
    EXPECT_EQ(hsv[0], 0.0);
    EXPECT_EQ(hsv[1], 0.0);
    EXPECT_DOUBLE_EQ(hsv[2], 128 / 255.0);
    const uint8_t blue[3] = {0, 0, 255};
    RgbToHsv(hsv, blue);
    EXPECT_DOUBLE_EQ(hsv[0], 240.0);
    const uint8_t magenta[3] = {255, 0, 128};
    RgbToHsv(hsv, magenta);
    // With red as the largest channel the hue is 60 × (0 - 128) / 255, about -30, which becomes
    // about 330.
    EXPECT_GT(hsv[0], 300.0);  // a negative hue wraps into 0..360
    EXPECT_LT(hsv[0], 360.0);
}

TEST_F(DrawColourTest, MergeColour) {
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255}, mixed[3] = {10, 200, 77};
    uint8_t out[3];
    struct Case {
        int amount;
        uint8_t expected;
    } cases[] = {{128, 128}, {127, 127}, {0, 0}, {255, 255}};
    // From black to white the result equals the amount, so 0 and 255 give the two ends exactly.
    for (const Case& c : cases) {
        MergeColour(out, black, white, c.amount);
        EXPECT_EQ(out[0], c.expected) << c.amount;
    }
    MergeColour(out, mixed, white, 0);
    EXPECT_EQ(out[1], 200);
    MergeColour(out, white, mixed, 255);
    EXPECT_EQ(out[2], 77);
    EXPECT_EQ(MergeColourAmount(0x0000FF, 0xFF0000, 1.0), 0xFF0000u);
    EXPECT_EQ(BlendColourWeighted(0xFFFFFFFF, 255, 0, 0), 0xFFFFFFFFu);
    // The weights add up to 255, so mixing a colour with itself has to return it in all four
    // bytes. Dividing by 256 would lose one step: 128 × 255 / 256 is 127.5.
    EXPECT_EQ(BlendColourWeighted(0x80808080, 127, 0x80808080, 128), 0x80808080u);
}

TEST_F(DrawColourTest, ScaleAndMultiply) {
    const uint8_t white[4] = {255, 255, 255, 255}, half[4] = {128, 0, 255, 128};
    uint8_t out[4] = {};
    // The factors are converted like alpha fractions: 2.0 stops at 255 and -0.1 wraps to 231.
    ScaleColourRgb(out, white, 2.0, 0.5, -0.1);  // white takes the factors as they are
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 231);
    MultiplyColour(out, half, 1.0, 1.0, 0.5, 1.0);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[2], 127);
    EXPECT_EQ(out[3], 128);
}

TEST_F(DrawColourTest, BlendPresets) {
    // Modes 6 and -1 end with the values of mode 0. Since 6 runs right after 5, it has to write
    // those values rather than leave the state alone.
    struct Case {
        int mode, op, src, dest;
    } cases[] = {{0, 0, 4, 5}, {1, 0, 4, 1}, {2, 0, 4, 3}, {3, 0, 0, 3},
                 {4, 3, 1, 1}, {5, 1, 4, 1}, {6, 0, 4, 5}, {-1, 0, 4, 5}};
    for (const Case& c : cases) {
        SetBlendModePreset(c.mode);
        const RenderState* s = GetRenderState();
        EXPECT_EQ(s->blendOp, c.op) << c.mode;
        EXPECT_EQ(s->srcBlend, c.src) << c.mode;
        EXPECT_EQ(s->destBlend, c.dest) << c.mode;
    }
}

TEST_F(DrawColourTest, BackgroundColour) {
    EXPECT_EQ(GetBackgroundColour(), 0xFF22AA66u);
    SetBackgroundColour(0xAA123456, 0.5);
    EXPECT_EQ(GetBackgroundColour(), 0x7F123456u);
}

TEST_F(DrawColourTest, Whitespace) {
    for (uint32_t c : {0u, 9u, 13u, 32u, 0x85u, 0x2000u, 0x200Du, 0x3000u}) EXPECT_TRUE(IsWhitespaceChar(c)) << c;
    // The no-break spaces 0xA0, 0x2007 and 0x202F do not count as whitespace, and 14 lies just
    // past the control characters 9 to 13.
    for (uint32_t c : {0xA0u, 0x2007u, 0x202Fu, 65u, 14u}) EXPECT_FALSE(IsWhitespaceChar(c)) << c;
}

}  // namespace
