// Emitters and the listener on the running engine.
#include <cmath>
#include <limits>

#include "AssetFixture.h"

namespace emitters_test {

using namespace vxal;
using asset_test::Logged;

// Drives emitters and the listener through the public VXAL calls and checks the outcome on two
// levels: what the getters give back, and what arrived in the mixing core's context and sources.
// Each test creates its own emitters on an engine that SetUp has started, and the voice test plays
// a buffer sound on one of them. Settings travel by two routes. Gain, pitch, mask and falloff
// reach a playing source within the call, while position, velocity and orientation wait for the
// next tick, so a test has to tick before it looks for them.
class EmittersTest : public asset_test::AssetFixture {
protected:
    void SetUp() override {
        AssetFixture::SetUp();
        Start();
    }

    // A one-second mono buffer sound of a steady value.
    int32_t Tone() {
        // 48000 samples at 48000 per second make the one second; at two bytes each, the create
        // call is told 96000 bytes.
        samples.assign(48000, 8000);
        int32_t id = -1;
        EXPECT_EQ(VXAL_BufferSoundCreate(samples.data(), 7, 0, 48000, 0, int32_t(samples.size() * 2), 0, &id), 0);
        return id;
    }

    // Backs the sound that Tone creates. As a fixture member it is destroyed only after TearDown,
    // so the memory outlasts the test body.
    std::vector<int16_t> samples;
};

// Slot 0 is changed and freed while slot 1 stays in use, so the next create has to fill the gap at
// 0 instead of appending index 2.
TEST_F(EmittersTest, FreedSlotIsReusedWithTheDefaults) {
    int32_t a = -1, b = -1, c = -1;
    ASSERT_EQ(VXAL_EmitterCreate(&a), 0);
    ASSERT_EQ(VXAL_EmitterCreate(&b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(VXAL_EmitterSetGain(0, 0.25), 0);
    ASSERT_EQ(VXAL_EmitterSetFalloff(0, 5, 50, 2), 0);
    ASSERT_EQ(VXAL_EmitterSetPosition(0, 1, 2, 3), 0);
    ASSERT_EQ(VXAL_EmitterFree(0), 0);
    uint8_t exists = 1;
    ASSERT_EQ(VXAL_EmitterExists(0, &exists), 0);
    EXPECT_EQ(exists, 0);

    ASSERT_EQ(VXAL_EmitterCreate(&c), 0);
    EXPECT_EQ(c, 0);
    // The nines expose an out-array that was never written: it would add up to 27, and a position
    // left from the old emitter to 1 + 2 + 3 = 6.
    float gain = 0, position[3] = {9, 9, 9};
    ASSERT_EQ(VXAL_EmitterGetGain(0, &gain), 0);
    EXPECT_EQ(gain, 1.0f);
    ASSERT_EQ(VXAL_EmitterGetPosition(0, position), 0);
    EXPECT_EQ(position[0] + position[1] + position[2], 0.0f);
    // Falloff is read from the table entry itself; the 5, 50 and 2 set before the free must be
    // gone.
    const AudioEmitter* emitter = EmitterTable()[0];
    EXPECT_EQ(emitter->falloff_reference, 100.0f);
    EXPECT_EQ(emitter->falloff_max, 100000.0f);
    EXPECT_EQ(emitter->falloff_factor, 1.0f);
    // New emitters feed the main bus.
    int32_t bus = -1;
    ASSERT_EQ(VXAL_EmitterGetBus(0, &bus), 0);
    EXPECT_EQ(bus, 0);
}

// Index -1 is answered quietly, whereas 5 gives the same result with a warning in the log. The log
// is cleared after the create so that the emptiness check covers the -1 query alone.
TEST_F(EmittersTest, MissingEmittersAndTheWarning) {
    int32_t index = -1;
    ASSERT_EQ(VXAL_EmitterCreate(&index), 0);
    uint8_t exists = 1;
    asset_test::Log().clear();
    ASSERT_EQ(VXAL_EmitterExists(-1, &exists), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_TRUE(asset_test::Log().empty());

    ASSERT_EQ(VXAL_EmitterExists(5, &exists), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_TRUE(Logged(3, "Warning: Invalid audio emitter index (5)\n"));

    // A negative index other than -1 counts as too large.
    float gain = 0;
    EXPECT_EQ(VXAL_EmitterGetGain(-7, &gain), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing audio emitter\n");
    EXPECT_TRUE(Logged(3, "Warning: Invalid audio emitter index (-7)\n"));
    // Index 0 is the sole emitter, so 1 is the first index past the end.
    EXPECT_EQ(VXAL_EmitterSetPosition(1, 0, 0, 0), 5);
    EXPECT_EQ(VXAL_EmitterFree(1), 5);
    // Emitter 0 exists, so code 3 comes from the null out-pointer and not from the index.
    EXPECT_EQ(VXAL_EmitterGetListenerMask(0, nullptr), 3);
    EXPECT_EQ(VXAL_EmitterCreate(nullptr), 3);
}

TEST_F(EmittersTest, GainAndPitchLimits) {
    int32_t index = -1;
    ASSERT_EQ(VXAL_EmitterCreate(&index), 0);
    struct Case {
        double given;
        float gain;
        float pitch;
    };
    // Negative values and NaN both become 0, and 500 is kept as given. Sounds differ: their pitch
    // is capped at 256 and a NaN pitch becomes 1, so the two sets of limits must not be merged.
    const Case cases[] = {
        {-2, 0, 0},
        {500, 500, 500},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {0.5, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        float gain = -1, pitch = -1;
        ASSERT_EQ(VXAL_EmitterSetGain(index, c.given), 0);
        ASSERT_EQ(VXAL_EmitterSetPitch(index, c.given), 0);
        ASSERT_EQ(VXAL_EmitterGetGain(index, &gain), 0);
        ASSERT_EQ(VXAL_EmitterGetPitch(index, &pitch), 0);
        EXPECT_EQ(gain, c.gain) << c.given;
        EXPECT_EQ(pitch, c.pitch) << c.given;
    }
}

TEST_F(EmittersTest, ListenerRulesAndInfo) {
    float data[12] = {};
    EXPECT_EQ(VXAL_ListenerSetPosition(1, 0, 0, 0), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing audio listener\n");
    EXPECT_EQ(VXAL_ListenerGetData(0, nullptr), 3);
    ASSERT_EQ(VXAL_ListenerGetData(0, data), 0);
    // Four triples: the last two are the starting orientation, facing (0, 0, 1) with (0, 1, 0) as
    // up.
    const float started[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(data[i], started[i]) << i;

    ListenerInfo info{};
    ASSERT_EQ(VXAL_ListenerGetInfo(0, &info), 0);
    EXPECT_STREQ(info.name, "default");
    EXPECT_EQ(info.mask, 1);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(VXAL_ListenerGetInfo(1, &info), 5);
    int32_t count = 0;
    ASSERT_EQ(VXAL_ListenerGetCount(&count), 0);
    EXPECT_EQ(count, 1);

    // The gain is the context's listener gain too; a negative one is 0.
    ASSERT_EQ(VXAL_ListenerSetGain(0, 0.5f), 0);
    EXPECT_EQ(vxalGetContext()->listener_gain, 0.5f);
    ASSERT_EQ(VXAL_ListenerSetGain(0, -3), 0);
    float gain = 1;
    ASSERT_EQ(VXAL_ListenerGetGain(0, &gain), 0);
    EXPECT_EQ(gain, 0.0f);

    // Position and orientation reach the context at the tick.
    ASSERT_EQ(VXAL_ListenerSetPosition(0, 4, 5, 6), 0);
    ASSERT_EQ(VXAL_ListenerSetOrientation(0, 1, 0, 0, 0, 0, 1), 0);
    // The setter has succeeded, yet the context still holds the old position until Tick copies it
    // over.
    EXPECT_EQ(vxalGetContext()->listener_position[0], 0.0f);
    Tick();
    EXPECT_EQ(vxalGetContext()->listener_position[2], 6.0f);
    EXPECT_EQ(vxalGetContext()->listener_at[0], 1.0f);
    EXPECT_EQ(vxalGetContext()->listener_up[2], 1.0f);
    // The tick also clears the changed mark once the values are handed on.
    EXPECT_EQ(GetListener()->changed, 0);

    Stop();
    // Index 0 was valid until Stop, so code 2 reports the absent listener rather than a bad index.
    EXPECT_EQ(VXAL_ListenerSetPosition(0, 0, 0, 0), 2);
    EXPECT_STREQ(VXAL_GetLastError(), "Audio listener has not been initialised\n");
}

// An emitter copies the global mask when it is created, so the earlier one keeps the starting mask
// of 1 after the change to 6.
TEST_F(EmittersTest, GlobalMaskGoesToNewEmittersOnly) {
    int32_t before = -1, after = -1, mask = 0;
    ASSERT_EQ(VXAL_EmitterCreate(&before), 0);
    ASSERT_EQ(VXAL_ListenerSetMask(6), 0);
    ASSERT_EQ(VXAL_ListenerGetMask(&mask), 0);
    EXPECT_EQ(mask, 6);
    ASSERT_EQ(VXAL_EmitterCreate(&after), 0);
    ASSERT_EQ(VXAL_EmitterGetListenerMask(after, &mask), 0);
    EXPECT_EQ(mask, 6);
    ASSERT_EQ(VXAL_EmitterGetListenerMask(before, &mask), 0);
    EXPECT_EQ(mask, 1);
}

TEST_F(EmittersTest, VoicesFollowTheEmitter) {
    int32_t emitter = -1;
    ASSERT_EQ(VXAL_EmitterCreate(&emitter), 0);
    int32_t sound = Tone();
    int32_t instance = Play(sound, 2, emitter);
    ASSERT_GE(instance, kFirstInstanceId);
    ALsource* source = SourceOf(instance);
    ASSERT_NE(source, nullptr);

    // Position and velocity at the tick; gain, pitch, mask and falloff at once.
    ASSERT_EQ(VXAL_EmitterSetPosition(emitter, 10, 20, 30), 0);
    ASSERT_EQ(VXAL_EmitterSetVelocity(emitter, 1, 2, 3), 0);
    EXPECT_EQ(source->position[0], 0.0f);
    ASSERT_EQ(VXAL_EmitterSetGain(emitter, 0.5), 0);
    EXPECT_FLOAT_EQ(source->gain, 0.5f);
    ASSERT_EQ(VXAL_EmitterSetPitch(emitter, 2), 0);
    EXPECT_FLOAT_EQ(source->pitch, 2.0f);
    ASSERT_EQ(VXAL_EmitterSetFalloff(emitter, 7, 70, 3), 0);
    EXPECT_EQ(source->reference_distance, 7.0f);
    EXPECT_EQ(source->max_distance, 70.0f);
    EXPECT_EQ(source->rolloff_factor, 3.0f);
    ASSERT_EQ(VXAL_EmitterSetListenerMask(emitter, 4), 0);
    EXPECT_EQ(source->listener_mask, 4);
    // The mask is held by both the voice and its source, and the setter has to keep the two equal.
    EXPECT_EQ(FindVoiceByInstance(instance)->listener_mask, 4);
    Tick();
    EXPECT_EQ(source->position[1], 20.0f);
    EXPECT_EQ(source->velocity[2], 3.0f);

    // Freeing the emitter soft-stops what plays on it.
    uint8_t playing = 1;
    // Afterwards neither the instance id nor the sound id counts as playing, though no tick has
    // run since the free.
    ASSERT_EQ(VXAL_EmitterFree(emitter), 0);
    ASSERT_EQ(VXAL_AudioIsPlaying(instance, &playing), 0);
    EXPECT_EQ(playing, 0);
    ASSERT_EQ(VXAL_AudioIsPlaying(sound, &playing), 0);
    EXPECT_EQ(playing, 0);
}

TEST_F(EmittersTest, BusRouting) {
    int32_t emitter = -1, bus = -1, out = -1;
    ASSERT_EQ(VXAL_EmitterCreate(&emitter), 0);
    ASSERT_EQ(VXAL_BusCreate(&bus), 0);
    // A missing bus and a missing emitter both give code 5; the error text is what tells them
    // apart.
    EXPECT_EQ(VXAL_EmitterSetBus(emitter, 99), 5);
    EXPECT_STREQ(VXAL_GetLastError(), "Handle did not map to an existing audio bus\n");
    EXPECT_EQ(VXAL_EmitterSetBus(3, bus), 5);
    ASSERT_EQ(VXAL_EmitterSetBus(emitter, bus), 0);
    ASSERT_EQ(VXAL_EmitterGetBus(emitter, &out), 0);
    EXPECT_EQ(out, bus);
    // The list call is given no capacity, so the array must have room for each emitter on the bus,
    // here one.
    int32_t listed[1] = {-1};
    ASSERT_EQ(VXAL_BusGetEmitters(bus, listed), 0);
    EXPECT_EQ(listed[0], emitter);
    // Clearing sends a bus's emitters to bus 0, and bus 0 itself refuses the call with code 4.
    EXPECT_EQ(VXAL_BusClearEmitters(0), 4);
    ASSERT_EQ(VXAL_BusClearEmitters(bus), 0);
    ASSERT_EQ(VXAL_EmitterGetBus(emitter, &out), 0);
    EXPECT_EQ(out, 0);
    // A freed emitter goes back to the main bus as well.
    ASSERT_EQ(VXAL_EmitterSetBus(emitter, bus), 0);
    ASSERT_EQ(VXAL_EmitterFree(emitter), 0);
    int32_t count = -1;
    ASSERT_EQ(VXAL_BusGetEmitterCount(bus, &count), 0);
    EXPECT_EQ(count, 0);
}

}  // namespace emitters_test
