// A context over a file-sink device, a mixer, a captured logger and a clock the test sets: what
// the mixing core's tests start from. Everything is torn down again, so tests run in any order.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/Vxal.h"
#include "TestHooks.h"

namespace vxal_test {

class CoreFixture : public ::testing::Test {
protected:
    // A stereo float sink at 48 kHz unless a test says otherwise.
    void SetUp() override { Start(0x10011); }

    void Start(int32_t format, int32_t frequency = 48000) {
        static const vxal::VXAL_LoggerFunctions logger{CaptureLog};
        vxal::VXAL_SetLogger(&logger);
        CapturedLog().clear();
        TestNow() = 1000000000;
        vxal::VxalSetClock(TestClock);
        vxal::VxalSetFrameTime(TestNow());
        vxal::VxalResetMixTiming();
        vxal::VxalSetDeviceError(0);
        sink = new vxal::ALCdevice_filesink(format, frequency);
        vxal::InitialisePanning(*sink);
        vxal::vxalCreateContext(sink);
        vxal::MixerCreate();
    }

    void TearDown() override {
        vxal::SetSourcesEndedHandler(nullptr);
        vxal::vxalDestroyContext();  // stops a device thread first
        vxal::MixerDestroy();
        vxal::VxalSetClock(nullptr);
        vxal::VxalSetFrameTime(0);
        vxal::VxalResetMixTiming();
        vxal::VxalSetDeviceError(0);
        vxal::VXAL_SetLogger(nullptr);
    }

    // Restarts over a sink of another format.
    void Restart(int32_t format, int32_t frequency = 48000) {
        TearDown();
        Start(format, frequency);
    }

    // The device error since the last look, cleared.
    int32_t Error() {
        vxal::vxalGetContext()->error = 0;
        int32_t code = vxal::VxalDeviceError();
        vxal::VxalSetDeviceError(0);
        return code;
    }

    vxal::ALsource* Source(int32_t id) { return vxal::FindSource(vxal::vxalGetContext(), id); }
    vxal::ALbuffer* Buffer(int32_t id) { return vxal::FindBuffer(vxal::vxalGetContext(), id); }

    int32_t NewSource() {
        int32_t id = 0;
        vxal::vxalGenSources(1, &id);
        return id;
    }
    // A buffer over samples the fixture keeps alive.
    template <typename T>
    int32_t NewBuffer(int32_t format, std::vector<T> samples, int32_t frequency) {
        kept.emplace_back(reinterpret_cast<const uint8_t*>(samples.data()),
                          reinterpret_cast<const uint8_t*>(samples.data() + samples.size()));
        int32_t id = 0;
        vxal::vxalGenBuffers(1, &id);
        vxal::vxalBufferData(id, format, kept.back().data(), int32_t(kept.back().size()), frequency);
        return id;
    }
    // The float samples of the sink so far.
    std::vector<float> Floats() const {
        std::vector<float> out(sink->bytes.size() / 4);
        std::memcpy(out.data(), sink->bytes.data(), out.size() * 4);
        return out;
    }

    vxal::ALCdevice_filesink* sink = nullptr;
    std::vector<std::vector<uint8_t>> kept;
};

}  // namespace vxal_test
