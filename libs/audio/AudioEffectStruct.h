// The script side of an audio effect: a native struct that owns the effect's parameter values and
// makes one mixer effect instance each time it is put into a bus slot. Every parameter change goes
// to all of its instances. Scripts reach the parameters through accessors on the prototype of its
// class ("[[DelayEffectStruct]]" ...), which the audio module defines.
//
// Nothing roots a struct: it lives while a script reaches it, a bus slot holds it or an EQ holds it
// as one of its bands, and dying it frees the instances it still has.
#pragma once

#include <cstdint>
#include <vector>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

class VXObjectBase;

// One parameter: its name is also the script property's.
struct EffectParamInfo {
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    bool integer;
};

struct EffectParamTable {
    const EffectParamInfo* rows;
    int32_t count;
};

constexpr int32_t kAudioEffectTypeCount = 12;
constexpr int32_t kAudioEffectEQ = 10;

struct AudioEffectStruct : public TaggedInherit<AudioEffectStruct, TWInstance> {
public:
    static constexpr const char* kTypeName = "TWInstance";

    ~AudioEffectStruct() override;

    VXObjectBase* CreateWrapper() override;
    void TraceChildren() override {}

    // Makes one mixer instance from the current parameters; its handle, or -1.
    virtual int32_t CreateInstance();
    // Frees one instance this struct made; a handle it does not have is ignored.
    void ReleaseInstance(int32_t handle);
    // Clamps (a NaN becomes the minimum), floors integer rows, stores and sends to every instance.
    virtual void SetParam(int32_t index, double value);
    // For the cutoff and centre frequencies: index 1 is clamped to 10 .. 0.45 x the output rate.
    void SetFrequencyParam(int32_t index, double value);
    EffectParamTable ParamTable() const;

    int32_t type = 0;
    std::vector<double> params;
    std::vector<int32_t> instances;

protected:
    explicit AudioEffectStruct(int32_t typeCode);
    void StoreAndSend(int32_t index, double value);
};

// The classes, one per type code; each has a type id of its own below AudioEffectStruct.
template <class Self, int32_t Code>
class AudioEffectStructOf : public TaggedInherit<Self, AudioEffectStruct> {
public:
    static constexpr int32_t kCode = Code;
    AudioEffectStructOf() : TaggedInherit<Self, AudioEffectStruct>(Code) {}
};

// The five whose index 1 is a frequency bounded by the output rate.
template <class Self, int32_t Code>
class AudioFrequencyEffectStructOf : public AudioEffectStructOf<Self, Code> {
public:
    void SetParam(int32_t index, double value) override { this->SetFrequencyParam(index, value); }
};

class BitcrusherEffectStruct final : public AudioEffectStructOf<BitcrusherEffectStruct, 0> {};
class DelayEffectStruct final : public AudioEffectStructOf<DelayEffectStruct, 1> {};
class GainEffectStruct final : public AudioEffectStructOf<GainEffectStruct, 2> {};
class HPF2EffectStruct final : public AudioFrequencyEffectStructOf<HPF2EffectStruct, 3> {};
class LPF2EffectStruct final : public AudioFrequencyEffectStructOf<LPF2EffectStruct, 4> {};
class Reverb1EffectStruct final : public AudioEffectStructOf<Reverb1EffectStruct, 5> {};
class TremoloEffectStruct final : public AudioEffectStructOf<TremoloEffectStruct, 6> {};
class PeakEQEffectStruct final : public AudioFrequencyEffectStructOf<PeakEQEffectStruct, 7> {};
class HiShelfEffectStruct final : public AudioFrequencyEffectStructOf<HiShelfEffectStruct, 8> {};
class LoShelfEffectStruct final : public AudioFrequencyEffectStructOf<LoShelfEffectStruct, 9> {};
class CompressorEffectStruct final : public AudioEffectStructOf<CompressorEffectStruct, 11> {};

// Eight bands in this order: locut, loshelf, eq1 .. eq4, hishelf, hicut.
class EQEffectStruct final : public AudioEffectStructOf<EQEffectStruct, kAudioEffectEQ> {
public:
    static constexpr int32_t kBandCount = 8;
    static const char* const kBandNames[kBandCount];

    void TraceChildren() override;
    // The EQ's own instance, then one instance of each band set into it.
    int32_t CreateInstance() override;

    AudioEffectStruct* bands[kBandCount] = {};
};

// The struct of a type code with its parameters read from `params` (may be null) by name; null
// for a code outside 0 to 11. A params property that is no number raises its conversion error.
AudioEffectStruct* NewAudioEffectStruct(int32_t type, VXObjectBase* params);

// The effect struct a value stands for (its wrapper, or a native leaf of it), or null.
AudioEffectStruct* AsAudioEffectStruct(const twval& value);

// The script properties. Each raises "type error" for a self that is not an effect struct of the
// class the property belongs to.
int32_t AudioEffectGetType(const twval& self);
bool AudioEffectGetBypass(const twval& self);
void AudioEffectSetBypass(const twval& self, bool bypass);
// Parameter `index` of an effect struct of type code `type`.
double AudioEffectGetParam(const twval& self, int32_t type, int32_t index);
void AudioEffectSetParam(const twval& self, int32_t type, int32_t index, double value);
// Band `band` of an EQ struct, as its script object.
VXObjectBase* AudioEffectGetBand(const twval& self, int32_t band);

// The prototype objects the script objects of the structs inherit from: the bus's, and the
// effects' by type code. Set by the audio module; the collector keeps them.
void SetAudioStructPrototypes(VXObjectBase* bus, VXObjectBase* const* effects);
VXObjectBase* AudioBusStructPrototype();

}  // namespace tw
