// The running engine over a 16-bit stereo file sink, a captured logger, a clock the test sets and
// thread hooks whose threads run only when the test says so: what the registry, group, emitter and
// queue tests start from. Everything is torn down again, so tests run in any order.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/BufferSounds.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"
#include "TestHooks.h"

namespace asset_test {

using vxal_test::CaptureLog;
using vxal_test::LogLine;
inline std::vector<LogLine>& Log() { return vxal_test::CapturedLog(); }

// Compares the whole text, including the newline at its end. A match anywhere in the log is
// enough, so neither order nor repetition is checked.
inline bool Logged(int level, const std::string& text) {
    for (const LogLine& line : Log()) {
        if (line.level == level && line.text == text) return true;
    }
    return false;
}

// Nanoseconds, handed out by reference so that SetUp and Tick can set the time the engine reads
// through Clock.
inline int64_t& Now() { return vxal_test::TestNow(); }
inline int64_t Clock() { return Now(); }

// The static lives in an inline function, so every test source that includes this header shares
// one pointer.
inline vxal::ALCdevice_filesink*& Sink() {
    static vxal::ALCdevice_filesink* sink = nullptr;
    return sink;
}
// Opens the device on the engine's behalf and also keeps its pointer, because Render has to drive
// the same sink the engine plays into.
inline vxal::ALCdevice_struct* OpenSink() {
    Sink() = new vxal::ALCdevice_filesink(vxal::AL_FORMAT_STEREO16, 48000);
    vxal::InitialisePanning(*Sink());
    return Sink();
}

// A thread that runs its function only when the test runs it, or when it is joined.
struct HeldThread {
    void (*function)(void*);
    void* argument;
    bool ran = false;
};
inline std::vector<HeldThread*>& HeldThreads() {
    static std::vector<HeldThread*> threads;
    return threads;
}
// The flag is set before the call, so the function runs once at most, even if it leads back here.
inline void RunHeld(HeldThread* thread) {
    if (thread->ran) return;
    thread->ran = true;
    thread->function(thread->argument);
}
inline int HeldCreate(void** out, void (*function)(void*), void* argument) {
    auto* thread = new HeldThread{function, argument};
    HeldThreads().push_back(thread);
    *out = thread;
    return 1;
}
// Stands for a join: a function that has not run yet runs now, just as joining a real thread waits
// for its end. The handle leaves the list before it is deleted, so the list never holds a dangling
// pointer.
inline void HeldDestroy(void* handle) {
    auto* thread = static_cast<HeldThread*>(handle);
    RunHeld(thread);
    std::erase(HeldThreads(), thread);
    delete thread;
}
inline void HeldSleep(uint32_t) {}
// Never asks a thread to stop, so a held function is not cut short by this hook.
inline int HeldStopRequested(void*) { return 0; }

// A RIFF WAVE image of 16-bit samples, the way a group file stores an entry: a u32 length first.
inline std::vector<uint8_t> WaveEntry(int channels, int rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> wave;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wave.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) wave.push_back(uint8_t(v >> (8 * i))); };
    uint32_t data_size = uint32_t(samples.size() * 2);
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    // 36 is the 4 bytes of WAVE, 24 for the format chunk and 8 for the data header. For 4800 mono
    // samples the data takes 9600 bytes, this field holds 9636 and the whole image is 9644 bytes
    // long.
    u32(36 + data_size);
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    u32(data_size);
    for (int16_t s : samples) u16(uint16_t(s));
    std::vector<uint8_t> entry;
    // The length counts the image without its own 4 bytes: 9644 in front of an entry of 9648
    // bytes.
    uint32_t size = uint32_t(wave.size());
    for (int i = 0; i < 4; ++i) entry.push_back(uint8_t(size >> (8 * i)));
    entry.insert(entry.end(), wave.begin(), wave.end());
    return entry;
}

class AssetFixture : public ::testing::Test {
protected:
    // Installs the hooks but does not start the engine, so a test can create groups and assets
    // first and then call Start. The function tables are static so that they outlive the test
    // handing out their addresses.
    void SetUp() override {
        static const vxal::VXAL_LoggerFunctions logger{CaptureLog};
        static const vxal::VXAL_ThreadFunctions threads{HeldCreate, HeldDestroy, HeldSleep, HeldStopRequested};
        vxal::VXAL_SetLogger(&logger);
        vxal::VXAL_SetThreadFunctions(&threads);
        Log().clear();
        Now() = 1000000000;
        vxal::VxalSetClock(Clock);
        vxal::VxalSetDeviceError(0);
        vxal::VxalSetOutputDeviceOpener(OpenSink);
    }

    // Shutdown comes first, while the thread hooks are still in place: a handle made by HeldCreate
    // must go back to HeldDestroy. The started flag avoids a second shutdown after Stop, and the
    // logger goes last among the hooks so it can catch messages until then.
    void TearDown() override {
        if (started) vxal::VXAL_Shutdown();
        vxal::SoundAssetsShutdown();
        vxal::AudioGroupsResetForTests();
        vxal::EmittersResetForTests();
        vxal::QueueEvents().clear();
        vxal::VxalSetOutputDeviceOpener(nullptr);
        vxal::VxalSetClock(nullptr);
        vxal::VxalSetFrameTime(0);
        vxal::VxalResetMixTiming();
        vxal::VxalSetDeviceError(0);
        vxal::VXAL_SetThreadFunctions(nullptr);
        vxal::VXAL_SetLogger(nullptr);
        Sink() = nullptr;
    }

    void Start() {
        vxal::VXAL_Init();
        started = true;
    }
    void Stop() {
        vxal::VXAL_Shutdown();
        started = false;
    }

    // Mixes frames into the sink, as the device thread would.
    void Render(int32_t frames) { Sink()->Render(frames); }
    // Test time moves only here: the default 16 ms adds 16,000,000 ns before the engine updates.
    // Tick(0) updates without any time passing.
    void Tick(int64_t milliseconds = 16) {
        Now() += milliseconds * 1000000;
        vxal::VXAL_Tick();
    }

    // Uses EXPECT because ASSERT cannot leave a function that returns a value. The test therefore
    // runs on after a failure, and the id may still be -1.
    int32_t CreateAsset(const char* name, int32_t group = 0, int32_t kind = 101, int32_t group_index = 0) {
        vxal::AudioAssetDesc desc;
        desc.name = name;
        desc.kind = kind;
        desc.group_id = group;
        desc.group_index = group_index;
        int32_t id = -1;
        EXPECT_EQ(vxal::VXAL_AudioCreate(&desc, &id), 0);
        return id;
    }
    int32_t CreateGroup(const char* name) {
        int32_t id = -1;
        EXPECT_EQ(vxal::VXAL_AudioGroupCreate(name, &id), 0);
        return id;
    }

    // A sound that cannot play is no failed call: the result is 0 and the instance is -1, so
    // callers check the instance.
    int32_t Play(int32_t sound, int32_t kind = 0, int32_t emitter = -1) {
        vxal::AudioPlayParams params;
        params.kind = kind;
        params.sound = sound;
        params.priority = 1;
        params.offset = -1;
        params.emitter = emitter;
        params.falloff_reference = 100;
        params.falloff_max = 100000;
        params.falloff_factor = 1;
        int32_t instance = -1;
        EXPECT_EQ(vxal::VXAL_AudioPlay(&params, &instance), 0);
        return instance;
    }

    // Gives null once the voice is no longer found, which is already so while it is stopping.
    vxal::ALsource* SourceOf(int32_t instance) {
        vxal::Noise* voice = vxal::FindVoiceByInstance(instance);
        return voice ? vxal::FindSource(vxal::vxalGetContext(), vxal::VoiceSourceId(voice)) : nullptr;
    }

    bool started = false;
};

}  // namespace asset_test
