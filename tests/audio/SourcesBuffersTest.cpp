// The AL-style core: source records and their reuse, property ranges, queues, buffer data and
// buffer deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CoreFixture.h"

using namespace vxal;

namespace {

// Drives the AL-style core through its vxal calls and compares the error code with the record
// behind the id. A refused call must report its code and leave the record as it was, so many
// checks come in such pairs. Reading the code with Error() also clears it, which lets one test
// provoke several errors in a row. Source and Buffer reach into the records directly, both to
// inspect them and to set state that no mixing has produced here.
class SourcesBuffers : public vxal_test::CoreFixture {};

TEST_F(SourcesBuffers, DeletedSourcesComeBackNewestFirstWithTheirProperties) {
    // Both list orders must give the same reuse order, 7 before 4, so the order inside one delete
    // call has no effect.
    for (bool reversed : {false, true}) {
        Restart(0x10011);
        int32_t ids[8];
        vxalGenSources(8, ids);  // 1 to 8
        AudioBus* bus = &GetMixer()->main_bus;
        for (int32_t id : {4, 7}) {
            // Source 4 gets gain 1 and source 7 gets 1.75. Since 1 is also the default, it is
            // pitch and bus that show source 4 kept its properties.
            vxalSourcef(id, AL_GAIN, 0.25f * float(id));
            vxalSourcef(id, AL_PITCH, 2);
            Source(id)->bus = bus;
        }
        const int32_t doomed[2] = {reversed ? 7 : 4, reversed ? 4 : 7};
        vxalDeleteSources(2, doomed);
        EXPECT_EQ(Source(4), nullptr);
        int32_t again[3];
        vxalGenSources(3, again);
        EXPECT_EQ(again[0], 7);
        EXPECT_EQ(again[1], 4);
        // Two ids were free, so the third request gets a new one, and its gain is the default.
        EXPECT_EQ(again[2], 9);
        EXPECT_EQ(Source(7)->gain, 1.75f);
        EXPECT_EQ(Source(4)->pitch, 2.0f);
        EXPECT_EQ(Source(4)->bus, bus);
        EXPECT_EQ(Source(9)->gain, 1.0f);
    }
}

TEST_F(SourcesBuffers, FloatPropertiesKeepTheirRanges) {
    int32_t source = 0;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t property;
        float value;
        int32_t error;
        float stored;  // what the record holds afterwards
        // A pointer to member lets each row name the record field its property is stored in.
        float ALsource::*field;
    };
    // A pitch of 0.0005 is raised to 0.001 without an error, whereas negative, NaN and infinite
    // pitches are refused. In the refused rows the stored value is the default, because nothing
    // was written.
    const Case cases[] = {
        {AL_PITCH, 0.0005f, 0, 0.001f, &ALsource::pitch},
        {AL_PITCH, -1, AL_INVALID_VALUE, 1, &ALsource::pitch},
        {AL_PITCH, kNaN, AL_INVALID_VALUE, 1, &ALsource::pitch},
        {AL_PITCH, kInf, AL_INVALID_VALUE, 1, &ALsource::pitch},
        {AL_GAIN, 3, 0, 3, &ALsource::gain},
        {AL_GAIN, -0.5f, AL_INVALID_VALUE, 1, &ALsource::gain},
        {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE, 0, &ALsource::min_gain},
        {AL_CONE_OUTER_ANGLE, 361, AL_INVALID_VALUE, 360, &ALsource::cone_outer_angle},
        {AL_CONE_INNER_ANGLE, 0, 0, 0, &ALsource::cone_inner_angle},
        {AL_REFERENCE_DISTANCE, kNaN, AL_INVALID_VALUE, 1, &ALsource::reference_distance},
        {AL_DOPPLER_SCALE, 0.5f, 0, 0.5f, &ALsource::doppler_scale},
        {AL_DOPPLER_SCALE, 2, AL_INVALID_VALUE, 1, &ALsource::doppler_scale},
    };
    for (const Case& c : cases) {
        // A fresh core for each row means that a refused write is compared with defaults and not
        // with the previous row's value.
        Restart(0x10011);
        source = NewSource();
        vxalSourcef(source, c.property, c.value);
        EXPECT_EQ(Error(), c.error) << std::hex << c.property << " " << c.value;
        EXPECT_EQ(Source(source)->*c.field, c.stored) << std::hex << c.property << " " << c.value;
    }
    // This uses the source left by the last row, which is why the variable lives outside the loop.
    // The state cannot be set as a float property, nor the gain through the integer call: both
    // count as a wrong enum, while a looping value of 2 is a wrong value.
    vxalSourcef(source, AL_SOURCE_STATE, 1);
    EXPECT_EQ(Error(), AL_INVALID_ENUM);
    vxalSourcei(source, AL_LOOPING, 2);
    EXPECT_EQ(Error(), AL_INVALID_VALUE);
    vxalSourcei(source, AL_GAIN, 1);
    EXPECT_EQ(Error(), AL_INVALID_ENUM);
    float out = 0;
    // An unknown source gives the name error. With a valid source, the null output pointer gives
    // the value error.
    vxalGetSourcef(12345, AL_GAIN, &out);
    EXPECT_EQ(Error(), AL_INVALID_NAME);
    vxalGetSourcef(source, AL_GAIN, nullptr);
    EXPECT_EQ(Error(), AL_INVALID_VALUE);
}

TEST_F(SourcesBuffers, OffsetsAndTheAttachedBuffer) {
    int32_t source = NewSource();
    // Both buffers last one second: 1,000 frames at 1,000 Hz and 44,100 frames at 44,100 Hz.
    int32_t thousand = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(1000), 1000);
    int32_t cd = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(44100), 44100);
    vxalSourcei(source, AL_BUFFER, thousand);
    // An offset past the end is cut to the buffer's 1,000 frames.
    vxalSourcef(source, AL_SAMPLE_OFFSET, 1e9f);
    EXPECT_EQ(Source(source)->sample_offset, 1000);
    vxalSourcei(source, AL_BUFFER, cd);
    // Seconds are turned into frames at the buffer's own rate: 0.5 * 44,100 = 22,050.
    vxalSourcef(source, AL_SEC_OFFSET, 0.5f);
    EXPECT_EQ(Source(source)->sample_offset, 22050);
    int32_t value = 0;
    vxalGetSourcei(source, AL_SAMPLE_OFFSET, &value);
    EXPECT_EQ(value, 0);  // read back only while playing or paused
    vxalSourcePlay(source);
    vxalGetSourcei(source, AL_SAMPLE_OFFSET, &value);
    EXPECT_EQ(value, 22050);
    // A playing source refuses another buffer and keeps the one it has, so the stop further down
    // has to come before the detach.
    vxalSourcei(source, AL_BUFFER, thousand);
    EXPECT_EQ(Error(), AL_INVALID_VALUE);
    EXPECT_EQ(Source(source)->current_buffer, Buffer(cd));
    vxalGetSourcei(source, AL_BUFFER, &value);
    EXPECT_EQ(value, 1);
    vxalGetSourcei(source, AL_MAX_DISTANCE, &value);
    EXPECT_EQ(value, 2147483647);  // the largest float saturates
    vxalSourceStop(source);
    vxalSourcei(source, AL_BUFFER, 999);  // no such buffer: detached
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Source(source)->current_buffer, nullptr);
}

TEST_F(SourcesBuffers, QueueAndUnqueue) {
    int32_t source = NewSource();
    int32_t a = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(100), 48000);
    int32_t b = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(50), 48000);
    // The 0 in the middle names no buffer and is skipped, so two are queued and the first becomes
    // current.
    const int32_t both[3] = {a, 0, b};
    vxalSourceQueueBuffers(source, 3, both);
    EXPECT_EQ(Source(source)->buffers_queued, 2);
    EXPECT_EQ(Source(source)->current_buffer, Buffer(a));
    // Set by hand, since no mixing runs in this test to play a buffer through.
    Source(source)->buffers_processed = 1;
    int32_t out[2] = {};
    // Asking for two when one is processed is refused outright: even the finished buffer stays
    // queued.
    vxalSourceUnqueueBuffers(source, 2, out);
    EXPECT_EQ(Error(), AL_INVALID_VALUE);
    EXPECT_EQ(Source(source)->buffers_queued, 2);
    vxalSourceUnqueueBuffers(source, 1, out);
    EXPECT_EQ(out[0], a);
    // Removing the current buffer clears current_buffer and does not move it on to b, which is now
    // the queue head. Both counters drop by one.
    EXPECT_EQ(Source(source)->current_buffer, nullptr);
    EXPECT_EQ(Source(source)->queue_head, Buffer(b));
    EXPECT_EQ(Source(source)->buffers_queued, 1);
    EXPECT_EQ(Source(source)->buffers_processed, 0);
}

TEST_F(SourcesBuffers, BufferDataChecksFormatSizeAndRate) {
    static const uint8_t bytes[64] = {};
    struct Case {
        int32_t format;
        int32_t size;
        int32_t frequency;
        int32_t error;
    };
    // A 16-bit stereo frame takes 4 bytes, so 6 bytes do not make whole frames. A size of zero and
    // a rate of zero or below are refused as values, and an unknown format as an enum.
    const Case cases[] = {
        {AL_FORMAT_STEREO16, 6, 48000, AL_INVALID_VALUE},
        {0x1204, 8, 48000, AL_INVALID_ENUM},
        {AL_FORMAT_MONO_DOUBLE, 16, 48000, 0},
        {AL_FORMAT_MONO16, 0, 48000, AL_INVALID_VALUE},
        {AL_FORMAT_MONO16, 8, 0, AL_INVALID_VALUE},
        {AL_FORMAT_MONO16, 8, -44100, AL_INVALID_VALUE},
        {AL_FORMAT_MONO_FLOAT32, 8, 22050, 0},
    };
    for (const Case& c : cases) {
        int32_t id = 0;
        vxalGenBuffers(1, &id);
        vxalBufferData(id, c.format, bytes, c.size, c.frequency);
        EXPECT_EQ(Error(), c.error) << std::hex << c.format << std::dec << " " << c.size << " " << c.frequency;
        if (c.error == 0) {
            // Frames are bytes divided by channels times bytes per sample: 8 bytes of mono float
            // give 8 / (1 * 4) = 2.
            EXPECT_EQ(Buffer(id)->frame_count, c.size / (FormatChannels(c.format) * FormatBytesPerSample(c.format)));
        } else {
            EXPECT_EQ(Buffer(id)->frequency, 0);  // nothing stored
        }
    }
    int32_t floats = 0;
    vxalGenBuffers(1, &floats);
    vxalBufferData(floats, AL_FORMAT_MONO_FLOAT32, bytes, 8, 48000);
    int32_t bits = 0;
    // AL_BITS is the width of one sample, 32 for a float, whatever the buffer's length.
    vxalGetBufferi(floats, AL_BITS, &bits);
    EXPECT_EQ(bits, 32);
    // Id 0 names no buffer, so there is nothing to store into.
    vxalBufferData(0, AL_FORMAT_MONO16, bytes, 8, 48000);
    EXPECT_EQ(Error(), AL_INVALID_VALUE);
}

TEST_F(SourcesBuffers, BuffersThatSourcesReadAreNotDeleted) {
    int32_t playing = NewSource(), queued = NewSource();
    int32_t a = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(100), 48000);
    int32_t b = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(100), 48000);
    int32_t c = NewBuffer<int16_t>(AL_FORMAT_MONO16, std::vector<int16_t>(100), 48000);
    // Two kinds of hold are set up: a is attached to a playing source, while b is held just by a
    // queue once it is detached.
    vxalSourcei(playing, AL_BUFFER, a);
    vxalSourcePlay(playing);
    vxalSourceQueueBuffers(queued, 1, &b);
    vxalSourcei(queued, AL_BUFFER, 0);  // detached but still queued
    for (int32_t id : {a, b}) {
        // The free buffer c comes first, so deleting while still checking the list would lose it
        // before the held one is reached.
        const int32_t list[2] = {c, id};
        vxalDeleteBuffers(2, list);
        EXPECT_EQ(Error(), AL_INVALID_OPERATION) << id;
        EXPECT_TRUE(vxalIsBuffer(id));
        EXPECT_TRUE(vxalIsBuffer(c));  // refused as a whole
    }
    // Stopping and then detaching gives up the hold on a, after which the same delete succeeds.
    vxalSourceStop(playing);
    vxalSourcei(playing, AL_BUFFER, 0);
    vxalDeleteBuffers(1, &a);
    EXPECT_EQ(Error(), 0);
    EXPECT_FALSE(vxalIsBuffer(a));
    EXPECT_FALSE(vxalIsBuffer(0));
}

TEST_F(SourcesBuffers, ContextQueries) {
    EXPECT_EQ(vxalcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(vxalcGetString(sink, ALC_DEVICE_SPECIFIER), "VXOpenAL Device");
    // An unknown model is refused and the default stays in force, while 0 is accepted and stored.
    vxalDistanceModel(0xD009);
    EXPECT_EQ(Error(), AL_INVALID_VALUE);
    EXPECT_EQ(vxalGetContext()->distance_model, AL_INVERSE_DISTANCE);
    vxalDistanceModel(0);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(vxalGetContext()->distance_model, 0);
}

}  // namespace
