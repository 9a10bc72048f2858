// The jukebox: a stand-in for a game that drives the whole audio engine through its entry points
// on the test clock, 60 ticks a second, with a 12 kHz 16-bit stereo file sink as the output device.
// It plays a WAV, an Ogg decoded on load, an Ogg streamed from its file with a loop, a two-stem sync
// group, a recording from SDL's disk-driver input played back as a buffer sound, and a three-block
// play queue. Threads are held: the driver runs the decoder, sync-group and capture passes itself
// between blocks, so every run gives the same samples. It prints every event it pops and writes
// the output; both are compared with the expected files.
//
//   audio_jukebox <fixtures dir> <expected dir> <output dir> [--update]
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/BufferSounds.h"
#include "audio/vxal/Capture.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/Engine.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/SyncGroups.h"
#include "audio/vxal/Voices.h"
#include "audio/vxal/Vxal.h"

using namespace vxal;

namespace {

constexpr int32_t kRate = 12000;
constexpr int32_t kTicksPerSecond = 60;
constexpr int32_t kFramesPerTick = kRate / kTicksPerSecond;
constexpr int32_t kTicks = 150;  // 2.5 s

std::string g_events;  // every line the jukebox prints, kept for the comparison

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_events += line;
    std::fputs(line, stdout);
}

// The engine's log goes to the events too: errors and warnings are part of what is heard.
void Logger(int level, const char* format, ...) {
    if (level > 3) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Print("log %d: %s", level, text);
}

int64_t g_now = 1000000000;
int64_t Clock() { return g_now; }

ALCdevice_filesink* g_sink = nullptr;
ALCdevice_struct* OpenSink() {
    g_sink = new ALCdevice_filesink(AL_FORMAT_STEREO16, kRate);
    InitialisePanning(*g_sink);
    return g_sink;
}

// Threads that never run: the driver does their passes.
int HeldCreate(void** out, void (*)(void*), void*) {
    static int handle;
    *out = &handle;
    return 1;
}
void HeldDestroy(void*) {}
void HeldSleep(uint32_t) {}
int HeldStopRequested(void*) { return 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

// A group-file entry: a u32 length, then the bytes.
std::vector<uint8_t> Entry(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> entry(4);
    uint32_t size = uint32_t(bytes.size());
    std::memcpy(entry.data(), &size, 4);
    entry.insert(entry.end(), bytes.begin(), bytes.end());
    return entry;
}

// A mono 16-bit RIFF WAVE of a sine.
std::vector<uint8_t> SineWave(int32_t rate, double hertz, double seconds, double level) {
    int32_t frames = int32_t(rate * seconds);
    std::vector<uint8_t> wave;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) wave.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        for (int i = 0; i < 2; ++i) wave.push_back(uint8_t(v >> (8 * i)));
    };
    wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
    u32(uint32_t(36 + frames * 2));
    wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate * 2));
    u16(2);
    u16(16);
    wave.insert(wave.end(), {'d', 'a', 't', 'a'});
    u32(uint32_t(frames * 2));
    for (int32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t(std::lround(level * 32767 * std::sin(i * hertz * 2 * M_PI / rate)))));
    return wave;
}

std::vector<int16_t> SineBlock(int32_t rate, double hertz, int32_t frames, double level) {
    std::vector<int16_t> block(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        block[size_t(i)] = int16_t(std::lround(level * 32767 * std::sin(i * hertz * 2 * M_PI / rate)));
    }
    return block;
}

int32_t AddAsset(const char* name, int32_t kind, int32_t index, float length) {
    AudioAssetDesc desc;
    desc.name = name;
    desc.kind = kind;
    desc.group_index = index;
    desc.length = length;
    int32_t id = -1;
    if (VXAL_AudioCreate(&desc, &id) != 0) Print("create %s failed: %s", name, VXAL_GetLastError());
    return id;
}

int32_t Play(int32_t sound, double gain, bool loop) {
    AudioPlayParams params;
    params.sound = sound;
    params.gain = gain;
    params.loop = loop ? 1 : 0;
    params.priority = 1;
    int32_t instance = -1;
    VXAL_AudioPlay(&params, &instance);
    Print("play %d -> instance %d\n", sound, instance);
    return instance;
}

// Records from the first capture endpoint (SDL's disk driver reading a file of floats) until count
// samples after the leading silence have come in. The endpoint runs on SDL's own thread, so this
// waits for it; its samples are the file's whatever the timing.
std::vector<int16_t> Record(int32_t count) {
    std::vector<int16_t> samples;
    int32_t devices = 0;
    VXAL_InputGetDeviceCount(&devices);
    int32_t handle = -1;
    if (devices < 1 || VXAL_InputOpen(0, &handle) != 0) {
        Print("no capture endpoint: %s", VXAL_GetLastError());
        return samples;
    }
    bool started = false;
    for (int i = 0; i < 20000 && int32_t(samples.size()) < count; ++i) {
        VxalInputDevice(handle)->DrainPackets();
        int32_t bytes = 0;
        VXAL_InputGetAvailable(handle, &bytes);
        if (bytes > 0) {
            std::vector<int16_t> more(size_t(bytes) / 2);
            VXAL_InputRead(handle, more.data(), bytes & ~1);
            for (int16_t s : more) {
                started = started || s != 0;
                if (started && int32_t(samples.size()) < count) samples.push_back(s);
            }
        }
        if (int32_t(samples.size()) < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    VXAL_InputClose(handle);
    int64_t sum = 0;
    for (int16_t s : samples) sum += s;
    Print("recorded %zu samples, first %d, sum %lld\n", samples.size(), samples.empty() ? 0 : samples[0],
          static_cast<long long>(sum));
    return samples;
}

// The passes the held threads would make.
void RunPasses() {
    for (SOggThread* record : OggAudio().threads) {
        if (record && record->initialised) OggThreadPass(record);
    }
    for (SOggSyncGroup* group : OggAudio().sync_groups) {
        if (group) SyncGroupPass(group);
    }
}

void DrainEvents(int32_t tick) {
    SoundEndedEvent ended;
    while (VXAL_PopSoundEndedEvent(&ended) == 0) {
        Print("tick %d: sound ended: instance %d asset %d stopped %d\n", tick, ended.instance_id, ended.asset_id,
              ended.was_stopped);
    }
    int32_t count = 0;
    VXAL_QueueGetEventCount(&count);
    if (count > 0) {
        std::vector<QueueEvent> events(static_cast<size_t>(count));
        VXAL_QueueGetEvents(events.data());
        for (const QueueEvent& event : events) {
            Print("tick %d: queue %d played block %d shutdown %d\n", tick, event.queue_id, event.buffer_index,
                  event.shutdown);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <fixtures dir> <expected dir> <output dir> [--update]\n", argv[0]);
        return 2;
    }
    const std::string fixtures = argv[1], expected = argv[2], output = argv[3];
    const bool update = argc > 4 && std::strcmp(argv[4], "--update") == 0;

    // The microphone: SDL's disk driver reading a file of floats (16 kHz mono, as the input asks).
    const std::string input = output + "/jukebox_in.raw";
    {
        std::vector<float> floats;
        for (int i = 0; i < 1600; ++i) floats.push_back(0.4f * std::sin(float(i) * 2.0f * float(M_PI) * 300.0f / 16000.0f) + 0.05f);
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(floats.data()), std::streamsize(floats.size() * 4));
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);

    static const VXAL_LoggerFunctions logger{Logger};
    static const VXAL_ThreadFunctions threads{HeldCreate, HeldDestroy, HeldSleep, HeldStopRequested};
    VXAL_SetLogger(&logger);
    VXAL_SetThreadFunctions(&threads);
    VxalSetClock(Clock);
    VxalSetOutputDeviceOpener(OpenSink);

    // The game file's sounds, as a host registers them before the engine starts.
    int32_t group0 = -1;
    VXAL_AudioGroupCreate("audiogroup_default", &group0);
    std::vector<uint8_t> wav = Entry(SineWave(22050, 660, 0.3, 0.5));
    std::vector<uint8_t> ogg = Entry(ReadFile(fixtures + "/mono440.ogg"));
    int32_t beep = AddAsset("snd_beep", 101, 0, 0.3f);
    int32_t tune = AddAsset("snd_tune", 103, 1, 1.0f);
    VXAL_AudioGroupSetAssetData(group0, 0, wav.data());
    VXAL_AudioGroupSetAssetData(group0, 1, ogg.data());
    VXAL_Init();
    Print("engine started: %d voices\n", EngineSourceCount());
    VXAL_EngineSetNumVoices(16);

    std::vector<int16_t> recording = Record(1600);
    int32_t voice_sound = -1;
    VXAL_BufferSoundCreate(recording.data(), 42, 0, 16000, 0, int32_t(recording.size() * 2), 0, &voice_sound);
    Print("buffer sound %d\n", voice_sound);

    int32_t music = -1;
    VXAL_StreamCreate((fixtures + "/stereo48k_click.ogg").c_str(), &music);
    int32_t stem_a = -1, stem_b = -1, group = -1, track = -1;
    VXAL_StreamCreate((fixtures + "/stem_a.ogg").c_str(), &stem_a);
    VXAL_StreamCreate((fixtures + "/stem_b.ogg").c_str(), &stem_b);
    VXAL_SyncGroupCreate(0, &group);
    VXAL_SyncGroupAddTrack(group, stem_a, &track);
    VXAL_SyncGroupAddTrack(group, stem_b, &track);
    VXAL_AudioSetGain(stem_a, 0.25f, 0);
    VXAL_AudioSetGain(stem_b, 0.25f, 0);

    int32_t queue = -1;
    VXAL_QueueCreate(0, 8000, 0, 1, &queue);
    std::vector<std::vector<int16_t>> blocks;
    for (double hertz : {500.0, 600.0, 700.0}) blocks.push_back(SineBlock(8000, hertz, 800, 0.3));

    int32_t streamed = -1;
    for (int32_t tick = 0; tick < kTicks; ++tick) {
        switch (tick) {
            case 0:
                Play(beep, 0.5, false);
                Play(tune, 0.4, false);
                break;
            case 12:
                VXAL_SyncGroupStart(group);
                Print("sync group %d started\n", group);
                break;
            case 30:
                streamed = Play(music, 0.5, true);
                VXAL_AudioSetLoopEnd(streamed, 0.5);
                break;
            case 60:
                for (int32_t i = 0; i < 3; ++i) {
                    int32_t instance = -1;
                    VXAL_QueueBuffer(queue, blocks[size_t(i)].data(), 10 + i, 0, 1600, &instance);
                }
                Play(queue, 0.6, false);
                break;
            case 72:
                VXAL_SyncGroupStop(group);
                Print("sync group %d stopped\n", group);
                break;
            case 90:
                Play(voice_sound, 0.8, false);
                break;
            case 120:
                VXAL_AudioStop(streamed);
                break;
            default: break;
        }
        VXAL_Tick();
        DrainEvents(tick);
        RunPasses();
        g_sink->Render(kFramesPerTick);
        g_now += 1000000000 / kTicksPerSecond;
    }
    VXAL_Tick();
    DrainEvents(kTicks);

    std::string wav_path = output + "/jukebox.wav";
    g_sink->WriteWav(wav_path);
    VXAL_QueueFree(queue);
    VXAL_Shutdown();
    std::remove(input.c_str());

    std::vector<uint8_t> heard = ReadFile(wav_path);
    std::string heard_bytes(heard.begin(), heard.end());
    if (update) {
        WriteFile(expected + "/expected.txt", g_events);
        WriteFile(expected + "/expected.wav", heard_bytes);
        return 0;
    }
    std::vector<uint8_t> want_events = ReadFile(expected + "/expected.txt");
    std::vector<uint8_t> want_wav = ReadFile(expected + "/expected.wav");
    bool events_match = std::string(want_events.begin(), want_events.end()) == g_events;
    bool wav_match = want_wav == heard;
    if (!events_match) std::fprintf(stderr, "events differ from %s/expected.txt\n", expected.c_str());
    if (!wav_match) {
        size_t at = 0;
        while (at < want_wav.size() && at < heard.size() && want_wav[at] == heard[at]) ++at;
        std::fprintf(stderr, "output differs from %s/expected.wav at byte %zu (%zu and %zu bytes)\n",
                     expected.c_str(), at, heard.size(), want_wav.size());
    }
    return events_match && wav_match ? 0 : 1;
}
