/*
 * Keeps the drawing colours in one shared struct and does the arithmetic on packed colours and
 * colour bytes. Alpha and channel fractions become bytes through AlphaFractionToByte, so they
 * share its truncation and wrapping. GetQuadColours returns pointers into the shared struct, which
 * is why a later call can overwrite an earlier result.
 */
#include "render/DrawColour.h"

#include <cmath>

#include "render/Batch.h"
#include "render/RenderState.h"

namespace tw {

namespace {

struct DrawColourState {
    uint32_t drawColour = 0xFFFFFFFFu;
    uint32_t drawAlpha = 255;
    uint32_t background = 0xFF22AA66u;  // red 102, green 170, blue 34
    uint32_t backgroundAlpha = 255;
    double whiteAlpha = 1.0;
    // Corner colours for white quads, kept between calls and rebuilt when the alpha moves away
    // from whiteAlpha. The start values fit whiteAlpha 1.0.
    uint32_t whitePlain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t whiteMarked[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t quad[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // False while whiteMarked still holds its plain start values, which have not been through
    // MarkCornerIds yet.
    bool marksMade = false;
};

DrawColourState gColour;

void EnsureWhiteMarks() {
    if (gColour.marksMade) return;
    MarkCornerIds(gColour.whiteMarked[0], gColour.whiteMarked[1], gColour.whiteMarked[2], gColour.whiteMarked[3]);
    gColour.marksMade = true;
}

uint8_t FractionByte(double f) { return uint8_t(AlphaFractionToByte(f)); }

}  // namespace

uint32_t AlphaFractionToByte(double fraction) {
    double p = std::trunc(fraction * 255.0);
    if (p >= 255.0) return 255;
    // Written as a negated test so that NaN enters this branch too.
    if (!(p >= 0.0)) {
        // Below 0 the low 8 bits of the truncated product remain; fmod is exact, so no wide cast.
        double r = std::fmod(p, 256.0);  // NaN for NaN and -inf
        if (!(r <= 0.0)) return 0;
        // For -0.1 the product -25.5 truncates to -25, whose low 8 bits are 231.
        return uint32_t(int32_t(r)) & 0xFFu;
    }
    return uint32_t(p);
}

void SetDrawColour(uint32_t colour) { gColour.drawColour = (gColour.drawAlpha << 24) | (colour & 0xFFFFFFu); }
// Built from drawAlpha, so an alpha byte stored by SetDrawColourWord does not show here, only in
// GetDrawColourWord.
uint32_t GetDrawColour() { return (gColour.drawAlpha << 24) | (gColour.drawColour & 0xFFFFFFu); }
void SetDrawColourWord(uint32_t colour) { gColour.drawColour = colour; }
uint32_t GetDrawColourWord() { return gColour.drawColour; }

void SetDrawAlpha(double alpha) {
    gColour.drawAlpha = AlphaFractionToByte(alpha);
    // The stored word gets the new alpha as well, since GetDrawColourWord returns it unchanged.
    gColour.drawColour = (gColour.drawAlpha << 24) | (gColour.drawColour & 0xFFFFFFu);
}
// Gives back the truncated byte, not the value that was set: 0.5 is stored as 127 and returns
// about 0.498.
double GetDrawAlpha() { return gColour.drawAlpha / 255.0; }
uint32_t GetDrawAlphaByte() { return gColour.drawAlpha; }

float ClampCoord(float value) {
    if (value < -16000.0f) return -16000.0f;
    if (value > 16000.0f) return 16000.0f;
    return value;
}

uint32_t MakeColourAlpha(uint32_t colour, double alpha) {
    return (AlphaFractionToByte(alpha) << 24) | (colour & 0xFFFFFFu);
}

uint32_t MakeColourAlphaByte(uint32_t colour, int32_t alpha) {
    // Values above 255 are capped, but negative ones wrap: -1 gives 255 and -256 gives 0.
    uint32_t a = alpha > 255 ? 255u : uint32_t(alpha) & 0xFFu;
    return (a << 24) | (colour & 0xFFFFFFu);
}

const uint32_t* GetQuadColours(uint32_t colour, double alpha) {
    bool marked = GetCornerIdFlag();
    if ((colour & 0xFFFFFFu) == 0xFFFFFFu) {
        EnsureWhiteMarks();
        // NaN never equals the cached alpha, so it rebuilds (to alpha 0) every time.
        if (!(std::fabs(alpha - gColour.whiteAlpha) <= 0.0001)) {
            gColour.whiteAlpha = alpha;
            uint32_t c = (AlphaFractionToByte(alpha) << 24) | 0xFFFFFFu;
            // Both arrays are refilled together, so a change of the corner-id flag alone needs no
            // rebuild.
            for (int i = 0; i < 4; ++i) gColour.whitePlain[i] = gColour.whiteMarked[i] = c;
            MarkCornerIds(gColour.whiteMarked[0], gColour.whiteMarked[1], gColour.whiteMarked[2],
                          gColour.whiteMarked[3]);
        }
        return marked ? gColour.whiteMarked : gColour.whitePlain;
    }
    uint32_t c = (AlphaFractionToByte(alpha) << 24) | (colour & 0xFFFFFFu);
    for (int i = 0; i < 4; ++i) gColour.quad[i] = c;
    if (marked) MarkCornerIds(gColour.quad[0], gColour.quad[1], gColour.quad[2], gColour.quad[3]);
    return gColour.quad;
}

void SetBlendModePreset(int32_t mode) {
    // Operations: 0 add, 1 subtract, 3 min. Factors: 0 zero, 1 one, 3 inverse source colour,
    // 4 source alpha, 5 inverse source alpha.
    int32_t op = 0, src = 4, dest = 5;
    switch (mode) {
        case 1: dest = 1; break;
        case 2: dest = 3; break;
        case 3: src = 0, dest = 3; break;
        case 4: op = 3, src = 1, dest = 1; break;
        case 5: op = 1, dest = 1; break;
        default: break;
    }
    SetBlendEquation(op);
    SetSrcBlend(src);
    SetDestBlend(dest);
}

void SetBackgroundColour(uint32_t colour, double alpha) {
    gColour.background = colour;
    gColour.backgroundAlpha = AlphaFractionToByte(alpha);
}

uint32_t GetBackgroundColour() { return (gColour.backgroundAlpha << 24) | (gColour.background & 0xFFFFFFu); }

void MergeColour(uint8_t out[3], const uint8_t a[3], const uint8_t b[3], int32_t amount) {
    uint32_t t = uint32_t(amount) & 0xFFu;
    // The weights add up to 257 so that both ends are exact: t = 0 gives 256 * a >> 8 = a and a
    // second term of 0, and t = 255 gives 0 and b.
    uint32_t inv = 256 - t, w = t + 1;
    for (int i = 0; i < 3; ++i) {
        uint32_t v = ((inv * a[i]) >> 8) + ((w * b[i]) >> 8);
        out[i] = uint8_t(v > 255 ? 255 : v);
    }
}

uint32_t MergeColourAmount(uint32_t a, uint32_t b, double amount) {
    uint8_t ca[3] = {uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16)};
    uint8_t cb[3] = {uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16)};
    uint8_t out[3];
    MergeColour(out, ca, cb, int32_t(AlphaFractionToByte(amount)));
    // The top byte of the result is 0; the alpha bytes of a and b are not used.
    return (uint32_t(out[2]) << 16) | (uint32_t(out[1]) << 8) | out[0];
}

uint32_t BlendColourWeighted(uint32_t a, int32_t weightA, uint32_t b, int32_t weightB) {
    // Adding 1 makes weight 255 keep a channel whole (256 / 256) and weight 0 remove it.
    uint32_t ea = (uint32_t(weightA) & 0xFFu) + 1, eb = (uint32_t(weightB) & 0xFFu) + 1;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The two weights are independent, so the sum can pass a byte: 200 and 100, both at weight
        // 255, give 300, which is capped at 255.
        uint32_t v = ((ea * ((a >> shift) & 0xFFu)) >> 8) + ((eb * ((b >> shift) & 0xFFu)) >> 8);
        out |= (v > 255 ? 255u : v) << shift;
    }
    return out;
}

void ScaleColourRgb(uint8_t out[3], const uint8_t colour[3], double fr, double fg, double fb) {
    // White would multiply each factor by exactly 1, so skipping it leaves the result the same.
    bool white = colour[0] == 255 && colour[1] == 255 && colour[2] == 255;
    if (!white) {
        fr *= colour[0] / 255.0;
        fg *= colour[1] / 255.0;
        fb *= colour[2] / 255.0;
    }
    out[0] = FractionByte(fr);
    out[1] = FractionByte(fg);
    out[2] = FractionByte(fb);
}

void MultiplyColour(uint8_t out[4], const uint8_t colour[4], double fr, double fg, double fb, double fa) {
    ScaleColourRgb(out, colour, fr, fg, fb);
    out[3] = FractionByte(fa * (colour[3] / 255.0));
}

void HsvToRgb(uint8_t out[3], double h, double s, double v) {
    // The second fmod brings negative hues into range: -30 becomes 330.
    h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
    double r, g, b;
    if (s == 0.0) {
        r = g = b = v;
    } else {
        h /= 60.0;
        // h is in [0, 6) or NaN; only finite values reach the integer conversion.
        int i = h >= 0.0 && h < 6.0 ? int(h) : 0;
        double f = h - i;
        // Hue 120 with s = v = 1 gives sector 2 and f = 0, so p = 0 and t = 0, and the result is
        // pure green.
        double p = (1 - s) * v, q = (1 - s * f) * v, t = (1 - s * (1 - f)) * v;
        switch (i) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
        }
    }
    out[0] = FractionByte(r);
    out[1] = FractionByte(g);
    out[2] = FractionByte(b);
}

void RgbToHsv(double out[3], const uint8_t colour[3]) {
    double r = colour[0] / 255.0, g = colour[1] / 255.0, b = colour[2] / 255.0;
    double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    double delta = mx - mn;
    double s = mx == 0.0 ? 0.0 : delta / mx;
    double h = 0.0;
    // Saturation is 0 for black and for greys, where delta is 0; skipping them avoids dividing by
    // zero and leaves their hue at 0.
    if (s != 0.0) {
        if (r == mx) h = (g - b) * 60.0 / delta;
        else if (g == mx) h = (b - r) * 60.0 / delta + 120.0;
        else h = (r - g) * 60.0 / delta + 240.0;
        // Only the red case can be negative: (255, 0, 128) gives about -30, which becomes about
        // 330.
        h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);
    }
    out[0] = h;
    out[1] = s;
    out[2] = mx;
}

bool IsWhitespaceChar(uint32_t c) {
    if (c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0x1680 || c == 0x180E) return true;
    // The gap at 0x2007 leaves out the figure space, which does not allow a break.
    if ((c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D)) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

void ResetDrawColourState() { gColour = DrawColourState{}; }

}  // namespace tw
