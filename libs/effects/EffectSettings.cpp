/*
 * Owns, frees and deep-copies effect settings. Copy empties the destination, then duplicates the
 * type name and each parameter's name and values. A parameter's type decides how its values are
 * copied and freed, so type and values must always change together.
 */
#include "effects/EffectSettings.h"

#include <cstring>

#include "base/MemoryManager.h"
#include "base/VXStd.h"

namespace tw {

namespace {

// The texts go first, since their pointers are lost once the array is freed.
void FreeParameterValues(EffectParameter& p) {
    if (p.type == kEffectParamTexts && p.values) {
        char** texts = static_cast<char**>(p.values);
        for (int32_t i = 0; i < p.count; ++i) VXStd_Free(texts[i]);
    }
    TW_FREE(p.values);
    p.values = nullptr;
}

// The values of one parameter; null for types that hold none, and for no values.
void* CopyParameterValues(const EffectParameter& source, int32_t count) {
    if (count <= 0 || !source.values) return nullptr;
    const auto n = static_cast<size_t>(count);
    switch (source.type) {
        case kEffectParamFloat:
        case kEffectParamInt:
        case kEffectParamBytes: {
            // `count` is in elements: three floats take 12 bytes, three bytes take 3.
            const size_t bytes = source.type == kEffectParamBytes ? n : n * 4;
            void* values = TW_ALLOC(bytes, false);
            std::memcpy(values, source.values, bytes);
            return values;
        }
        case kEffectParamTexts: {
            auto* texts = static_cast<char**>(TW_ALLOC_ARRAY(n, sizeof(char*), 1, true));
            const auto* from = static_cast<char* const*>(source.values);
            for (size_t i = 0; i < n; ++i) texts[i] = VXStd_StrDup(from[i]);
            return texts;
        }
        default:
            return nullptr;
    }
}

}  // namespace

EffectParameter::~EffectParameter() {
    FreeParameterValues(*this);
    VXStd_Free(name);
}

EffectSettings::~EffectSettings() { Clear(); }

void EffectSettings::Clear() {
    VXStd_Free(typeName);
    typeName = nullptr;
    // Runs each parameter's destructor, which frees its name and values.
    delete[] parameters;
    parameters = nullptr;
    parameterCount = 0;
    flag = 0;
}

EffectSettings* EffectSettings::Copy(EffectSettings* destination, const EffectSettings* source) {
    // Copying a record onto itself must stop here, because Clear would free the source before it
    // is read.
    if (!destination || !source || destination == source) return destination;
    destination->Clear();
    destination->typeName = VXStd_StrDup(source->typeName);
    // A record whose count outruns a missing array copies as having none.
    const int32_t count = source->parameters && source->parameterCount > 0 ? source->parameterCount : 0;
    destination->parameterCount = count;
    // A count of 0 still allocates an array without entries, which Clear releases like any other.
    destination->parameters = new EffectParameter[static_cast<size_t>(count)]();
    for (int32_t i = 0; i < count; ++i) {
        const EffectParameter& from = source->parameters[i];
        EffectParameter& to = destination->parameters[i];
        to.name = VXStd_StrDup(from.name);
        // The destructor reads this to know whether the values are texts to free one by one.
        to.type = from.type;
        to.count = from.count;
        to.values = CopyParameterValues(from, from.count);
    }
    destination->flag = source->flag;
    return destination;
}

}  // namespace tw
