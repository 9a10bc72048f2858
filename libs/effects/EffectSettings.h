// A layer effect's settings: the effect's type name and its parameters, as a room layer's effect
// component holds them. Copying a layer's components copies the settings deeply, so that the two
// layers share no memory.
#pragma once

#include <cstdint>

namespace tw {

// Value types of a parameter.
constexpr int32_t kEffectParamFloat = 1;   // count 4-byte values
constexpr int32_t kEffectParamInt = 2;     // count 4-byte values
constexpr int32_t kEffectParamBytes = 3;   // count bytes
constexpr int32_t kEffectParamTexts = 4;   // count texts

struct EffectParameter {
    EffectParameter() = default;
    ~EffectParameter();
    EffectParameter(const EffectParameter&) = delete;
    EffectParameter& operator=(const EffectParameter&) = delete;

    char* name = nullptr;  // owned
    int32_t type = 0;
    int32_t count = 0;
    // Owned: 4-byte values, bytes, or an array of owned texts by type; null for any other type.
    void* values = nullptr;
};

struct EffectSettings {
    EffectSettings() = default;
    ~EffectSettings();
    EffectSettings(const EffectSettings&) = delete;
    EffectSettings& operator=(const EffectSettings&) = delete;

    // Fills the destination from the source, deeply, and returns it. Whatever the destination
    // held is freed first. A negative count copies as 0.
    static EffectSettings* Copy(EffectSettings* destination, const EffectSettings* source);
    // Frees the name and the parameters; the record is empty again.
    void Clear();

    char* typeName = nullptr;  // owned
    int32_t parameterCount = 0;
    EffectParameter* parameters = nullptr;  // owned, parameterCount entries (new[])
    uint8_t flag = 0;
};

}  // namespace tw
