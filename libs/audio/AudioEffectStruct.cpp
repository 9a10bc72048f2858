/*
 * Holds the parameter tables of the effect types, builds effect structs from them and carries
 * parameter writes on to the mixer. NewAudioEffectStruct picks the class by type code and puts
 * every row through SetParam, so defaults and script values meet the same limits. The stored
 * values seed each mixer instance made later, and StoreAndSend repeats later writes to the
 * instances already live. The type code indexes kTables and gEffectPrototypes and selects the case
 * in MakeStruct, so those orders must agree with the codes of the classes.
 */
#include "audio/AudioEffectStruct.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/AudioInterface.h"
#include "audio/vxal/AudioMixer.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"

namespace tw {

namespace {

// As an upper bound this leaves finite values alone and turns positive infinity into the largest
// double.
constexpr double M = DBL_MAX;
// Must stay row 0 of every table: the bypass accessors use index 0 whatever the type.
constexpr EffectParamInfo kBypass = {"bypass", 0, 1, 0, true};

// A row's position is its parameter index, both in SetParam and in the array handed to
// VXAL_EffectCreate.
const EffectParamInfo kBitcrusher[] = {kBypass,
                                       {"gain", 0, M, 1, false},
                                       {"factor", 1, 100, 20, true},
                                       {"resolution", 2, 16, 8, true},
                                       {"mix", 0, 1, 0.8, false}};
const EffectParamInfo kDelay[] = {
    kBypass, {"time", 0, 5, 0.2, false}, {"feedback", 0, 1, 0.5, false}, {"mix", 0, 1, 0.35, false}};
const EffectParamInfo kGain[] = {kBypass, {"gain", 0, M, 0.5, false}};
// In the frequency classes SetParam does not consult the bounds of row 1; SetFrequencyParam works
// them out from the output rate. 21600 is 0.45 x 48000.
const EffectParamInfo kHPF2[] = {kBypass, {"cutoff", 10, 21600, 1500, false}, {"q", 1, 100, 1.5, false}};
const EffectParamInfo kLPF2[] = {kBypass, {"cutoff", 10, 21600, 500, false}, {"q", 1, 100, 1.5, false}};
const EffectParamInfo kReverb1[] = {
    kBypass, {"size", 0, 1, 0.7, false}, {"damp", 0, 1, 0.1, false}, {"mix", 0, 1, 0.35, false}};
const EffectParamInfo kTremolo[] = {kBypass,
                                    {"rate", 0, 20, 5, false},
                                    {"intensity", 0, 1, 1, false},
                                    {"offset", 0, 1, 0, false},
                                    {"shape", 0, 4, 0, true}};
// The gain minimum is above zero, so a gain of 0 is stored as 0.000001.
const EffectParamInfo kPeakEQ[] = {
    kBypass, {"freq", 10, 21600, 1500, false}, {"q", 1, 100, 1, false}, {"gain", 0.000001, M, 0.01, false}};
const EffectParamInfo kHiShelf[] = {
    kBypass, {"freq", 10, 21600, 5000, false}, {"q", 1, 100, 1, false}, {"gain", 0.000001, M, 0.01, false}};
const EffectParamInfo kLoShelf[] = {
    kBypass, {"freq", 10, 21600, 500, false}, {"q", 1, 100, 1, false}, {"gain", 0.000001, M, 0.01, false}};
const EffectParamInfo kEQ[] = {kBypass};
const EffectParamInfo kCompressor[] = {kBypass,
                                       {"ingain", 0, M, 1, false},
                                       {"threshold", 0.001, 1, 0.125, false},
                                       {"ratio", 1, M, 4, false},
                                       {"attack", 0.001, 0.1, 0.05, false},
                                       {"release", 0.01, 1, 0.25, false},
                                       {"outgain", 0, M, 1, false}};

// N is deduced from the array, so a row added to a table is counted without further change.
template <size_t N>
constexpr EffectParamTable Table(const EffectParamInfo (&rows)[N]) {
    return {rows, static_cast<int32_t>(N)};
}
// Indexed by type code: entry 7, for example, must be the table of PeakEQEffectStruct.
const EffectParamTable kTables[kAudioEffectTypeCount] = {
    Table(kBitcrusher), Table(kDelay),  Table(kGain),    Table(kHPF2),    Table(kLPF2), Table(kReverb1),
    Table(kTremolo),    Table(kPeakEQ), Table(kHiShelf), Table(kLoShelf), Table(kEQ),   Table(kCompressor)};

// The band classes of an EQ and the defaults of a band given no object of its own: frequency, q
// (NaN: the table's) and gain in dB without and with a params object (NaN: no gain row).
struct BandDefaults {
    int32_t type;
    double frequency;
    double q;
    double gainDb;
    double gainDbWithParams;
};
// Same order as kBandNames; the first number is a type code, so locut is an HPF2, eq1 to eq4 are
// PeakEQ and hicut is an LPF2.
const BandDefaults kBands[EQEffectStruct::kBandCount] = {
    {3, 10, 1, NAN, NAN}, {9, 200, NAN, 12, 0}, {7, 500, NAN, -24, 0}, {7, 1000, NAN, 0, 0},
    {7, 2000, NAN, 0, 0}, {7, 3000, NAN, 0, 0}, {8, 5000, NAN, 18, 0}, {4, NAN, 1, NAN, NAN},
};

VXObjectBase* gBusPrototype = nullptr;
VXObjectBase* gEffectPrototypes[kAudioEffectTypeCount] = {};

// Runs as a root scanner and reads the globals afresh, so a replaced prototype is no longer marked
// from here.
void MarkPrototypes() {
    if (gBusPrototype) GCMarkRootValue(BoxObject(gBusPrototype));
    for (VXObjectBase* p : gEffectPrototypes)
        if (p) GCMarkRootValue(BoxObject(p));
}

// A property of the object or of its prototypes, read without calling a getter.
bool FindProperty(VXObjectBase* object, const char* name, twval* out) {
    // The nearest object that has the name wins, and the walk ends at a prototype that is no
    // object.
    for (VXObjectBase* o = object; o; o = ValueToObjectOrNull(o->prototype)) {
        if (o->HasOwnPropertyByName(name)) {
            *out = o->GetPropertyByName(name);
            return true;
        }
    }
    return false;
}

AudioEffectStruct* MakeStruct(int32_t type) {
    switch (type) {
        case 0: return new BitcrusherEffectStruct;
        case 1: return new DelayEffectStruct;
        case 2: return new GainEffectStruct;
        case 3: return new HPF2EffectStruct;
        case 4: return new LPF2EffectStruct;
        case 5: return new Reverb1EffectStruct;
        case 6: return new TremoloEffectStruct;
        case 7: return new PeakEQEffectStruct;
        case 8: return new HiShelfEffectStruct;
        case 9: return new LoShelfEffectStruct;
        case 10: return new EQEffectStruct;
        case 11: return new CompressorEffectStruct;
        default: return nullptr;
    }
}

// Every row from `params` by name, or its default.
void ReadParams(AudioEffectStruct* effect, VXObjectBase* params) {
    const EffectParamTable table = effect->ParamTable();
    for (int32_t i = 0; i < table.count; ++i) {
        double value = table.rows[i].defaultValue;
        twval found;
        if (params && FindProperty(params, table.rows[i].name, &found)) value = ArgToReal(found);
        // This is a virtual call, so frequency rows get the output rate's limit. The base
        // constructor could not do it, as the override is not reachable from there.
        effect->SetParam(i, value);
    }
}

// A `type` of -1 accepts an effect of any class.
AudioEffectStruct* ExpectEffect(const twval& self, int32_t type) {
    AudioEffectStruct* effect = AsAudioEffectStruct(self);
    if (!effect || (type >= 0 && effect->type != type)) RaiseScriptError(kTypeError, "type error");
    return effect;
}

}  // namespace

const char* const EQEffectStruct::kBandNames[kBandCount] = {"locut", "loshelf", "eq1",     "eq2",
                                                            "eq3",   "eq4",     "hishelf", "hicut"};

// `type` is set before the body runs, which ParamTable needs. The zeros only give the vector its
// size; ReadParams fills in the real values.
AudioEffectStruct::AudioEffectStruct(int32_t typeCode) : type(typeCode) {
    params.assign(static_cast<size_t>(ParamTable().count), 0.0);
}

AudioEffectStruct::~AudioEffectStruct() {
    // At exit the mixer may be gone already, and its effects with it.
    if (vxal::GetMixer())
        for (int32_t handle : instances) vxal::VXAL_EffectFree(handle);
}

VXObjectBase* AudioEffectStruct::CreateWrapper() {
    VXObjectBase* object = OwnedData::CreateWrapper();
    if (VXObjectBase* prototype = gEffectPrototypes[type]) object->SetPrototypeRaw(BoxObject(prototype));
    return object;
}

EffectParamTable AudioEffectStruct::ParamTable() const { return kTables[type]; }

// One struct can have several instances, one for each slot it sits in. Recording the handle lets
// later parameter writes reach the instance and lets the struct free it; a failed creation records
// nothing.
int32_t AudioEffectStruct::CreateInstance() {
    int32_t handle = -1;
    if (AudioCheckError(vxal::VXAL_EffectCreate(type, params.data(), &handle)) != 0) return -1;
    instances.push_back(handle);
    return handle;
}

// Freeing and erasing belong together: a handle left in the list would still be sent parameters
// and be freed again by the destructor.
void AudioEffectStruct::ReleaseInstance(int32_t handle) {
    auto it = std::find(instances.begin(), instances.end(), handle);
    if (it == instances.end()) return;
    vxal::VXAL_EffectFree(handle);
    instances.erase(it);
}

void AudioEffectStruct::StoreAndSend(int32_t index, double value) {
    params[static_cast<size_t>(index)] = value;
    for (int32_t handle : instances) vxal::VXAL_EffectSetParam(handle, index, value);
}

// NaN is tested first because its comparisons are all false, so min and max would pass it through.
// For a bitcrusher's resolution, 99 is stored as 16 and 7.9 as 7.
void AudioEffectStruct::SetParam(int32_t index, double value) {
    const EffectParamTable table = ParamTable();
    if (index < 0 || index >= table.count) return;
    const EffectParamInfo& row = table.rows[index];
    value = std::isnan(value) ? row.minimum : std::max(std::min(value, row.maximum), row.minimum);
    if (row.integer) value = std::floor(value);
    StoreAndSend(index, value);
}

void AudioEffectStruct::SetFrequencyParam(int32_t index, double value) {
    if (index != 1) {
        // The qualified call is needed: a plain SetParam would dispatch back to the override and
        // recurse without end.
        AudioEffectStruct::SetParam(index, value);
        return;
    }
    // Used when the device query fails or reports no rate. At 48000 the upper limit is 21600, at
    // 44100 it is 19845.
    int32_t rate = 48000;
    int32_t asked = 0;
    if (AudioCheckError(vxal::VXAL_DeviceGetSampleRate(&asked)) == 0 && asked > 0) rate = asked;
    // A NaN falls to the lower bound, as the generic setter's does.
    value = std::isnan(value) ? 10.0 : std::max(std::min(value, 0.45 * rate), 10.0);
    StoreAndSend(index, value);
}

void EQEffectStruct::TraceChildren() {
    for (AudioEffectStruct* band : bands)
        if (band) GCMarkObject(band);
}

// Each EQ instance gets band instances of its own, so an EQ in two slots makes 2 + 16 mixer
// effects. All bands must be set before this runs.
int32_t EQEffectStruct::CreateInstance() {
    const int32_t handle = AudioEffectStruct::CreateInstance();
    if (handle < 0) return -1;
    for (int32_t k = 0; k < kBandCount; ++k) vxal::VXAL_EQEffectSetBand(handle, k, bands[k]->CreateInstance());
    return handle;
}

// Recurses one level for an EQ: its bands are built by this same function, and no entry of kBands
// is itself an EQ.
AudioEffectStruct* NewAudioEffectStruct(int32_t type, VXObjectBase* params) {
    AudioEffectStruct* effect = MakeStruct(type);
    if (!effect) return nullptr;
    ReadParams(effect, params);
    if (type != kAudioEffectEQ) return effect;

    auto* eq = static_cast<EQEffectStruct*>(effect);
    for (int32_t k = 0; k < EQEffectStruct::kBandCount; ++k) {
        // A band property that is not an object counts as absent.
        VXObjectBase* bandObject =
            params ? ValueToObjectOrNull(params->GetPropertyByName(EQEffectStruct::kBandNames[k])) : nullptr;
        const BandDefaults& d = kBands[k];
        AudioEffectStruct* band = NewAudioEffectStruct(d.type, bandObject);
        // A band with an object of its own skips these defaults and takes its type's table
        // instead: an empty object for loshelf gives 500 Hz, not 200.
        if (!bandObject) {
            // The hi-cut starts at the top of its range, which the output rate then limits.
            band->SetParam(1, std::isnan(d.frequency) ? kLPF2[1].maximum : d.frequency);
            if (!std::isnan(d.q)) band->SetParam(2, d.q);
            const double gainDb = params ? d.gainDbWithParams : d.gainDb;
            // The locut and hicut tables end at index 2, hence their NaN gains. For loshelf this
            // is 12 dB without a params object and 0 dB, a gain of 1, with one.
            if (!std::isnan(gainDb)) band->SetParam(3, AudioDbToLinear(gainDb));
        }
        GCWriteBarrier(eq, band);
        eq->bands[k] = band;
    }
    return eq;
}

AudioEffectStruct* AsAudioEffectStruct(const twval& value) { return ValueAs<AudioEffectStruct>(value); }

int32_t AudioEffectGetType(const twval& self) { return ExpectEffect(self, -1)->type; }

bool AudioEffectGetBypass(const twval& self) { return ExpectEffect(self, -1)->params[0] != 0; }

void AudioEffectSetBypass(const twval& self, bool bypass) { ExpectEffect(self, -1)->SetParam(0, bypass ? 1 : 0); }

double AudioEffectGetParam(const twval& self, int32_t type, int32_t index) {
    // `index` must be a row of the table of `type`; the type check ensures the vector has that
    // table's length.
    return ExpectEffect(self, type)->params[static_cast<size_t>(index)];
}

void AudioEffectSetParam(const twval& self, int32_t type, int32_t index, double value) {
    ExpectEffect(self, type)->SetParam(index, value);
}

VXObjectBase* AudioEffectGetBand(const twval& self, int32_t band) {
    auto* eq = static_cast<EQEffectStruct*>(ExpectEffect(self, kAudioEffectEQ));
    // `band` runs from 0 to 7 in the order of kBandNames.
    return eq->bands[band]->GetWrapper();
}

// `effects` must hold twelve entries in type code order. The static registers the scanner once,
// however often this is called.
void SetAudioStructPrototypes(VXObjectBase* bus, VXObjectBase* const* effects) {
    static const bool kScannerAdded = (GCAddRootScanner(MarkPrototypes), true);
    (void)kScannerAdded;
    gBusPrototype = bus;
    std::copy_n(effects, kAudioEffectTypeCount, gEffectPrototypes);
}

VXObjectBase* AudioBusStructPrototype() { return gBusPrototype; }

}  // namespace tw
