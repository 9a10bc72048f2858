// The running engine over a float stereo file sink at 48 kHz, a captured logger and a clock the
// test moves: what the engine, voice and sound-property tests start from. VXAL_Shutdown and the
// resets in TearDown put everything back, so tests run in any order in one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Emitters.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"
#include "TestHooks.h"

namespace engine_test {

using vxal_test::CaptureLog;
using vxal_test::LogLine;
inline std::vector<LogLine>& Log() { return vxal_test::CapturedLog(); }

inline int64_t& Now() { return vxal_test::TestNow(); }
inline int64_t Clock() { return Now(); }

// Every device the engine opens; the last is the one in use.
inline std::vector<vxal::ALCdevice_filesink*>& Sinks() {
    static std::vector<vxal::ALCdevice_filesink*> sinks;
    return sinks;
}
inline vxal::ALCdevice_struct* OpenSink() {
    auto* sink = new vxal::ALCdevice_filesink(vxal::AL_FORMAT_STEREO_FLOAT32, 48000);
    vxal::InitialisePanning(*sink);
    Sinks().push_back(sink);
    return sink;
}

// A RIFF WAVE image of 16-bit samples, stored as a group file stores an entry: a u32 length first.
inline std::vector<uint8_t> WaveEntry(int channels, int rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> wave;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wave.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) wave.push_back(uint8_t(v >> (8 * i)));
    };
    uint32_t data_size = uint32_t(samples.size() * 2);
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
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
    std::vector<uint8_t> entry(4);
    uint32_t size = uint32_t(wave.size());
    std::memcpy(entry.data(), &size, 4);
    entry.insert(entry.end(), wave.begin(), wave.end());
    return entry;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static const vxal::VXAL_LoggerFunctions logger{CaptureLog};
        vxal::VXAL_SetLogger(&logger);
        Log().clear();
        Sinks().clear();
        Now() = 1000000000;
        vxal::VxalSetClock(Clock);
        vxal::VxalSetFrameTime(0);
        vxal::VxalResetMixTiming();
        vxal::VxalSetDeviceError(0);
        vxal::VxalSetOutputDeviceOpener(OpenSink);
        vxal::EngineResetForTests();  // a start elsewhere may have left its counts
        vxal::VXAL_Init();
    }

    void TearDown() override {
        vxal::VXAL_Shutdown();
        vxal::EngineResetForTests();
        vxal::AudioGroupsResetForTests();
        vxal::EmittersResetForTests();
        vxal::VxalSetOutputDeviceOpener(nullptr);
        vxal::VxalSetClock(nullptr);
        vxal::VxalSetFrameTime(0);
        vxal::VxalResetMixTiming();
        vxal::VxalSetDeviceError(0);
        vxal::VXAL_SetLogger(nullptr);
    }

    vxal::ALCdevice_filesink* Sink() { return Sinks().back(); }

    // A sound asset of the game file (group 0) holding a mono 16-bit WAVE of frames frames at rate,
    // a constant level, prepared as the engine start prepares group 0.
    int32_t AddWave(const char* name, int32_t frames, int32_t rate = 48000, int16_t level = 8192) {
        entries.push_back(std::make_unique<std::vector<uint8_t>>(
            WaveEntry(1, rate, std::vector<int16_t>(size_t(frames), level))));
        vxal::AudioAssetDesc desc;
        desc.name = name;
        desc.kind = 101;
        desc.group_index = next_group_index++;
        desc.length = float(frames) / float(rate);
        int32_t id = -1;
        EXPECT_EQ(vxal::VXAL_AudioCreate(&desc, &id), 0);
        vxal::SoundAsset* asset = vxal::FindSoundAsset(id);
        asset->data = entries.back()->data();
        if (asset->device_buffer <= 0) vxal::Prepare(asset);
        EXPECT_GT(asset->device_buffer, 0);
        return id;
    }

    // Plays an asset (kind 0) and gives the instance id.
    int32_t Play(int32_t sound, double priority = 0, bool loop = false, double offset = 0) {
        vxal::AudioPlayParams params;
        params.sound = sound;
        params.priority = priority;
        params.loop = loop ? 1 : 0;
        params.offset = offset;
        int32_t instance = 0;
        EXPECT_EQ(vxal::VXAL_AudioPlay(&params, &instance), 0);
        return instance;
    }

    vxal::ALsource* SourceOf(int32_t instance) {
        vxal::Noise* voice = vxal::FindVoiceByInstance(instance);
        return voice ? vxal::FindSource(vxal::vxalGetContext(), vxal::VoiceSourceId(voice)) : nullptr;
    }

    // Moves the clock on and ticks.
    void TickAfter(int64_t milliseconds) {
        Now() += milliseconds * 1000000;
        vxal::VXAL_Tick();
    }

    std::vector<vxal::SoundEndedEvent> PopAll() {
        std::vector<vxal::SoundEndedEvent> events;
        vxal::SoundEndedEvent event;
        while (vxal::VXAL_PopSoundEndedEvent(&event) == 0) events.push_back(event);
        return events;
    }

    bool Logged(int level, const std::string& text) const {
        for (const LogLine& line : Log()) {
            if (line.level == level && line.text == text) return true;
        }
        return false;
    }

    std::vector<std::unique_ptr<std::vector<uint8_t>>> entries;
    int32_t next_group_index = 0;
};

}  // namespace engine_test
