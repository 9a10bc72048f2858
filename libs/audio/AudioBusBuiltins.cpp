// The bus and effect built-ins, the global `audio_bus_main` and the accessors of the bus and effect
// structs' prototypes.
#include "audio/AudioBusBuiltins.h"

#include <vector>

#include "audio/AudioBusStruct.h"
#include "audio/AudioEffectStruct.h"
#include "audio/AudioInterface.h"
#include "audio/SoundResources.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Errors.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// A struct as its script object; none as the int32 -1.
twval StructOrMinusOne(OwnedData* s) { return s ? BoxObject(s->GetWrapper()) : BoxInt32(-1); }

// Boxes the raw object because the check works on a twval. The bus built-ins below get their
// struct through here, before the interface function looks at whether audio is disabled.
AudioBusStruct* BusArgument(VXObjectBase* object) { return ExpectAudioBusStruct(BoxObject(object)); }

// The text forms of sound and audio-group resources: "audio <name>" and "audio group <name>".
VXString* Impl_audio_resource_to_string(SelfArg self) {
    // Looks the resource up from the calling object, so toString called on an object that is no
    // sound ends in a TypeError. A sound named "boom" gives "audio boom".
    const CAudioTW* sound = SoundResourceOf(self.object);
    if (!sound) RaiseScriptError(kTypeError, "not an audio resource");
    const std::string text = "audio " + sound->name;
    return VXString::FromBytes(text.data(), text.size());
}

// Works as the sound version does, with a longer prefix: a group named "music" gives "audio group
// music".
VXString* Impl_audio_group_resource_to_string(SelfArg self) {
    const CAudioGroupTW* group = AudioGroupResourceOf(self.object);
    if (!group) RaiseScriptError(kTypeError, "not an audio group resource");
    const std::string text = "audio group " + group->name;
    return VXString::FromBytes(text.data(), text.size());
}

// AudioBusCreate gives null while audio is disabled, which the script sees as -1 rather than an
// error.
twval Impl_audio_bus_create() { return StructOrMinusOne(AudioBusCreate()); }

// An omitted params reaches AudioEffectCreate as null. The type code is passed on without a range
// check here, and the script gets -1 while audio is disabled.
twval Impl_audio_effect_create(int32_t type, Optional<VXObjectBase*> params) {
    return StructOrMinusOne(AudioEffectCreate(type, params.Or(nullptr)));
}

void Impl_audio_emitter_bus(int32_t emitterId, VXObjectBase* bus) { AudioEmitterSetBus(emitterId, BusArgument(bus)); }

// The script gets -1 when audio is disabled, when the engine call reports an error, or when the
// lookup of the bus handle yields no struct.
twval Impl_audio_emitter_get_bus(int32_t emitterId) { return StructOrMinusOne(AudioEmitterGetBus(emitterId)); }

// Copies the emitter ids into a new script array, so later changes to the bus don't show in it. A
// bus without emitters, a failed query and disabled audio all give an empty array, not -1.
VXObjectBase* Impl_audio_bus_get_emitters(VXObjectBase* bus) {
    const std::vector<int32_t> emitters = AudioBusGetEmitters(BusArgument(bus));
    VXArray* array = VXArray::Create(static_cast<int64_t>(emitters.size()));
    for (size_t i = 0; i < emitters.size(); ++i) array->SetElement(i, BoxInt32(emitters[i]));
    return array->GetWrapper();
}

void Impl_audio_bus_clear_emitters(VXObjectBase* bus) { AudioBusClearEmitters(BusArgument(bus)); }

// Runs on each read of the global, so a script that read -1 earlier gets the struct once the main
// bus exists.
twval GetAudioBusMain(twval, twval, int32_t, twval*) { return StructOrMinusOne(GetMainAudioBusStruct()); }

// ---- struct accessors ----

constexpr const char* kValueArgument = "v";

// A setter's one argument converted as a built-in's would be, reported as `v`.
template <class T>
T SetterArgument(const char* name, int32_t argc, const twval* argv) {
    // The count has to be checked before argv[0] is read. Arguments after the first are ignored.
    if (argc < 1) ArgumentCountError(name, argc, 1);
    // The conversion runs inside the lambda so that a failure in it is reported under the setter's
    // name, such as "SET_gain", and the argument name "v".
    return detail::ConvertInNativeFrame(name, &kValueArgument, [&] { return ArgumentConverter<T>::Convert(argv[0]); });
}

twval GetBusBypass(twval self, twval, int32_t, twval*) { return BoxBool(AudioBusStruct::GetBypass(self)); }
// The argument is converted before the struct is touched, so a value that can't become a bool
// leaves the bus as it was. The other scalar setters keep the same order.
twval SetBusBypass(twval self, twval, int32_t argc, twval* argv) {
    AudioBusStruct::SetBypass(self, SetterArgument<bool>("SET_bypass", argc, argv));
    return kUndefined;
}
twval GetBusGain(twval self, twval, int32_t, twval*) { return BoxDouble(AudioBusStruct::GetGain(self)); }
twval SetBusGain(twval self, twval, int32_t argc, twval* argv) {
    AudioBusStruct::SetGain(self, SetterArgument<double>("SET_gain", argc, argv));
    return kUndefined;
}
// Unlike the scalar getters, this one hands argc and argv on: "effects" is registered as an
// indexed property, and AudioBusStruct interprets the arguments itself.
twval GetBusEffects(twval self, twval, int32_t argc, twval* argv) {
    return AudioBusStruct::GetEffects(self, argc, argv);
}
// Skips SetterArgument and passes the raw arguments on, since an indexed write carries more than
// the single value that helper converts.
twval SetBusEffects(twval self, twval, int32_t argc, twval* argv) {
    AudioBusStruct::SetEffects(self, argc, argv);
    return kUndefined;
}

// Shared by all the effect prototypes, as are the two bypass accessors, because these don't depend
// on the effect's type code.
twval GetEffectType(twval self, twval, int32_t, twval*) { return BoxInt32(AudioEffectGetType(self)); }
twval GetEffectBypass(twval self, twval, int32_t, twval*) { return BoxBool(AudioEffectGetBypass(self)); }
twval SetEffectBypass(twval self, twval, int32_t argc, twval* argv) {
    AudioEffectSetBypass(self, SetterArgument<bool>("SET_bypass", argc, argv));
    return kUndefined;
}

// A NativeFunction has no room for a type or index, so each property gets its own instantiation
// with both baked in. For example, "gain" in row 7 of the table is GetEffectParam<7, 3>, which
// reads parameter 3 of type 7.
template <int32_t Type, int32_t Index>
twval GetEffectParam(twval self, twval, int32_t, twval*) {
    return BoxDouble(AudioEffectGetParam(self, Type, Index));
}
// Type and Index must match those of the getter in the same table entry, or a script would write
// one parameter and read back another. SetName is only used to report argument errors.
template <int32_t Type, int32_t Index, NameLiteral SetName>
twval SetEffectParam(twval self, twval, int32_t argc, twval* argv) {
    AudioEffectSetParam(self, Type, Index, SetterArgument<double>(SetName.text, argc, argv));
    return kUndefined;
}
// Band counts from 0, whereas the parameter indices in the table start at 1. The result is the
// band's own object, not a number.
template <int32_t Band>
twval GetEQBand(twval self, twval, int32_t, twval*) {
    return BoxObject(AudioEffectGetBand(self, Band));
}

// One script property. A null setter makes it read-only, as with "type" and the EQ bands. The name
// is used both for the property's atom and as the accessor's reported name.
struct Accessor {
    const char* name;
    NativeFunction getter;
    NativeFunction setter;
};

// Parameter accessors of the effect classes, after "type" and "bypass", in type-code order.
const std::vector<Accessor> kEffectAccessors[kAudioEffectTypeCount] = {
    {{"gain", GetEffectParam<0, 1>, SetEffectParam<0, 1, "SET_gain">},
     {"factor", GetEffectParam<0, 2>, SetEffectParam<0, 2, "SET_factor">},
     {"resolution", GetEffectParam<0, 3>, SetEffectParam<0, 3, "SET_resolution">},
     {"mix", GetEffectParam<0, 4>, SetEffectParam<0, 4, "SET_mix">}},
    {{"time", GetEffectParam<1, 1>, SetEffectParam<1, 1, "SET_time">},
     {"feedback", GetEffectParam<1, 2>, SetEffectParam<1, 2, "SET_feedback">},
     {"mix", GetEffectParam<1, 3>, SetEffectParam<1, 3, "SET_mix">}},
    {{"gain", GetEffectParam<2, 1>, SetEffectParam<2, 1, "SET_gain">}},
    {{"cutoff", GetEffectParam<3, 1>, SetEffectParam<3, 1, "SET_cutoff">},
     {"q", GetEffectParam<3, 2>, SetEffectParam<3, 2, "SET_q">}},
    {{"cutoff", GetEffectParam<4, 1>, SetEffectParam<4, 1, "SET_cutoff">},
     {"q", GetEffectParam<4, 2>, SetEffectParam<4, 2, "SET_q">}},
    {{"size", GetEffectParam<5, 1>, SetEffectParam<5, 1, "SET_size">},
     {"damp", GetEffectParam<5, 2>, SetEffectParam<5, 2, "SET_damp">},
     {"mix", GetEffectParam<5, 3>, SetEffectParam<5, 3, "SET_mix">}},
    {{"rate", GetEffectParam<6, 1>, SetEffectParam<6, 1, "SET_rate">},
     {"intensity", GetEffectParam<6, 2>, SetEffectParam<6, 2, "SET_intensity">},
     {"offset", GetEffectParam<6, 3>, SetEffectParam<6, 3, "SET_offset">},
     {"shape", GetEffectParam<6, 4>, SetEffectParam<6, 4, "SET_shape">}},
    {{"freq", GetEffectParam<7, 1>, SetEffectParam<7, 1, "SET_freq">},
     {"q", GetEffectParam<7, 2>, SetEffectParam<7, 2, "SET_q">},
     {"gain", GetEffectParam<7, 3>, SetEffectParam<7, 3, "SET_gain">}},
    {{"freq", GetEffectParam<8, 1>, SetEffectParam<8, 1, "SET_freq">},
     {"q", GetEffectParam<8, 2>, SetEffectParam<8, 2, "SET_q">},
     {"gain", GetEffectParam<8, 3>, SetEffectParam<8, 3, "SET_gain">}},
    {{"freq", GetEffectParam<9, 1>, SetEffectParam<9, 1, "SET_freq">},
     {"q", GetEffectParam<9, 2>, SetEffectParam<9, 2, "SET_q">},
     {"gain", GetEffectParam<9, 3>, SetEffectParam<9, 3, "SET_gain">}},
    {{"locut", GetEQBand<0>, nullptr},
     {"loshelf", GetEQBand<1>, nullptr},
     {"eq1", GetEQBand<2>, nullptr},
     {"eq2", GetEQBand<3>, nullptr},
     {"eq3", GetEQBand<4>, nullptr},
     {"eq4", GetEQBand<5>, nullptr},
     {"hishelf", GetEQBand<6>, nullptr},
     {"hicut", GetEQBand<7>, nullptr}},
    {{"ingain", GetEffectParam<11, 1>, SetEffectParam<11, 1, "SET_ingain">},
     {"threshold", GetEffectParam<11, 2>, SetEffectParam<11, 2, "SET_threshold">},
     {"ratio", GetEffectParam<11, 3>, SetEffectParam<11, 3, "SET_ratio">},
     {"attack", GetEffectParam<11, 4>, SetEffectParam<11, 4, "SET_attack">},
     {"release", GetEffectParam<11, 5>, SetEffectParam<11, 5, "SET_release">},
     {"outgain", GetEffectParam<11, 6>, SetEffectParam<11, 6, "SET_outgain">}},
};

// Indexed by type code, so the order must stay in step with the rows of kEffectAccessors: entry 10
// is the EQ here, and row 10 there holds the eight bands. A new effect type needs an entry in
// both, since a missing row would still compile, as an empty vector.
const char* const kEffectPrototypeNames[kAudioEffectTypeCount] = {
    "[[BitcrusherEffectStruct]]", "[[DelayEffectStruct]]",   "[[GainEffectStruct]]",    "[[HPF2EffectStruct]]",
    "[[LPF2EffectStruct]]",       "[[Reverb1EffectStruct]]", "[[TremoloEffectStruct]]", "[[PeakEQEffectStruct]]",
    "[[HiShelfEffectStruct]]",    "[[LoShelfEffectStruct]]", "[[EQEffectStruct]]",      "[[CompressorEffectStruct]]"};

// Hidden prototypes are made from "Object" unless an object of the name is already there.
constexpr uint8_t kPrototypeAttributes = 102;

// Works for both the fixed arrays and the vectors of the table, hence the pointer and count. A
// count of 0 defines nothing.
void DefineAccessors(VXObjectBase* prototype, const Accessor* accessors, size_t count) {
    for (size_t i = 0; i < count; ++i)
        DefineAccessorProperty(prototype, InternAtom(accessors[i].name), accessors[i].getter, accessors[i].setter,
                               accessors[i].name, 0);
}

}  // namespace

// The null object makes this a property of the global object, and the null setter makes it
// read-only.
void RegisterAudioBusMain() {
    DefineAccessorProperty(nullptr, InternAtom("audio_bus_main"), GetAudioBusMain, nullptr, "audio_bus_main", 0);
}

void RegisterAudioBusBuiltins() {
    const BuiltinOptions options{nullptr, kAttrRegistration};
    DefineBuiltin<Impl_audio_bus_create, "audio_bus_create">(options);
    // The params argument may be left out, so this entry has its own options, with 1 as the third
    // value, instead of the shared ones.
    DefineBuiltin<Impl_audio_effect_create, "audio_effect_create", "type", "params">({nullptr, kAttrRegistration, 1});
    DefineBuiltin<Impl_audio_emitter_bus, "audio_emitter_bus", "emitterId", "bus">(options);
    DefineBuiltin<Impl_audio_emitter_get_bus, "audio_emitter_get_bus", "emitterId">(options);
    DefineBuiltin<Impl_audio_bus_get_emitters, "audio_bus_get_emitters", "bus">(options);
    DefineBuiltin<Impl_audio_bus_clear_emitters, "audio_bus_clear_emitters", "bus">(options);
    // Accepts its bool and does nothing, so scripts that call it still run.
    DefineBuiltin<NoOp<bool>, "audio_debug", "enable">(options);
}

void RegisterAudioStructPrototypes() {
    // The sound and group resource prototypes come first, each with its toString, which the
    // resources' script objects copy.
    BuiltinOptions text;
    // This length stays in force for both toString definitions, because only the target object is
    // changed between them.
    text.length = 0;
    text.object = FindOrMakeHiddenPrototype("Object", "[[AudioResource]]", kPrototypeAttributes);
    DefineBuiltin<Impl_audio_resource_to_string, "toString">(text);
    text.object = FindOrMakeHiddenPrototype("Object", "[[AudioGroupResource]]", kPrototypeAttributes);
    DefineBuiltin<Impl_audio_group_resource_to_string, "toString">(text);
    VXObjectBase* bus = FindOrMakeHiddenPrototype("Object", "[[AudioBusStruct]]", kPrototypeAttributes);
    // "effects" is left out of this table because it needs the indexed form of definition below.
    const Accessor busAccessors[] = {{"bypass", GetBusBypass, SetBusBypass}, {"gain", GetBusGain, SetBusGain}};
    DefineAccessors(bus, busAccessors, 2);
    DefineIndexedAccessorProperty(bus, InternAtom("effects"), GetBusEffects, SetBusEffects, "effects", 0);

    // Starts uninitialised; the loop fills each slot, with the type code as the index.
    VXObjectBase* effects[kAudioEffectTypeCount];
    // "type" has no setter, so scripts can't turn an effect into another kind.
    const Accessor common[] = {{"type", GetEffectType, nullptr}, {"bypass", GetEffectBypass, SetEffectBypass}};
    for (int32_t type = 0; type < kAudioEffectTypeCount; ++type) {
        effects[type] = FindOrMakeHiddenPrototype("Object", kEffectPrototypeNames[type], kPrototypeAttributes);
        DefineAccessors(effects[type], common, 2);
        DefineAccessors(effects[type], kEffectAccessors[type].data(), kEffectAccessors[type].size());
    }
    // Must come after the loop, when all the slots are set. It hands the prototypes to the struct
    // code, with effects in type-code order.
    SetAudioStructPrototypes(bus, effects);
}

}  // namespace tw
