// The sampler-stage built-ins: filtering, repeat, mip filter, bias and levels, anisotropy and mip
// enable. The plain forms set all eight stages (in order) and read stage 0; the _ext forms take the
// stage first. A stage outside 0..7 is no error: setters do nothing and getters give false or -1.
#include <cstdint>

#include "base/Log.h"
#include "render/GpuStateBuiltins.h"
#include "render/RenderState.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// One unsigned comparison covers both ends of the range: -1 turns into 4294967295 and fails just
// as 8 does, while 0 to 7 pass.
bool SamplerStageInRange(int32_t stage) { return static_cast<uint32_t>(stage) < static_cast<uint32_t>(kSamplerStageCount); }

// Produces only valid stage numbers, which is why the plain setters below call the state setters
// without a range test.
template <class F>
void ForEachSamplerStage(F&& f) {
    for (int32_t i = 0; i < kSamplerStageCount; ++i) f(i);
}

// Magnification and minification are written as a pair, 1 for linear and 0 otherwise. The filter
// getter relies on this pairing, as it looks at the magnification filter alone. The mip filter is
// a separate setting and is not touched here.
void SamplerFilter(int32_t stage, bool linear) {
    SetSamplerMagFilter(stage, linear ? 1 : 0);
    SetSamplerMinFilter(stage, linear ? 1 : 0);
}

// Address mode 0 means repeat and 1 means no repeat, so the flag is inverted on its way in. Both
// axes get the same mode, which lets the repeat getter test U alone; keep the two values in step
// with that test.
void SamplerRepeat(int32_t stage, bool repeat) {
    SetSamplerAddressU(stage, repeat ? 0 : 1);
    SetSamplerAddressV(stage, repeat ? 0 : 1);
}

// A bad value is refused, not clamped: 0 or 17 writes a log line and leaves the sampler state as
// it was, while 1 and 16 are both accepted.
bool MaxAnisoInRange(int32_t value) {
    if (value >= 1 && value <= 16) return true;
    log::Write(log::kDetail, "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    return false;
}

void Impl_gpu_set_texfilter(bool linear) { ForEachSamplerStage([&](int32_t s) { SamplerFilter(s, linear); }); }
void Impl_gpu_set_texfilter_ext(int32_t stage, bool linear) {
    if (SamplerStageInRange(stage)) SamplerFilter(stage, linear);
}
void Impl_gpu_set_texrepeat(bool repeat) { ForEachSamplerStage([&](int32_t s) { SamplerRepeat(s, repeat); }); }
void Impl_gpu_set_texrepeat_ext(int32_t stage, bool repeat) {
    if (SamplerStageInRange(stage)) SamplerRepeat(stage, repeat);
}
// The integer is handed on as given; unlike the anisotropy setters, this one tests no range and
// logs nothing.
void Impl_gpu_set_tex_mip_filter(int32_t filter) {
    ForEachSamplerStage([&](int32_t s) { SetSamplerMipFilter(s, filter); });
}
void Impl_gpu_set_tex_mip_filter_ext(int32_t stage, int32_t filter) {
    if (SamplerStageInRange(stage)) SetSamplerMipFilter(stage, filter);
}
// Scripts pass doubles but the state setter takes a float, so the value is rounded here: 0.1 goes
// on as roughly 0.100000001. The two mip level setters narrow their argument in the same way.
void Impl_gpu_set_tex_mip_bias(double bias) {
    ForEachSamplerStage([&](int32_t s) { SetSamplerMipBias(s, static_cast<float>(bias)); });
}
void Impl_gpu_set_tex_mip_bias_ext(int32_t stage, double bias) {
    if (SamplerStageInRange(stage)) SetSamplerMipBias(stage, static_cast<float>(bias));
}
// The lowest and highest levels are set independently; nothing here compares one with the other,
// so a script may set them in either order.
void Impl_gpu_set_tex_min_mip(double level) {
    ForEachSamplerStage([&](int32_t s) { SetSamplerMinMip(s, static_cast<float>(level)); });
}
void Impl_gpu_set_tex_min_mip_ext(int32_t stage, double level) {
    if (SamplerStageInRange(stage)) SetSamplerMinMip(stage, static_cast<float>(level));
}
void Impl_gpu_set_tex_max_mip(double level) {
    ForEachSamplerStage([&](int32_t s) { SetSamplerMaxMip(s, static_cast<float>(level)); });
}
void Impl_gpu_set_tex_max_mip_ext(int32_t stage, double level) {
    if (SamplerStageInRange(stage)) SetSamplerMaxMip(stage, static_cast<float>(level));
}
void Impl_gpu_set_tex_max_aniso(int32_t value) {
    // Testing once ahead of the loop means a bad value logs one line instead of eight, and no
    // stage is changed before the refusal.
    if (MaxAnisoInRange(value)) ForEachSamplerStage([&](int32_t s) { SetSamplerMaxAniso(s, value); });
}
// The value is tested before the stage, so a bad value logs even for a stage out of range.
void Impl_gpu_set_tex_max_aniso_ext(int32_t stage, int32_t value) {
    if (MaxAnisoInRange(value) && SamplerStageInRange(stage)) SetSamplerMaxAniso(stage, value);
}
// The flag travels as an integer, not a bool, so values other than 0 and 1 reach the state setter
// unchanged.
void Impl_gpu_set_tex_mip_enable(int32_t flag) {
    ForEachSamplerStage([&](int32_t s) { SetSamplerMipEnable(s, flag); });
}
void Impl_gpu_set_tex_mip_enable_ext(int32_t stage, int32_t flag) {
    if (SamplerStageInRange(stage)) SetSamplerMipEnable(stage, flag);
}

// The getters' shared range check. Null stands for a stage out of range and each _ext getter turns
// it into its own fallback, so none of them may read the stage before testing the pointer.
const SamplerStage* StageOrNull(int32_t stage) { return SamplerStageInRange(stage) ? GetSamplerStage(stage) : nullptr; }

bool Impl_gpu_get_texfilter_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    // The null test must come first, as it keeps the field from being read. False therefore means
    // either a filter that is not linear or a stage out of range.
    return s && s->magFilter == 1;
}
// Stage 0 speaks for all stages only while they agree. After gpu_set_texfilter_ext(3, true) this
// still reports whatever stage 0 holds. The other plain getters work the same way.
bool Impl_gpu_get_texfilter() { return Impl_gpu_get_texfilter_ext(0); }
bool Impl_gpu_get_texrepeat_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    // Compares with 0, the mode SamplerRepeat stores for repeat.
    return s && s->addressU == 0;
}
bool Impl_gpu_get_texrepeat() { return Impl_gpu_get_texrepeat_ext(0); }
int32_t Impl_gpu_get_tex_mip_filter_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    return s ? s->mipFilter : -1;
}
int32_t Impl_gpu_get_tex_mip_filter() { return Impl_gpu_get_tex_mip_filter_ext(0); }
// Widens the stored value back to double for the script, so a bias that was rounded on the way in
// is returned in its rounded form, and an exact comparison with the script's original number can
// fail.
double Impl_gpu_get_tex_mip_bias_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    return s ? static_cast<double>(s->mipBias) : -1.0;
}
double Impl_gpu_get_tex_mip_bias() { return Impl_gpu_get_tex_mip_bias_ext(0); }
double Impl_gpu_get_tex_min_mip_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    return s ? static_cast<double>(s->minMip) : -1.0;
}
double Impl_gpu_get_tex_min_mip() { return Impl_gpu_get_tex_min_mip_ext(0); }
double Impl_gpu_get_tex_max_mip_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    return s ? static_cast<double>(s->maxMip) : -1.0;
}
double Impl_gpu_get_tex_max_mip() { return Impl_gpu_get_tex_max_mip_ext(0); }
// Returned as a double, with -1.0 for a stage out of range. Accepted settings lie between 1 and
// 16, so the fallback cannot be mistaken for one of them.
double Impl_gpu_get_tex_max_aniso_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    return s ? static_cast<double>(s->maxAniso) : -1.0;
}
double Impl_gpu_get_tex_max_aniso() { return Impl_gpu_get_tex_max_aniso_ext(0); }
double Impl_gpu_get_tex_mip_enable_ext(int32_t stage) {
    const SamplerStage* s = StageOrNull(stage);
    return s ? static_cast<double>(s->mipEnable) : -1.0;
}
double Impl_gpu_get_tex_mip_enable() { return Impl_gpu_get_tex_mip_enable_ext(0); }

}  // namespace

// Binds each function to its script name; the strings after the name label its parameters in
// order, so they must follow the function's signature. The filter and repeat functions are bound
// twice, with and without the underscore after "tex", and both names run the same code. The mip
// and anisotropy functions have a single name each.
void DefineSamplerStageBuiltins() {
    DefineBuiltin<Impl_gpu_set_texfilter, "gpu_set_texfilter", "linear">();
    DefineBuiltin<Impl_gpu_set_texfilter, "gpu_set_tex_filter", "linear">();
    DefineBuiltin<Impl_gpu_set_texfilter_ext, "gpu_set_texfilter_ext", "sampleId", "linear">();
    DefineBuiltin<Impl_gpu_set_texfilter_ext, "gpu_set_tex_filter_ext", "sampleId", "linear">();
    DefineBuiltin<Impl_gpu_set_texrepeat, "gpu_set_texrepeat", "repeat">();
    DefineBuiltin<Impl_gpu_set_texrepeat, "gpu_set_tex_repeat", "repeat">();
    DefineBuiltin<Impl_gpu_set_texrepeat_ext, "gpu_set_texrepeat_ext", "sampleId", "repeat">();
    DefineBuiltin<Impl_gpu_set_texrepeat_ext, "gpu_set_tex_repeat_ext", "sampleId", "repeat">();
    DefineBuiltin<Impl_gpu_set_tex_mip_filter, "gpu_set_tex_mip_filter", "filter">();
    DefineBuiltin<Impl_gpu_set_tex_mip_filter_ext, "gpu_set_tex_mip_filter_ext", "sampleId", "filter">();
    DefineBuiltin<Impl_gpu_set_tex_mip_bias, "gpu_set_tex_mip_bias", "bias">();
    DefineBuiltin<Impl_gpu_set_tex_mip_bias_ext, "gpu_set_tex_mip_bias_ext", "sampleId", "bias">();
    DefineBuiltin<Impl_gpu_set_tex_min_mip, "gpu_set_tex_min_mip", "minmip">();
    DefineBuiltin<Impl_gpu_set_tex_min_mip_ext, "gpu_set_tex_min_mip_ext", "sampleId", "minmip">();
    DefineBuiltin<Impl_gpu_set_tex_max_mip, "gpu_set_tex_max_mip", "maxmip">();
    DefineBuiltin<Impl_gpu_set_tex_max_mip_ext, "gpu_set_tex_max_mip_ext", "sampleId", "maxmip">();
    DefineBuiltin<Impl_gpu_set_tex_max_aniso, "gpu_set_tex_max_aniso", "maxaniso">();
    DefineBuiltin<Impl_gpu_set_tex_max_aniso_ext, "gpu_set_tex_max_aniso_ext", "sampleId", "maxaniso">();
    DefineBuiltin<Impl_gpu_set_tex_mip_enable, "gpu_set_tex_mip_enable", "flag">();
    DefineBuiltin<Impl_gpu_set_tex_mip_enable_ext, "gpu_set_tex_mip_enable_ext", "sampleId", "flag">();

    // The plain getters take no arguments and so list no parameter names; the _ext getters name
    // just the stage.
    DefineBuiltin<Impl_gpu_get_texfilter, "gpu_get_texfilter">();
    DefineBuiltin<Impl_gpu_get_texfilter, "gpu_get_tex_filter">();
    DefineBuiltin<Impl_gpu_get_texfilter_ext, "gpu_get_texfilter_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_texfilter_ext, "gpu_get_tex_filter_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_texrepeat, "gpu_get_texrepeat">();
    DefineBuiltin<Impl_gpu_get_texrepeat, "gpu_get_tex_repeat">();
    DefineBuiltin<Impl_gpu_get_texrepeat_ext, "gpu_get_texrepeat_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_texrepeat_ext, "gpu_get_tex_repeat_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_tex_mip_filter, "gpu_get_tex_mip_filter">();
    DefineBuiltin<Impl_gpu_get_tex_mip_filter_ext, "gpu_get_tex_mip_filter_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_tex_mip_bias, "gpu_get_tex_mip_bias">();
    DefineBuiltin<Impl_gpu_get_tex_mip_bias_ext, "gpu_get_tex_mip_bias_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_tex_min_mip, "gpu_get_tex_min_mip">();
    DefineBuiltin<Impl_gpu_get_tex_min_mip_ext, "gpu_get_tex_min_mip_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_tex_max_mip, "gpu_get_tex_max_mip">();
    DefineBuiltin<Impl_gpu_get_tex_max_mip_ext, "gpu_get_tex_max_mip_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_tex_max_aniso, "gpu_get_tex_max_aniso">();
    DefineBuiltin<Impl_gpu_get_tex_max_aniso_ext, "gpu_get_tex_max_aniso_ext", "sampleId">();
    DefineBuiltin<Impl_gpu_get_tex_mip_enable, "gpu_get_tex_mip_enable">();
    DefineBuiltin<Impl_gpu_get_tex_mip_enable_ext, "gpu_get_tex_mip_enable_ext", "sampleId">();
}

}  // namespace tw
