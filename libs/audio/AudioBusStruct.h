// The script side of a mixer bus: a native struct with "bypass", "gain" and "effects", eight slots
// that take effect structs. One exists for the main bus once audio has started, and one for every
// bus a script makes; a map finds the struct of a bus handle for the emitter operations.
//
// The main bus struct is rooted. Any other bus struct lives while a script reaches it or an emitter
// feeds its bus; dying it frees its bus (whose emitters go back to the main bus) and the effect
// instances of its slots.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class VXObjectBase;
struct AudioEffectStruct;
struct EffectParamInfo;

struct AudioBusStruct : public TaggedInherit<AudioBusStruct, TWInstance> {
public:
    static constexpr const char* kTypeName = "TWInstance";
    static constexpr int32_t kSlotCount = 8;
    static constexpr int32_t kParamCount = 2;
    // Rows: "bypass" (integer, 0 .. 1, default 0) and "gain" (0 .. largest double, default 1).
    static const EffectParamInfo kParamTable[kParamCount];

    explicit AudioBusStruct(int32_t handle);
    ~AudioBusStruct() override;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override;

    int32_t GetHandle() const { return handle; }
    // Null for an empty slot or a slot of 8 or more.
    AudioEffectStruct* GetEffect(int32_t slot) const;
    // Clears the slot (releasing the instance of the struct that was there), then puts `effect`, if
    // any, in with an instance of its own. A slot above 7 does nothing.
    void SetEffect(int32_t slot, AudioEffectStruct* effect);
    // Clamps to [0, row maximum] (the lower bound is 0 for every row), floors integer rows, stores
    // and sends to the bus.
    void SetParam(int32_t index, double value);

    int32_t handle;
    // The script properties ("type error" for a self that is no bus struct). The "effects"
    // accessors take the element index first when there is one; INT32_MIN is no index.
    static bool GetBypass(const twval& self);
    static void SetBypass(const twval& self, bool bypass);
    static double GetGain(const twval& self);
    static void SetGain(const twval& self, double gain);
    static twval GetEffects(const twval& self, int32_t argc, const twval* argv);
    static void SetEffects(const twval& self, int32_t argc, const twval* argv);

    std::vector<double> params;
    AudioEffectStruct* effects[kSlotCount] = {};
};

// A new mixer bus and its struct; null when the mixer refuses one.
AudioBusStruct* NewAudioBusStruct();
// The struct of bus 0, made when audio starts; the previous one, if any, is let go.
void CreateMainAudioBusStruct();
// Null before audio starts, with audio disabled and after ReleaseMainAudioBusStruct.
AudioBusStruct* GetMainAudioBusStruct();
// Lets the main bus struct go (at exit).
void ReleaseMainAudioBusStruct();
// The main bus struct for its handle, else the live struct of the handle, else null.
AudioBusStruct* AudioBusStruct_LookUp(int32_t handle);
void AudioBusStruct_Forget(int32_t handle);
// Frees the struct's mixer bus (never the main bus) and forgets the struct; nothing with audio off.
void AudioBusFree(AudioBusStruct* bus);
// The parameter vector, which timelines of audio effects read and write.
std::vector<double>* EmbeddedFieldAddress(AudioBusStruct* bus);

// The bus struct a value stands for (its wrapper, or a native leaf of it), or null.
AudioBusStruct* AsAudioBusStruct(const twval& value);
// The same, raising "type error" for anything else.
AudioBusStruct* ExpectAudioBusStruct(const twval& value);

}  // namespace tw
