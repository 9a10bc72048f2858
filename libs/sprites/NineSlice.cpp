/*
 * Keeps a sprite's nine-slice settings, lets scripts read and write them, and stores the vertices
 * built from them. Each property accessor first turns `self` into the native object through
 * ThisNineSlice. Writing an inset or a tile mode marks the stored vertices stale, and
 * NeedsGeometry reports that mark or a change of size, sprite or frame. A rebuild has to call
 * BeginGeometry before AddVertex, since the first empties the mesh and the second only appends.
 */
#include "sprites/NineSlice.h"

#include <climits>
#include <cstring>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// The accessor properties' attribute byte: enumerable, configurable, writable.
constexpr uint8_t kNineSliceAttributes = 119;
// An index argument of this value counts as no index.
constexpr int32_t kNoIndex = INT32_MIN;

// The accessors use the returned pointer without a null check, so each one has to fetch its object
// here before it touches a field.
CNineSliceData* ThisNineSlice(twval self) {
    CNineSliceData* data = ValueToNineSliceData(self);
    if (!data) RaiseScriptError(kTypeError, "type error");
    return data;
}

template <int32_t CNineSliceData::*Field>
twval GetInset(twval self, twval, int32_t, twval*) {
    return BoxInt32(ThisNineSlice(self)->*Field);
}

template <int32_t CNineSliceData::*Field>
twval SetInset(twval self, twval, int32_t argc, twval* argv) {
    CNineSliceData* data = ThisNineSlice(self);
    data->*Field = ArgToInt32(ArgOrUndefined(argc, argv, 0));
    // The insets are not part of the key that NeedsGeometry compares, so without this mark a mesh
    // built with the old inset would still count as current.
    data->cacheStale = true;
    return kUndefined;
}

twval GetEnabled(twval self, twval, int32_t, twval*) { return BoxBool(ThisNineSlice(self)->enabled); }

// The drawn geometry does not depend on the flag, so the cache stays.
twval SetEnabled(twval self, twval, int32_t argc, twval* argv) {
    CNineSliceData* data = ThisNineSlice(self);
    data->enabled = ArgToBool(ArgOrUndefined(argc, argv, 0));
    return kUndefined;
}

[[noreturn]] void RaiseBadIndex(int32_t index) {
    RaiseErrorF("trying to access index %d from an array with %d elements", index, kNineSliceSlotCount);
}

struct Accessor {
    const char* name;
    NativeFunction getter;
    NativeFunction setter;
};

const Accessor kAccessors[] = {
    {"left", GetInset<&CNineSliceData::left>, SetInset<&CNineSliceData::left>},
    {"top", GetInset<&CNineSliceData::top>, SetInset<&CNineSliceData::top>},
    {"right", GetInset<&CNineSliceData::right>, SetInset<&CNineSliceData::right>},
    {"bottom", GetInset<&CNineSliceData::bottom>, SetInset<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", NineSliceGetTileMode, NineSliceSetTileMode},
};

}  // namespace

CNineSliceData::CNineSliceData() = default;

// The object owns both arrays, which is why Copy leaves them out: two objects holding the same
// pointers would free them twice.
CNineSliceData::~CNineSliceData() {
    TW_FREE(positions);
    TW_FREE(textureCoordinates);
}

VXObjectBase* CNineSliceData::CreateWrapper() {
    VXObjectBase* object = OwnedData::CreateWrapper();
    for (const Accessor& a : kAccessors)
        DefineAccessorProperty(object, InternAtom(a.name), a.getter, a.setter, a.name, kNineSliceAttributes);
    return object;
}

CNineSliceData* CNineSliceData::Copy() const {
    auto* copy = new CNineSliceData;
    copy->left = left;
    copy->top = top;
    copy->right = right;
    copy->bottom = bottom;
    copy->enabled = enabled;
    std::memcpy(copy->tileModes, tileModes, sizeof tileModes);
    return copy;
}

// Capacity is kept, so a rebuild refills the memory it already has. A builder that cannot finish
// has to set cacheStale again after this call.
void CNineSliceData::BeginGeometry(float sizeX, float sizeY, int32_t sprite, int32_t frame) {
    cachedSizeX = sizeX;
    cachedSizeY = sizeY;
    cachedSprite = sprite;
    cachedFrame = frame;
    vertexCount = 0;
    cacheStale = false;
}

void CNineSliceData::AddVertex(float x, float y, float u, float v) {
    if (vertexCount >= vertexCapacity) {
        // One capacity serves both arrays, so they grow together. It runs 1, 2, 4, 8, which means
        // the six vertices of a first quad cause four reallocations.
        const int32_t capacity = vertexCapacity > 0 ? vertexCapacity * 2 : 1;
        const size_t oldBytes = sizeof(float) * 2 * static_cast<size_t>(vertexCapacity);
        const size_t bytes = sizeof(float) * 2 * static_cast<size_t>(capacity);
        TW_REALLOC_PTR(&positions, oldBytes, bytes);
        TW_REALLOC_PTR(&textureCoordinates, oldBytes, bytes);
        vertexCapacity = capacity;
    }
    // Pairs lie next to each other: vertex 3 uses floats 6 and 7 of both arrays.
    positions[vertexCount * 2] = x;
    positions[vertexCount * 2 + 1] = y;
    textureCoordinates[vertexCount * 2] = u;
    textureCoordinates[vertexCount * 2 + 1] = v;
    vertexCount += 1;
}

// Sizes are compared exactly, and a NaN size differs from itself, so it asks for a rebuild each
// time. Position, angle and colour are left out because the stored vertices do not depend on them.
bool CNineSliceData::NeedsGeometry(float sizeX, float sizeY, int32_t sprite, int32_t frame) const {
    return cacheStale || sizeX != cachedSizeX || sizeY != cachedSizeY || sprite != cachedSprite ||
           frame != cachedFrame;
}

CNineSliceData* ValueToNineSliceData(const twval& value) { return ValueAs<CNineSliceData>(value); }

twval NineSliceGetTileMode(twval self, twval, int32_t argc, twval* argv) {
    CNineSliceData* data = ThisNineSlice(self);
    const int32_t index = argc >= 1 ? ArgToInt32(argv[0]) : kNoIndex;
    if (index != kNoIndex) {
        if (index < 0 || index >= kNineSliceSlotCount) RaiseBadIndex(index);
        return BoxInt32(data->tileModes[index]);
    }
    // Without an index the script gets a new array filled from the slots, so changing that array
    // does not change the object.
    twval modes[kNineSliceSlotCount];
    for (int32_t i = 0; i < kNineSliceSlotCount; ++i) modes[i] = BoxInt32(data->tileModes[i]);
    return BoxObject(NewArrayFromValueList(modes, kNineSliceSlotCount, kArrayFillUndefined)->GetWrapper());
}

twval NineSliceSetTileMode(twval self, twval, int32_t argc, twval* argv) {
    CNineSliceData* data = ThisNineSlice(self);
    // With an index the arguments are (index, value), as element stores pass them.
    if (argc >= 2) {
        const int32_t index = ArgToInt32(argv[0]);
        if (index != kNoIndex) {
            if (index < 0 || index >= kNineSliceSlotCount) RaiseBadIndex(index);
            data->tileModes[index] = ArgToInt32(argv[1]);
            data->cacheStale = true;
            return kUndefined;
        }
    }
    // The array is the second argument when the first was the no-index value, otherwise the first.
    // Anything that is not an array is ignored and the modes stay as they were.
    const twval value = argc >= 2 ? argv[1] : ArgOrUndefined(argc, argv, 0);
    VXArray* array = ValueAs<VXArray>(value);
    if (!array) return kUndefined;
    if (array->Length() < static_cast<uint64_t>(kNineSliceSlotCount))
        RaiseErrorF("Array passed to tilemode property is too small - should have %d elements", kNineSliceSlotCount);
    // The modes are gathered here and copied at the end, so the object is not left half updated if
    // reading an element raises an error. Elements past the fifth are ignored.
    int32_t modes[kNineSliceSlotCount];
    for (int32_t i = 0; i < kNineSliceSlotCount; ++i) {
        int32_t mode = ArgToInt32(array->Get(static_cast<uint64_t>(i)));
        // The range test relies on the modes being numbered without gaps from stretch to hide; a
        // 7, for instance, is stored as 0.
        if (mode < kNineSliceStretch || mode > kNineSliceHide) {
            log::Write(log::kDetail,
                       "Invalid mode ({}) passed to tilemode property in nineslice, defaulting to stretch mode\n", mode);
            mode = kNineSliceStretch;
        }
        modes[i] = mode;
    }
    std::memcpy(data->tileModes, modes, sizeof modes);
    data->cacheStale = true;
    return kUndefined;
}

}  // namespace tw
