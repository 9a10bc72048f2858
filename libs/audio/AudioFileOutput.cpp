/*
 * Renders the engine's sound to a WAV file instead of a device when an environment variable names
 * a path. AudioFileOutputStart installs a clock, a device opener and thread functions; once the
 * opener has made the sink, each AudioFileOutputFrame does the workers' passes, renders one tick
 * and advances the clock. AudioFileOutputFinish writes the file. All of them share one
 * FileOutputState, and without a sink the last two do nothing.
 */
#include "audio/AudioFileOutput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/Devices.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/OggStreaming.h"
#include "audio/vxal/SyncGroups.h"
#include "audio/vxal/Vxal.h"

namespace tw {

namespace {

constexpr int32_t kFileOutputRate = 48000;
constexpr int32_t kFileOutputFramesPerSecond = 60;

struct FileOutputState {
    std::string path;
    vxal::ALCdevice_filesink* sink = nullptr;
    int64_t now = 1000000000;  // the engine's clock, in nanoseconds
};

FileOutputState& FileOutput() {
    static FileOutputState state;
    return state;
}

// Time moves only in AudioFileOutputFrame, so it does not depend on how fast frames really run.
int64_t FileOutputClock() { return FileOutput().now; }

vxal::ALCdevice_struct* FileOutputOpen() {
    auto* sink = new vxal::ALCdevice_filesink(vxal::AL_FORMAT_STEREO16, kFileOutputRate);
    vxal::InitialisePanning(*sink);
    FileOutput().sink = sink;
    return sink;
}

// Worker threads never start: the frame runs their passes. A group load has no loop to hold, so
// it is done when asked and its loaded event comes at the next tick.
int FileOutputThreadCreate(void** handle, void (*function)(void*), void* argument) {
    // Its address is just a non-null handle shared by all threads; the other thread functions
    // ignore it.
    static int held;
    *handle = &held;
    if (function == vxal::AudioGroupLoaderThread) function(argument);
    return 1;
}
void FileOutputThreadDestroy(void*) {}
void FileOutputSleep(uint32_t) {}
int FileOutputStopRequested(void*) { return 0; }

const vxal::VXAL_ThreadFunctions kFileOutputThreads{FileOutputThreadCreate, FileOutputThreadDestroy,
                                                    FileOutputSleep, FileOutputStopRequested};

}  // namespace

bool AudioFileOutputStart(const vxal::VXAL_ThreadFunctions** threads) {
    const char* path = std::getenv("KORVEL_AUDIO_FILE");
    // An unset or empty variable leaves the engine's hooks and `*threads` untouched.
    if (!path || !*path) return false;
    FileOutput().path = path;
    vxal::VxalSetClock(FileOutputClock);
    vxal::VxalSetOutputDeviceOpener(FileOutputOpen);
    *threads = &kFileOutputThreads;
    return true;
}

void AudioFileOutputFrame() {
    FileOutputState& state = FileOutput();
    if (!state.sink) return;
    for (vxal::SOggThread* record : vxal::OggAudio().threads) {
        if (record && record->initialised) vxal::OggThreadPass(record);
    }
    for (vxal::SOggSyncGroup* group : vxal::OggAudio().sync_groups) {
        if (group) vxal::SyncGroupPass(group);
    }
    // 48000 / 60 gives exactly 800 sample frames a tick.
    state.sink->Render(kFileOutputRate / kFileOutputFramesPerSecond);
    // Integer division gives 16666666 ns, so 60 ticks advance the clock 40 ns short of a second.
    state.now += 1000000000 / kFileOutputFramesPerSecond;
}

void AudioFileOutputFinish() {
    FileOutputState& state = FileOutput();
    if (!state.sink) return;
    if (!state.sink->WriteWav(state.path)) std::fprintf(stderr, "Could not write the audio file %s\n", state.path.c_str());
    // Makes any later frame or finish call a no-op.
    state.sink = nullptr;
}

}  // namespace tw
