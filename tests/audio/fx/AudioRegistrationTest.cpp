// What the audio module puts on the global object.
#include <algorithm>

#include "AudioFxFixture.h"
#include "audio/AudioInterface.h"
#include "modules/ModuleInits.h"

namespace audiofx_test {
namespace {

// Checks the script-visible surface that audio registration leaves on the global object: function
// names with their lengths and order, prototype objects with their accessors, and the main bus
// property. The tests look names up through Global or the fixture's call helpers and compare them
// with the two tables here. They lean on the fixture's SetUp, which starts the engine and makes
// the main bus struct before a test body runs. The last test takes that struct away and sets the
// disabled flag, so it has to clear the flag again for whatever test follows in the same process.
const char* const kPrototypes[] = {
    "[[AudioResource]]",       "[[AudioGroupResource]]",  "[[AudioBusStruct]]",        "[[BitcrusherEffectStruct]]",
    "[[DelayEffectStruct]]",   "[[GainEffectStruct]]",    "[[HPF2EffectStruct]]",      "[[LPF2EffectStruct]]",
    "[[Reverb1EffectStruct]]", "[[TremoloEffectStruct]]", "[[PeakEQEffectStruct]]",    "[[HiShelfEffectStruct]]",
    "[[LoShelfEffectStruct]]", "[[EQEffectStruct]]",      "[[CompressorEffectStruct]]"};

// Looks the name up on the current thread's global object and gives null when the value found is
// not an object. Callers that go on to dereference the result assert on it first.
VXObjectBase* Global(const char* name) {
    return ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName(name));
}

// Every audio built-in in registration order with its length; `audio_bus_main` comes first.
const struct {
    // The global's exact name. The position of a row matters as well as its text, because the
    // order test compares the rows in sequence.
    const char* name;
    // Expected value of the function object's script property "length", which is the declared
    // count and not a limit on what a call may pass: audio_effect_create has 1 here, yet the
    // fixture's Effect also calls it with two arguments.
    int32_t length;
} kBuiltins[] = {{"lin_to_db", 1},
                 {"db_to_lin", 1},
                 {"audio_listener_position", 3},
                 {"audio_listener_velocity", 3},
                 {"audio_listener_orientation", 6},
                 {"audio_emitter_position", 4},
                 {"audio_emitter_velocity", 4},
                 {"audio_system", 0},
                 {"audio_emitter_create", 0},
                 {"audio_emitter_free", 1},
                 {"audio_play_sound", 0},
                 {"audio_play_sound_on", 0},
                 {"audio_play_sound_at", 0},
                 {"audio_play_sound_ext", 1},
                 {"audio_falloff_set_model", 1},
                 {"audio_stop_sound", 1},
                 {"audio_pause_sound", 1},
                 {"audio_resume_sound", 1},
                 {"audio_pause_all", 0},
                 {"audio_resume_all", 0},
                 {"audio_is_playing", 1},
                 {"audio_is_paused", 1},
                 {"audio_exists", 1},
                 {"audio_system_is_available", 0},
                 {"audio_system_is_initialised", 0},
                 {"audio_sound_is_playable", 1},
                 {"audio_master_gain", 1},
                 {"audio_emitter_exists", 1},
                 {"audio_get_type", 1},
                 {"audio_emitter_gain", 2},
                 {"audio_emitter_pitch", 2},
                 {"audio_emitter_falloff", 4},
                 {"audio_channel_num", 1},
                 {"audio_play_music", 2},
                 {"audio_stop_music", 0},
                 {"audio_pause_music", 0},
                 {"audio_resume_music", 0},
                 {"audio_music_is_playing", 0},
                 {"audio_music_gain", 2},
                 {"audio_sound_gain", 3},
                 {"audio_sound_pitch", 2},
                 {"audio_stop_all", 0},
                 {"audio_sound_length", 1},
                 {"audio_emitter_get_gain", 1},
                 {"audio_emitter_get_pitch", 1},
                 {"audio_emitter_get_x", 1},
                 {"audio_emitter_get_y", 1},
                 {"audio_emitter_get_z", 1},
                 {"audio_emitter_get_vx", 1},
                 {"audio_emitter_get_vy", 1},
                 {"audio_emitter_get_vz", 1},
                 {"audio_listener_set_position", 4},
                 {"audio_listener_set_velocity", 4},
                 {"audio_listener_set_orientation", 7},
                 {"audio_listener_get_data", 1},
                 {"audio_set_master_gain", 2},
                 {"audio_get_master_gain", 1},
                 {"audio_sound_get_gain", 1},
                 {"audio_sound_get_pitch", 1},
                 {"audio_get_name", 1},
                 {"audio_sound_get_asset", 1},
                 {"audio_sound_set_track_position", 2},
                 {"audio_sound_get_track_position", 1},
                 {"audio_sound_loop", 2},
                 {"audio_sound_get_loop", 1},
                 {"audio_sound_loop_start", 2},
                 {"audio_sound_get_loop_start", 1},
                 {"audio_sound_loop_end", 2},
                 {"audio_sound_get_loop_end", 1},
                 {"audio_group_load", 1},
                 {"audio_group_unload", 1},
                 {"audio_group_is_loaded", 1},
                 {"audio_group_load_progress", 1},
                 {"audio_group_name", 1},
                 {"audio_group_stop_all", 1},
                 {"audio_group_set_gain", 3},
                 {"audio_group_get_gain", 1},
                 {"audio_group_get_assets", 1},
                 {"audio_sound_get_audio_group", 1},
                 {"audio_create_buffer_sound", 6},
                 {"audio_free_buffer_sound", 1},
                 {"audio_create_play_queue", 3},
                 {"audio_free_play_queue", 1},
                 {"audio_queue_sound", 4},
                 {"audio_start_recording", 1},
                 {"audio_stop_recording", 1},
                 {"audio_get_recorder_count", 0},
                 {"audio_get_recorder_info", 1},
                 {"audio_sound_get_listener_mask", 1},
                 {"audio_sound_set_listener_mask", 2},
                 {"audio_emitter_get_listener_mask", 1},
                 {"audio_emitter_set_listener_mask", 2},
                 {"audio_get_listener_mask", 0},
                 {"audio_set_listener_mask", 1},
                 {"audio_get_listener_info", 1},
                 {"audio_get_listener_count", 0},
                 {"audio_create_sync_group", 1},
                 {"audio_destroy_sync_group", 1},
                 {"audio_play_in_sync_group", 2},
                 {"audio_start_sync_group", 1},
                 {"audio_pause_sync_group", 1},
                 {"audio_resume_sync_group", 1},
                 {"audio_stop_sync_group", 1},
                 {"audio_sync_group_get_track_pos", 1},
                 {"audio_sync_group_debug", 1},
                 {"audio_sync_group_is_playing", 1},
                 {"audio_sync_group_is_paused", 1},
                 {"audio_create_stream", 1},
                 {"audio_destroy_stream", 1},
                 {"audio_bus_create", 0},
                 {"audio_effect_create", 1},
                 {"audio_emitter_bus", 2},
                 {"audio_emitter_get_bus", 1},
                 {"audio_bus_get_emitters", 1},
                 {"audio_bus_clear_emitters", 1},
                 {"audio_debug", 1}};

// Makes two separate checks: first each row is looked up by name for its length, then the global
// object's own properties are walked for their order. A row in the wrong place passes the first
// check and fails the second.
TEST_F(AudioFxTest, EveryAudioBuiltinInOrderWithItsLength) {
    // Pins the table's size, so adding or dropping a built-in means changing this number along
    // with the row.
    EXPECT_EQ(std::size(kBuiltins), 116u);
    for (const auto& b : kBuiltins) {
        SCOPED_TRACE(b.name);
        VXObjectBase* f = Global(b.name);
        // Leaves the test at the first absent built-in, since the next line dereferences the
        // pointer. The order check below is then not reached.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->OpGetByName("length"), BoxInt32(b.length));
    }
    // The bus property is not a function and has no row in the table, so it is put in front by
    // hand. With the 116 rows the expected list has 117 names.
    std::vector<std::string> expected{"audio_bus_main"};
    for (const auto& b : kBuiltins) expected.push_back(b.name);
    std::vector<std::string> order;
    for (uint32_t atom : CurrentThread().globalObject->OwnAtoms()) {
        const std::string name = AtomName(atom);
        // Globals from other modules are skipped, so they may sit between the audio names without
        // upsetting the result. What is compared is the relative order of the listed names; a
        // missing one leaves the list short and fails too.
        if (std::find(expected.begin(), expected.end(), name) != expected.end()) order.push_back(name);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(CallGlobal("audio_debug", {kTrue}), kUndefined);
}

// Covers three things: the accessor names in definition order for four sample prototypes, the
// identity of all fifteen prototypes across a second module init, and the link from live structs
// back to their prototypes.
TEST_F(AudioFxTest, PrototypesCarryTheirAccessorsAndAreReused) {
    // The effect rows begin with type and bypass, followed by the effect's own parameters. The bus
    // row has no type.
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
        // Both sides are strings, so text is compared and not the addresses of the literals. Order
        // counts: gain before bypass on the bus would fail.
        EXPECT_EQ(names, std::vector<std::string>(m.properties.begin(), m.properties.end()));
    }
    // Keeps the object pointers from before the repeated init. Comparing pointers catches a
    // prototype that was rebuilt with the same properties, which a comparison of names would let
    // through.
    std::vector<VXObjectBase*> before;
    for (const char* name : kPrototypes) before.push_back(Global(name));
    AudioModuleInit();
    for (size_t i = 0; i < std::size(kPrototypes); ++i) EXPECT_EQ(Global(kPrototypes[i]), before[i]) << kPrototypes[i];
    // The structs' script objects inherit from them.
    EXPECT_EQ(ValueToObjectOrNull(Effect(4))->prototype, BoxObject(Global("[[LPF2EffectStruct]]")));
    // The main bus was made in SetUp and not by a script call, yet it must share the prototype
    // that the global name gives.
    EXPECT_EQ(ValueToObjectOrNull(MainBus())->prototype, BoxObject(Global("[[AudioBusStruct]]")));
}

TEST_F(AudioFxTest, AudioBusMainIsTheMainBusStructAndHasNoSetter) {
    const twval main = MainBus();
    // Unwraps the script value to its native struct, which must be the one the engine side holds
    // and not a copy.
    EXPECT_EQ(AsAudioBusStruct(main), GetMainAudioBusStruct());
    EXPECT_EQ(MainBus(), main);
    // The result of RaisedBy is dropped, so the test accepts a write that raises as well as one
    // that is ignored. What counts is the next line: the property still gives the same value and
    // not 3.
    RaisedBy([] { CurrentThread().globalObject->OpSetByName("audio_bus_main", BoxInt32(3)); });
    EXPECT_EQ(MainBus(), main);
}

// With --noaudio no main bus struct is made and the struct built-ins give -1.
TEST_F(AudioFxTest, WithAudioDisabledTheStructBuiltinsGiveMinusOne) {
    // SetUp has already made the struct, so it is released here to reach the state of a run
    // started without audio.
    ReleaseMainAudioBusStruct();
    struct Disabled {
        Disabled() { AudioSetDisabled(true); }
        // Runs when the test body ends, after its last statement, so the flag does not carry over
        // into later tests.
        ~Disabled() { AudioSetDisabled(false); }
    } disabled;
    EXPECT_EQ(MainBus(), BoxInt32(-1));
    EXPECT_EQ(CallGlobal("audio_bus_create", {}), BoxInt32(-1));
    EXPECT_EQ(Effect(1), BoxInt32(-1));
    // Effect passes a second argument here, an empty struct, where the line above passes the type
    // alone. Both call shapes must give -1.
    EXPECT_EQ(Effect(10, Struct()), BoxInt32(-1));
    EXPECT_EQ(CallGlobal("audio_emitter_get_bus", {BoxInt32(0)}), BoxInt32(-1));
    // audio_debug keeps its normal result, undefined, and does not join the others in giving -1.
    EXPECT_EQ(CallGlobal("audio_debug", {kFalse}), kUndefined);
    CreateMainAudioBusStruct();
}

}  // namespace
}  // namespace audiofx_test
