// What the audio module puts on the global object.
#include "AudioFxFixture.h"
#include "modules/ModuleInits.h"

namespace audiofx_test {
namespace {

// Checks what the audio module leaves on the global object: built-in functions with their
// script-visible lengths, prototype objects with their accessors, and the main bus value. The
// tests look names up through Global, which gives null for a value that is not an object, so a
// missing name shows up as a failed check. They share the thread's global object and the main bus,
// so a test that takes the bus away puts one back before it ends.
const char* const kPrototypes[] = {
    "[[AudioBusStruct]]",       "[[BitcrusherEffectStruct]]", "[[DelayEffectStruct]]",   "[[GainEffectStruct]]",
    "[[HPF2EffectStruct]]",     "[[LPF2EffectStruct]]",       "[[Reverb1EffectStruct]]", "[[TremoloEffectStruct]]",
    "[[PeakEQEffectStruct]]",   "[[HiShelfEffectStruct]]",    "[[LoShelfEffectStruct]]", "[[EQEffectStruct]]",
    "[[CompressorEffectStruct]]"};

VXObjectBase* Global(const char* name) {
    return ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(name));
}

TEST_F(AudioFxTest, BusAndEffectBuiltinsWithTheirLengths) {
    const struct {
        const char* name;
        int32_t length;
    } builtins[] = {{"audio_bus_create", 0},      {"audio_effect_create", 1},    {"audio_emitter_bus", 2},
                    {"audio_emitter_get_bus", 1}, {"audio_bus_get_emitters", 1}, {"audio_bus_clear_emitters", 1},
                    {"audio_debug", 1}};
    for (const auto& b : builtins) {
        SCOPED_TRACE(b.name);
        VXObjectBase* f = Global(b.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->OpGetByName("length"), BoxInt32(b.length));
    }
    EXPECT_EQ(CallGlobal("audio_debug", {kTrue}), kUndefined);
}

TEST_F(AudioFxTest, PrototypesCarryTheirAccessorsAndAreReused) {
    const struct {
        const char* prototype;
        std::vector<const char*> properties;
    } members[] = {
        {"[[AudioBusStruct]]", {"bypass", "gain", "effects"}},
        {"[[BitcrusherEffectStruct]]", {"type", "bypass", "gain", "factor", "resolution", "mix"}},
        {"[[EQEffectStruct]]", {"type", "bypass", "locut", "loshelf", "eq1", "eq2", "eq3", "eq4", "hishelf", "hicut"}},
        {"[[CompressorEffectStruct]]",
         {"type", "bypass", "ingain", "threshold", "ratio", "attack", "release", "outgain"}},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.prototype);
        VXObjectBase* proto = Global(m.prototype);
        ASSERT_NE(proto, nullptr);
        std::vector<std::string> names;
        for (uint32_t atom : proto->OwnAtoms()) names.push_back(AtomName(atom));
        // Comparing whole vectors makes the order of the accessors count, and an extra or missing
        // one fails too.
        EXPECT_EQ(names, std::vector<std::string>(m.properties.begin(), m.properties.end()));
    }
    std::vector<VXObjectBase*> before;
    // The objects are noted before AudioModuleInit is called and compared by address after it,
    // since an equal-looking new prototype would cut off the structs that already inherit from the
    // old one.
    for (const char* name : kPrototypes) before.push_back(Global(name));
    AudioModuleInit();
    for (size_t i = 0; i < std::size(kPrototypes); ++i) EXPECT_EQ(Global(kPrototypes[i]), before[i]) << kPrototypes[i];
    // The structs' script objects inherit from them.
    EXPECT_EQ(ValueToObjectOrNull(Effect(4))->prototype, BoxObject(Global("[[LPF2EffectStruct]]")));
    EXPECT_EQ(ValueToObjectOrNull(MainBus())->prototype, BoxObject(Global("[[AudioBusStruct]]")));
}

TEST_F(AudioFxTest, AudioBusMainIsReadOnlyAndMinusOneWithoutABus) {
    const twval main = MainBus();
    EXPECT_EQ(AsAudioBusStruct(main), GetMainAudioBusStruct());
    EXPECT_EQ(MainBus(), main);
    ReleaseMainAudioBusStruct();
    // Without a bus the script reads the number -1, not undefined.
    EXPECT_EQ(MainBus(), BoxInt32(-1));
    // Later tests in this process may read the main bus, so one is created again.
    CreateMainAudioBusStruct();
}

}  // namespace
}  // namespace audiofx_test
