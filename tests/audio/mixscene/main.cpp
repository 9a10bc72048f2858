// The audio scene the game side will play, before there is a script surface for it: a 16-bit ramp
// in the middle and a 44.1 kHz sine panned to the front right, mixed once by the file-sink device
// and once through SDL's disk driver by the SDL device's ring and mixing thread. After the leading
// silence the disk file must hold the sink's samples exactly; silent frames SDL wrote where the
// ring ran dry (an underrun) are skipped and counted.
//
// mixscene <work folder>: writes scene.wav (the sink) and scene.raw (SDL's stream) there.
#include <stdlib.h>

#include <cstdlib>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/Vxal.h"
#include "audioout/SdlAudioOutput.h"

using namespace vxal;

namespace {

// A frozen clock: every play and every block happens at the same instant, so no start is delayed
// inside a block whichever way the blocks fall.
int64_t FrozenClock() { return 5000000000; }

std::vector<int16_t> g_ramp, g_sine;

void BuildSamples() {
    g_ramp.resize(24000);
    for (size_t i = 0; i < g_ramp.size(); ++i) g_ramp[i] = int16_t(1000 + i);
    g_sine.resize(22050);
    for (size_t i = 0; i < g_sine.size(); ++i) g_sine[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
}

struct Scene {
    int32_t sources[2];
};

// Makes the context over the device, the mixer, the buffers and the two sources, and starts them
// together under the context lock (a block between two plays would shift one against the other).
Scene StartScene(ALCdevice_struct* device) {
    vxalCreateContext(device);
    MixerCreate();
    int32_t buffers[2];
    vxalGenBuffers(2, buffers);
    vxalBufferData(buffers[0], AL_FORMAT_MONO16, g_ramp.data(), int32_t(g_ramp.size() * 2), 48000);
    vxalBufferData(buffers[1], AL_FORMAT_MONO16, g_sine.data(), int32_t(g_sine.size() * 2), 44100);
    Scene scene;
    vxalGenSources(2, scene.sources);
    ALCcontext* context = vxalGetContext();
    VxalLock hold(context->lock);
    for (int i = 0; i < 2; ++i) vxalSourcei(scene.sources[i], AL_BUFFER, buffers[i]);
    ALsource* sine = FindSource(context, scene.sources[1]);
    sine->position[0] = 1;
    sine->position[2] = -1;
    for (int32_t id : scene.sources) vxalSourcePlay(id);
    return scene;
}

bool Playing(const Scene& scene) {
    ALCcontext* context = vxalGetContext();
    VxalLock hold(context->lock);
    for (int32_t id : scene.sources) {
        if (FindSource(context, id)->state == AL_PLAYING) return true;
    }
    return false;
}

void EndScene() {
    vxalDestroyContext();  // stops the device's thread first
    MixerDestroy();
}

std::vector<float> ReadFloats(const std::string& path, size_t skip) {
    std::vector<float> out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out;
    std::fseek(file, long(skip), SEEK_SET);
    float chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 4, 4096, file)) > 0) out.insert(out.end(), chunk, chunk + got);
    std::fclose(file);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mixscene <work folder>\n");
        return 2;
    }
    const std::string wav = std::string(argv[1]) + "/scene.wav", raw = std::string(argv[1]) + "/scene.raw";
    VxalSetClock(FrozenClock);
    VxalSetFrameTime(FrozenClock());
    BuildSamples();

    // The sink: blocks of 480 frames until both sources have ended.
    auto* sink = new ALCdevice_filesink(AL_FORMAT_STEREO_FLOAT32, 48000);
    InitialisePanning(*sink);
    Scene scene = StartScene(sink);
    while (Playing(scene)) sink->Render(480);
    if (!sink->WriteWav(wav)) {
        std::fprintf(stderr, "mixscene: cannot write %s\n", wav.c_str());
        return 1;
    }
    EndScene();
    VxalSetLastMixTime(0);

    // SDL's disk driver writes the stream SDL's callback returns, at the pace of a sound card: with
    // no pause between callbacks it would write silence as fast as the disk takes it.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    // A scene that never ends must not fill the disk: the run ends after a minute whatever happens.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        std::fprintf(stderr, "mixscene: still running after a minute\n");
        std::_Exit(1);
    }).detach();
    auto* device = new ALCdevice_sdl;
    if (!vxalcStartDevice(device, true)) {
        std::fprintf(stderr, "mixscene: SDL's disk driver did not open\n");
        return 1;
    }
    if (device->format != AL_FORMAT_STEREO_FLOAT32 || device->frequency != 48000) {
        std::fprintf(stderr, "mixscene: the disk device is 0x%x at %d Hz, not stereo float at 48 kHz\n", device->format,
                     device->frequency);
        return 1;
    }
    scene = StartScene(device);
    while (Playing(scene)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The mixing thread keeps the ring topped up with silence, so it is rarely empty: wait until
    // the callback has read every frame mixed up to the scene's end.
    const uint64_t mixed = device->output->FramesWritten();
    while (device->output->FramesRead() < mixed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last callback's frames reach the file
    EndScene();  // closes the device

    std::vector<float> expected = ReadFloats(wav, 44), heard = ReadFloats(raw, 0);
    size_t j = 0;
    while (j + 1 < heard.size() && heard[j] == 0 && heard[j + 1] == 0) j += 2;
    const size_t lead = j / 2;
    size_t underrun = 0;
    for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        while (j + 1 < heard.size() && heard[j] == 0 && heard[j + 1] == 0 &&
               !(expected[i] == 0 && expected[i + 1] == 0)) {
            j += 2;
            ++underrun;
        }
        if (j + 1 >= heard.size()) {
            std::fprintf(stderr, "mixscene: the disk stream ends at sink frame %zu of %zu\n", i / 2, expected.size() / 2);
            return 1;
        }
        if (heard[j] != expected[i] || heard[j + 1] != expected[i + 1]) {
            std::fprintf(stderr, "mixscene: sink frame %zu is (%.9g, %.9g), the disk has (%.9g, %.9g) at frame %zu\n",
                         i / 2, expected[i], expected[i + 1], heard[j], heard[j + 1], j / 2);
            return 1;
        }
        j += 2;
    }
    std::printf("mixscene: %zu frames equal after %zu silent frames; %zu underrun frames skipped\n",
                expected.size() / 2, lead, underrun);
    return 0;
}
