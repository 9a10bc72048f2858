// The mix of 128 voices into 48 kHz stereo float in blocks of 480 frames, in ns per output frame:
// korvel's mix pass and source advance on a device without I/O, side by side with OpenAL Soft's
// loopback device (linear resampler, no HRTF) and SDL_mixer with 128 channels on SDL's disk
// driver into /dev/null (frames counted in its post-mix callback). Runs are interleaved and each
// figure is the median of five.
//
// Cases: 44.1 kHz 16-bit stereo voices (SDL_mixer converts them to the output format when it
// loads them: printed), 48 kHz 16-bit stereo voices, and korvel with eight effects on a bus that
// carries every voice.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/Vxal.h"

namespace {

constexpr int kVoices = 128;
constexpr int kBlock = 480;
constexpr int kBlocks = 400;  // four seconds of output a run
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// Wall time and the calling thread's CPU time: on a busy machine the second shows the work itself.
struct Cost {
    double wall = 0, cpu = 0;  // ns per output frame
};

double ThreadCpuNs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = ThreadCpuNs();
    Cost PerFrame(double frames) const {
        return {std::chrono::duration<double, std::nano>(Clock::now() - wall).count() / frames,
                (ThreadCpuNs() - cpu) / frames};
    }
};

// One second of a voice: a sine per voice, 16-bit stereo at the rate.
std::vector<int16_t> VoiceSamples(int rate, int voice) {
    std::vector<int16_t> samples(size_t(rate) * 2);
    double hz = 110 + 7.5 * voice;
    for (int i = 0; i < rate; ++i) {
        auto v = int16_t(std::lround(6000 * std::sin(2 * M_PI * hz * i / rate)));
        samples[2 * i] = v;
        samples[2 * i + 1] = int16_t(v / 2);
    }
    return samples;
}

// --- korvel ---

struct Korvel {
    vxal::ALCdevice_filesink* device = nullptr;
    std::vector<std::vector<int16_t>> data;
    std::vector<float> block = std::vector<float>(size_t(kBlock) * 2);

    void Start(int rate, bool effects) {
        device = new vxal::ALCdevice_filesink(0x10011, 48000);
        vxal::InitialisePanning(*device);
        vxal::vxalCreateContext(device);
        vxal::MixerCreate();
        int32_t bus = 0;
        if (effects) {
            vxal::VXAL_BusCreate(&bus);
            // Two of each kind that runs per sample: filters, shelves, delay, reverb, compressor.
            const double lpf[] = {0, 8000, 0.707}, hpf[] = {0, 80, 0.707}, peak[] = {0, 1000, 1, 1.5},
                         shelf[] = {0, 6000, 0.707, 0.8}, delay[] = {0, 0.25, 0.3, 0.3}, reverb[] = {0, 0.6, 0.4, 0.3},
                         compressor[] = {0, 1, 0.5, 4, 0.01, 0.1, 1}, tremolo[] = {0, 4, 0.5, 0, 0};
            const std::pair<int, const double*> chain[] = {{4, lpf},    {3, hpf},      {7, peak},        {8, shelf},
                                                           {1, delay}, {5, reverb}, {11, compressor}, {6, tremolo}};
            for (int slot = 0; slot < 8; ++slot) {
                int32_t effect = 0;
                vxal::VXAL_EffectCreate(chain[slot].first, chain[slot].second, &effect);
                vxal::VXAL_BusSetEffect(bus, slot, effect);
            }
        }
        std::vector<int32_t> sources(kVoices), buffers(kVoices);
        vxal::vxalGenSources(kVoices, sources.data());
        vxal::vxalGenBuffers(kVoices, buffers.data());
        data.clear();
        static const int kEmitter = 0;
        for (int v = 0; v < kVoices; ++v) {
            data.push_back(VoiceSamples(rate, v));
            vxal::vxalBufferData(buffers[size_t(v)], 0x1103, data.back().data(), int32_t(data.back().size() * 2), rate);
            int32_t id = sources[size_t(v)];
            vxal::vxalSourcei(id, 0x1009, buffers[size_t(v)]);
            vxal::vxalSourcei(id, 0x1007, 1);
            vxal::vxalSourcef(id, 0x100A, 0.05f);
            vxal::ALsource* source = vxal::FindSource(vxal::vxalGetContext(), id);
            double angle = 2 * M_PI * v / kVoices;
            source->position[0] = float(3 * std::sin(angle));
            source->position[2] = float(-3 * std::cos(angle));
            vxal::vxalSourcePlay(id);
        }
        if (effects) vxal::GetMixer()->RouteEmitter(&kEmitter, vxal::GetMixer()->FindBus(bus), sources.data(), kVoices);
    }
    void Mix() {
        vxal::MixPass(device, block.data(), kBlock, true);
        vxal::AdvanceSources(device, kBlock);
    }
    void Stop() {
        vxal::MixerDestroy();
        vxal::vxalDestroyContext();
    }
};

Cost TimeKorvel(int rate, bool effects) {
    Korvel korvel;
    korvel.Start(rate, effects);
    for (int i = 0; i < 10; ++i) korvel.Mix();  // first blocks: gains settle, buffers grow
    Stopwatch watch;
    for (int i = 0; i < kBlocks; ++i) korvel.Mix();
    Cost cost = watch.PerFrame(double(kBlocks) * kBlock);
    korvel.Stop();
    return cost;
}

}  // namespace

// The peers' headers define the OpenAL names as macros: they come after korvel's code.
#define AL_ALEXT_PROTOTYPES  // the loopback and resampler extensions are exported by the library
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <SDL.h>
#include <SDL_mixer.h>

namespace {

Cost TimeOpenAl(int rate) {
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) return {-1, -1};
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, 48000, ALC_HRTF_SOFT, ALC_FALSE, ALC_STEREO_SOURCES, kVoices,
                                 ALC_MONO_SOURCES, 0, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    ALint linear = 1;
    ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < resamplers; ++i) {
        if (std::strcmp(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i), "Linear") == 0) linear = i;
    }
    std::vector<ALuint> sources(kVoices), buffers(kVoices);
    alGenSources(kVoices, sources.data());
    alGenBuffers(kVoices, buffers.data());
    for (int v = 0; v < kVoices; ++v) {
        std::vector<int16_t> samples = VoiceSamples(rate, v);
        alBufferData(buffers[size_t(v)], AL_FORMAT_STEREO16, samples.data(), ALsizei(samples.size() * 2), rate);
        ALuint id = sources[size_t(v)];
        alSourcei(id, AL_BUFFER, ALint(buffers[size_t(v)]));
        alSourcei(id, AL_LOOPING, AL_TRUE);
        alSourcei(id, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcef(id, AL_GAIN, 0.05f);
        double angle = 2 * M_PI * v / kVoices;
        alSource3f(id, AL_POSITION, float(3 * std::sin(angle)), 0, float(-3 * std::cos(angle)));
    }
    alSourcePlayv(kVoices, sources.data());
    std::vector<float> block(size_t(kBlock) * 2);
    for (int i = 0; i < 10; ++i) alcRenderSamplesSOFT(device, block.data(), kBlock);
    Stopwatch watch;
    for (int i = 0; i < kBlocks; ++i) alcRenderSamplesSOFT(device, block.data(), kBlock);
    Cost cost = watch.PerFrame(double(kBlocks) * kBlock);
    alSourceStopv(kVoices, sources.data());
    alDeleteSources(kVoices, sources.data());
    alDeleteBuffers(kVoices, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return cost;
}

std::atomic<int64_t> g_mixed_frames{0};
std::atomic<double> g_mixer_cpu{0};  // SDL's audio thread's CPU time at its last post-mix call

void CountFrames(void*, Uint8*, int bytes) {
    g_mixer_cpu = ThreadCpuNs();
    g_mixed_frames += bytes / 8;
}

// A WAVE image of a voice, which SDL_mixer converts to its output format as it loads it.
std::vector<uint8_t> WaveImage(int rate, int voice) {
    std::vector<int16_t> samples = VoiceSamples(rate, voice);
    uint32_t data = uint32_t(samples.size() * 2);
    std::vector<uint8_t> image(44 + data);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    std::memcpy(&image[0], "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(&image[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate) * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&image[36], "data", 4);
    put32(40, data);
    std::memcpy(&image[44], samples.data(), data);
    return image;
}

Cost TimeSdlMixer(int rate, bool print) {
    if (Mix_OpenAudio(48000, AUDIO_F32SYS, 2, kBlock) != 0) return {-1, -1};
    Mix_AllocateChannels(kVoices);
    std::vector<Mix_Chunk*> chunks;
    for (int v = 0; v < kVoices; ++v) {
        std::vector<uint8_t> image = WaveImage(rate, v);
        chunks.push_back(Mix_LoadWAV_RW(SDL_RWFromConstMem(image.data(), int(image.size())), 1));
        Mix_VolumeChunk(chunks.back(), MIX_MAX_VOLUME / 20);
    }
    if (print) {
        std::printf("SDL_mixer converted each %d Hz voice at load: %u bytes of 48 kHz stereo float (from %d bytes)\n",
                    rate, chunks[0]->alen, rate * 4);
    }
    Mix_SetPostMix(CountFrames, nullptr);
    for (int v = 0; v < kVoices; ++v) Mix_PlayChannel(v, chunks[size_t(v)], -1);
    const int64_t warm = 10 * kBlock, target = int64_t(kBlocks) * kBlock;
    g_mixed_frames = 0;
    while (g_mixed_frames < warm) std::this_thread::yield();
    int64_t from = g_mixed_frames.load();
    double cpu_from = g_mixer_cpu.load();
    auto start = Clock::now();
    while (g_mixed_frames < from + target) std::this_thread::yield();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    int64_t frames = g_mixed_frames.load() - from;
    double cpu = g_mixer_cpu.load() - cpu_from;
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
    return {ns / double(frames), cpu / double(frames)};
}

double Median(std::vector<Cost> costs, double Cost::*field) {
    std::vector<double> values;
    for (const Cost& cost : costs) values.push_back(cost.*field);
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    SDL_Init(SDL_INIT_AUDIO);
    std::printf("ns per output frame, %d voices, 48 kHz stereo float, %d-frame blocks, median of %d interleaved runs\n",
                kVoices, kBlock, kRuns);
    std::printf("(wall time / CPU time of the mixing thread)\n");
    std::printf("%-32s %17s %17s %17s\n", "case", "korvel", "OpenAL Soft", "SDL_mixer");
    auto cell = [](const std::vector<Cost>& costs) {
        static char text[4][32];
        static int next = 0;
        char* out = text[next++ % 4];
        std::snprintf(out, 32, "%7.1f / %7.1f", Median(costs, &Cost::wall), Median(costs, &Cost::cpu));
        return out;
    };
    for (int rate : {44100, 48000}) {
        std::vector<Cost> korvel, openal, mixer;
        for (int run = 0; run < kRuns; ++run) {
            korvel.push_back(TimeKorvel(rate, false));
            openal.push_back(TimeOpenAl(rate));
            mixer.push_back(TimeSdlMixer(rate, run == 0 && rate == 44100));
        }
        char name[64];
        std::snprintf(name, sizeof name, "%d Hz 16-bit stereo voices", rate);
        std::printf("%-32s %17s %17s %17s\n", name, cell(korvel), cell(openal), cell(mixer));
    }
    std::vector<Cost> effects;
    for (int run = 0; run < kRuns; ++run) effects.push_back(TimeKorvel(48000, true));
    std::printf("%-32s %17s %17s %17s\n", "48 kHz voices + 8 bus effects", cell(effects), "-", "-");
    SDL_Quit();
    return 0;
}
