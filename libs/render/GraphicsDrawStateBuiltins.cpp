// The draw colour and alpha, colour arithmetic, the room's background colour and the drawing
// switches, as script built-ins.
#include <cmath>
#include <cstdint>

#include "render/DrawColour.h"
#include "render/DrawState.h"
#include "render/DrawSwitches.h"
#include "render/Passes.h"
#include "render/ViewPorts.h"
#include "render/GraphicsModule.h"
#include "views/RoomBackground.h"
#include "rooms/Room.h"
#include "twvm/Atoms.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A channel from an integer: 255 and up give 255, anything smaller keeps its low 8 bits (-1 is 255).
uint32_t ChannelByte(int64_t v) { return v >= 255 ? 255u : static_cast<uint32_t>(v) & 0xFFu; }

// A float fraction times 255, truncated and made a channel byte (NaN gives 0).
uint32_t FractionChannel(float f) {
    // Truncation comes before the range tests, so half steps round toward zero: 0.5 * 255 = 127.5
    // becomes 127.
    const float p = std::trunc(f * 255.0f);
    if (!(p == p)) return 0;
    if (p >= 255.0f) return 255;
    // A large negative value is reduced modulo 256 while it is still a float. The remainder has
    // the same low 8 bits and fits the integer cast, which is undefined for a float outside the
    // int64_t range.
    if (p <= -2147483648.0f) return ChannelByte(static_cast<int64_t>(std::fmod(p, 256.0f)));
    // Smaller negatives wrap instead of clamping to 0: -0.5 gives -127, whose low 8 bits are 129.
    return ChannelByte(static_cast<int64_t>(p));
}

// Folds an angle into [0, 360). The inner fmod keeps the sign of h, so 360 is added before the
// second one: -30 becomes 330, and 390 becomes 30, then 390, then 30 again.
float WrapDegrees(float h) { return std::fmod(std::fmod(h, 360.0f) + 360.0f, 360.0f); }

// Hue (degrees), saturation and value (0..1) of a colour's low three bytes, in single precision.
void ColourHsv(int32_t col, float out[3]) {
    // Red sits in the low byte, then green, then blue. The top byte is ignored.
    const auto c = static_cast<uint32_t>(col);
    const float r = static_cast<float>(c & 0xFF) / 255.0f, g = static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                b = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    const float v = std::fmax(r, std::fmax(g, b)), m = std::fmin(r, std::fmin(g, b)), delta = v - m;
    // Black has v == 0 and would divide by zero, so its saturation is set to 0.
    const float s = v == 0.0f ? 0.0f : delta / v;
    float h = 0.0f;
    // A grey has delta 0 and so s == 0. It keeps hue 0 and skips the divisions by delta below.
    if (s != 0.0f) {
        // v is a copy of one of the three channels, so the exact comparison is sound. On a tie red
        // wins over green and green over blue: yellow (1, 1, 0) takes the red branch and gives 60
        // * (1 - 0) / 1 = 60.
        if (r == v)
            h = 60.0f * (g - b) / delta;
        else if (g == v)
            h = 60.0f * (b - r) / delta + 120.0f;
        else
            h = 60.0f * (r - g) / delta + 240.0f;
        // The red branch goes negative when blue exceeds green: magenta (1, 0, 1) gives -60, which
        // wraps to 300.
        h = WrapDegrees(h);
    }
    out[0] = h;
    out[1] = s;
    out[2] = v;
}

// ---- the background accessors ----

// The current room's component; null without a room.
RoomBackgroundComponent* CurrentRoomBackground() {
    CRoomTW* room = GetCurrentRoom();
    return room ? GetRoomBackgroundComponent(room->entity) : nullptr;
}

// The arguments are unused, as the value comes from the current room alone. Without a background
// component the default colour is returned, so a script still reads a colour.
twval BackgroundColourGet(twval, twval, int32_t, twval*) {
    const RoomBackgroundComponent* background = CurrentRoomBackground();
    return BoxInt32(static_cast<int32_t>(background ? background->colour : kDefaultRoomBackgroundColour));
}

// Without a background component the write is dropped and not kept for a later room.
void StoreBackgroundColour(int32_t v) {
    if (RoomBackgroundComponent* background = CurrentRoomBackground()) background->colour = static_cast<uint32_t>(v);
}

// 1 or 0 in a room, -1 without one.
twval BackgroundShowColourGet(twval, twval, int32_t, twval*) {
    const RoomBackgroundComponent* background = CurrentRoomBackground();
    return BoxInt32(background ? (background->showColour ? 1 : 0) : -1);
}

// Only values above 0 switch the colour on. Writing back the -1 that the getter gives without a
// room therefore switches it off.
void StoreBackgroundShowColour(int32_t v) {
    if (RoomBackgroundComponent* background = CurrentRoomBackground()) background->showColour = v > 0 ? 1 : 0;
}

// ---- draw state and colour ----

void Impl_draw_flush() { FlushBatch(false); }
void Impl_draw_set_colour(int32_t col) { SetDrawColour(static_cast<uint32_t>(col)); }
// The mask leaves just the three colour bytes, so nothing held in the top byte of the word reaches
// the script.
double Impl_draw_get_colour() { return static_cast<double>(GetDrawColourWord() & 0xFFFFFFu); }
void Impl_draw_set_alpha(double alpha) { SetDrawAlpha(static_cast<float>(alpha)); }
// Alpha is read back from its byte and so comes in steps of 1/255: a byte of 128 reads as about
// 0.50196, not 0.5.
double Impl_draw_get_alpha() { return static_cast<double>(static_cast<float>(GetDrawAlphaByte()) / 255.0f); }

// Packs red into bits 0-7, green into 8-15 and blue into 16-23: (255, 128, 0) gives 255 + 32768 =
// 33023. ChannelByte runs first, so that no channel spills into the next.
int32_t Impl_make_colour_rgb(int32_t r, int32_t g, int32_t b) {
    return static_cast<int32_t>(ChannelByte(r) | ChannelByte(g) << 8 | ChannelByte(b) << 16);
}

// All three inputs are on a 0..255 scale, hue included. Hue 255 scales to 360 degrees and wraps to
// 0, the same red as hue 0.
int32_t Impl_make_colour_hsv(int32_t h, int32_t s, int32_t v) {
    const float hue = WrapDegrees(static_cast<float>(ChannelByte(h)) / 255.0f * 360.0f);
    const float sat = static_cast<float>(ChannelByte(s)) / 255.0f, val = static_cast<float>(ChannelByte(v)) / 255.0f;
    float rgb[3];
    if (sat == 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = val;
    } else {
        const float sector = hue / 60.0f;
        const int i = static_cast<int>(sector);  // hue lies in [0, 360)
        const float f = sector - static_cast<float>(i);
        // Within a 60-degree sector, p is the lowest channel, q falls from val to p, and t rises
        // from p to val as f goes from 0 to 1.
        const float p = val * (1.0f - sat), q = val * (1.0f - sat * f), t = val * (1.0f - sat * (1.0f - f));
        // One row per sector in red, green, blue order. For h = 85, s = v = 255 the hue is 120
        // degrees, so i is 2 and f is 0. Row {p, val, t} is then {0, 1, 0}, pure green.
        const float table[6][3] = {{val, t, p}, {q, val, p}, {p, val, t}, {p, q, val}, {t, p, val}, {val, p, q}};
        // Every index outside 0..4 uses the last row, which keeps the lookup inside the table.
        const float* pick = table[i >= 0 && i < 5 ? i : 5];
        for (int k = 0; k < 3; ++k) rgb[k] = pick[k];
    }
    return static_cast<int32_t>(FractionChannel(rgb[0]) | FractionChannel(rgb[1]) << 8 |
                                FractionChannel(rgb[2]) << 16);
}

int32_t Impl_merge_colour(int32_t col1, int32_t col2, double amount) {
    return static_cast<int32_t>(
        MergeColourAmount(static_cast<uint32_t>(col1), static_cast<uint32_t>(col2), static_cast<float>(amount)));
}

int32_t Impl_colour_get_red(int32_t col) { return col & 0xFF; }
// Shifting a negative colour brings in sign bits, and the mask removes them: -1 still gives 255.
int32_t Impl_colour_get_green(int32_t col) { return (col >> 8) & 0xFF; }
int32_t Impl_colour_get_blue(int32_t col) { return (col >> 16) & 0xFF; }

// Fractions of a degree are dropped. Pure blue gives 240, and greys give 0.
int32_t Impl_colour_get_hue(int32_t col) {
    float hsv[3];
    ColourHsv(col, hsv);
    return static_cast<int32_t>(hsv[0]);
}

// Scales the 0..1 saturation to 255 and truncates: red 200 with green and blue 100 has saturation
// 0.5, so 127.5 becomes 127.
int32_t Impl_colour_get_saturation(int32_t col) {
    float hsv[3];
    ColourHsv(col, hsv);
    return static_cast<int32_t>(hsv[1] * 255.0f);
}

int32_t Impl_colour_get_value(int32_t col) {
    float hsv[3];
    ColourHsv(col, hsv);
    return static_cast<int32_t>(hsv[2] * 255.0f);
}

void Impl_draw_enable_drawevent(bool enabled) { GetApplicationSurfaceState().drawEventsEnabled = enabled ? 1 : 0; }
void Impl_draw_enable_swf_aa(bool enabled) { SetVectorAntiAliasEnabled(enabled); }
// The enable flag is stored as a float, so any value other than 0 counts as on.
bool Impl_draw_get_lighting() { return GetLightState()->lightingEnable != 0.0f; }
double Impl_draw_get_swf_aa_level() { return static_cast<double>(GetVectorAntiAliasLevel()); }

// The one name serves both as the interned property key and as the name passed along with the
// accessor.
void DefineBackgroundAccessor(const char* name, NativeFunction getter, NativeFunction setter) {
    DefineAccessorProperty(nullptr, InternAtom(name), getter, setter, name, kAttrRegistration);
}

}  // namespace

// Both spellings share one getter and one store function, so they read and write the same field.
// Only the setter's registered name differs.
void DefineBackgroundProperties() {
    DefineBackgroundAccessor("background_colour", BackgroundColourGet,
                             Builtin<StoreBackgroundColour, "SET_background_colour", "v">);
    DefineBackgroundAccessor("background_color", BackgroundColourGet,
                             Builtin<StoreBackgroundColour, "SET_background_color", "v">);
    DefineBackgroundAccessor("background_showcolour", BackgroundShowColourGet,
                             Builtin<StoreBackgroundShowColour, "SET_background_showcolour", "v">);
    DefineBackgroundAccessor("background_showcolor", BackgroundShowColourGet,
                             Builtin<StoreBackgroundShowColour, "SET_background_showcolor", "v">);
}

// Each pair of spellings binds the same function, so a change to it reaches both names. The
// strings after the built-in's name follow the function's parameters in order.
void DefineDrawStateBuiltins() {
    DefineBuiltin<Impl_draw_flush, "draw_flush">();
    DefineBuiltin<Impl_draw_set_colour, "draw_set_color", "col">();
    DefineBuiltin<Impl_draw_set_colour, "draw_set_colour", "col">();
    DefineBuiltin<Impl_draw_get_colour, "draw_get_color">();
    DefineBuiltin<Impl_draw_get_colour, "draw_get_colour">();
    DefineBuiltin<Impl_draw_set_alpha, "draw_set_alpha", "alpha">();
    DefineBuiltin<Impl_draw_get_alpha, "draw_get_alpha">();
    DefineBuiltin<Impl_make_colour_rgb, "make_color_rgb", "r", "g", "b">();
    DefineBuiltin<Impl_make_colour_rgb, "make_colour_rgb", "r", "g", "b">();
    DefineBuiltin<Impl_make_colour_hsv, "make_color_hsv", "h", "s", "v">();
    DefineBuiltin<Impl_make_colour_hsv, "make_colour_hsv", "h", "s", "v">();
    DefineBuiltin<Impl_merge_colour, "merge_colour", "col1", "col2", "amount">();
    DefineBuiltin<Impl_merge_colour, "merge_color", "col1", "col2", "amount">();
    DefineBuiltin<Impl_colour_get_blue, "colour_get_blue", "col">();
    DefineBuiltin<Impl_colour_get_blue, "color_get_blue", "col">();
    DefineBuiltin<Impl_colour_get_green, "colour_get_green", "col">();
    DefineBuiltin<Impl_colour_get_green, "color_get_green", "col">();
    DefineBuiltin<Impl_colour_get_red, "colour_get_red", "col">();
    DefineBuiltin<Impl_colour_get_red, "color_get_red", "col">();
    DefineBuiltin<Impl_colour_get_hue, "colour_get_hue", "col">();
    DefineBuiltin<Impl_colour_get_hue, "color_get_hue", "col">();
    DefineBuiltin<Impl_colour_get_saturation, "colour_get_saturation", "col">();
    DefineBuiltin<Impl_colour_get_saturation, "color_get_saturation", "col">();
    DefineBuiltin<Impl_colour_get_value, "colour_get_value", "col">();
    DefineBuiltin<Impl_colour_get_value, "color_get_value", "col">();
    DefineBuiltin<Impl_draw_enable_drawevent, "draw_enable_drawevent", "enabled">();
    DefineBuiltin<Impl_draw_enable_swf_aa, "draw_enable_swf_aa", "enabled">();
    DefineBuiltin<Impl_draw_get_lighting, "draw_get_lighting">();
    DefineBuiltin<Impl_draw_get_swf_aa_level, "draw_get_swf_aa_level">();
}

}  // namespace tw
