// Clearing the current targets, the fixed-function lights, reading one pixel of the window and the
// highscore table, as script built-ins.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/DrawColour.h"
#include "render/DrawState.h"
#include "render/DrawSwitches.h"
#include "render/GpuTextures.h"
#include "render/Passes.h"
#include "render/RenderTargets.h"
#include "render/GraphicsModule.h"
#include "twvm/Array.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// CheckLightIndex spells out "0 and 7" in its error text, so a change here needs a change there
// too.
constexpr int32_t kLightCount = 8;
constexpr size_t kHighscoreEntries = 10;
// One bit per buffer, so a caller can OR them together: 7 asks ClearTargets for all three, 2 for
// depth alone.
constexpr int32_t kClearColour = 1;
constexpr int32_t kClearDepth = 2;
constexpr int32_t kClearStencil = 4;

// ---- pixel read ----

// The window pixel at (x, y) as four bytes, the first in the low 8 bits; 0 outside the window
// target or while rendering is off.
int32_t Impl_draw_getpixel_ext(int32_t x, int32_t y) {
    const RenderTarget* window = FindRenderTarget(kWindowTargetId);
    // The bounds test keeps the 1 × 1 rectangle inside the target before the read-back is asked
    // for. The null test on the window has to come before its width and height are used.
    if (IsRenderingDisabled() || !window || x < 0 || y < 0 || x >= window->width || y >= window->height) return 0;
    // Zeroed first, so a read that writes nothing yields 0.
    uint8_t pixel[4] = {};
    ReadTexturePixels(kWindowTargetId, pixel, x, y, 1, 1);
    // The last byte is widened to unsigned before its shift, because 255 << 24 does not fit a
    // signed int. Bytes 0x10, 0x20, 0x30, 0xFF give 0xFF302010, which is negative as an int32_t.
    return static_cast<int32_t>(pixel[0] | pixel[1] << 8 | pixel[2] << 16 | static_cast<uint32_t>(pixel[3]) << 24);
}

// Dropping the top byte also keeps the result non-negative: 0xFF302010 becomes 0x302010.
int32_t Impl_draw_getpixel(int32_t x, int32_t y) { return Impl_draw_getpixel_ext(x, y) & 0xFFFFFF; }

// ---- highscores ----

struct HighscoreEntry {
    std::string name;
    int32_t score;
};

// Built on the first call and shared by the highscore functions. The entries stay sorted from
// highest to lowest score, at most ten of them, because Impl_highscore_add is where they are
// inserted.
std::vector<HighscoreEntry>& Highscores() {
    static std::vector<HighscoreEntry> table;
    return table;
}

void Impl_highscore_clear() { Highscores().clear(); }

// After every entry with an equal or higher score; the eleventh entry goes.
void Impl_highscore_add(const char* name, int32_t score) {
    // With scores 90, 70, 70, 50, a new 70 goes to index 3, behind the older equal ones. In a full
    // table, a score no higher than the last lands at index 10 and is cut off again at once.
    std::vector<HighscoreEntry>& table = Highscores();
    auto at = table.begin();
    while (at != table.end() && at->score >= score) ++at;
    table.insert(at, HighscoreEntry{name, score});
    if (table.size() > kHighscoreEntries) table.resize(kHighscoreEntries);
}

int32_t Impl_highscore_value(int32_t player) {
    const std::vector<HighscoreEntry>& table = Highscores();
    // Rank 0 is the best score. An unused rank gives 0, the same as a stored score of 0; only the
    // name tells them apart.
    return player >= 0 && static_cast<size_t>(player) < table.size() ? table[static_cast<size_t>(player)].score : 0;
}

twval Impl_highscore_name(int32_t player) {
    const std::vector<HighscoreEntry>& table = Highscores();
    if (player < 0 || static_cast<size_t>(player) >= table.size()) return BoxStdString("<nobody>");
    return BoxStdString(std::string(table[static_cast<size_t>(player)].name));
}

}  // namespace

// The name pointers are borrowed from the table's own strings: use them before the next
// highscore_add or highscore_clear, which may move or free the text. Both lists share one index,
// best score first.
void GetHighscoreRows(std::vector<const char*>& names, std::vector<int32_t>& scores) {
    names.clear();
    scores.clear();
    for (const HighscoreEntry& entry : Highscores()) {
        names.push_back(entry.name.c_str());
        scores.push_back(entry.score);
    }
}

namespace {

// ---- lights ----

void CheckLightIndex(int32_t index) {
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // covers both ends. Callers index the light arrays right afterwards, so this has to run first.
    if (static_cast<uint32_t>(index) >= kLightCount)
        RaiseErrorF("Light index out of range - must be between 0 and 7 (inclusive)");
}

// Takes the lowest byte as the first channel and ignores the top byte; the fourth channel is fixed
// at 1. For example, 0x0080FF gives 1.0, about 0.502, 0.0 and 1.0.
void ColourChannels(int32_t col, float out[4]) {
    const auto c = static_cast<uint32_t>(col);
    out[0] = static_cast<float>(c & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

// A light's colour; only a new colour raises the changed flag.
void SetLightColour(LightState& lights, int32_t index, int32_t col) {
    float colour[4];
    ColourChannels(col, colour);
    float* stored = lights.colour[index];
    // Exact float comparison works here because the same colour number goes through the same
    // division and gives the same floats.
    if (stored[0] == colour[0] && stored[1] == colour[1] && stored[2] == colour[2] && stored[3] == colour[3]) return;
    for (int k = 0; k < 4; ++k) stored[k] = colour[k];
    lights.changed = 1;
}

// Channels 0..1 packed as a << 24 | b << 16 | g << 8 | r, each truncated and capped at 255.
uint32_t PackChannels(const float channels[4]) {
    uint32_t packed = 0;
    for (int k = 0; k < 4; ++k) {
        const float v = std::trunc(channels[k] * 255.0f);
        // The range tests come before the cast, since converting a float outside the integer's
        // range is undefined. Negative values and NaN fall through to 0; 0.5 becomes 127.5 and is
        // truncated to 127.
        const uint32_t byte = v >= 255.0f ? 255u : (v > 0.0f ? static_cast<uint32_t>(v) : 0u);
        packed |= byte << (8 * k);
    }
    return packed;
}

void Impl_draw_light_define_ambient(int32_t col) {
    float colour[4];
    ColourChannels(col, colour);
    for (int k = 0; k < 4; ++k) GetLightState()->ambient[k] = colour[k];
    NoteLightWrite();
}

void Impl_draw_light_define_direction(int32_t index, double x, double y, double z, int32_t col) {
    CheckLightIndex(index);
    LightState& lights = *GetLightState();
    float v[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is; dividing by its length would fill the slot with NaN.
    if (length != 0.0f)
        for (float& c : v) c /= length;
    // Stored as the reversed unit vector: (0, 3, 4) has length 5 and is kept as (0, -0.6, -0.8),
    // which is also what draw_light_get returns. The 1 in the fourth component marks the slot as
    // directional.
    float* direction = lights.direction[index];
    direction[0] = -v[0];
    direction[1] = -v[1];
    direction[2] = -v[2];
    direction[3] = 1.0f;
    // A slot holds one kind of light, so the data of a former point light is wiped.
    for (float& c : lights.posRange[index]) c = 0.0f;
    NoteLightWrite();
    SetLightColour(lights, index, col);
}

void Impl_draw_light_define_point(int32_t index, double x, double y, double z, double range, int32_t col) {
    CheckLightIndex(index);
    LightState& lights = *GetLightState();
    float* position = lights.posRange[index];
    position[0] = static_cast<float>(x);
    position[1] = static_cast<float>(y);
    position[2] = static_cast<float>(z);
    position[3] = static_cast<float>(range);
    // Clearing the fourth component as well is what makes draw_light_get report this slot as a
    // point light.
    for (float& c : lights.direction[index]) c = 0.0f;
    NoteLightWrite();
    SetLightColour(lights, index, col);
}

void Impl_draw_light_enable(int32_t index, bool enable) {
    CheckLightIndex(index);
    LightState& lights = *GetLightState();
    const float value = enable ? 1.0f : 0.0f;
    if (lights.enable[index] != value) {
        lights.enable[index] = value;
        lights.changed = 1;
    }
}

// [enabled, kind (0 directional, 1 point), x, y, z, range, colour as a number].
VXObjectBase* Impl_draw_light_get(int32_t index) {
    if (static_cast<uint32_t>(index) >= kLightCount) RaiseErrorF("draw_light_get() - light index out of range");
    const LightState& lights = *GetLightState();
    // The kind is not stored separately: a fourth direction component of exactly 1 means
    // directional, anything else point.
    const bool directional = lights.direction[index][3] == 1.0f;
    const float* place = directional ? lights.direction[index] : lights.posRange[index];
    // The colour is boxed as a double because its top byte is usually 255: 0xFF0000FF reads as
    // 4278190335, which an int32_t cannot hold.
    const twval values[7] = {
        BoxBool(lights.enable[index] != 0.0f),
        BoxInt32(directional ? 0 : 1),
        BoxDouble(place[0]),
        BoxDouble(place[1]),
        BoxDouble(place[2]),
        BoxDouble(directional ? 0.0 : static_cast<double>(lights.posRange[index][3])),
        BoxDouble(static_cast<double>(PackChannels(lights.colour[index]))),
    };
    return NewArrayFromValueList(values, 7, kArrayFillUndefined)->GetWrapper();
}

// Unlike the colour in draw_light_get, this is a signed 32-bit number, so 0xFF0000FF comes back as
// -16776961.
int32_t Impl_draw_light_get_ambient() { return static_cast<int32_t>(PackChannels(GetLightState()->ambient)); }

void Impl_draw_set_lighting(bool enabled) {
    LightState& lights = *GetLightState();
    const float value = enabled ? 1.0f : 0.0f;
    if (lights.lightingEnable != value) {
        lights.lightingEnable = value;
        lights.changed = 1;
    }
}

void Impl_draw_set_swf_aa_level(double level) { SetVectorAntiAliasLevel(static_cast<float>(level)); }

// ---- clears ----

uint32_t WithAlphaByte(int32_t col, double alpha) {
    // The colour's own top byte is masked off first, otherwise its bits would mix with the new
    // alpha.
    return (static_cast<uint32_t>(col) & 0xFFFFFFu) | AlphaFractionToByte(alpha) << 24;
}

void Impl_draw_texture_flush() { FlushBatch(false); }

void Impl_draw_clear(int32_t col) {
    // The OR forces alpha to 255 whatever the top byte of col holds. Depth goes to 1 and stencil
    // to 0, the values a new depth texture starts with.
    ClearTargets(static_cast<uint32_t>(col) | 0xFF000000u, 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

void Impl_draw_clear_alpha(int32_t col, double alpha) {
    ClearTargets(WithAlphaByte(col, alpha), 1.0f, 0, kClearColour | kClearDepth | kClearStencil);
}

// The colour and stencil arguments are fillers here; the flag selects depth alone.
void Impl_draw_clear_depth(double depth) { ClearTargets(0, static_cast<float>(depth), 0, kClearDepth); }
void Impl_draw_clear_stencil(int32_t stencil) { ClearTargets(0, 0.0f, stencil, kClearStencil); }

// Each argument counts when it is passed; col needs alpha.
void Impl_draw_clear_ext(Optional<int32_t> col, Optional<double> alpha, Optional<double> depth,
                         Optional<int32_t> stencil) {
    // Together the two checks leave col and alpha either both given or both missing, which is why
    // the code below tests col alone before reading alpha's value.
    if (col.present && !alpha.present)
        RaiseErrorF("draw_clear_ext() - argument alpha must be specified if argument col is not undefined");
    if (alpha.present && !col.present)
        RaiseErrorF("draw_clear_ext() - argument col must be specified if argument alpha is not undefined");
    int32_t flags = 0;
    uint32_t colour = 0;
    if (col.present) {
        colour = WithAlphaByte(col.value, alpha.value);
        flags |= kClearColour;
    }
    if (depth.present) flags |= kClearDepth;
    if (stencil.present) flags |= kClearStencil;
    // With all arguments undefined there is nothing to clear, so the targets are left alone.
    if (flags == 0) return;
    // The fallback values only fill places whose flag is not set. Passing just a depth of 0.5
    // gives flags 2, with colour and stencil 0 as fillers.
    ClearTargets(colour, static_cast<float>(depth.Or(0.0)), stencil.Or(0), flags);
}

}  // namespace

// Each entry ties a function to its script name, followed by argument names in the order of the
// function's parameters; keep both in step when a signature changes.
void DefinePixelAndHighscoreBuiltins() {
    DefineBuiltin<Impl_draw_getpixel_ext, "draw_getpixel_ext", "x", "y">();
    DefineBuiltin<Impl_draw_getpixel, "draw_getpixel", "x", "y">();
    DefineBuiltin<Impl_highscore_clear, "highscore_clear">();
    DefineBuiltin<Impl_highscore_add, "highscore_add", "name", "score">();
    DefineBuiltin<Impl_highscore_value, "highscore_value", "player">();
    DefineBuiltin<Impl_highscore_name, "highscore_name", "player">();
}

void DefineLightBuiltins() {
    DefineBuiltin<Impl_draw_light_define_ambient, "draw_light_define_ambient", "col">();
    DefineBuiltin<Impl_draw_light_define_direction, "draw_light_define_direction", "lightindex", "x", "y", "z",
                  "col">();
    DefineBuiltin<Impl_draw_light_define_point, "draw_light_define_point", "lightindex", "x", "y", "z", "r", "col">();
    DefineBuiltin<Impl_draw_light_enable, "draw_light_enable", "lightindex", "enable">();
    DefineBuiltin<Impl_draw_light_get, "draw_light_get", "lightindex">();
    DefineBuiltin<Impl_draw_light_get_ambient, "draw_light_get_ambient">();
    DefineBuiltin<Impl_draw_set_lighting, "draw_set_lighting", "enabled">();
    DefineBuiltin<Impl_draw_set_swf_aa_level, "draw_set_swf_aa_level", "aalevel">();
}

void DefineClearBuiltins() {
    DefineBuiltin<Impl_draw_texture_flush, "draw_texture_flush">();
    DefineBuiltin<Impl_draw_clear_alpha, "draw_clear_alpha", "col", "alpha">();
    DefineBuiltin<Impl_draw_clear_depth, "draw_clear_depth", "depth">();
    DefineBuiltin<Impl_draw_clear_ext, "draw_clear_ext", "col", "alpha", "depth", "stencil">({.length = 0});
    DefineBuiltin<Impl_draw_clear_stencil, "draw_clear_stencil", "stencil">();
    DefineBuiltin<Impl_draw_clear, "draw_clear", "col">();
}

}  // namespace tw
