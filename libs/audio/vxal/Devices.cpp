/*
 * Runs the output side of the engine: it opens a device, gives it a mixing thread and replaces it
 * after a device change. Each thread loops until its stop flag is set, mixing a block with MixPass
 * and then moving the sources on by the same number of frames. The null device paces that loop by
 * the clock, the SDL device by the free space in its ring, and the file sink is driven by its
 * caller. The thread handle is taken by atomic exchange, so a thread is destroyed once however
 * often it is stopped.
 */
#include "audio/vxal/Devices.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioMixer.h"
#include "audio/vxal/MixPass.h"
#include "audio/vxal/Vxal.h"
#include "audioout/SdlAudioOutput.h"

namespace vxal {
namespace {

// 1 while the output device is current, 0 once a replacement is wanted; several changes before the
// next check lead to one reopen.
std::atomic<int32_t> g_device_current{1};

int32_t DeviceFormatFor(int32_t channels, bool is_float) {
    switch (channels) {
        case 1: return is_float ? 0x10010 : 0x1101;
        case 2: return is_float ? 0x10011 : 0x1103;
        case 4: return is_float ? 0x1206 : 0x1205;
        case 6: return is_float ? 0x120C : 0x120B;
        case 7: return is_float ? 0x120F : 0x120E;
        case 8: return is_float ? 0x1212 : 0x1211;
        default: return is_float ? 0x10010 : 0x1101;
    }
}

size_t FrameBytes(const ALCdevice_struct& device) {
    return size_t(device.channels) * size_t(FormatBytesPerSample(device.format));
}

// What a mixing thread starts with: its device and, once the create hook has returned it, its own
// handle (the thread may run before the hook returns). The thread frees it when it ends.
struct ThreadStart {
    ALCdevice_struct* device;
    std::atomic<void*> handle{nullptr};
};

// Starts a new mixing thread first and then stops one left from before.
void ReplaceThread(ALCdevice_struct* device, void (*main)(void*)) {
    void* old = device->thread.exchange(nullptr);
    auto* start = new ThreadStart{device};
    void* fresh = nullptr;
    if (VxalThreads().create(&fresh, main, start)) {
        // Once the handle is stored the new thread may free the record at any moment, so nothing
        // here touches start afterwards.
        start->handle.store(fresh);
        device->thread.store(fresh);
    } else {
        // No thread exists to free the record in this case; device->thread stays null and the old
        // thread is still stopped below.
        delete start;
    }
    if (old) VxalThreads().destroy(old);
}

// The thread's device and handle; the record is freed.
template <typename Device>
Device* TakeStart(void* argument, void** handle) {
    auto* start = static_cast<ThreadStart*>(argument);
    while (!(*handle = start->handle.load())) VxalThreads().sleep(1);
    auto* device = static_cast<Device*>(start->device);
    delete start;
    return device;
}

}  // namespace

void ALCdevice_struct::SetChannelMap() {
    // Index is the output channel, value the speaker: in quad, channels 2 and 3 play speakers 4
    // and 5. Entries past the copied count keep their old values.
    static constexpr int32_t kQuad[] = {0, 1, 4, 5};
    static constexpr int32_t kSurround51[] = {0, 1, 2, 3, 4, 5};
    static constexpr int32_t kSurround61[] = {0, 1, 2, 3, 6, 7, 8};
    static constexpr int32_t kSurround71[] = {0, 1, 2, 3, 4, 5, 7, 8};
    auto set = [&](const int32_t* map, size_t count) { std::memcpy(channel_map, map, count * sizeof(int32_t)); };
    if (format >= 0x1204 && format <= 0x1206) set(kQuad, 4);
    if (format >= 0x120A && format <= 0x120C) set(kSurround51, 6);
    if (format >= 0x120D && format <= 0x120F) set(kSurround61, 7);
    if (format >= 0x1210 && format <= 0x1212) set(kSurround71, 8);
}

ALCdevice_null::~ALCdevice_null() {
    // The thread mixes into block_buffer, so it has to end before the buffer is released.
    StopThread();
    if (block_buffer) VxalAllocator().release(block_buffer);
}

void ALCdevice_null::StartThread() {
    if (!block_buffer) block_buffer = VxalAllocator().allocate(size_t(update_size) * FrameBytes(*this));
    // Set before the thread exists, because the thread reads it as the origin of its pace.
    start_time = VxalNow();
    ReplaceThread(this, ThreadMain);
}

void ALCdevice_null::StopThread() {
    if (void* handle = thread.exchange(nullptr)) VxalThreads().destroy(handle);
}

void ALCdevice_null::ThreadMain(void* self) {
    void* handle;
    auto* device = TakeStart<ALCdevice_null>(self, &handle);
    // Nanoseconds per block, cut to whole microseconds: 1600 frames at 48000 Hz give 33,333 us, so
    // 33,333,000.
    const int64_t period = int64_t(double(device->update_size) / device->frequency * 1e6) * 1000;
    int64_t t0 = device->start_time;
    while (!VxalThreads().stop_requested(handle)) {
        // Frames due since t0. A late wake-up is made good block by block: with 3,300 due and
        // blocks of 1,600, two are mixed and the last 100 stay due, because t0 moves only by whole
        // periods.
        int64_t frames = int64_t(double(device->frequency) * double(VxalNow() - t0) / 1e9);
        bool mixed = false;
        while (frames >= device->update_size) {
            t0 += period;
            MixPass(device, device->block_buffer, device->update_size, true);
            AdvanceSources(device, device->update_size);
            frames -= device->update_size;
            mixed = true;
        }
        if (!mixed) VxalThreads().sleep(1);
    }
}

ALCdevice_sdl::~ALCdevice_sdl() {
    StopThread();
    delete output;
}

void ALCdevice_sdl::Open() {
    std::string error;
    std::unique_ptr<tw::SdlAudioOutput> opened = tw::SdlAudioOutput::Open(48000, 2, 480, &error);
    if (!opened) {
        // vxalcStartDevice finds this error after Open and gives up on the device. output stays
        // null, which the other methods check for.
        VxalSetDeviceError(AL_INVALID_VALUE);
        return;
    }
    output = opened.release();
    frequency = output->format().frequency;
    channels = output->format().channels;
    format = DeviceFormatFor(channels, output->format().is_float);
}

void ALCdevice_sdl::Stop() {
    if (output) output->Stop();
}

void ALCdevice_sdl::Start() {
    if (output) output->Start();
}

void ALCdevice_sdl::StartThread() {
    if (output) ReplaceThread(this, ThreadMain);
}

void ALCdevice_sdl::StopThread() {
    // Clearing the handle first makes a second call, such as the destructor's after
    // vxalcCloseDevice, return at once.
    void* handle = thread.exchange(nullptr);
    if (!handle) return;
    // The destroy hook sets the stop flag and joins; the callback's posts wake the thread to see it.
    if (output) output->Wake();
    VxalThreads().destroy(handle);
}

void ALCdevice_sdl::ThreadMain(void* self) {
    void* handle;
    auto* device = TakeStart<ALCdevice_sdl>(self, &handle);
    tw::SdlAudioOutput* output = device->output;
    // Room for the whole ring, the most a single pass can be asked to fill.
    std::vector<uint8_t> block(size_t(output->ring_frames()) * size_t(output->frame_bytes()));
    while (!VxalThreads().stop_requested(handle)) {
        // Free frames in the ring: all of it less what still waits to be played.
        int32_t n = output->ring_frames() - output->Padding();
        if (n > 0) {
            CatchUpAfterReopen(device, n);
            MixPass(device, block.data(), n, true);
            AdvanceSources(device, n);
            output->Write(block.data(), n);
        }
        output->WaitForRead(2000);  // a time-out counts as a wake-up
    }
}

ALCdevice_filesink::ALCdevice_filesink(int32_t sink_format, int32_t sink_frequency) {
    format = sink_format;
    frequency = sink_frequency;
    channels = FormatChannels(sink_format);
}

void ALCdevice_filesink::Render(int32_t frames) {
    // The offset is kept rather than a pointer, since the resize may move the samples.
    size_t at = bytes.size();
    bytes.resize(at + size_t(frames) * FrameBytes(*this));
    MixPass(this, bytes.data() + at, frames, true);
    AdvanceSources(this, frames);
}

bool ALCdevice_filesink::WriteWav(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool is_float = FormatBytesPerSample(format) == 4;
    uint16_t bits = is_float ? 32 : 16;
    uint16_t block_align = uint16_t(channels * bits / 8);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size counts everything after this field: 4 bytes for WAVE, 24 for the fmt chunk, 8
    // for the data header, then the samples.
    u32(uint32_t(36 + bytes.size()));
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    // WAV format tag: 3 is float, 1 is integer PCM.
    u16(is_float ? 3 : 1);
    u16(uint16_t(channels));
    u32(uint32_t(frequency));
    // Bytes per second: 16-bit stereo at 48000 Hz has a block_align of 4 and gives 192,000.
    u32(uint32_t(frequency) * block_align);
    u16(block_align);
    u16(bits);
    std::fwrite("data", 1, 4, file);
    u32(uint32_t(bytes.size()));
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return std::fclose(file) == 0;
}

// The order matters: Open settles format and channels before panning is set up, and the thread
// comes last because it mixes with all of it at once. On false the device still belongs to the
// caller, who must delete it. Without check_errors the result is always true.
bool vxalcStartDevice(ALCdevice_struct* device, bool check_errors) {
    device->Open();
    if (check_errors && CheckDeviceError("Opening output device", "ALCdevice", "vxalcOpenDevice", 494)) return false;
    InitialisePanning(*device);
    if (check_errors && CheckDeviceError("Initialising panning", "ALCdevice", "vxalcOpenDevice", 496)) return false;
    device->Start();
    if (check_errors && CheckDeviceError("Resetting output device", "ALCdevice", "vxalcOpenDevice", 498)) return false;
    device->StartThread();
    if (check_errors && CheckDeviceError("Opening output device", "ALCdevice", "vxalcOpenDevice", 500)) return false;
    return true;
}

namespace {
std::atomic<ALCdevice_struct* (*)()> g_device_opener{nullptr};
}  // namespace

void VxalSetOutputDeviceOpener(ALCdevice_struct* (*opener)()) { g_device_opener.store(opener); }

ALCdevice_struct* vxalcOpenDevice() {
    // The opener's device is returned as it comes, without passing through vxalcStartDevice here.
    if (auto* opener = g_device_opener.load()) return opener();
    auto* device = new ALCdevice_sdl;
    // Set before the start, so the mixing thread sees it from its first pass.
    device->catch_up = VxalDefaultDeviceUnchanged() ? 0 : 1;
    if (vxalcStartDevice(device, true)) return device;
    // The destructor also stops a thread that had already started and deletes the output, so a
    // start that failed halfway needs no other cleanup.
    delete device;
    VxalLog(kVxalLogWarning, "Could not initialize audio output device. Falling back to dummy output.\n");
    auto* fallback = new ALCdevice_null;
    fallback->catch_up = VxalDefaultDeviceUnchanged() ? 0 : 1;
    vxalcStartDevice(fallback, false);
    // The fallback was started without checks, so an error it may have left is cleared here.
    VxalSetDeviceError(0);
    return fallback;
}

void vxalcCloseDevice(ALCdevice_struct* device) {
    // The thread uses the device and its output, so it must end before either is stopped or
    // deleted.
    device->StopThread();
    device->Stop();
    delete device;
}

void VxalOutputDeviceChanged() {
    g_device_current.exchange(0);
    VxalSetDefaultDeviceUnchanged(false);
}

bool VxalReopenOutputDeviceIfChanged() {
    // The exchange uses up the request even when there is no context or device to reopen.
    if (g_device_current.exchange(1) != 0) return false;
    ALCcontext* context = vxalGetContext();
    if (!context || !context->device) return false;
    vxalcCloseDevice(context->device);
    // Keeps the context from pointing at the deleted device while the next one is being opened.
    context->device = nullptr;
    ALCdevice_struct* device = vxalcOpenDevice();
    context->device = device;
    // The new device may differ in rate or channel count, and the mixer's effects depend on both.
    if (AudioMixer* mixer = GetMixer()) mixer->DeviceChanged({device->frequency, device->channels});
    return true;
}

}  // namespace vxal
