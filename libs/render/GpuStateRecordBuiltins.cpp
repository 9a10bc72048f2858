// The GPU state as a whole: pushed and popped with the sampler stages, or copied into a ds_map of one
// key per field and written back from one. The map speaks in the record's own values (factor codes,
// compare and stencil constants as stored), so a map taken with gpu_get_state restores that state.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "data/DsMap.h"
#include "render/GpuStateBuiltins.h"
#include "render/RenderState.h"
#include "twvm/HandleScope.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

enum class StateValueKind : uint8_t { kFlag, kInt, kUnsigned };

// One render-state key: its field, how it is boxed and converted, and the render core's setter,
// which stores and marks only a value that differs.
struct RenderStateKey {
    const char* name;
    StateValueKind kind;
    int32_t (*get)(const RenderState&);
    void (*set)(int32_t);
};

#define TW_STATE_KEY(key, kind, field, setter)                                  \
    {key, StateValueKind::kind, [](const RenderState& r) { return static_cast<int32_t>(r.field); }, \
     [](int32_t v) { setter; }}

// In the order gpu_get_state adds them.
const RenderStateKey kRenderStateKeys[] = {
    TW_STATE_KEY("blendenable", kFlag, blendEnable, SetBlendEnable(v)),
    TW_STATE_KEY("ztestenable", kFlag, depthTestEnable, SetZTestEnable(v)),
    TW_STATE_KEY("zfunc", kUnsigned, depthFunc, SetZFunc(v)),
    TW_STATE_KEY("zwriteenable", kFlag, depthWriteEnable, SetZWriteEnable(v)),
    TW_STATE_KEY("cullmode", kUnsigned, cullMode, SetCullMode(v)),
    TW_STATE_KEY("srcblend", kUnsigned, srcBlend, SetSrcBlendSeparate(v, GetRenderState()->srcBlendAlpha)),
    TW_STATE_KEY("destblend", kUnsigned, destBlend, SetDestBlendSeparate(v, GetRenderState()->destBlendAlpha)),
    TW_STATE_KEY("srcblendalpha", kUnsigned, srcBlendAlpha, SetSrcBlendAlpha(v)),
    TW_STATE_KEY("destblendalpha", kUnsigned, destBlendAlpha, SetDestBlendAlpha(v)),
    TW_STATE_KEY("colorwriteenable", kUnsigned, colourWriteMask, SetColourWriteMask(v)),
    TW_STATE_KEY("alphatestenable", kFlag, alphaTestEnable, SetAlphaTestEnable(v)),
    TW_STATE_KEY("alphatestref", kInt, alphaRef, SetAlphaRef(static_cast<uint32_t>(v))),
    TW_STATE_KEY("alphatestfunc", kUnsigned, alphaFunc, SetAlphaFunc(v)),
    TW_STATE_KEY("stencilenable", kFlag, stencilEnable, SetStencilEnable(v)),
    TW_STATE_KEY("stencilfunc", kUnsigned, stencilFunc, SetStencilFunc(v)),
    TW_STATE_KEY("stencilref", kUnsigned, stencilRef, SetStencilRef(v)),
    TW_STATE_KEY("stencilreadmask", kUnsigned, stencilReadMask, SetStencilReadMask(static_cast<uint32_t>(v))),
    TW_STATE_KEY("stencilwritemask", kUnsigned, stencilWriteMask, SetStencilWriteMask(static_cast<uint32_t>(v))),
    TW_STATE_KEY("stencilfail", kUnsigned, stencilFailOp, SetStencilFailOp(v)),
    TW_STATE_KEY("stencilzfail", kUnsigned, stencilDepthFailOp, SetStencilDepthFailOp(v)),
    TW_STATE_KEY("stencilpass", kUnsigned, stencilPassOp, SetStencilPassOp(v)),
};
#undef TW_STATE_KEY

// Keys a map may carry that name no field the map writes.
const char* const kIgnoredStateKeys[] = {"fogenable", "fogcolor", "fogstart", "fogend", "sepalphaenable"};

// One sampler-stage field name; a float field has getFloat and setFloat, the others get and set.
struct StageKey {
    const char* name;
    int32_t (*get)(const SamplerStage&);
    void (*set)(int, int32_t);
    float (*getFloat)(const SamplerStage&);
    void (*setFloat)(int, float);
};

#define TW_STAGE_INT(key, field, setter) \
    {key, [](const SamplerStage& s) { return s.field; }, setter, nullptr, nullptr}
#define TW_STAGE_FLOAT(key, field, setter) \
    {key, nullptr, nullptr, [](const SamplerStage& s) { return s.field; }, setter}

// In the order gpu_get_state adds them for each stage.
const StageKey kStageKeys[] = {
    TW_STAGE_INT("magfilter", magFilter, SetSamplerMagFilter),
    TW_STAGE_INT("minfilter", minFilter, SetSamplerMinFilter),
    TW_STAGE_INT("mipfilter", mipFilter, SetSamplerMipFilter),
    TW_STAGE_INT("addressu", addressU, SetSamplerAddressU),
    TW_STAGE_INT("addressv", addressV, SetSamplerAddressV),
    TW_STAGE_FLOAT("minmip", minMip, SetSamplerMinMip),
    TW_STAGE_FLOAT("maxmip", maxMip, SetSamplerMaxMip),
    TW_STAGE_FLOAT("mipbias", mipBias, SetSamplerMipBias),
    TW_STAGE_INT("maxaniso", maxAniso, SetSamplerMaxAniso),
    TW_STAGE_INT("mipenable", mipEnable, SetSamplerMipEnable),
};
#undef TW_STAGE_INT
#undef TW_STAGE_FLOAT

const StageKey& FindStageKey(const char* name) {
    for (const StageKey& k : kStageKeys)
        if (std::strcmp(k.name, name) == 0) return k;
    return kStageKeys[0];
}

// A key matches a field name when the two agree wherever both have a character: the stage digits
// may follow the name, and a prefix of it matches too.
bool StageKeyMatches(const std::string& key, const char* name) {
    for (size_t i = 0; i < key.size() && name[i] != '\0'; ++i)
        if (key[i] != name[i]) return false;
    return true;
}

// The stage the trailing decimal digits name, 0 without digits, -1 for one outside 0..7.
int32_t StageOfKey(const std::string& key) {
    size_t start = key.size();
    while (start > 0 && key[start - 1] >= '0' && key[start - 1] <= '9') --start;
    int64_t stage = 0;
    for (size_t i = start; i < key.size(); ++i) {
        stage = stage * 10 + (key[i] - '0');
        if (stage >= kSamplerStageCount) return -1;
    }
    return static_cast<int32_t>(stage);
}

const StageKey* MatchStageKey(const std::string& key) {
    if (StageKeyMatches(key, "magfilter")) return &FindStageKey("magfilter");
    const char* const* candidates = nullptr;
    size_t count = 0;
    static const char* const kA[] = {"addressu", "addressv"};
    static const char* const kM[] = {"minfilter", "mipfilter", "minmip", "maxmip", "mipbias", "maxaniso", "mipenable"};
    if (!key.empty() && key[0] == 'a') candidates = kA, count = std::size(kA);
    if (!key.empty() && key[0] == 'm') candidates = kM, count = std::size(kM);
    for (size_t i = 0; i < count; ++i)
        if (StageKeyMatches(key, candidates[i])) return &FindStageKey(candidates[i]);
    return nullptr;
}

void WriteStateEntry(const std::string& key, const twval& value) {
    for (const RenderStateKey& k : kRenderStateKeys) {
        if (key != k.name) continue;
        switch (k.kind) {
            case StateValueKind::kFlag: k.set(ArgToBool(value) ? 1 : 0); break;
            case StateValueKind::kInt: k.set(ArgToInt32(value)); break;
            case StateValueKind::kUnsigned: k.set(static_cast<int32_t>(ArgToUInt32(value))); break;
        }
        return;
    }
    for (const char* ignored : kIgnoredStateKeys)
        if (key == ignored) return;
    const StageKey* field = MatchStageKey(key);
    const int32_t stage = StageOfKey(key);
    // Only the eight stages exist: a key naming another stage is ignored.
    if (!field || stage < 0) return;
    if (field->setFloat)
        field->setFloat(stage, ArgToFloat(value));
    else
        field->set(stage, static_cast<int32_t>(ArgToUInt32(value)));
}

void Impl_gpu_push_state() {
    PushSamplerStates();
    GpuPushState();
}

void Impl_gpu_pop_state() {
    PopSamplerStates();
    GpuPopState();
}

CDS_Map* Impl_gpu_get_state() {
    CDS_Map* map = CDS_Map::CreateSized(0);
    const RenderState& rs = *GetRenderState();
    for (const RenderStateKey& k : kRenderStateKeys) {
        const int32_t v = k.get(rs);
        map->AddValue(k.name, k.kind == StateValueKind::kFlag ? BoxBool(v != 0) : BoxInt32(v));
    }
    char key[32];
    for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) {
        const SamplerStage& s = *GetSamplerStage(stage);
        for (const StageKey& k : kStageKeys) {
            std::snprintf(key, sizeof key, "%s%d", k.name, stage);
            map->AddValue(key, k.getFloat ? BoxDouble(k.getFloat(s)) : BoxInt32(k.get(s)));
        }
    }
    return map;
}

void Impl_gpu_set_state(CDS_Map* map) {
    // A value's conversion may run script code, which may change the map and collect: the map, the
    // key and the value are held, and the walk goes on by key from where it was (or ends).
    HandleScope scope;
    twval& held = scope.Hold(BoxLeaf(map));
    twval& key = scope.Hold(kUndefined);
    twval& value = scope.Hold(kUndefined);
    (void)held;
    const CDS_Map::Entry* entry = map->FindFirst();
    while (entry) {
        key = entry->key;
        value = entry->value;
        const VXString* text = ArgToString(key);
        WriteStateEntry(std::string(text->Text(), text->Length()), value);
        entry = map->destroyed ? nullptr : map->FindNext(key);
    }
}

}  // namespace

void DefineGpuStateRecordBuiltins() {
    DefineBuiltin<Impl_gpu_push_state, "gpu_push_state">();
    DefineBuiltin<Impl_gpu_pop_state, "gpu_pop_state">();
    DefineBuiltin<Impl_gpu_get_state, "gpu_get_state">();
    DefineBuiltin<Impl_gpu_set_state, "gpu_set_state", "map">();
}

}  // namespace tw
