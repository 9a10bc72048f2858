// Descriptor reading: the per-call scratch, the member readers and the enum tables.
#include "gpuapi/GpuDescriptors.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "base/VXStd.h"
#include "gpuapi/GpuObjects.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

// ---- the scratch ----

DescriptorScratch::~DescriptorScratch() {
    // Handles go in the reverse of the order they were held, each through the release function
    // stored beside it. This also runs when a script error unwinds the built-in, so a reader may
    // raise at any point without cleaning up.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) it->second(it->first);
    for (void* block : blocks_) VXStd_Free(block);
}

// Gives null for an empty request, so an empty script list becomes a null pointer with a count of
// 0, and raises a RangeError for one that is too large. The block belongs to the scratch, and
// callers must not free it.
void* DescriptorScratch::Allocate(size_t count, size_t size) {
    // Blocks are counted in a signed 32-bit byte count: a longer array is refused rather than
    // given a block smaller than it needs.
    constexpr size_t kMaxBlock = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    // This test has to stay ahead of the next one, which divides by size.
    if (count == 0 || size == 0) return nullptr;
    // Dividing the limit avoids a product that could overflow. With 16-byte records the limit is
    // 2147483647 / 16 = 134217727 records: that count passes, and one more raises.
    if (count > kMaxBlock / size) RaiseScriptError(kRangeError, "Invalid array length");
    // Room for the pointer is made before the block exists, so push_back cannot throw and lose a
    // block that nothing would free.
    blocks_.reserve(blocks_.size() + 1);
    void* block = VXStd_Alloc(count * size, true);
    blocks_.push_back(block);
    return block;
}

// The copy gets one byte more than the text, and since blocks are zero-filled that byte ends the
// string: "abc" takes 4 bytes. An empty string still asks for 1 byte, so it does not turn into the
// null that Allocate gives for a count of 0.
const char* DescriptorScratch::Text(const twval& value) {
    const VXString* s = ArgToString(value);
    char* copy = static_cast<char*>(Allocate(s->Length() + 1, 1));
    std::memcpy(copy, s->Text(), s->Length());
    return copy;
}

// Takes over a reference the caller already has and adds none, unlike HoldHandle. A caller that
// passes a handle it merely borrowed would have it released once too often.
void DescriptorScratch::Hold(void* handle, void (*release)(void*)) {
    if (handle) held_.emplace_back(handle, release);
}

// The order matters: growing the vector may throw, so it comes before AddRef, and once the
// reference is taken the entry is stored without allocating. The lambda captures nothing, so it
// converts to the plain function pointer that held_ stores, and it casts the void pointer back to
// the kind it was made for.
#define TW_SCRATCH_HOLD(Kind)                                                                      \
    void DescriptorScratch::HoldHandle(WGPU##Kind handle) {                                        \
        if (!handle) return;                                                                       \
        held_.reserve(held_.size() + 1);                                                           \
        wgpu##Kind##AddRef(handle);                                                                \
        held_.emplace_back(handle, [](void* h) { wgpu##Kind##Release(static_cast<WGPU##Kind>(h)); }); \
    }
// One line for each HoldHandle overload the class declares; an overload declared without its line
// here fails at link time as soon as it is used.
TW_SCRATCH_HOLD(BindGroup)
TW_SCRATCH_HOLD(BindGroupLayout)
TW_SCRATCH_HOLD(Buffer)
TW_SCRATCH_HOLD(CommandBuffer)
TW_SCRATCH_HOLD(ComputePipeline)
TW_SCRATCH_HOLD(PipelineLayout)
TW_SCRATCH_HOLD(QuerySet)
TW_SCRATCH_HOLD(RenderBundle)
TW_SCRATCH_HOLD(RenderPipeline)
TW_SCRATCH_HOLD(Sampler)
TW_SCRATCH_HOLD(ShaderModule)
TW_SCRATCH_HOLD(Texture)
TW_SCRATCH_HOLD(TextureView)
#undef TW_SCRATCH_HOLD

// ---- members ----

VXObjectBase* ExpectDescriptor(const twval& value) { return ExpectObject(value, "expected object"); }

// Tests presence, not value: a member set to undefined still counts as there, and so does one
// inherited through the prototype chain.
bool HasMember(VXObjectBase* object, const char* name) { return object->OpHasPropertyByName(name); }

// [[Get]] gives undefined for a member the chain lacks; the descriptors read that as unset, so that
// a missing member fails in its converter apart from one set to undefined.
twval GetMember(VXObjectBase* object, const char* name) {
    const uint32_t atom = InternAtom(name);
    return object->OpHasProperty(atom) ? object->OpGet(atom) : kUnset;
}

// A missing member arrives here as unset and fails in ArgToUInt32, which is what makes the member
// required.
uint32_t ReadU32(VXObjectBase* object, const char* name) { return ArgToUInt32(GetMember(object, name)); }

// The fallback is for an absent member only. With { x: undefined } the member is found, so
// undefined goes to the converter and the fallback is not used; the other optional readers behave
// alike.
uint32_t ReadOptionalU32(VXObjectBase* object, const char* name, uint32_t fallback) {
    return HasMember(object, name) ? ReadU32(object, name) : fallback;
}

// Goes through the signed 64-bit converter and then changes the type, so a converted -1 comes out
// as 18446744073709551615.
uint64_t ReadU64(VXObjectBase* object, const char* name) {
    return static_cast<uint64_t>(ArgToInt64(GetMember(object, name)));
}

uint64_t ReadOptionalU64(VXObjectBase* object, const char* name, uint64_t fallback) {
    return HasMember(object, name) ? ReadU64(object, name) : fallback;
}

int32_t ReadOptionalI32(VXObjectBase* object, const char* name, int32_t fallback) {
    return HasMember(object, name) ? ArgToInt32(GetMember(object, name)) : fallback;
}

float ReadOptionalFloat(VXObjectBase* object, const char* name, float fallback) {
    return HasMember(object, name) ? ArgToFloat(GetMember(object, name)) : fallback;
}

bool ReadOptionalBool(VXObjectBase* object, const char* name, bool fallback) {
    return HasMember(object, name) ? ArgToBool(GetMember(object, name)) : fallback;
}

// Null means the member is absent, while an empty string gives a non-null empty text, so callers
// can tell the two apart.
const char* ReadOptionalText(VXObjectBase* object, const char* name, DescriptorScratch& scratch) {
    return HasMember(object, name) ? scratch.Text(GetMember(object, name)) : nullptr;
}

VXArray* ExpectArray(const twval& value) {
    VXArray* array = ScriptArrayOf(value);
    if (!array) RaiseScriptError(kTypeError, "type error");
    return array;
}

uint64_t ArrayLength(VXArray* array) { return array->Length(); }

// A hole becomes undefined here, whereas GetMember leaves a missing member unset, so converters
// may treat the two differently.
twval ArrayElement(VXArray* array, uint64_t index) { return UnsetToUndefined(array->Get(index)); }

// Collects the string keys, sizes the block from that list and then reads the values in the same
// order. Reading a value may run a script getter, so neither the count nor the order may depend on
// the live object after the first loop.
const WGPUConstantEntry* ReadConstants(const twval& value, DescriptorScratch& scratch, size_t* count) {
    VXObjectBase* object = ExpectDescriptor(value);
    // The atoms are copied first: a getter may add properties while the values are read.
    std::vector<uint32_t> atoms;
    // Symbol keys are dropped because an entry needs a key with a text name.
    for (uint32_t atom : object->OwnAtoms())
        if (!AtomIsSymbol(atom)) atoms.push_back(atom);
    *count = atoms.size();
    // With no keys this is null and the loop does not run, so the caller gets null with a count of
    // 0.
    auto* entries = scratch.Array<WGPUConstantEntry>(atoms.size());
    for (size_t i = 0; i < atoms.size(); i++) {
        // The key points at the atom's own name; unlike texts read with Text, it is not copied
        // into the scratch.
        entries[i].key = AtomName(atoms[i]);
        // A property that an earlier getter removed reads as undefined here and still goes through
        // the number converter, so its entry is not skipped.
        entries[i].value = ArgToReal(UnsetToUndefined(object->OpGet(atoms[i])));
    }
    return entries;
}

// ---- the enum tables ----

namespace {

// Names must be string literals or otherwise end in a zero byte, because EnumName hands out their
// data pointer as a C string.
struct DescriptorEnumRow {
    std::string_view name;
    uint32_t value;
};

// Pairs the rows with the message raised when no row matches; the rows are pointed to, so they
// have to outlive the table.
struct DescriptorEnumTable {
    const DescriptorEnumRow* rows;
    size_t count;
    const char* error;
};

// N is deduced from the row array, so the stored count follows when rows are added or removed.
template <size_t N>
constexpr DescriptorEnumTable MakeDescriptorTable(const DescriptorEnumRow (&rows)[N], const char* error) {
    return {rows, N, error};
}

// The standard's texture formats; the n-th name is the format value n.
constexpr std::string_view kDescriptorTextureFormats[] = {
    "r8unorm", "r8snorm", "r8uint", "r8sint", "r16uint", "r16sint", "r16float", "rg8unorm", "rg8snorm", "rg8uint",
    "rg8sint", "r32float", "r32uint", "r32sint", "rg16uint", "rg16sint", "rg16float", "rgba8unorm",
    "rgba8unorm-srgb", "rgba8snorm", "rgba8uint", "rgba8sint", "bgra8unorm", "bgra8unorm-srgb", "rgb10a2uint",
    "rgb10a2unorm", "rg11b10ufloat", "rgb9e5ufloat", "rg32float", "rg32uint", "rg32sint", "rgba16uint",
    "rgba16sint", "rgba16float", "rgba32float", "rgba32uint", "rgba32sint", "stencil8", "depth16unorm",
    "depth24plus", "depth24plus-stencil8", "depth32float", "depth32float-stencil8", "bc1-rgba-unorm",
    "bc1-rgba-unorm-srgb", "bc2-rgba-unorm", "bc2-rgba-unorm-srgb", "bc3-rgba-unorm", "bc3-rgba-unorm-srgb",
    "bc4-r-unorm", "bc4-r-snorm", "bc5-rg-unorm", "bc5-rg-snorm", "bc6h-rgb-ufloat", "bc6h-rgb-float",
    "bc7-rgba-unorm", "bc7-rgba-unorm-srgb", "etc2-rgb8unorm", "etc2-rgb8unorm-srgb", "etc2-rgb8a1unorm",
    "etc2-rgb8a1unorm-srgb", "etc2-rgba8unorm", "etc2-rgba8unorm-srgb", "eac-r11unorm", "eac-r11snorm",
    "eac-rg11unorm", "eac-rg11snorm", "astc-4x4-unorm", "astc-4x4-unorm-srgb", "astc-5x4-unorm",
    "astc-5x4-unorm-srgb", "astc-5x5-unorm", "astc-5x5-unorm-srgb", "astc-6x5-unorm", "astc-6x5-unorm-srgb",
    "astc-6x6-unorm", "astc-6x6-unorm-srgb", "astc-8x5-unorm", "astc-8x5-unorm-srgb", "astc-8x6-unorm",
    "astc-8x6-unorm-srgb", "astc-8x8-unorm", "astc-8x8-unorm-srgb", "astc-10x5-unorm", "astc-10x5-unorm-srgb",
    "astc-10x6-unorm", "astc-10x6-unorm-srgb", "astc-10x8-unorm", "astc-10x8-unorm-srgb", "astc-10x10-unorm",
    "astc-10x10-unorm-srgb", "astc-12x10-unorm", "astc-12x10-unorm-srgb", "astc-12x12-unorm",
    "astc-12x12-unorm-srgb",
};
// Values come from positions, so a name dropped or added in the middle would shift all the formats
// after it. This catches a changed count, but not two names swapped.
static_assert(std::size(kDescriptorTextureFormats) == 95);

// These values do not follow the texture dimension table: "3d" is 6 here and 3 there, so the two
// tables cannot stand in for each other.
constexpr DescriptorEnumRow kViewDimensionRows[] = {{"1d", 1},   {"2d", 2},         {"2d-array", 3},
                                                   {"cube", 4}, {"cube-array", 5}, {"3d", 6}};
constexpr DescriptorEnumRow kCompareRows[] = {{"never", 1},   {"less", 2},      {"equal", 3},
                                              {"less-equal", 4}, {"greater", 5}, {"not-equal", 6},
                                              {"greater-equal", 7}, {"always", 8}};
constexpr DescriptorEnumRow kStencilOperationRows[] = {
    {"keep", 1},           {"zero", 2},           {"replace", 3},        {"invert", 4},
    {"increment-clamp", 5}, {"decrement-clamp", 6}, {"increment-wrap", 7}, {"decrement-wrap", 8}};
constexpr DescriptorEnumRow kBlendFactorRows[] = {
    {"zero", 1},          {"one", 2},
    {"src", 3},           {"one-minus-src", 4},
    {"src-alpha", 5},     {"one-minus-src-alpha", 6},
    {"dst", 7},           {"one-minus-dst", 8},
    {"dst-alpha", 9},     {"one-minus-dst-alpha", 10},
    {"src-alpha-saturated", 11}, {"constant", 12},
    {"one-minus-constant", 13}};

constexpr DescriptorEnumRow kTextureDimensionRows[] = {{"1d", 1}, {"2d", 2}, {"3d", 3}};
constexpr DescriptorEnumRow kTextureAspectRows[] = {{"all", 1}, {"stencil-only", 2}, {"depth-only", 3}};
constexpr DescriptorEnumRow kVertexFormatRows[] = {
    {"uint8x2", 1},    {"uint8x4", 2},    {"sint8x2", 3},    {"sint8x4", 4},    {"unorm8x2", 5},
    {"unorm8x4", 6},   {"snorm8x2", 7},   {"snorm8x4", 8},   {"uint16x2", 9},   {"uint16x4", 10},
    {"sint16x2", 11},  {"sint16x4", 12},  {"unorm16x2", 13}, {"unorm16x4", 14}, {"snorm16x2", 15},
    {"snorm16x4", 16}, {"float16x2", 17}, {"float16x4", 18}, {"float32", 19},   {"float32x2", 20},
    {"float32x3", 21}, {"float32x4", 22}, {"uint32", 23},    {"uint32x2", 24},  {"uint32x3", 25},
    {"uint32x4", 26},  {"sint32", 27},    {"sint32x2", 28},  {"sint32x3", 29},  {"sint32x4", 30},
    {"unorm10-10-10-2", 31}};
// The values start at 2, while the other row tables start at 1, so a row's position cannot be used
// to work out its value.
constexpr DescriptorEnumRow kVertexStepModeRows[] = {{"vertex", 2}, {"instance", 3}};
constexpr DescriptorEnumRow kTopologyRows[] = {
    {"point-list", 1}, {"line-list", 2}, {"line-strip", 3}, {"triangle-list", 4}, {"triangle-strip", 5}};
constexpr DescriptorEnumRow kIndexFormatRows[] = {{"uint16", 1}, {"uint32", 2}};
constexpr DescriptorEnumRow kFrontFaceRows[] = {{"ccw", 1}, {"cw", 2}};
constexpr DescriptorEnumRow kCullModeRows[] = {{"none", 1}, {"front", 2}, {"back", 3}};
constexpr DescriptorEnumRow kBufferBindingRows[] = {{"uniform", 1}, {"storage", 2}, {"read-only-storage", 3}};
constexpr DescriptorEnumRow kSamplerBindingRows[] = {{"filtering", 1}, {"non-filtering", 2}, {"comparison", 3}};
constexpr DescriptorEnumRow kSampleTypeRows[] = {
    {"float", 1}, {"unfilterable-float", 2}, {"depth", 3}, {"sint", 4}, {"uint", 5}};
constexpr DescriptorEnumRow kStorageAccessRows[] = {{"write-only", 1}, {"read-only", 2}, {"read-write", 3}};
constexpr DescriptorEnumRow kAddressModeRows[] = {{"clamp-to-edge", 1}, {"repeat", 2}, {"mirror-repeat", 3}};
// Shared by the FilterMode and MipmapFilterMode tables, which differ only in their error message;
// a row added here is accepted by both.
constexpr DescriptorEnumRow kFilterRows[] = {{"nearest", 1}, {"linear", 2}};
constexpr DescriptorEnumRow kQueryTypeRows[] = {{"occlusion", 1}, {"timestamp", 2}};
constexpr DescriptorEnumRow kBlendOperationRows[] = {
    {"add", 1}, {"subtract", 2}, {"reverse-subtract", 3}, {"min", 4}, {"max", 5}};
constexpr DescriptorEnumRow kLoadOpRows[] = {{"clear", 1}, {"load", 2}};
constexpr DescriptorEnumRow kStoreOpRows[] = {{"store", 1}, {"discard", 2}};
constexpr DescriptorEnumRow kPowerPreferenceRows[] = {{"low-power", 1}, {"high-performance", 2}};
constexpr DescriptorEnumRow kFeatureNameRows[] = {
    {"depth-clip-control", 1},       {"depth32float-stencil8", 2},    {"timestamp-query", 3},
    {"texture-compression-bc", 4},   {"texture-compression-etc2", 5}, {"texture-compression-astc", 6},
    {"indirect-first-instance", 7},  {"shader-f16", 8},               {"rg11b10ufloat-renderable", 9},
    {"bgra8unorm-storage", 10},      {"float32-filterable", 11}};

// Indexed by GpuEnumTable.
const DescriptorEnumTable kDescriptorTables[] = {
    MakeDescriptorTable(kTextureDimensionRows, "Invalid texture dimension!"),
    MakeDescriptorTable(kTextureAspectRows, "Invalid texture aspect!"),
    MakeDescriptorTable(kVertexFormatRows, "Invalid vertex format!"),
    MakeDescriptorTable(kVertexStepModeRows, "Invalid vertex step mode!"),
    MakeDescriptorTable(kTopologyRows, "Invalid primitive topology!"),
    MakeDescriptorTable(kIndexFormatRows, "Invalid index format!"),
    MakeDescriptorTable(kFrontFaceRows, "Invalid front face!"),
    MakeDescriptorTable(kCullModeRows, "Invalid cull mode!"),
    MakeDescriptorTable(kBufferBindingRows, "Invalid buffer binding type!"),
    MakeDescriptorTable(kSamplerBindingRows, "Invalid sampler binding type!"),
    MakeDescriptorTable(kSampleTypeRows, "Invalid texture sample type!"),
    MakeDescriptorTable(kStorageAccessRows, "Invalid storage texture access!"),
    MakeDescriptorTable(kAddressModeRows, "Invalid address mode!"),
    MakeDescriptorTable(kFilterRows, "Invalid filter mode!"),
    MakeDescriptorTable(kFilterRows, "Invalid mipmap filter mode!"),
    MakeDescriptorTable(kQueryTypeRows, "Invalid query type!"),
    MakeDescriptorTable(kBlendOperationRows, "Invalid blend operation!"),
    MakeDescriptorTable(kLoadOpRows, "Invalid load op!"),
    MakeDescriptorTable(kStoreOpRows, "Invalid store op!"),
    MakeDescriptorTable(kPowerPreferenceRows, "Invalid power preference!"),
    MakeDescriptorTable(kFeatureNameRows, "Invalid feature name!"),
};
// FeatureName has to remain the last enumerator for this to hold: it is number 20, and the array
// has 21 tables. The check compares counts only, so the tables must also be kept in the
// enumerators' order by hand.
static_assert(std::size(kDescriptorTables) == static_cast<size_t>(GpuEnumTable::FeatureName) + 1);

// These four tables have no GpuEnumTable value, so ParseEnum and EnumName cannot reach them; they
// are used through their own Parse functions.
const DescriptorEnumTable kViewDimensionTable = MakeDescriptorTable(kViewDimensionRows, "Invalid texture view dimension!");
const DescriptorEnumTable kCompareTable = MakeDescriptorTable(kCompareRows, "Invalid compare function!");
const DescriptorEnumTable kStencilOperationTable = MakeDescriptorTable(kStencilOperationRows, "Invalid stencil operation!");
const DescriptorEnumTable kBlendFactorTable = MakeDescriptorTable(kBlendFactorRows, "Invalid blend factor!");

// The exact bytes of the value's text (a string with a zero byte inside matches no row).
uint32_t LookUpDescriptorEnum(const DescriptorEnumTable& table, const twval& value) {
    // The view points into the string ArgToString returned and is used only for this search.
    // Matching is case-sensitive, so "Linear" does not find "linear".
    const std::string_view text = ArgToString(value)->View();
    for (size_t i = 0; i < table.count; i++)
        if (table.rows[i].name == text) return table.rows[i].value;
    RaiseError(table.error);
}

}  // namespace

// The position gives the value: "r8unorm" at index 0 is format 1, and "rgba8unorm" at index 17 is
// format 18. Value 0 is therefore never returned, and TextureFormatName does the reverse step.
WGPUTextureFormat ParseTextureFormat(const twval& value) {
    const std::string_view text = ArgToString(value)->View();
    for (size_t i = 0; i < std::size(kDescriptorTextureFormats); i++)
        if (kDescriptorTextureFormats[i] == text) return static_cast<WGPUTextureFormat>(i + 1);
    RaiseError("Invalid texture format!");
}

WGPUTextureViewDimension ParseTextureViewDimension(const twval& value) {
    return static_cast<WGPUTextureViewDimension>(LookUpDescriptorEnum(kViewDimensionTable, value));
}

WGPUCompareFunction ParseCompareFunction(const twval& value) {
    return static_cast<WGPUCompareFunction>(LookUpDescriptorEnum(kCompareTable, value));
}

WGPUStencilOperation ParseStencilOperation(const twval& value) {
    return static_cast<WGPUStencilOperation>(LookUpDescriptorEnum(kStencilOperationTable, value));
}

WGPUBlendFactor ParseBlendFactor(const twval& value) {
    return static_cast<WGPUBlendFactor>(LookUpDescriptorEnum(kBlendFactorTable, value));
}

WGPUStencilFaceState ParseStencilFaceState(const twval& value) {
    VXObjectBase* o = ExpectDescriptor(value);
    // Initialised in field order: compare, failOp, depthFailOp, passOp. With these defaults the
    // stencil test passes and the stored value is kept, so an empty object describes a face that
    // changes nothing.
    WGPUStencilFaceState face{WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                              WGPUStencilOperation_Keep};
    if (HasMember(o, "compare")) face.compare = ParseCompareFunction(GetMember(o, "compare"));
    if (HasMember(o, "failOp")) face.failOp = ParseStencilOperation(GetMember(o, "failOp"));
    if (HasMember(o, "depthFailOp")) face.depthFailOp = ParseStencilOperation(GetMember(o, "depthFailOp"));
    if (HasMember(o, "passOp")) face.passOp = ParseStencilOperation(GetMember(o, "passOp"));
    return face;
}

WGPUBlendComponent ParseBlendComponent(const twval& value) {
    VXObjectBase* o = ExpectDescriptor(value);
    // The defaults compute source * 1 + destination * 0, so the source replaces the destination:
    // 0.25 drawn over 0.5 gives 0.25. Each member is overridden on its own, so giving just
    // dstFactor leaves the add operation and the source factor of one.
    WGPUBlendComponent component{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero};
    if (HasMember(o, "operation"))
        component.operation = static_cast<WGPUBlendOperation>(ParseEnum(GpuEnumTable::BlendOperation, GetMember(o, "operation")));
    if (HasMember(o, "srcFactor")) component.srcFactor = ParseBlendFactor(GetMember(o, "srcFactor"));
    if (HasMember(o, "dstFactor")) component.dstFactor = ParseBlendFactor(GetMember(o, "dstFactor"));
    return component;
}

// Both "auto" and a layout object are valid, so callers should decide by the flag rather than by
// the null result. The flag is cleared first, which keeps it defined on each path.
WGPUPipelineLayout ParsePipelineLayoutOrAuto(const twval& value, DescriptorScratch& scratch, bool* isAuto) {
    *isAuto = false;
    // Strings are sorted out before the cast, so a misspelt one such as "Auto" raises the plain
    // Error that names both choices instead of a cast error.
    if (ValueIsString(value)) {
        if (ValueToStringLeaf(value)->View() != "auto") RaiseError("Expected string \"auto\" or a GPUPipelineLayout!");
        *isAuto = true;
        return nullptr;
    }
    const WGPUPipelineLayout layout = CastNative<PipelineLayoutBox>(value)->handle;
    // The scratch takes its own reference, so the layout stays alive until the native call is done
    // even if the script object lets go of it meanwhile.
    scratch.HoldHandle(layout);
    return layout;
}

// The enumerator is used directly as the array index, with no range check; it has to be one of the
// declared values.
uint32_t ParseEnum(GpuEnumTable table, const twval& value) {
    return LookUpDescriptorEnum(kDescriptorTables[static_cast<size_t>(table)], value);
}

// The fallback is returned as given, without a lookup, so a caller may pass a number that is in no
// row, such as 0 for unset. A member that is present but undefined goes to ParseEnum instead.
uint32_t ReadOptionalEnum(VXObjectBase* object, const char* name, GpuEnumTable table, uint32_t fallback) {
    return HasMember(object, name) ? ParseEnum(table, GetMember(object, name)) : fallback;
}

// The reverse of ParseEnum: it scans for the first row with the value. No row holds 0, so 0 gives
// null, as does a value the table does not know; callers must be ready for null.
const char* EnumName(GpuEnumTable table, uint32_t value) {
    const DescriptorEnumTable& t = kDescriptorTables[static_cast<size_t>(table)];
    for (size_t i = 0; i < t.count; i++)
        if (t.rows[i].value == value) return t.rows[i].name.data();
    return nullptr;
}

// Has three outcomes: 0 gives "undefined", 1 to 95 give the name one position lower, so 18 reads
// index 17, "rgba8unorm", and a larger value gives null.
const char* TextureFormatName(WGPUTextureFormat format) {
    const auto n = static_cast<uint32_t>(format);
    // Handled first because n - 1 on an unsigned 0 would wrap to a huge index.
    if (n == 0) return "undefined";
    return n <= std::size(kDescriptorTextureFormats) ? kDescriptorTextureFormats[n - 1].data() : nullptr;
}

// Reads the whole list or raises: one unknown format ends the call, and the partly filled block is
// freed with the scratch. An empty list gives null and a count of 0.
const WGPUTextureFormat* ReadTextureFormatArray(const twval& value, DescriptorScratch& scratch, size_t* count) {
    VXArray* array = ExpectArray(value);
    // The length is taken once, so the block, the loop and the reported count agree even if the
    // array changes while its elements are converted.
    const uint64_t n = ArrayLength(array);
    auto* formats = scratch.Array<WGPUTextureFormat>(n);
    for (uint64_t i = 0; i < n; i++) formats[i] = ParseTextureFormat(ArrayElement(array, i));
    *count = n;
    return formats;
}

}  // namespace tw
