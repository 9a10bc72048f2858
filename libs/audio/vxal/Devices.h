// Output devices: the base record the mix pass reads, the null device (real-time pace, no sound),
// the SDL device (a ring the SDL callback reads and our mixing thread fills) and the file sink
// (tests: no thread, each render call mixes a block on the injected clock and keeps it for a WAV).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {
class SdlAudioOutput;
}

namespace vxal {

class ALCdevice_struct {
public:
    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    // Output channel to speaker, by format; other formats keep what panning wrote.
    virtual void SetChannelMap();
    virtual void Open() {}
    virtual void Stop() {}
    virtual void Start() {}
    virtual void StartThread() {}
    virtual void StopThread() {}
    // Recording; only capture devices (audio/vxal/Capture.h) do anything.
    virtual void OpenCapture(int32_t /*rate*/, int32_t /*bytes*/) {}
    virtual void CloseCapture() {}
    virtual void StartCapture() {}
    virtual void StopCapture() {}
    virtual void ReadCapturedSamples(void* /*destination*/, int32_t /*count*/) {}
    virtual int32_t CapturedSamplesAvailable() { return 0; }

    int32_t format = 0x1103;
    int32_t frequency = 48000;
    int32_t update_size = 1600;
    int32_t listener_mask = 1;
    int32_t channels = 2;
    int32_t channel_map[9] = {};
    float panning[512][9] = {};
    uint8_t catch_up = 0;
    std::atomic<void*> thread{nullptr};  // the mixing thread's hook handle
};

// Plays nothing; a thread mixes blocks of update size frames at real-time pace on VxalNow().
class ALCdevice_null : public ALCdevice_struct {
public:
    ~ALCdevice_null() override;
    void StartThread() override;
    void StopThread() override;

    void* block_buffer = nullptr;
    int64_t start_time = 0;  // when the thread was started: the pace counts from it

private:
    static void ThreadMain(void* self);
};

// SDL output: 48 kHz stereo float asked for, about 10 ms; the device format follows what SDL gives
// when it is float or 16-bit over 1, 2, 4, 6, 7 or 8 channels (SDL converts anything else).
class ALCdevice_sdl : public ALCdevice_struct {
public:
    ~ALCdevice_sdl() override;
    void Open() override;  // 0xA003 when SDL cannot open an output
    void Stop() override;
    void Start() override;
    void StartThread() override;
    void StopThread() override;

    tw::SdlAudioOutput* output = nullptr;

private:
    static void ThreadMain(void* self);
};

// Tests only: no thread; Render mixes and advances n frames and appends them to the samples kept,
// which WriteWav saves as PCM16 (format 0x1103) or float (0x10011) WAV.
class ALCdevice_filesink : public ALCdevice_struct {
public:
    explicit ALCdevice_filesink(int32_t format = 0x1103, int32_t frequency = 48000);
    void Render(int32_t frames);
    bool WriteWav(const std::string& path) const;

    std::vector<uint8_t> bytes;  // every rendered block, in the device format
};

// Opens the default output (SDL), falling back to the null device; never none. Logs the AL error
// line and "Could not initialize audio output device. Falling back to dummy output.\n" on fallback.
// With an opener installed (tests: a file sink), the opener's device instead.
ALCdevice_struct* vxalcOpenDevice();
void VxalSetOutputDeviceOpener(ALCdevice_struct* (*opener)());
// Opens, pans, starts and gives a thread to a device made by the caller; false on an AL error.
bool vxalcStartDevice(ALCdevice_struct* device, bool check_errors);
// Stops the device's thread, stops it and deletes it.
void vxalcCloseDevice(ALCdevice_struct* device);

// The device-current word: 0 after a device loss or a forced reopen, so that the next engine tick
// replaces the output device.
void VxalOutputDeviceChanged();
// Exchanges the word with 1; when it was 0 and a context with a device exists, closes the device,
// opens the default one into the context and resets the mixer's effects for its format. True when
// it reopened.
bool VxalReopenOutputDeviceIfChanged();

}  // namespace vxal
