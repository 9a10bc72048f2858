// Audio input: packets of any rate, channel count and width from a scripted endpoint come out of
// the ring as 16-bit mono at 16 kHz; the input entry points, the device lists and their handles;
// SDL's disk driver as a real endpoint.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "CoreFixture.h"
#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/Capture.h"
#include "audio/vxal/Vxal.h"
#include "audioin/CaptureBackend.h"

using namespace vxal;
using vxal_test::CapturedLog;

namespace {

// A packet as the scripted endpoint hands it out. reported is what the size query says (-1: the
// frame count); get_result fails the packet's fetch.
struct ScriptedPacket {
    std::vector<uint8_t> bytes;
    int32_t frames = 0;
    int32_t channels = 1;
    int32_t bits = 32;
    bool silent = false;
    int32_t reported = -1;
    int32_t get_result = 0;
};

class ScriptedStream : public tw::CaptureStream {
public:
    ScriptedStream(tw::CaptureFormat format, std::deque<ScriptedPacket>* packets)
        : format_(format), packets_(packets) {}
    const tw::CaptureFormat& Format() const override { return format_; }
    int32_t Start() override { return 0; }
    int32_t Stop() override { return 0; }
    int32_t GetNextPacketSize(int32_t* frames) override {
        *frames = packets_->empty()                 ? 0
                  : packets_->front().reported >= 0 ? packets_->front().reported
                                                    : packets_->front().frames;
        return 0;
    }
    int32_t GetBuffer(tw::CapturePacket* packet) override {
        const ScriptedPacket& next = packets_->front();
        if (next.get_result) return next.get_result;
        *packet = {next.bytes.data(), next.frames, next.channels, next.bits, next.silent};
        return 0;
    }
    int32_t ReleaseBuffer() override {
        packets_->pop_front();
        return 0;
    }

private:
    tw::CaptureFormat format_;
    std::deque<ScriptedPacket>* packets_;
};

// Endpoints with names and formats; every stream opened reads the one packet queue.
struct ScriptedBackend : tw::CaptureBackend {
    std::vector<std::string> Names() override { return names; }
    std::unique_ptr<tw::CaptureStream> Open(int32_t index, const tw::CaptureFormat& want, int32_t seconds,
                                            int32_t* result) override {
        opened.push_back(index);
        asked = want;
        asked_seconds = seconds;
        if (open_result) {
            *result = open_result;
            return nullptr;
        }
        return std::make_unique<ScriptedStream>(format, &packets);
    }

    std::vector<std::string> names{"Microphone"};
    tw::CaptureFormat format{16000, 1, 32};
    int32_t open_result = 0;
    std::deque<ScriptedPacket> packets;
    std::vector<int32_t> opened;
    tw::CaptureFormat asked;
    int32_t asked_seconds = 0;
};

// Threads that never run: the tests do the capture thread's work by hand.
int FakeThreadCreate(void** out, void (*)(void*), void*) {
    static int token;
    *out = &token;
    return 1;
}
void FakeThreadDestroy(void*) {}
void FakeThreadSleep(uint32_t) {}
int FakeThreadStopRequested(void*) { return 1; }

template <typename Value>
std::vector<uint8_t> Bytes(const std::vector<Value>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(Value));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

ScriptedPacket FloatPacket(int32_t channels, const std::vector<float>& samples) {
    ScriptedPacket packet;
    packet.bytes = Bytes(samples);
    packet.frames = int32_t(samples.size()) / channels;
    packet.channels = channels;
    return packet;
}

// A float that the input turns into exactly n (n + 0.5 scaled back and truncated).
float Exact(int n) { return (float(n) + (n < 0 ? -0.5f : 0.5f)) / 32767.0f; }

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        static const VXAL_LoggerFunctions logger{vxal_test::CaptureLog};
        static const VXAL_ThreadFunctions threads{FakeThreadCreate, FakeThreadDestroy, FakeThreadSleep,
                                                  FakeThreadStopRequested};
        VXAL_SetLogger(&logger);
        VXAL_SetThreadFunctions(&threads);
        CapturedLog().clear();
        VxalSetCaptureBackend(&backend);
    }
    void TearDown() override {
        VxalInputShutdown();
        VxalSetCaptureBackend(nullptr);
        VXAL_SetThreadFunctions(nullptr);
        VXAL_SetLogger(nullptr);
    }

    int32_t Open(int32_t index = 0) {
        int32_t handle = -1;
        EXPECT_EQ(VXAL_InputOpen(index, &handle), kVxalOk) << VXAL_GetLastError();
        return handle;
    }
    // Runs the capture thread's pass over the queued packets and reads everything recorded.
    std::vector<int16_t> Drain(int32_t handle) {
        VxalInputDevice(handle)->DrainPackets();
        int32_t bytes = 0;
        EXPECT_EQ(VXAL_InputGetAvailable(handle, &bytes), kVxalOk);
        std::vector<int16_t> samples(size_t(bytes) / 2);
        EXPECT_EQ(VXAL_InputRead(handle, samples.data(), bytes), kVxalOk);
        return samples;
    }
    bool Logged(int level, const std::string& text) {
        for (const auto& line : CapturedLog()) {
            if (line.level == level && line.text == text) return true;
        }
        return false;
    }

    ScriptedBackend backend;
};

// Each rate picks frames at a 14-bit fixed-point step of rate / 16,000; stereo averages its two
// channels; 16-bit mono passes unchanged whatever its rate.
TEST_F(Capture, ConvertsEveryHandledFormatTo16kMono) {
    struct Case {
        const char* name;
        tw::CaptureFormat format;
        int32_t frames;
        std::vector<int> picked;  // the frames the samples come from, in order
    };
    std::vector<int> every_third, stepped_44k, all_480;
    for (int k = 0; k < 160; ++k) every_third.push_back(3 * k);
    for (int k = 0; k < 161; ++k) stepped_44k.push_back(int(int64_t(k) * 45158 >> 14));
    for (int k = 0; k < 480; ++k) all_480.push_back(k);
    const Case cases[] = {
        {"48 kHz stereo float", {48000, 2, 32}, 480, every_third},
        {"44.1 kHz mono float", {44100, 1, 32}, 441, stepped_44k},
        {"48 kHz mono 16-bit", {48000, 1, 16}, 480, all_480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.format = c.format;
        int32_t handle = Open();
        ScriptedPacket packet;
        packet.frames = c.frames;
        packet.channels = c.format.channels;
        packet.bits = c.format.bits;
        if (c.format.bits == 16) {
            std::vector<int16_t> samples(size_t(c.frames));
            for (int f = 0; f < c.frames; ++f) samples[size_t(f)] = int16_t(uint16_t(f * 137));
            packet.bytes = Bytes(samples);
        } else {
            std::vector<float> samples;
            for (int f = 0; f < c.frames; ++f) {
                if (c.format.channels == 2) {
                    // The average of 2f + 1 and 0 is f + 0.5: frame f gives f.
                    samples.push_back((2.0f * float(f) + 1.0f) / 32767.0f);
                    samples.push_back(0.0f);
                } else {
                    samples.push_back(Exact(f));
                }
            }
            packet.bytes = Bytes(samples);
        }
        backend.packets.push_back(packet);
        std::vector<int16_t> got = Drain(handle);
        ASSERT_EQ(got.size(), c.picked.size());
        for (size_t k = 0; k < got.size(); ++k) {
            int expected = c.format.bits == 16 ? int16_t(uint16_t(c.picked[k] * 137)) : c.picked[k];
            ASSERT_EQ(got[k], expected) << "sample " << k;
        }
        EXPECT_EQ(VXAL_InputClose(handle), kVxalOk);
    }
    EXPECT_EQ(backend.asked.rate, 16000);
    EXPECT_EQ(backend.asked.channels, 1);
    EXPECT_EQ(backend.asked.bits, 32);
    EXPECT_EQ(backend.asked_seconds, 2);
    EXPECT_TRUE(Logged(4, "Using audio input with stream format: 48000 Hz - 2 channel(s) - 32 bits/sample\n"));
}

// Float samples beyond full scale are clamped before scaling (no 16-bit wrap); NaN is silence.
TEST_F(Capture, ClampsFloatsBeyondFullScale) {
    int32_t handle = Open();
    const float inf = std::numeric_limits<float>::infinity();
    backend.packets.push_back(FloatPacket(1, {2.0f, -3.0f, inf, -inf, std::nanf(""), 0.5f, 1.0f, -1.0f}));
    EXPECT_EQ(Drain(handle), (std::vector<int16_t>{32767, -32767, 32767, -32767, 0, 16383, 32767, -32767}));
}

// Packets larger than the 8,192-byte conversion area go through it a part at a time, with the
// frame position running on across the parts; rates below 16 kHz give more samples than frames.
TEST_F(Capture, PacketsLargerThanTheConversionAreaConvertWhole) {
    backend.format = {48000, 2, 32};
    int32_t handle = Open();
    std::vector<float> stereo;
    for (int f = 0; f < 4096; ++f) {
        stereo.push_back(Exact(f % 3000));
        stereo.push_back(Exact(f % 3000));
    }
    backend.packets.push_back(FloatPacket(2, stereo));
    std::vector<int16_t> got = Drain(handle);
    ASSERT_EQ(got.size(), 1366u);  // frames 0, 3, ... 4095
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], int(3 * k) % 3000) << k;
    VXAL_InputClose(handle);

    backend.format = {8000, 1, 32};
    handle = Open();
    std::vector<float> mono;
    for (int f = 0; f < 3000; ++f) mono.push_back(Exact(f));
    backend.packets.push_back(FloatPacket(1, mono));
    got = Drain(handle);
    ASSERT_EQ(got.size(), 6000u);  // each frame twice
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], int(k / 2)) << k;
}

// Formats the input does not convert, empty and failed packets leave nothing in the ring and are
// logged; the packets after them still arrive. A packet of a million frames fills the ring (it takes
// size - 2 bytes) and the rest is dropped.
TEST_F(Capture, BadPacketsAreDroppedAndLogged) {
    int32_t handle = Open();
    struct Case {
        ScriptedPacket packet;
        const char* log;
    };
    ScriptedPacket no_channels = FloatPacket(1, {0.5f, 0.5f});
    no_channels.channels = 0;
    ScriptedPacket wide = FloatPacket(1, {0.5f, 0.5f});
    wide.bits = 24;
    wide.frames = 2;
    ScriptedPacket stereo16;
    stereo16.bytes = Bytes(std::vector<int16_t>{1, 2, 3, 4});
    stereo16.frames = 2;
    stereo16.channels = 2;
    stereo16.bits = 16;
    ScriptedPacket empty;
    empty.reported = 1;
    ScriptedPacket failed = FloatPacket(1, {0.5f});
    failed.get_result = 0x88890004;
    ScriptedPacket short_of_size = FloatPacket(1, {Exact(9)});
    short_of_size.reported = 2;
    const Case cases[] = {
        {no_channels, "Unhandled input format : 0 channels, 32 bits per sample\n"},
        {wide, "Unhandled input format : 1 channels, 24 bits per sample\n"},
        {stereo16, "Unhandled input format : 2 channels, 16 bits per sample\n"},
        {empty, "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (0 != 1)\n"},
        {failed, "m_captureClient->GetBuffer failed to read data : 0x88890004\n"},
        {short_of_size, "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (1 != 2)\n"},
    };
    for (const Case& c : cases) backend.packets.push_back(c.packet);
    backend.packets.push_back(FloatPacket(1, {Exact(7)}));
    EXPECT_EQ(Drain(handle), (std::vector<int16_t>{9, 7}));
    EXPECT_TRUE(backend.packets.empty());
    for (const Case& c : cases) EXPECT_TRUE(Logged(2, c.log)) << c.log;

    backend.packets.push_back(FloatPacket(1, std::vector<float>(1000000, Exact(5))));
    std::vector<int16_t> got = Drain(handle);
    ASSERT_EQ(got.size(), 31999u);  // a 64,000-byte ring
    for (int16_t sample : got) ASSERT_EQ(sample, 5);
}

// Silent packets and packets that arrive while capture is stopped store zeros.
TEST_F(Capture, SilentPacketsAndStoppedCaptureStoreZeros) {
    int32_t handle = Open();
    ScriptedPacket silent = FloatPacket(1, {0.5f, 0.5f});
    silent.silent = true;
    backend.packets.push_back(silent);
    EXPECT_EQ(Drain(handle), (std::vector<int16_t>{0, 0}));
    VxalInputDevice(handle)->StopCapture();
    backend.packets.push_back(FloatPacket(1, {0.5f}));
    EXPECT_EQ(Drain(handle), (std::vector<int16_t>{0}));
}

TEST_F(Capture, RingWrapsAndKeepsOneSampleFree) {
    CaptureRing* ring = CaptureRingCreate(8);
    const int16_t in[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(CaptureRingWrite(ring, in, 10), 6);  // size - 2
    EXPECT_EQ(CaptureRingAvailable(ring), 6);
    int16_t out[4] = {};
    EXPECT_EQ(CaptureRingRead(ring, out, 4), 4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(CaptureRingWrite(ring, in + 3, 4), 4);  // across the end
    EXPECT_EQ(CaptureRingRead(ring, out, 8), 6);      // fewer than asked
    EXPECT_EQ(std::vector<int16_t>(out, out + 3), (std::vector<int16_t>{3, 4, 5}));
    EXPECT_EQ(CaptureRingAvailable(ring), 0);
    CaptureRingDestroy(ring);
}

// Handles: a second open of an active device is refused; a closed handle is handed out again
// first; the open count covers every handle in use.
TEST_F(Capture, OpenCloseAndHandles) {
    backend.names = {"Microphone", "Line In"};
    int32_t first = Open(0);
    EXPECT_EQ(first, 0);
    int32_t handle = -1;
    EXPECT_EQ(VXAL_InputOpen(0, &handle), kVxalWrongState);
    EXPECT_STREQ(VXAL_GetLastError(), "Audio input device is already active\n");
    EXPECT_EQ(Open(1), 1);
    int32_t count = 0;
    EXPECT_EQ(VXAL_InputGetOpenCount(&count), kVxalOk);
    EXPECT_EQ(count, 2);

    EXPECT_EQ(VXAL_InputClose(first), kVxalOk);
    EXPECT_EQ(VXAL_InputClose(first), kVxalNoSuchObject);
    EXPECT_STREQ(VXAL_GetLastError(), "Handle did not map to an active audio input\n");
    VXAL_InputGetOpenCount(&count);
    EXPECT_EQ(count, 2);  // one open, one waiting for reuse
    EXPECT_EQ(Open(0), first);

    EXPECT_EQ(VXAL_InputOpen(2, &handle), kVxalNoSuchObject);
    EXPECT_STREQ(VXAL_GetLastError(), "Index does not map to an existing audio input device\n");
    EXPECT_EQ(VXAL_InputOpen(-1, &handle), kVxalNoSuchObject);
    EXPECT_EQ(VXAL_InputOpen(0, nullptr), kVxalNullArgument);

    VxalInputShutdown();
    VXAL_InputGetOpenCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Open(1), 0);  // counted from 0 again
}

TEST_F(Capture, FailedOpenReleasesItsHandle) {
    backend.open_result = 0x80070005;
    int32_t handle = -1;
    EXPECT_EQ(VXAL_InputOpen(0, &handle), kVxalFailed);
    EXPECT_STREQ(VXAL_GetLastError(), "Failed to open audio input device\n");
    EXPECT_TRUE(Logged(2, "m_pDevice->Activate failed with return 0x80070005\n"));
    EXPECT_TRUE(Logged(2, "Error: Unable to open audio input device 'Microphone'\n"));
    backend.open_result = 0;
    EXPECT_EQ(Open(0), 0);
}

TEST_F(Capture, ReadAndAvailableRefuseBadArguments) {
    int32_t handle = Open();
    backend.packets.push_back(FloatPacket(1, {Exact(1), Exact(2), Exact(3)}));
    VxalInputDevice(handle)->DrainPackets();
    int16_t out[8] = {};
    struct Case {
        int32_t handle;
        void* destination;
        int32_t size;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {handle, out, 3, kVxalOutOfRange, "Requested audio input data size must be a multiple of 2\n"},
        {handle, out, -2, kVxalOutOfRange, "Requested audio input data size cannot be less than 0\n"},
        {handle, nullptr, 2, kVxalNullArgument, "A given parameter was nullptr\n"},
        {handle + 1, out, 2, kVxalNoSuchObject, "Handle did not map to an active audio input\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VXAL_InputRead(c.handle, c.destination, c.size), c.code) << c.text;
        EXPECT_STREQ(VXAL_GetLastError(), c.text);
    }
    int32_t bytes = 0;
    EXPECT_EQ(VXAL_InputGetAvailable(handle + 1, &bytes), kVxalNoSuchObject);
    EXPECT_EQ(VXAL_InputGetAvailable(handle, nullptr), kVxalNullArgument);
    EXPECT_EQ(VXAL_InputGetAvailable(handle, &bytes), kVxalOk);
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(VXAL_InputRead(handle, out, 0), kVxalOk);
    EXPECT_EQ(VXAL_InputRead(handle, out, 16), kVxalOk);  // what there is, without telling
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, 2, 3, 0}));
}

// The input list keeps its order while the same endpoints are there, follows a changed set, and
// is empty without endpoints; of two endpoints with one name the first is opened.
TEST_F(Capture, DeviceListFollowsTheEndpoints) {
    backend.names = {"A", "B"};
    int32_t count = -1;
    const char* name = nullptr;
    EXPECT_EQ(VXAL_InputGetDeviceCount(&count), kVxalOk);
    EXPECT_EQ(count, 2);
    backend.names = {"B", "A"};
    EXPECT_EQ(VXAL_InputGetDeviceName(0, &name), kVxalOk);
    EXPECT_STREQ(name, "A");
    EXPECT_EQ(VXAL_InputGetDeviceName(2, &name), kVxalNoSuchObject);
    EXPECT_STREQ(VXAL_GetLastError(), "Index did not map to an existing audio input device\n");
    backend.names = {"C", "B", "A"};
    EXPECT_EQ(VXAL_InputGetDeviceName(0, &name), kVxalOk);
    EXPECT_STREQ(name, "C");
    backend.names = {};
    EXPECT_EQ(VXAL_InputGetDeviceCount(&count), kVxalOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vxalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER)[0], '\0');

    backend.names = {"Same", "Same"};
    int32_t handle = Open(1);
    EXPECT_EQ(backend.opened.back(), 0);
    EXPECT_EQ(VXAL_InputOpen(0, &handle), kVxalWrongState);
    EXPECT_EQ(VXAL_InputGetDeviceCount(nullptr), kVxalNullArgument);
}

// The capture list is names each ended by a zero byte and the list by an empty text, in 1,024
// bytes; a name that does not fit ends it.
TEST_F(Capture, CaptureListFitsIn1024Bytes) {
    backend.names = {"One", "Two"};
    const char* list = vxalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    EXPECT_EQ(std::string(list, 9), std::string("One\0Two\0\0", 9));
    backend.names = {std::string(600, 'a'), std::string(500, 'b'), "c"};
    list = vxalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    EXPECT_EQ(std::strlen(list), 600u);
    EXPECT_EQ(list[601], '\0');
    EXPECT_TRUE(Logged(2, "out of space for device string 1\n"));
    int32_t count = 0;
    VXAL_InputGetDeviceCount(&count);
    EXPECT_EQ(count, 1);
}

// The AL-style capture queries reach the capture device.
TEST_F(Capture, DeviceLayerCaptureCalls) {
    int32_t handle = Open();
    backend.packets.push_back(FloatPacket(1, {Exact(4), Exact(-4)}));
    ALCdevice_capture* device = VxalInputDevice(handle);
    device->DrainPackets();
    int32_t samples = 0;
    vxalcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &samples);
    EXPECT_EQ(samples, 2);
    int16_t out[2] = {};
    vxalcCaptureSamples(device, out, 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], -4);
}

class CaptureSdl : public ::testing::Test {
protected:
    void SetUp() override {
        static const VXAL_LoggerFunctions logger{vxal_test::CaptureLog};
        VXAL_SetLogger(&logger);
    }
    void TearDown() override {
        VxalInputShutdown();
        VXAL_SetLogger(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILEIN");
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

// SDL's disk driver records from a file of floats: they come back through the capture thread as
// 16-bit samples after the silence they start with.
TEST_F(CaptureSdl, DiskDriverInputComesBackAs16Bit) {
    std::vector<float> floats;
    for (int i = 0; i < 1600; ++i) floats.push_back(0.25f + float(i % 100) / 200.0f);
    const std::string path = ::testing::TempDir() + "capture_in.raw";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // 200 ms of silence first: packets that arrive before capture starts are stored as zeros.
    const std::vector<float> lead_in(3200, 0.0f);
    std::fwrite(lead_in.data(), 4, lead_in.size(), file);
    std::fwrite(floats.data(), 4, floats.size(), file);
    std::fclose(file);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", path.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);

    int32_t count = 0;
    ASSERT_EQ(VXAL_InputGetDeviceCount(&count), kVxalOk);
    ASSERT_EQ(count, 1);
    int32_t handle = -1;
    ASSERT_EQ(VXAL_InputOpen(0, &handle), kVxalOk) << VXAL_GetLastError();
    std::vector<int16_t> got;
    for (int i = 0; i < 20000 && got.size() < 6000; ++i) {
        int32_t bytes = 0;
        ASSERT_EQ(VXAL_InputGetAvailable(handle, &bytes), kVxalOk);
        if (bytes > 0) {
            std::vector<int16_t> more(size_t(bytes) / 2);
            ASSERT_EQ(VXAL_InputRead(handle, more.data(), bytes), kVxalOk);
            got.insert(got.end(), more.begin(), more.end());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(VXAL_InputClose(handle), kVxalOk);
    std::remove(path.c_str());

    size_t start = 0;
    while (start < got.size() && got[start] == 0) ++start;
    ASSERT_GE(got.size() - start, floats.size());
    for (size_t i = 0; i < floats.size(); ++i) {
        ASSERT_EQ(got[start + i], int16_t(floats[i] * 32767.0f)) << i;
    }
}

// Without a working audio driver there are no endpoints.
TEST_F(CaptureSdl, NoEndpointGivesAnEmptyList) {
    setenv("SDL_AUDIODRIVER", "none-such", 1);
    int32_t count = -1;
    EXPECT_EQ(VXAL_InputGetDeviceCount(&count), kVxalOk);
    EXPECT_EQ(count, 0);
    int32_t handle = -1;
    EXPECT_EQ(VXAL_InputOpen(0, &handle), kVxalNoSuchObject);
}

}  // namespace
