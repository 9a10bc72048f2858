// Bus structs: their parameters, the "effects" slots and their errors, emitter routing, and the
// collection of buses and effects that nothing holds any more.
#include <cfloat>
#include <cmath>
#include <functional>

#include "AudioFxFixture.h"
#include "twvm/Array.h"
#include "twvm/HandleScope.h"
#include "twvm/HeapLimit.h"

namespace audiofx_test {
namespace {

// Drives bus structs through the script built-ins and property accessors, then checks the result
// on the script side, in the engine, or both. The two helpers here call the "effects" accessor: an
// index selects one slot, and without arguments the whole array is meant. A bus reached from
// script owns a counterpart in the mixer, and a placed effect has an instance there, so the
// collection tests count mixer objects before and after. Those tests set the GC mode to 0, ask for
// collections themselves and finish by setting mode 2.
twval SetEffects(twval bus, std::vector<twval> args) {
    return CallAccessor("[[AudioBusStruct]]", "effects", true, bus, std::move(args));
}
twval GetEffects(twval bus, std::vector<twval> args) {
    return CallAccessor("[[AudioBusStruct]]", "effects", false, bus, std::move(args));
}

// The struct and the engine must hold the same value after a set, so each case reads both. Gain is
// limited to 0 up to DBL_MAX with NaN turned into 0, and bypass ends up as 0 or 1.
TEST_F(AudioFxTest, BusParametersAreClampedStoredAndSent) {
    twval bus = CallGlobal("audio_bus_create", {});
    AudioBusStruct* s = AsAudioBusStruct(bus);
    ASSERT_NE(s, nullptr);
    const struct {
        const char* property;
        twval value;
        double stored;
    } cases[] = {
        {"gain", BoxInt32(-3), 0},       {"gain", BoxDouble(INFINITY), DBL_MAX}, {"gain", BoxDouble(NAN), 0},
        {"gain", BoxDouble(0.25), 0.25}, {"bypass", BoxDouble(0.7), 1},          {"bypass", kFalse, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        Set(bus, c.property, c.value);
        const int32_t index = std::string(c.property) == "gain" ? 1 : 0;
        EXPECT_EQ(s->params[index], c.stored);
        // No case expects -1, so a read that leaves this unwritten fails the comparison.
        double sent = -1;
        vxal::VXAL_BusGetParam(s->handle, index, &sent);
        EXPECT_EQ(sent, c.stored);
    }
    Set(bus, "gain", BoxDouble(0.5));
    EXPECT_EQ(Number(Get(bus, "gain")), 0.5);
    // Called on the struct directly, past the script setter and its conversion to a bool: here 0.5
    // is stored as 0 and 7 as 1.
    s->SetParam(0, 0.5);
    EXPECT_EQ(s->params[0], 0);
    s->SetParam(0, 7);
    EXPECT_EQ(s->params[0], 1);
    EXPECT_EQ(Get(bus, "bypass"), kTrue);
}

TEST_F(AudioFxTest, EffectsSlotsReadAndWrittenByIndex) {
    twval bus = CallGlobal("audio_bus_create", {});
    twval reverb = Effect(5);
    // An empty slot is cleared first all the same: the engine's refusal is logged and the effect
    // goes in; a full one is cleared quietly.
    log.Take();
    SetEffects(bus, {BoxInt32(3), reverb});
    EXPECT_EQ(log.Take(), "Attempted to clear an empty bus slot\n");
    SetEffects(bus, {BoxInt32(3), reverb});
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(GetEffects(bus, {BoxInt32(3)}), reverb);
    // An empty slot reads as undefined and raises nothing; an error needs an index outside 0 to 7.
    EXPECT_EQ(GetEffects(bus, {BoxInt32(4)}), kUndefined);

    twval whole = GetEffects(bus, {});
    VXArray* array = ValueAs<VXArray>(whole);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->Length(), 8u);
    EXPECT_EQ(array->Get(3), reverb);
    EXPECT_EQ(array->Get(0), kUndefined);
    // A fresh array on every read; changing it changes nothing.
    array->SetElement(0, reverb);
    // Compares identity: a second read gives another array, so the write to the first one cannot
    // have reached slot 0.
    EXPECT_NE(GetEffects(bus, {}), whole);
    EXPECT_EQ(GetEffects(bus, {BoxInt32(0)}), kUndefined);
    // INT32_MIN stands for "no index given", so this reads the whole array where another negative
    // index would be an error.
    EXPECT_NE(ValueAs<VXArray>(GetEffects(bus, {BoxInt32(INT32_MIN)})), nullptr) << "the no-index mark";
}

TEST_F(AudioFxTest, EffectsSlotErrors) {
    // Has to be in place before the calls below, whose errors are compared as text of the form
    // "kind:message".
    RecordErrors errors;
    twval bus = CallGlobal("audio_bus_create", {});
    // Plain errors (kind 0), as RaiseErrorF makes them.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* raised;
    } cases[] = {
        {"get index 8", [&] { GetEffects(bus, {BoxInt32(8)}); }, "0:Invalid index 8 for array of size 8."},
        {"set index 8",
         [&] {
             SetEffects(bus, {BoxInt32(8), kUndefined});
         },
         "0:Invalid index 8 for array of size 8."},
        {"set index -1",
         [&] {
             SetEffects(bus, {BoxInt32(-1), kUndefined});
         },
         "0:Invalid index -1 for array of size 8."},
        {"whole array", [&] { SetEffects(bus, {}); },
         "0:Cannot overwrite Struct.AudioBus.effects - access elements by index."},
        {"no-index mark",
         [&] {
             // The setter treats the mark as an attempt to replace the whole array, and so gives a
             // different message from -1, which is an ordinary index out of range.
             SetEffects(bus, {BoxInt32(INT32_MIN), kUndefined});
         },
         "0:Cannot overwrite Struct.AudioBus.effects - access elements by index."},
        {"a number as element",
         [&] {
             SetEffects(bus, {BoxInt32(0), BoxInt32(3)});
         },
         "0:Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined."},
        {"a plain struct as element",
         [&] {
             SetEffects(bus, {BoxInt32(0), Struct()});
         },
         "0:Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined."},
        {"a bus as element",
         [&] {
             // The main bus is a struct object of the wrong kind, so being an object is not enough
             // to go into a slot.
             SetEffects(bus, {BoxInt32(0), MainBus()});
         },
         "0:Elements in AudioBus.effects must be either of type Struct.AudioEffect or undefined."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RaisedBy(c.call), c.raised);
    }
    EXPECT_EQ(RaisedBy([] { CallAccessor("[[AudioBusStruct]]", "gain", false, Effect(1), {}); }), "5:type error");
    // Asking a plain struct for a property it lacks raises nothing; the type errors around this
    // line come from built-ins and accessors handed the wrong kind of object.
    EXPECT_EQ(RaisedBy([] { Get(Struct(), "gain"); }), "<nothing raised>");
    EXPECT_EQ(RaisedBy([] { CallGlobal("audio_emitter_bus", {BoxInt32(0), Struct()}); }), "5:type error");
    EXPECT_EQ(RaisedBy([] { CallGlobal("audio_bus_get_emitters", {Effect(2)}); }), "5:type error");
    EXPECT_NE(RaisedBy([] { CallGlobal("audio_bus_clear_emitters", {kUndefined}); }), "<nothing raised>");
}

// An emitter that was never routed reports the main bus, and clearing a bus's emitters sends them
// back there instead of leaving them without one.
TEST_F(AudioFxTest, EmittersFeedTheMainBusUntilRouted) {
    const auto a = static_cast<int32_t>(Number(CallGlobal("audio_emitter_create", {})));
    const auto b = static_cast<int32_t>(Number(CallGlobal("audio_emitter_create", {})));
    const twval main = MainBus();
    EXPECT_EQ(CallGlobal("audio_emitter_get_bus", {BoxInt32(a)}), main);
    EXPECT_TRUE(ValueIsObjectTag(main));

    twval bus = CallGlobal("audio_bus_create", {});
    CallGlobal("audio_emitter_bus", {BoxInt32(a), bus});
    CallGlobal("audio_emitter_bus", {BoxInt32(b), bus});
    EXPECT_EQ(CallGlobal("audio_emitter_get_bus", {BoxInt32(b)}), bus);
    VXArray* emitters = ValueAs<VXArray>(CallGlobal("audio_bus_get_emitters", {bus}));
    ASSERT_NE(emitters, nullptr);
    ASSERT_EQ(emitters->Length(), 2u);
    // The array holds the emitters' ids as int32 values, in the order they were routed here.
    EXPECT_EQ(emitters->Get(0), BoxInt32(a));
    EXPECT_EQ(emitters->Get(1), BoxInt32(b));

    CallGlobal("audio_bus_clear_emitters", {bus});
    EXPECT_EQ(ValueAs<VXArray>(CallGlobal("audio_bus_get_emitters", {bus}))->Length(), 0u);
    EXPECT_EQ(CallGlobal("audio_emitter_get_bus", {BoxInt32(a)}), main);
    EXPECT_EQ(CallGlobal("audio_emitter_get_bus", {BoxInt32(b)}), main);
}

// Buses and effects made every frame and dropped: the collector frees them with their engine
// buses and effect instances, and the heap stays bounded.
TEST_F(AudioFxTest, DroppedBusesAndEffectsAreCollectedWithTheirEngineObjects) {
    GCSetMode(0);
    // Two full collections come before the baseline as well as before the final count, so garbage
    // from earlier work is not counted in the figures compared.
    GCCollectFull();
    GCCollectFull();
    const size_t buses = MixerBuses();
    const size_t effects = MixerEffects();
    const size_t base = HeapBytesInUse();
    size_t highest = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // One scope per frame: when it closes, nothing on the script side holds this frame's bus
        // and EQ any longer. Without it the handles of 600 frames would pile up and keep them
        // alive.
        HandleScope scope;
        twval& bus = scope.Hold(CallGlobal("audio_bus_create", {}));
        twval& eq = scope.Hold(Effect(10));
        SetEffects(bus, {BoxInt32(frame % 8), eq});
        // Goes through the types 0 to 11 in turn, so effects that never get an engine instance are
        // collected too.
        Effect(frame % 12, Struct());  // never placed
        if (frame % 60 == 59) {
            GCCollectFull();
            // The subtraction stops at 0. The sizes are unsigned, so a heap below the base would
            // otherwise wrap to a huge number: with base 10 and 9 in use this gives 9 - 9 = 0,
            // with 12 in use 12 - 10 = 2.
            highest = std::max(highest, HeapBytesInUse() - std::min(base, HeapBytesInUse()));
        }
    }
    GCCollectFull();
    GCCollectFull();
    EXPECT_EQ(MixerBuses(), buses);
    EXPECT_EQ(MixerEffects(), effects);
    // The limit is 4 MiB above the base, at the highest of the ten readings taken at frames 59,
    // 119 and so on up to 599.
    EXPECT_LT(highest, 4u << 20);
    GCSetMode(2);
}

TEST_F(AudioFxTest, HeldBusesAndEffectsSurviveCollections) {
    GCSetMode(0);
    int32_t emitter = -1;
    ASSERT_EQ(vxal::VXAL_EmitterCreate(&emitter), 0);
    // A bus only an emitter feeds, with an effect only its slot holds.
    {
        // When this scope closes, the emitter's routing is the last thing that holds the bus, and
        // the bus's slot the last thing that holds the effect.
        HandleScope scope;
        twval& bus = scope.Hold(CallGlobal("audio_bus_create", {}));
        SetEffects(bus, {BoxInt32(0), Effect(2, Struct({{"gain", BoxDouble(0.3)}}))});
        CallGlobal("audio_emitter_bus", {BoxInt32(emitter), bus});
    }
    // An effect only the main bus's slot holds.
    SetEffects(MainBus(), {BoxInt32(7), Effect(1)});
    // Taken with both effects placed, so it serves twice: unchanged after the first collections,
    // and two lower at the end.
    const size_t effects = MixerEffects();
    GCCollectFull();
    GCCollectFull();
    EXPECT_EQ(MixerEffects(), effects);
    twval fed = CallGlobal("audio_emitter_get_bus", {BoxInt32(emitter)});
    ASSERT_NE(fed, MainBus());
    // The 0.3 differs from a fresh effect's gain only because it was set, so reading it back shows
    // that the original struct survived with its parameters.
    EXPECT_EQ(Number(Get(GetEffects(fed, {BoxInt32(0)}), "gain")), 0.3);
    EXPECT_EQ(Number(Get(GetEffects(MainBus(), {BoxInt32(7)}), "type")), 1);

    // Once the emitter leaves and the slot is cleared, both go.
    CallGlobal("audio_bus_clear_emitters", {fed});
    SetEffects(MainBus(), {BoxInt32(7), kUndefined});
    // Counted after the routing is gone but before collecting: losing its last emitter does not
    // free a bus, the collector does.
    const size_t buses = MixerBuses();
    GCCollectFull();
    GCCollectFull();
    EXPECT_EQ(MixerBuses(), buses - 1);
    // One is the effect in the collected bus's slot, the other the one cleared out of the main
    // bus.
    EXPECT_EQ(MixerEffects(), effects - 2);
    GCSetMode(2);
}

// Bad arguments to the bus and effect built-ins give an argument error or the engine's text, never a
// crash.
TEST_F(AudioFxTest, BadArgumentsRaiseOrGiveDefaults) {
    const twval bus = CallGlobal("audio_bus_create", {});
    // Includes both ends of the int32 range, the lower being the "no index" mark, and 2^32, which
    // does not fit. The effect and the bus are right for some of the calls and wrong for others.
    const twval bad[] = {kUndefined,
                         BoxDouble(NAN),
                         Str("x"),
                         Struct(),
                         BoxDouble(2147483647.0),
                         BoxDouble(-2147483648.0),
                         BoxDouble(4294967296.0),
                         Effect(2),
                         bus};
    const char* const oneArgument[] = {"audio_effect_create", "audio_emitter_get_bus", "audio_bus_get_emitters",
                                       "audio_bus_clear_emitters", "audio_debug"};
    // What RaisedBy returns is dropped on purpose: raising and returning a default are both
    // accepted, and the test passes if all the calls come back.
    for (const twval& v : bad) {
        for (const char* name : oneArgument) {
            SCOPED_TRACE(name);
            RaisedBy([&] { CallGlobal(name, {v}); });
        }
        RaisedBy([&] { CallGlobal("audio_emitter_bus", {v, bus}); });
        RaisedBy([&] { CallGlobal("audio_emitter_bus", {BoxInt32(0), v}); });
        RaisedBy([&] { CallGlobal("audio_effect_create", {BoxInt32(10), v}); });
        RaisedBy([&] { SetEffects(bus, {v, Effect(0)}); });
        RaisedBy([&] { GetEffects(bus, {v}); });
    }
    // Counts are checked first.
    EXPECT_NE(RaisedBy([] { CallGlobal("audio_emitter_bus", {BoxInt32(0)}); }).find("audio_emitter_bus"),
              std::string::npos);
    EXPECT_NE(RaisedBy([] { CallGlobal("audio_effect_create", {}); }).find("audio_effect_create"), std::string::npos);
}

// An old bus whose slot takes a young effect: the slot alone keeps the effect through young
// collections.
TEST_F(AudioFxTest, ASlotKeepsAYoungEffectThroughYoungCollections) {
    GCSetMode(0);
    HandleScope scope;
    twval& bus = scope.Hold(CallGlobal("audio_bus_create", {}));
    GCCollectFull();
    GCCollectFull();
    for (int round = 0; round < 40; ++round) {
        // The new effect is not held by the scope, so when the step below runs, the slot is its
        // one holder. Rounds 8 and later also replace an effect placed earlier.
        SetEffects(bus, {BoxInt32(round % 8), Effect(round % 12, Struct({{"mix", BoxDouble(0.5)}}))});
        // Run after each write, so a reference from the old bus to the new effect that the
        // collector had not been told about would show up as a lost effect.
        GCPolicyStep(0);
    }
    GCCollectFull();
    for (int32_t slot = 0; slot < 8; ++slot) {
        const twval effect = GetEffects(bus, {BoxInt32(slot)});
        ASSERT_NE(EffectOf(effect), nullptr);
        // Slot s was last written in round 32 + s: slot 0 has type 32 % 12 = 8, slot 4 has 36 % 12
        // = 0, slot 7 has 39 % 12 = 3.
        EXPECT_EQ(Number(Get(effect, "type")), (32 + slot) % 12);
        EXPECT_EQ(EffectOf(effect)->instances.size(), 1u);
    }
    GCSetMode(2);
}

// A bus struct that outlives an engine restart names a bus the engine no longer has; collecting it
// must not raise inside the collection.
TEST_F(AudioFxTest, ABusStructFromBeforeAnEngineRestartIsCollectedQuietly) {
    GCSetMode(0);
    {
        HandleScope scope;
        twval& bus = scope.Hold(CallGlobal("audio_bus_create", {}));
        // With an effect in the slot, the struct still refers to an effect instance as well as a
        // bus from before the restart.
        SetEffects(bus, {BoxInt32(0), Effect(6)});
        // The restart happens while the scope still holds the bus, so its struct is certain to be
        // alive when its engine bus disappears. The engine is running again when the collection
        // starts.
        vxal::VXAL_Shutdown();
        vxal::EngineResetForTests();
        vxal::VXAL_Init();
    }
    EXPECT_NO_THROW({
        GCCollectFull();
        GCCollectFull();
    });
    GCSetMode(2);
}

}  // namespace
}  // namespace audiofx_test
