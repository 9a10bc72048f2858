// The fixed-function GPU state as script built-ins: blending (presets, factors, equations, separate
// alpha), depth, alpha test, culling, the colour mask, fog, stencil, the draw depth and the scissor.
// The record holds device-order blend codes; the scripts' factor and equation constants are mapped
// on the way in and the equations back on the way out. Nothing is range-checked: compare, stencil
// and cull values are stored as given.
#include <cstdint>
#include <vector>

#include "render/Batch.h"
#include "render/DrawColour.h"
#include "render/GpuStateBuiltins.h"
#include "render/RenderState.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The factor code of a bm_* factor constant; unknown ones are zero, the reserved 12..17 one.
int32_t GpuFactorCode(int32_t constant) {
    // The codes run in a different order from the constants, so no single offset would do:
    // bm_src_alpha (5) becomes 4, while bm_dest_alpha (7) becomes 8 and bm_dest_colour (9) becomes
    // 6. Constant 1 has no case of its own and reaches 0 through the default, as negative numbers
    // do.
    switch (constant) {
        case 2: return 1;    // bm_one
        case 3: return 2;    // bm_src_colour
        case 4: return 3;    // bm_inv_src_colour
        case 5: return 4;    // bm_src_alpha
        case 6: return 5;    // bm_inv_src_alpha
        case 7: return 8;    // bm_dest_alpha
        case 8: return 9;    // bm_inv_dest_alpha
        case 9: return 6;    // bm_dest_colour
        case 10: return 7;   // bm_inv_dest_colour
        case 11: return 10;  // bm_src_alpha_sat
        default: return constant >= 12 && constant <= 17 ? 1 : 0;
    }
}

// bm_eq_subtract is destination minus source (the device's reverse subtract) and
// bm_eq_reverse_subtract source minus destination: each is stored as that device operation.
int32_t GpuOperationCode(int32_t equation) {
    // Constant 3 becomes 1 while 2 stays 2, and 4 and 5 each move down by one. The default serves
    // constant 1 as well as unknown values, so an unrecognised equation is stored as the same code
    // 0.
    switch (equation) {
        case 2: return 2;
        case 3: return 1;
        case 4: return 3;
        case 5: return 4;
        default: return 0;
    }
}

// Undoes GpuOperationCode: 3 goes in as 1 and comes back as 3. Code 0 and codes above 4 read as
// constant 1, so an unknown equation does not come back as the number the script passed. A change
// to either switch needs the matching change in the other.
int32_t GpuEquationConstant(int32_t code) {
    switch (code) {
        case 1: return 3;
        case 2: return 2;
        case 3: return 4;
        case 4: return 5;
        default: return 1;
    }
}

// Serves the getters whose elements are all numbers, which are handed over as doubles. The fog
// getter has elements of several kinds and builds its array from boxed values instead.
twval GpuNumberArray(std::initializer_list<double> values) {
    return BoxObject(NewArrayFromDoubles(std::vector<double>(values), kArrayFillUndefined)->GetWrapper());
}

// The values of a setter that takes either its N values as arguments or one array of them: the
// arguments when exactly N are given, else the array's first N elements (undefined past its end).
template <int N>
void GpuListOrArray(int32_t argc, const twval* argv, const char* message, twval (&out)[N]) {
    // The count decides before the type does: N arguments are taken as they stand, even when the
    // first is an array. With N = 4, a call with 3 or 5 arguments goes on to the array form and
    // looks at argument 0 alone.
    if (argc == N) {
        for (int i = 0; i < N; ++i) out[i] = argv[i];
        return;
    }
    // ArgOrUndefined lets a call without arguments reach the same check and the same message.
    // RaiseScriptError is relied on not to return, because array is dereferenced right after it.
    VXArray* array = ScriptArrayOf(ArgOrUndefined(argc, argv, 0));
    if (!array) RaiseScriptError(kTypeError, message);
    for (int i = 0; i < N; ++i) {
        const uint64_t index = static_cast<uint64_t>(i);
        // A short array is no error: [1, 2] for N = 4 gives 1, 2, undefined, undefined, and the
        // setter's own conversions decide what undefined becomes. Elements past N are not read.
        out[i] = index < array->Length() ? array->Get(index) : kUndefined;
    }
}

// ---- the five setters registered without a wrapper ----

twval Native_gpu_set_fog(twval, twval, int32_t argc, twval* argv) {
    // The order is enable, colour, start, end. Impl_gpu_get_fog returns its array in the same
    // order, so that array can be passed back here.
    twval v[4];
    GpuListOrArray(argc, argv, "gpu_set_fog() - invalid array (must be 4 values)", v);
    // All four are converted before the record is read. A conversion may run script code, which
    // could change the state itself, and the comparison below has to see the record as it stands
    // afterwards.
    const bool enable = ArgToBool(v[0]);
    const int32_t colour = ArgToInt32(v[1]);
    const float start = ArgToFloat(v[2]);
    const float end = ArgToFloat(v[3]);
    RenderState& rs = *GetRenderState();
    // The four fields change together under one mark; exact float comparison, so a NaN always counts.
    if (rs.fogEnable == (enable ? 1 : 0) && rs.fogColour == static_cast<uint32_t>(colour) && rs.fogStart == start &&
        rs.fogEnd == end)
        return kUndefined;
    rs.fogEnable = enable ? 1 : 0;
    rs.fogColour = static_cast<uint32_t>(colour);
    rs.fogStart = start;
    rs.fogEnd = end;
    // Fog is written straight into the record, with no Set function in between, so the mark has to
    // be made here. Without it the new values would sit in the record unmarked.
    rs.changed[3] |= 0x80;
    return kUndefined;
}

twval Native_gpu_set_blendmode_ext(twval, twval, int32_t argc, twval* argv) {
    twval v[2];
    GpuListOrArray(argc, argv, "gpu_set_blendmode_ext() - invalid array (must be 2 values)", v);
    // Both values are converted before either factor is stored, so an error raised by the second
    // conversion leaves the pair as it was. Passing 5 and 6 hands on the codes 4 and 5.
    const int32_t src = ArgToInt32(v[0]);
    const int32_t dest = ArgToInt32(v[1]);
    SetSrcBlend(GpuFactorCode(src));
    SetDestBlend(GpuFactorCode(dest));
    return kUndefined;
}

twval Native_gpu_set_blendmode_ext_sepalpha(twval, twval, int32_t argc, twval* argv) {
    twval v[4];
    GpuListOrArray(argc, argv, "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", v);
    int32_t f[4];
    for (int i = 0; i < 4; ++i) f[i] = GpuFactorCode(ArgToInt32(v[i]));
    // Scripts list source, destination, source alpha, destination alpha, while these setters pair
    // a colour factor with its alpha factor, hence the crossed indices. The list 5, 6, 2, 1 maps
    // to 4, 5, 1, 0 and is passed on as the source pair (4, 1) and the destination pair (5, 0).
    SetSrcBlendSeparate(f[0], f[2]);
    SetDestBlendSeparate(f[1], f[3]);
    return kUndefined;
}

twval Native_gpu_set_blendequation_sepalpha(twval, twval, int32_t argc, twval* argv) {
    twval v[2];
    GpuListOrArray(argc, argv, "gpu_set_blendequation_sepalpha() - invalid array (must be 2 values)", v);
    const int32_t colour = ArgToInt32(v[0]);
    const int32_t alpha = ArgToInt32(v[1]);
    // Colour comes first and alpha second. The constants 1 and 5 go in as operations 0 and 4,
    // which the matching getter turns back into 1 and 5.
    SetBlendEquationSeparate(GpuOperationCode(colour), GpuOperationCode(alpha));
    return kUndefined;
}

twval Native_gpu_set_colourwriteenable(twval, twval, int32_t argc, twval* argv) {
    twval v[4];
    GpuListOrArray(argc, argv, "gpu_set_colourwriteenable() - invalid array (must be 4 values)", v);
    // Argument i becomes bit i, so 1, 1, 0, 1 gives 1 + 2 + 8 = 11. The test is on the converted
    // integer: 0.5 truncates to 0 and leaves its bit clear.
    int32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (ArgToInt32(v[i]) != 0) mask |= 1 << i;
    SetColourWriteMask(mask);
    return kUndefined;
}

// ---- setters ----

void Impl_gpu_set_blendenable(bool on) { SetBlendEnable(on ? 1 : 0); }
// A preset stands for a whole pair of factors, so it is passed on as given and does not go through
// GpuFactorCode.
void Impl_gpu_set_blendmode(int32_t mode) { SetBlendModePreset(mode); }
void Impl_gpu_set_blendequation(int32_t equation) { SetBlendEquation(GpuOperationCode(equation)); }
void Impl_gpu_set_ztestenable(bool on) { SetZTestEnable(on ? 1 : 0); }
void Impl_gpu_set_zwriteenable(bool on) { SetZWriteEnable(on ? 1 : 0); }
void Impl_gpu_set_zfunc(int32_t func) { SetZFunc(func); }
void Impl_gpu_set_cullmode(int32_t mode) { SetCullMode(mode); }
void Impl_gpu_set_alphatestenable(bool on) { SetAlphaTestEnable(on ? 1 : 0); }
// The cast keeps the bit pattern, so -1 goes in as 0xFFFFFFFF. Impl_gpu_get_alphatestref casts
// back through int32_t, which undoes this.
void Impl_gpu_set_alphatestref(int32_t ref) { SetAlphaRef(static_cast<uint32_t>(ref)); }
void Impl_gpu_set_stencil_enable(bool on) { SetStencilEnable(on ? 1 : 0); }
void Impl_gpu_set_stencil_func(int32_t func) { SetStencilFunc(func); }
void Impl_gpu_set_stencil_ref(int32_t ref) { SetStencilRef(ref); }
// Both stencil masks travel as bit patterns: a script's -1 sets all 32 bits, and the getters'
// casts turn that pattern back into -1.
void Impl_gpu_set_stencil_read_mask(int32_t mask) { SetStencilReadMask(static_cast<uint32_t>(mask)); }
void Impl_gpu_set_stencil_write_mask(int32_t mask) { SetStencilWriteMask(static_cast<uint32_t>(mask)); }
void Impl_gpu_set_stencil_fail(int32_t op) { SetStencilFailOp(op); }
void Impl_gpu_set_stencil_depth_fail(int32_t op) { SetStencilDepthFailOp(op); }
void Impl_gpu_set_stencil_pass(int32_t op) { SetStencilPassOp(op); }
// Narrowing to float rounds a depth that needs more than 24 significant bits: 16777217 is passed
// on as 16777216.
void Impl_gpu_set_depth(double depth) { StoreDrawDepth(static_cast<float>(depth)); }

// A struct with x, y, w and h, or four numbers; anything else does nothing.
void Impl_gpu_set_scissor(twval first, Optional<int32_t> y, Optional<int32_t> w, Optional<int32_t> h) {
    // An object takes this branch whatever else was passed; y, w and h are then ignored.
    if (VXObjectBase* rect = ValueToObjectOrNull(first)) {
        // All four names are checked before one is read, so a struct lacking any of them leaves
        // the scissor as it was.
        for (const char* name : {"x", "y", "w", "h"})
            if (!rect->OpHasPropertyByName(name)) return;
        // The properties are read and converted in the order h, w, y, x, which a script can notice
        // if a conversion runs its code. SetScissor waits for all four, so an error in one changes
        // nothing.
        const int32_t rh = ArgToInt32(rect->GetPropertyByName("h"));
        const int32_t rw = ArgToInt32(rect->GetPropertyByName("w"));
        const int32_t ry = ArgToInt32(rect->GetPropertyByName("y"));
        const int32_t rx = ArgToInt32(rect->GetPropertyByName("x"));
        SetScissor(rx, ry, rw, rh);
        return;
    }
    // The last three arguments may be absent, and a partial list such as x and y alone is dropped
    // without an error.
    if (!y.present || !w.present || !h.present) return;
    SetScissor(ArgToInt32(first), y.value, w.value, h.value);
}

// ---- getters ----

const RenderState& GpuState() { return *GetRenderState(); }

bool Impl_gpu_get_blendenable() { return GpuState().blendEnable != 0; }

// Works the preset out from the stored factor codes. Codes 4 and 1 give 1, and 0 and 3 give 3; a
// pair that matches none of the four presets, such as 1 and 0, gives -1, as do alpha factors that
// differ from the colour ones.
int32_t Impl_gpu_get_blendmode() {
    const RenderState& rs = GpuState();
    if (rs.srcBlend != rs.srcBlendAlpha || rs.destBlend != rs.destBlendAlpha) return -1;
    if (rs.srcBlend == 4) {
        switch (rs.destBlend) {
            case 1: return 1;  // bm_add
            case 3: return 2;  // bm_max
            case 5: return 0;  // bm_normal
            default: return -1;
        }
    }
    if (rs.srcBlend == 0 && rs.destBlend == 3) return 3;  // bm_subtract
    return -1;
}

// The factor getters return the stored codes and do not map them back to bm_* constants:
// bm_src_alpha, passed in as 5, is code 4. Handing that 4 to gpu_set_blendmode_ext would map it a
// second time, to 3.
int32_t Impl_gpu_get_blendmode_src() { return GpuState().srcBlend; }
int32_t Impl_gpu_get_blendmode_dest() { return GpuState().destBlend; }
int32_t Impl_gpu_get_blendmode_srcalpha() { return GpuState().srcBlendAlpha; }
int32_t Impl_gpu_get_blendmode_destalpha() { return GpuState().destBlendAlpha; }
twval Impl_gpu_get_blendmode_ext() { return GpuNumberArray({double(GpuState().srcBlend), double(GpuState().destBlend)}); }
twval Impl_gpu_get_blendmode_ext_sepalpha() {
    const RenderState& rs = GpuState();
    return GpuNumberArray({double(rs.srcBlend), double(rs.destBlend), double(rs.srcBlendAlpha), double(rs.destBlendAlpha)});
}
// Equations, unlike factors, are mapped back, so the result is a constant that
// gpu_set_blendequation accepts.
int32_t Impl_gpu_get_blendequation() { return GpuEquationConstant(GpuState().blendOp); }
twval Impl_gpu_get_blendequation_sepalpha() {
    return GpuNumberArray(
        {double(GpuEquationConstant(GpuState().blendOp)), double(GpuEquationConstant(GpuState().blendOpAlpha))});
}
bool Impl_gpu_get_ztestenable() { return GpuState().depthTestEnable != 0; }
bool Impl_gpu_get_zwriteenable() { return GpuState().depthWriteEnable != 0; }
int32_t Impl_gpu_get_zfunc() { return GpuState().depthFunc; }
int32_t Impl_gpu_get_cullmode() { return GpuState().cullMode; }
twval Impl_gpu_get_colourwriteenable() {
    // Unpacks the bits in the order Native_gpu_set_colourwriteenable packs them: 11 gives 1, 1, 0,
    // 1, as numbers and not as booleans.
    const int32_t m = GpuState().colourWriteMask;
    return GpuNumberArray({double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double((m >> 3) & 1)});
}
bool Impl_gpu_get_alphatestenable() { return GpuState().alphaTestEnable != 0; }
double Impl_gpu_get_alphatestref() { return static_cast<double>(static_cast<int32_t>(GpuState().alphaRef)); }
twval Impl_gpu_get_fog() {
    const RenderState& rs = GpuState();
    // The colour is boxed as a signed number, so 0xFFFFFFFF reads as -1; gpu_set_fog casts that
    // back to the same bits.
    const twval values[4] = {BoxBool(rs.fogEnable != 0), BoxInt32(static_cast<int32_t>(rs.fogColour)),
                             BoxDouble(rs.fogStart), BoxDouble(rs.fogEnd)};
    return BoxObject(NewArrayFromValues(values, kArrayFillUndefined)->GetWrapper());
}
bool Impl_gpu_get_stencil_enable() { return GpuState().stencilEnable != 0; }
int32_t Impl_gpu_get_stencil_func() { return GpuState().stencilFunc; }
int32_t Impl_gpu_get_stencil_ref() { return GpuState().stencilRef; }
int32_t Impl_gpu_get_stencil_read_mask() { return static_cast<int32_t>(GpuState().stencilReadMask); }
int32_t Impl_gpu_get_stencil_write_mask() { return static_cast<int32_t>(GpuState().stencilWriteMask); }
int32_t Impl_gpu_get_stencil_fail() { return GpuState().stencilFailOp; }
int32_t Impl_gpu_get_stencil_depth_fail() { return GpuState().stencilDepthFailOp; }
int32_t Impl_gpu_get_stencil_pass() { return GpuState().stencilPassOp; }
double Impl_gpu_get_depth() { return static_cast<double>(GetDrawDepth()); }

VXObjectBase* Impl_gpu_get_scissor() {
    // The scissor comes from the viewport and not from the RenderState record. Its four floats are
    // taken in the order of the names below, which are also the names Impl_gpu_set_scissor
    // requires of a struct.
    const float* s = GetViewport()->scissor;
    VXObjectBase* rect = NewEmptyObject();
    // Each float truncated toward zero, as an int32 (ArgToInt32's wrapping for what lies outside).
    const char* names[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) rect->SetPropertyByName(names[i], BoxInt32(ArgToInt32(BoxDouble(s[i]))));
    return rect;
}

// For functions that read argc and argv themselves because they accept a list or an array.
// declaredCount is the length of the list form; a call with one array works all the same.
void DefineRawGpuSetter(const char* name, NativeFunction function, uint32_t declaredCount) {
    DefineNativeFunction(nullptr, InternAtom(name), function, declaredCount, name, kAttrRegistration);
}

}  // namespace

// The raw setters are declared with the size of their own value array, 2 or 4, and the two numbers
// should change together. The colour mask setter and getter are each entered under two spellings
// that share one function, so a change reaches both names.
void DefineGpuStateBuiltins() {
    DefineBuiltin<Impl_gpu_set_blendenable, "gpu_set_blendenable", "blendMode">();
    DefineBuiltin<Impl_gpu_set_blendmode, "gpu_set_blendmode", "blendMode">();
    DefineRawGpuSetter("gpu_set_blendmode_ext", Native_gpu_set_blendmode_ext, 2);
    DefineRawGpuSetter("gpu_set_blendmode_ext_sepalpha", Native_gpu_set_blendmode_ext_sepalpha, 4);
    DefineBuiltin<Impl_gpu_set_blendequation, "gpu_set_blendequation", "equation">();
    DefineRawGpuSetter("gpu_set_blendequation_sepalpha", Native_gpu_set_blendequation_sepalpha, 2);
    DefineRawGpuSetter("gpu_set_colourwriteenable", Native_gpu_set_colourwriteenable, 4);
    DefineRawGpuSetter("gpu_set_colorwriteenable", Native_gpu_set_colourwriteenable, 4);
    DefineBuiltin<Impl_gpu_set_ztestenable, "gpu_set_ztestenable", "enabled">();
    DefineBuiltin<Impl_gpu_set_zwriteenable, "gpu_set_zwriteenable", "enabled">();
    DefineBuiltin<Impl_gpu_set_zfunc, "gpu_set_zfunc", "cmpFunc">();
    DefineBuiltin<Impl_gpu_set_cullmode, "gpu_set_cullmode", "cullMode">();
    DefineBuiltin<Impl_gpu_set_alphatestenable, "gpu_set_alphatestenable", "enabled">();
    DefineBuiltin<Impl_gpu_set_alphatestref, "gpu_set_alphatestref", "alphaRef">();
    DefineRawGpuSetter("gpu_set_fog", Native_gpu_set_fog, 4);
    DefineBuiltin<Impl_gpu_set_stencil_enable, "gpu_set_stencil_enable", "enable">();
    DefineBuiltin<Impl_gpu_set_stencil_func, "gpu_set_stencil_func", "cmp_func">();
    DefineBuiltin<Impl_gpu_set_stencil_ref, "gpu_set_stencil_ref", "ref">();
    DefineBuiltin<Impl_gpu_set_stencil_read_mask, "gpu_set_stencil_read_mask", "mask">();
    DefineBuiltin<Impl_gpu_set_stencil_write_mask, "gpu_set_stencil_write_mask", "mask">();
    DefineBuiltin<Impl_gpu_set_stencil_fail, "gpu_set_stencil_fail", "stencil_op">();
    DefineBuiltin<Impl_gpu_set_stencil_depth_fail, "gpu_set_stencil_depth_fail", "stencil_op">();
    DefineBuiltin<Impl_gpu_set_stencil_pass, "gpu_set_stencil_pass", "stencil_op">();
    DefineBuiltin<Impl_gpu_set_depth, "gpu_set_depth", "depth">();
    DefineBuiltin<Impl_gpu_set_scissor, "gpu_set_scissor", "x", "y", "w", "h">({.length = 1});

    DefineBuiltin<Impl_gpu_get_blendenable, "gpu_get_blendenable">();
    DefineBuiltin<Impl_gpu_get_blendmode, "gpu_get_blendmode">();
    DefineBuiltin<Impl_gpu_get_blendmode_src, "gpu_get_blendmode_src">();
    DefineBuiltin<Impl_gpu_get_blendmode_dest, "gpu_get_blendmode_dest">();
    DefineBuiltin<Impl_gpu_get_blendmode_srcalpha, "gpu_get_blendmode_srcalpha">();
    DefineBuiltin<Impl_gpu_get_blendmode_destalpha, "gpu_get_blendmode_destalpha">();
    DefineBuiltin<Impl_gpu_get_blendmode_ext, "gpu_get_blendmode_ext">();
    DefineBuiltin<Impl_gpu_get_blendmode_ext_sepalpha, "gpu_get_blendmode_ext_sepalpha">();
    DefineBuiltin<Impl_gpu_get_blendequation, "gpu_get_blendequation">();
    DefineBuiltin<Impl_gpu_get_blendequation_sepalpha, "gpu_get_blendequation_sepalpha">();
    DefineBuiltin<Impl_gpu_get_ztestenable, "gpu_get_ztestenable">();
    DefineBuiltin<Impl_gpu_get_zwriteenable, "gpu_get_zwriteenable">();
    DefineBuiltin<Impl_gpu_get_zfunc, "gpu_get_zfunc">();
    DefineBuiltin<Impl_gpu_get_cullmode, "gpu_get_cullmode">();
    DefineBuiltin<Impl_gpu_get_colourwriteenable, "gpu_get_colourwriteenable">();
    DefineBuiltin<Impl_gpu_get_colourwriteenable, "gpu_get_colorwriteenable">();
    DefineBuiltin<Impl_gpu_get_alphatestenable, "gpu_get_alphatestenable">();
    DefineBuiltin<Impl_gpu_get_alphatestref, "gpu_get_alphatestref">();
    DefineBuiltin<Impl_gpu_get_fog, "gpu_get_fog">();
    DefineBuiltin<Impl_gpu_get_stencil_enable, "gpu_get_stencil_enable">();
    DefineBuiltin<Impl_gpu_get_stencil_func, "gpu_get_stencil_func">();
    DefineBuiltin<Impl_gpu_get_stencil_ref, "gpu_get_stencil_ref">();
    DefineBuiltin<Impl_gpu_get_stencil_read_mask, "gpu_get_stencil_read_mask">();
    DefineBuiltin<Impl_gpu_get_stencil_write_mask, "gpu_get_stencil_write_mask">();
    DefineBuiltin<Impl_gpu_get_stencil_fail, "gpu_get_stencil_fail">();
    DefineBuiltin<Impl_gpu_get_stencil_depth_fail, "gpu_get_stencil_depth_fail">();
    DefineBuiltin<Impl_gpu_get_stencil_pass, "gpu_get_stencil_pass">();
    DefineBuiltin<Impl_gpu_get_depth, "gpu_get_depth">();
    DefineBuiltin<Impl_gpu_get_scissor, "gpu_get_scissor">();
}

}  // namespace tw
