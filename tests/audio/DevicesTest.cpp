// Output devices: the fallback to the null device and its pace on the injected clock, and the SDL
// callback, which copies from its ring and never waits on a lock.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "CoreFixture.h"
#include "audioout/SdlAudioOutput.h"

using namespace vxal;

namespace {

class Devices : public vxal_test::CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // No sound card here: SDL is asked for a driver it does not have.
        setenv("SDL_AUDIODRIVER", "none-such", 1);
    }
    void TearDown() override {
        CoreFixture::TearDown();
        unsetenv("SDL_AUDIODRIVER");
    }

    // Polls (the device's thread runs on its own) until a condition holds; false after 20 s.
    template <typename Condition>
    static bool Eventually(Condition condition) {
        for (int i = 0; i < 20000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
};

TEST_F(Devices, NoSoundCardFallsBackToTheNullDevice) {
    ALCdevice_struct* device = vxalcOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    const auto& log = vxal_test::CapturedLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].level, 2);
    EXPECT_EQ(log[0].text.rfind("OpenAL Error: 40963 (Invalid value)\n    After: Opening output device\n", 0), 0u)
        << log[0].text;
    EXPECT_EQ(log[1].level, 3);
    EXPECT_EQ(log[1].text, "Could not initialize audio output device. Falling back to dummy output.\n");
    EXPECT_EQ(device->format, 0x1103);
    EXPECT_EQ(device->frequency, 48000);
    EXPECT_EQ(device->channels, 2);
    EXPECT_EQ(device->update_size, 1600);
    vxalcCloseDevice(device);
}

// A one-second sound on the null device ends when one second has passed on the clock.
TEST_F(Devices, NullDeviceKeepsTimeOnTheClock) {
    static std::atomic<int32_t> ended{0};
    ended = 0;
    SetSourcesEndedHandler([](const int32_t* ids, int32_t) { ended = ids[0]; });
    int32_t source = NewSource();
    vxalSourcei(source, AL_BUFFER, NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 1000), 48000));
    vxalSourcePlay(source);

    // The sink the fixture made goes; the null device takes its place.
    ALCcontext* context = vxalGetContext();
    vxalcCloseDevice(context->device);
    auto* device = new ALCdevice_null;
    vxalcStartDevice(device, true);
    context->device = device;
    auto offset = [&] {
        VxalLock hold(context->lock);
        return Source(source)->sample_offset;
    };
    vxal_test::TestNow() += 990000000;  // 29 blocks due
    ASSERT_TRUE(Eventually([&] { return offset() == 29 * 1600; })) << offset();
    EXPECT_EQ(ended.load(), 0);
    vxal_test::TestNow() += 10000000;  // the thirtieth
    ASSERT_TRUE(Eventually([&] { return ended.load() == source; }));
    VxalLock hold(context->lock);
    EXPECT_EQ(Source(source)->state, AL_STOPPED);
}

// The callback copies what the ring holds, then silence, while another thread holds the mixer and
// context locks: it takes neither.
TEST_F(Devices, SdlCallbackNeverWaitsOnTheLocks) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    std::string error;
    std::unique_ptr<tw::SdlAudioOutput> output = tw::SdlAudioOutput::Open(48000, 2, 480, &error);
    ASSERT_NE(output, nullptr) << error;  // paused: only this test calls the callback
    ASSERT_TRUE(output->format().is_float);
    std::vector<float> frames(2 * 100);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(i + 1);
    ASSERT_EQ(output->Write(frames.data(), 100), 100);
    EXPECT_EQ(output->Padding(), 100);

    std::promise<void> held, release;
    std::thread holder([&] {
        VxalLock mixer(GetMixer()->lock);
        VxalLock context(vxalGetContext()->lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    std::vector<float> first(2 * 60), second(2 * 60);
    auto call = std::async(std::launch::async, [&] {
        tw::SdlAudioOutput::Callback(output.get(), reinterpret_cast<uint8_t*>(first.data()), int(first.size() * 4));
        tw::SdlAudioOutput::Callback(output.get(), reinterpret_cast<uint8_t*>(second.data()), int(second.size() * 4));
    });
    bool returned = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(returned);
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], float(i + 1));
    for (size_t i = 0; i < 80; ++i) ASSERT_EQ(second[i], float(first.size() + i + 1));
    for (size_t i = 80; i < second.size(); ++i) ASSERT_EQ(second[i], 0.0f);  // underrun: silence
    EXPECT_EQ(output->Padding(), 0);
    EXPECT_TRUE(output->WaitForRead(0));  // each read posts the producer
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace

namespace {

// A device change replaces the output device at the next check and resets the effects for it; the
// new device's first block moves the sources on by the output lost meanwhile.
TEST_F(Devices, ReopenAfterADeviceChangeCatchesUp) {
    EXPECT_FALSE(VxalReopenOutputDeviceIfChanged());  // nothing changed
    int32_t source = NewSource();
    vxalSourcei(source, AL_BUFFER, NewBuffer(AL_FORMAT_MONO16, std::vector<int16_t>(48000, 1000), 48000));
    vxalSourcePlay(source);
    sink->Render(480);  // expected end: now + 10 ms
    EXPECT_EQ(VxalExpectedEndTime(), vxal_test::TestNow() + 10000000);

    VxalOutputDeviceChanged();
    ASSERT_TRUE(VxalReopenOutputDeviceIfChanged());
    ALCdevice_struct* device = vxalGetContext()->device;
    ASSERT_NE(device, sink);
    sink = nullptr;  // closed with the change
    EXPECT_EQ(device->catch_up, 1);
    EXPECT_FALSE(VxalReopenOutputDeviceIfChanged());  // once per change
    device->StopThread();  // the test runs the blocks itself

    // 20 ms after the last block's end: the block about to be mixed stands for 10 ms of it, and the
    // sources move on by the other 10 ms.
    vxal_test::TestNow() += 30000000;
    CatchUpAfterReopen(device, 480);
    EXPECT_EQ(device->catch_up, 0);
    VxalLock hold(vxalGetContext()->lock);
    EXPECT_EQ(Source(source)->sample_offset, 480 + 480);
}

}  // namespace
