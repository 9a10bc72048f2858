// Effect structs as scripts make and change them: table defaults, parameters read by name from a
// params struct, clamping and flooring, the EQ's bands, and one struct placed in several slots.
#include <cmath>
#include <functional>

#include "AudioFxFixture.h"

namespace audiofx_test {
namespace {

// Makes effect structs the way scripts do and checks which values their parameters end up with,
// then places them on buses and checks that the running instances follow. A value can come from
// the defaults, from the params struct given at creation or from a later setter, and the limits
// hold on these paths. A struct keeps the handles of its engine instances, one for each slot it
// sits in, and a change to the struct goes out to them. Db turns decibels into the linear gain the
// structs store, for instance 12 dB into about 3.98.
double Db(double db) { return std::pow(10.0, db / 20.0); }

TEST_F(AudioFxTest, EffectParametersFromDefaultsParamsAndSetters) {
    // The reads are lambdas so that each effect is made inside the loop, under the trace naming
    // its case, and no case sees a struct changed by another.
    const struct {
        const char* what;
        std::function<twval()> read;
        double expected;
    } cases[] = {
        {"HPF2 cutoff default", [] { return Get(Effect(3), "cutoff"); }, 1500},
        {"HPF2 q default", [] { return Get(Effect(3), "q"); }, 1.5},
        {"LPF2 cutoff 50000 limited by the 44.1 kHz output",
         [] {
             // The top of the range depends on the output rate: 0.45 * 44100 = 19845. The same
             // limit applies whether the value comes from params or, as in the next case, from the
             // setter.
             return Get(Effect(4, Struct({{"cutoff", BoxInt32(50000)}})), "cutoff");
         },
         19845},
        {"LPF2 cutoff set to 50000 later",
         [] {
             twval e = Effect(4);
             Set(e, "cutoff", BoxInt32(50000));
             return Get(e, "cutoff");
         },
         19845},
        {"a frequency below 10 Hz",
         [] {
             return Get(Effect(7, Struct({{"freq", BoxDouble(-5)}})), "freq");
         },
         10},
        {"factor 7.9 floored",
         [] {
             twval e = Effect(0);
             // Flooring and not rounding: 7.9 becomes 7, just as a shape of 3.99 further down
             // stays at 3.
             Set(e, "factor", BoxDouble(7.9));
             return Get(e, "factor");
         },
         7},
        {"resolution 40 clamped",
         [] {
             twval e = Effect(0);
             Set(e, "resolution", BoxInt32(40));
             return Get(e, "resolution");
         },
         16},
        {"shape 3.99 floored",
         [] {
             twval e = Effect(6);
             Set(e, "shape", BoxDouble(3.99));
             return Get(e, "shape");
         },
         3},
        {"NaN mix becomes the minimum",
         [] {
             twval e = Effect(1);
             // NaN compares false with both limits, so a plain clamp could let it through; it has
             // to end at the minimum, 0.
             Set(e, "mix", BoxDouble(NAN));
             return Get(e, "mix");
         },
         0},
        {"params read through the params struct's prototype",
         [] {
             // The params struct has no "time" of its own, so a lookup limited to own members
             // would miss the 1.25.
             twval proto = Struct({{"time", BoxDouble(1.25)}});
             twval params = Struct();
             ValueToObjectOrNull(params)->SetPrototypeRaw(proto);
             return Get(Effect(1, params), "time");
         },
         1.25},
        {"compressor type", [] { return Get(Effect(11), "type"); }, 11},
        {"bitcrusher type", [] { return Get(Effect(0), "type"); }, 0},
        {"EQ without params: loshelf +12 dB", [] { return Get(Get(Effect(10), "loshelf"), "gain"); }, Db(12)},
        {"EQ without params: eq1 -24 dB", [] { return Get(Get(Effect(10), "eq1"), "gain"); }, Db(-24)},
        {"EQ without params: hishelf +18 dB", [] { return Get(Get(Effect(10), "hishelf"), "gain"); }, Db(18)},
        {"EQ with {}: loshelf 0 dB", [] { return Get(Get(Effect(10, Struct()), "loshelf"), "gain"); }, 1},
        {"EQ with {}: eq1 0 dB", [] { return Get(Get(Effect(10, Struct()), "eq1"), "gain"); }, 1},
        {"EQ with {}: hishelf 0 dB", [] { return Get(Get(Effect(10, Struct()), "hishelf"), "gain"); }, 1},
        {"EQ eq3 centre", [] { return Get(Get(Effect(10), "eq3"), "freq"); }, 2000},
        {"EQ locut cutoff", [] { return Get(Get(Effect(10), "locut"), "cutoff"); }, 10},
        {"EQ hicut at the top of the 44.1 kHz range", [] { return Get(Get(Effect(10), "hicut"), "cutoff"); }, 19845},
        {"EQ locut from an empty band struct takes the HPF2 defaults",
         [] {
             // An empty band struct is not the same as a missing one: with no params the locut
             // sits at 10 Hz, but {} for the band brings in the HPF2 default of 1500.
             return Get(Get(Effect(10, Struct({{"locut", Struct()}})), "locut"), "cutoff");
         },
         1500},
        {"EQ locut q from an empty band struct",
         [] {
             return Get(Get(Effect(10, Struct({{"locut", Struct()}})), "locut"), "q");
         },
         1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(Number(c.read()), c.expected, 1e-9);
    }
}

// The same 0.7 gives two results. Read from a params struct it is floored to 0, while the setter
// converts it to a bool, which makes it true and stores 1.
TEST_F(AudioFxTest, BypassFromParamsIsFlooredButTheSetterTakesABool) {
    twval fromParams = Effect(1, Struct({{"bypass", BoxDouble(0.7)}}));
    EXPECT_EQ(Get(fromParams, "bypass"), kFalse);
    EXPECT_EQ(EffectOf(fromParams)->params[0], 0);

    twval set = Effect(1);
    Set(set, "bypass", BoxDouble(0.7));
    EXPECT_EQ(Get(set, "bypass"), kTrue);
    EXPECT_EQ(EffectOf(set)->params[0], 1);
    Set(set, "bypass", kTrue);
    EXPECT_EQ(Get(set, "bypass"), kTrue);
}

TEST_F(AudioFxTest, EffectErrors) {
    RecordErrors errors;
    const struct {
        const char* what;
        std::function<void()> call;
        // A null here means that the wording is not fixed and any raised error will do.
        const char* raised;
    } cases[] = {
        {"Gain getter on a Delay struct", [] { CallAccessor("[[GainEffectStruct]]", "gain", false, Effect(1), {}); },
         "5:type error"},
        {"Gain setter on an HPF2 struct",
         [] { CallAccessor("[[GainEffectStruct]]", "gain", true, Effect(3), {BoxInt32(1)}); }, "5:type error"},
        {"type getter on a plain struct", [] { CallAccessor("[[DelayEffectStruct]]", "type", false, Struct(), {}); },
         "5:type error"},
        {"bypass getter on a bus", [] { CallAccessor("[[DelayEffectStruct]]", "bypass", false, MainBus(), {}); },
         "5:type error"},
        {"a params member that is no number",
         [] {
             // The error comes while the effect is being created, when "mix" is read and turns out
             // to be a struct where a number is needed.
             Effect(1, Struct({{"mix", Struct()}}));
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string raised = RaisedBy(c.call);
        if (c.raised)
            EXPECT_EQ(raised, c.raised);
        else
            EXPECT_NE(raised, "<nothing raised>");
    }
    // The setter's count is checked first, naming "SET_" and the property.
    EXPECT_NE(RaisedBy([] { CallAccessor("[[DelayEffectStruct]]", "mix", true, Effect(1), {}); }).find("SET_mix"),
              std::string::npos);
}

// The table covers types 0 to 11. Outside it the result is the number -1 and not a struct, so a
// script can test for it.
TEST_F(AudioFxTest, EffectTypeOutsideTheTableGivesMinusOne) {
    EXPECT_EQ(Effect(12), BoxInt32(-1));
    EXPECT_EQ(Effect(-1), BoxInt32(-1));
}

TEST_F(AudioFxTest, OneStructInTwoSlotsHasTwoInstancesThatBothFollowItsParameters) {
    twval bus = CallGlobal("audio_bus_create", {});
    twval delay = Effect(1);
    CallAccessor("[[AudioBusStruct]]", "effects", true, bus, {BoxInt32(0), delay});
    CallAccessor("[[AudioBusStruct]]", "effects", true, bus, {BoxInt32(1), delay});
    AudioEffectStruct* effect = EffectOf(delay);
    ASSERT_EQ(effect->instances.size(), 2u);
    // The handles are copied now because clearing a slot takes its entry out of the vector, after
    // which index 0 is the second instance.
    const int32_t first = effect->instances[0];
    const int32_t second = effect->instances[1];
    EXPECT_NE(first, second);

    Set(delay, "mix", BoxDouble(0.9));
    // Parameter 3 of the delay is its mix, after bypass, time and feedback. Asking the mixer shows
    // that the value reached both instances and not just the struct.
    for (int32_t handle : {first, second}) EXPECT_DOUBLE_EQ(vxal::GetMixer()->FindEffect(handle)->GetParam(3), 0.9);

    // Clearing slot 0 releases only the first instance.
    CallAccessor("[[AudioBusStruct]]", "effects", true, bus, {BoxInt32(0), kUndefined});
    // The struct lives on with the remaining handle; the released one can no longer be found in
    // the mixer.
    EXPECT_EQ(effect->instances, std::vector<int32_t>{second});
    EXPECT_EQ(vxal::GetMixer()->FindEffect(first), nullptr);
    EXPECT_NE(vxal::GetMixer()->FindEffect(second), nullptr);
}

// A band is an effect struct of its own. Placing the EQ gives the band an instance too, and that
// is how a later change to the band alone gets through to the engine.
TEST_F(AudioFxTest, AnEQBandChangedAfterPlacingReachesTheRunningBand) {
    twval eq = Effect(10);
    CallAccessor("[[AudioBusStruct]]", "effects", true, MainBus(), {BoxInt32(2), eq});
    twval eq1 = Get(eq, "eq1");
    // If a read made a new object, a script's change to the band would land on a copy that the
    // running EQ knows nothing about.
    EXPECT_EQ(Get(eq, "eq1"), eq1);  // the same object on every read
    AudioEffectStruct* band = EffectOf(eq1);
    ASSERT_EQ(band->instances.size(), 1u);
    Set(eq1, "gain", BoxDouble(2.5));
    // For this band parameter 3 is the gain, unlike the delay, where the same index is the mix.
    EXPECT_DOUBLE_EQ(vxal::GetMixer()->FindEffect(band->instances[0])->GetParam(3), 2.5);
    // The main bus was not made by this test, so its slot is emptied again.
    CallAccessor("[[AudioBusStruct]]", "effects", true, MainBus(), {BoxInt32(2), kUndefined});
}

}  // namespace
}  // namespace audiofx_test
