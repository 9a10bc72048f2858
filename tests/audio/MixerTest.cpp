// The mixer graph: distance models, cones and panning of SpatialiseSource, the bus entry points,
// routing, and the device reset of effects.
#include <gtest/gtest.h>

#include <cfloat>
#include <array>
#include <cmath>
#include <limits>

#include "CoreFixture.h"

using namespace vxal;

namespace {

// Calls SpatialiseSource directly on sources built by value, so a gain can be checked without
// queueing buffers or rendering. The listener stays at the origin, and the tests place sources
// around it.
class Mixer : public vxal_test::CoreFixture {
protected:
    // Gains of a fresh source at a position, on the sink.
    std::array<float, 10> Gains(ALsource source, bool pan = true) {
        // Filled with zeros first, so a channel that the call leaves alone reads as 0 and not as
        // stack garbage.
        std::array<float, 10> g{};
        SpatialiseSource(source, *vxalGetContext(), *sink, 1, g.data(), pan);
        return g;
    }
    // Everything but the position keeps the defaults of ALsource. The source is returned by value,
    // so a test can change its copy freely before asking for gains.
    static ALsource At(float x, float y, float z) {
        ALsource source;
        source.position[0] = x;
        source.position[1] = y;
        source.position[2] = z;
        return source;
    }
};

TEST_F(Mixer, DistanceModels) {
    struct Case {
        int32_t model;
        float reference, maximum, distance;
        double a;
    };
    // Worked values: inverse is reference / distance, so 1 / 4 = 0.25, and unclamped 2 / 1 = 2 may
    // exceed 1. Linear at 4 is 1 - (4 - 1) / (10 - 1); at 20 it would be negative and stops at 0.
    // The fade models reach exactly 0 at the maximum distance.
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 1, FLT_MAX, 4, 0.25},
        {AL_INVERSE_DISTANCE_CLAMPED, 1, FLT_MAX, 0.5f, 1},  // clamped to the reference
        {AL_INVERSE_DISTANCE, 2, FLT_MAX, 1, 2},
        {AL_LINEAR_DISTANCE, 1, 10, 4, 1 - 3.0 / 9},
        {AL_LINEAR_DISTANCE, 1, 10, 20, 0},
        {AL_LINEAR_DISTANCE_CLAMPED, 1, 10, 0, 1},
        {AL_EXPONENT_DISTANCE, 1, FLT_MAX, 4, 0.25},
        {AL_NONE, 1, FLT_MAX, 1000, 1},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 100, 0},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 1, 1},
        {AL_INVERSE_DISTANCE_FADE, 1, 100, 10, 0.1 * std::pow(90.0 / 99, 0.1)},
        {AL_EXPONENT_DISTANCE_FADE, 1, 100, 100, 0},
    };
    for (const Case& c : cases) {
        // On the -z axis the distance to the listener is just the number given, with no rounding
        // from a square root of several terms.
        ALsource source = At(0, 0, -c.distance);
        source.distance_model = c.model;
        source.reference_distance = c.reference;
        source.max_distance = c.maximum;
        source.dry_mix = 1;  // the final gain on every channel
        auto g = Gains(source);
        EXPECT_NEAR(g[0], c.a, 1e-6) << std::hex << c.model << std::dec << " at " << c.distance;
        // The last entry stays 1 whatever the model, even where the distance gain is 0.
        EXPECT_EQ(g[9], 1.0f);
    }
}

// Panning keeps the power constant: the squares of the two gains sum to the square of the distance
// gain. Straight ahead that is 0.7071 twice, 0.5 + 0.5 = 1.
TEST_F(Mixer, PanningOnStereo) {
    auto right = Gains(At(1, 0, 0));
    EXPECT_NEAR(right[1], 1, 1e-6);
    EXPECT_NEAR(right[0], 0, 1e-6);
    auto ahead = Gains(At(0, 0, -1));
    EXPECT_NEAR(ahead[0], 0.7071068f, 1e-6);
    EXPECT_NEAR(ahead[1], 0.7071068f, 1e-6);
    // Behind on the left pans as its mirror image in front: cos and sin of 22.5 degrees, at a = 1/sqrt 2.
    auto left_behind = Gains(At(-1, 0, 1));
    // The distance is sqrt(1 + 1), hence the factor 1 / sqrt 2. The mirror image lies 45 degrees
    // from the left speaker out of the 180 between the two, a quarter of the way, which is 22.5 of
    // the 90 degrees of the pan curve. Left gets about 0.653 and right 0.271.
    EXPECT_NEAR(left_behind[0], std::cos(M_PI / 8) / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(left_behind[1], std::sin(M_PI / 8) / std::sqrt(2.0), 1e-6);
    // At the listener there is no direction to pan by, so the power is shared evenly between the
    // channels.
    auto centre = Gains(At(0, 0, 0));
    EXPECT_NEAR(centre[0], 1 / std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR(centre[1], 1 / std::sqrt(2.0f), 1e-6);
    // Without panning each channel gets the whole distance gain, with no power split: 1 and 1 for
    // a source that would otherwise be on the right alone.
    auto unpanned = Gains(At(1, 0, 0), false);
    EXPECT_EQ(unpanned[0], 1.0f);
    EXPECT_EQ(unpanned[1], 1.0f);
}

TEST_F(Mixer, PanningOnFivePointOneFeedsTheLowFrequencyChannelFully) {
    Restart(0x120C);
    // The channel indices used below only mean something on a six-channel sink, so the restart is
    // checked first.
    EXPECT_EQ(sink->channels, 6);
    // The positions lie at distance 1 (0.36 + 0.64 = 1 for the third) or at the listener, so the
    // distance gain is 1 and channel 3 must show exactly that.
    for (auto [x, z] : {std::pair{1.0f, 0.0f}, {0.0f, -1.0f}, {-0.6f, 0.8f}, {0.0f, 0.0f}}) {
        auto g = Gains(At(x, 0, z));
        EXPECT_FLOAT_EQ(g[3], 1) << x << " " << z;
    }
    auto centre = Gains(At(0, 0, 0));
    // Channel 3 is left out because it takes the full gain. The even share still divides by all
    // six channels: 1 / sqrt 6, about 0.408, not 1 / sqrt 5.
    for (int j : {0, 1, 2, 4, 5}) EXPECT_NEAR(centre[j], 1 / std::sqrt(6.0f), 1e-6) << j;
    auto ahead = Gains(At(0, 0, -1));
    EXPECT_NEAR(ahead[2], 1, 1e-6);  // straight ahead is the centre speaker
    EXPECT_NEAR(ahead[0], 0, 1e-6);
}

// Theta is the angle between the source's direction and the line to the listener, and it is
// compared with the cone angles as they stand, not halved. With no distance model and a dry mix of
// 1, the gain read is the cone's alone.
TEST_F(Mixer, ConesAndEqualAngles) {
    ALsource source = At(0, 0, -2);  // the listener is at +z from it
    source.direction[2] = 1;         // facing the listener: theta 0
    source.cone_inner_angle = 30;
    source.cone_outer_angle = 90;
    source.cone_outer_gain = 0.2f;
    source.dry_mix = 1;
    source.distance_model = AL_NONE;
    EXPECT_FLOAT_EQ(Gains(source)[0], 1);
    source.direction[2] = -1;  // facing away: theta 180
    EXPECT_FLOAT_EQ(Gains(source)[0], 0.2f);
    source.direction[2] = 0;
    source.direction[0] = 1;  // theta 90: at the outer angle
    EXPECT_FLOAT_EQ(Gains(source)[0], 0.2f);
    source.cone_outer_angle = 150;
    // Between the angles the gain runs linearly from 1 to the outer gain: theta 90 is 60 degrees
    // past the inner 30, out of 150 - 30 = 120, so 1 - 0.8 * 0.5 = 0.6.
    EXPECT_FLOAT_EQ(Gains(source)[0], 1 + (0.2f - 1) * 60 / 120);
    source.cone_inner_angle = source.cone_outer_angle = 90;  // equal: a step, never NaN
    // Theta equal to both angles counts as inside the cone. The interpolation would divide by
    // outer - inner = 0, so this case has to be settled before it.
    EXPECT_FLOAT_EQ(Gains(source)[0], 1);
    source.direction[0] = 0;
    source.direction[2] = -1;
    EXPECT_FLOAT_EQ(Gains(source)[0], 0.2f);
}

TEST_F(Mixer, BusEntryPoints) {
    // Handle 0 is the main bus, which the other buses fall back to and which cannot be freed.
    EXPECT_EQ(VXAL_BusFree(0), kVxalWrongState);
    EXPECT_STREQ(VXAL_GetLastError(), "Cannot free main audio bus\n");
    int32_t bus = 0, effect = 0;
    ASSERT_EQ(VXAL_BusCreate(&bus), kVxalOk);
    EXPECT_EQ(VXAL_BusCreate(nullptr), kVxalNullArgument);
    int32_t out = -1;
    // Slot 8 is past the end and has its own code and text, while -1 gets the same code as a valid
    // slot with nothing in it.
    EXPECT_EQ(VXAL_BusClearEffect(bus, 8, &out), kVxalOutOfRange);
    EXPECT_STREQ(VXAL_GetLastError(), "Attempted to clear a non-existent effect slot\n");
    EXPECT_EQ(VXAL_BusClearEffect(bus, -1, &out), kVxalWrongState);
    EXPECT_EQ(VXAL_BusClearEffect(bus, 3, &out), kVxalWrongState);
    EXPECT_STREQ(VXAL_GetLastError(), "Attempted to clear an empty bus slot\n");
    const double gain_params[2] = {0, 0.5};
    ASSERT_EQ(VXAL_EffectCreate(2, gain_params, &effect), kVxalOk);
    // Setting is more lenient than clearing: a slot past the end is accepted with kVxalOk and has
    // no effect.
    EXPECT_EQ(VXAL_BusSetEffect(bus, 9, effect), kVxalOk);  // ignored
    EXPECT_EQ(VXAL_BusSetEffect(bus, 3, effect + 1000), kVxalNoSuchObject);
    EXPECT_EQ(VXAL_BusSetEffect(bus, 3, effect), kVxalOk);
    EXPECT_EQ(VXAL_BusClearEffect(bus, 3, &out), kVxalOk);
    EXPECT_EQ(out, effect);
    double value = -1;
    // Gains are stored as float: 0.3 reads back as double(0.3f), not as 0.3, and the comparison
    // below is exact. A negative gain and NaN are both stored as 0.
    const std::pair<double, double> gains[] = {{-2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.3, double(0.3f)}};
    for (auto [given, stored] : gains) {
        EXPECT_EQ(VXAL_BusSetParam(bus, 1, given), kVxalOk);
        EXPECT_EQ(VXAL_BusGetParam(bus, 1, &value), kVxalOk);
        EXPECT_EQ(value, stored) << given;
    }
    EXPECT_EQ(VXAL_BusGetParam(bus, 2, &value), kVxalWrongState);
    EXPECT_EQ(VXAL_BusSetParam(bus + 1000, 1, 1), kVxalNoSuchObject);
    EXPECT_STREQ(VXAL_GetLastError(), "Handle did not map to an existing audio bus\n");
    EXPECT_EQ(VXAL_BusFree(bus), kVxalOk);
    EXPECT_EQ(VXAL_BusFree(bus), kVxalNoSuchObject);
    int32_t rate = 0;
    EXPECT_EQ(VXAL_DeviceGetSampleRate(&rate), kVxalOk);
    EXPECT_EQ(rate, 48000);
}

// Sources on a bus run through its slots and gain when the bus has emitters, and come back to the
// main bus when it is freed.
TEST_F(Mixer, BusesProcessTheirSourcesAndFreeingReroutes) {
    int32_t bus = 0, halve = 0;
    ASSERT_EQ(VXAL_BusCreate(&bus), kVxalOk);
    const double gain_params[2] = {0, 0.5};
    ASSERT_EQ(VXAL_EffectCreate(2, gain_params, &halve), kVxalOk);
    ASSERT_EQ(VXAL_BusSetEffect(bus, 0, halve), kVxalOk);
    ASSERT_EQ(VXAL_EffectFree(halve), kVxalOk);  // the slot keeps it running
    int32_t source = NewSource();
    // 4,800 frames at the device's own rate, so no resampling alters the level and the sound
    // outlasts both renders of 10 frames.
    vxalSourcei(source, AL_BUFFER, NewBuffer<float>(AL_FORMAT_MONO_FLOAT32, std::vector<float>(4800, 0.5f), 48000));
    vxalSourcei(source, AL_DRY_MIX, 1);
    vxalSourcePlay(source);
    AudioMixer* mixer = GetMixer();
    AudioBus* target = mixer->FindBus(bus);
    // Emitters are told apart by address, so the two need to be distinct objects although their
    // values are equal. The second one carries no sources.
    static const int kFirst = 0, kSecond = 0;
    mixer->RouteEmitter(&kFirst, target, &source, 1);
    mixer->RouteEmitter(&kSecond, target, nullptr, 0);
    EXPECT_EQ(Source(source)->bus, target);
    sink->Render(10);
    // The sample 0.5 times the effect's 0.5.
    EXPECT_FLOAT_EQ(Floats()[0], 0.25f);
    EXPECT_EQ(VXAL_BusFree(bus), kVxalOk);
    EXPECT_EQ(Source(source)->bus, &mixer->main_bus);
    EXPECT_EQ(mixer->EmitterBus(&kFirst), &mixer->main_bus);
    int32_t count = 0;
    EXPECT_EQ(VXAL_BusGetEmitterCount(0, &count), kVxalOk);
    // The emitter without sources moves to the main bus as well and is counted there.
    EXPECT_EQ(count, 2);
    sink->Render(10);
    // The first render wrote 10 stereo frames, 20 floats, so index 20 is the first sample after
    // the bus was freed. It is back at 0.5 because the halving effect no longer applies.
    EXPECT_FLOAT_EQ(Floats()[20], 0.5f);
}

// What a device change hands every effect, whether the map or only a slot holds it.
class FormatSpy : public AudioEffect {
public:
    FormatSpy() : AudioEffect(EffectType::Gain, kParams) {}
    void DeviceReset(const AudioDeviceFormat& format) override { seen = format; }
    AudioDeviceFormat seen;

protected:
    double ClampParam(uint32_t, double value) const override { return value; }
    void ApplyParam(uint32_t, double) override {}
    void ProcessBlock(float*, int32_t, int32_t) override {}

private:
    // Static, because the base constructor receives it before any member of this class would be
    // initialised.
    static constexpr double kParams[2] = {0, 1};
};

TEST_F(Mixer, DeviceChangeResetsEffectsHeldOnlyBySlots) {
    int32_t bus = 0;
    ASSERT_EQ(VXAL_BusCreate(&bus), kVxalOk);
    auto in_slot = std::make_shared<FormatSpy>();
    auto in_map = std::make_shared<FormatSpy>();
    AudioMixer* mixer = GetMixer();
    // The effects are put straight into the mixer's containers, so that in_slot is missing from
    // the map and can be reached only through the slots of two buses.
    mixer->FindBus(bus)->slots[5] = in_slot;
    mixer->main_bus.slots[0] = in_slot;
    mixer->effects[in_map->Id()] = in_map;
    mixer->DeviceChanged({44100, 6});
    EXPECT_EQ(in_slot->seen.sampleRate, 44100);
    EXPECT_EQ(in_slot->seen.channels, 6);
    EXPECT_EQ(in_map->seen.channels, 6);
}

}  // namespace
