// Capture through SDL. SDL's callback runs on SDL's thread with each block it recorded; it copies
// the block into the next free slot of a single-producer ring of packets and never waits (a full
// ring drops the block). The stream's reader takes the packets in order from its own thread.
#include <SDL.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audioin/CaptureBackend.h"

namespace tw {
namespace {

// Results of our own for what SDL reports only as failure.
constexpr int32_t kNoAudio = -1;     // the audio subsystem would not start
constexpr int32_t kNoEndpoint = -2;  // no endpoint at that position
constexpr int32_t kOpenFailed = -3;  // SDL refused to open it
constexpr int32_t kNoPacket = -4;    // a packet was asked for while none waits

// About 10 ms at 16 kHz; SDL may choose another size.
constexpr uint16_t kBlockFrames = 160;
// Packets waiting for the reader: the reader drains every 10 ms, so 32 blocks are ample.
constexpr uint32_t kSlots = 32;

void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

class SdlCaptureStream : public CaptureStream {
public:
    // Made before SDL opens the device (the callback is given the record), set up after it.
    void Configure(SDL_AudioDeviceID device, const SDL_AudioSpec& have) {
        device_ = device;
        format_ = {have.freq, have.channels, 32};
        frame_bytes_ = int32_t(have.channels) * 4;
        slot_bytes_ = std::max<uint32_t>(have.size, uint32_t(frame_bytes_));
        storage_.reset(new uint8_t[size_t(slot_bytes_) * kSlots]);
    }
    ~SdlCaptureStream() override {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);  // waits for a callback in progress
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    const CaptureFormat& Format() const override { return format_; }
    int32_t Start() override {
        SDL_PauseAudioDevice(device_, 0);
        return 0;
    }
    int32_t Stop() override {
        SDL_PauseAudioDevice(device_, 1);
        return 0;
    }

    int32_t GetNextPacketSize(int32_t* frames) override {
        uint64_t at = read_.load(std::memory_order_relaxed);
        *frames = write_.load(std::memory_order_acquire) == at ? 0 : frames_[at % kSlots];
        return 0;
    }
    int32_t GetBuffer(CapturePacket* packet) override {
        uint64_t at = read_.load(std::memory_order_relaxed);
        if (write_.load(std::memory_order_acquire) == at) {
            *packet = {};
            return kNoPacket;
        }
        *packet = {storage_.get() + size_t(at % kSlots) * slot_bytes_, frames_[at % kSlots], format_.channels, 32,
                   false};
        return 0;
    }
    int32_t ReleaseBuffer() override {
        uint64_t at = read_.load(std::memory_order_relaxed);
        if (write_.load(std::memory_order_acquire) == at) return kNoPacket;
        read_.store(at + 1, std::memory_order_release);
        return 0;
    }

    static void Callback(void* self, uint8_t* stream, int length) {
        auto* capture = static_cast<SdlCaptureStream*>(self);
        uint64_t at = capture->write_.load(std::memory_order_relaxed);
        if (at - capture->read_.load(std::memory_order_acquire) >= kSlots) return;  // the reader is behind
        uint32_t bytes = std::min<uint32_t>(uint32_t(std::max(length, 0)), capture->slot_bytes_);
        bytes -= bytes % uint32_t(capture->frame_bytes_);
        std::memcpy(capture->storage_.get() + size_t(at % kSlots) * capture->slot_bytes_, stream, bytes);
        capture->frames_[at % kSlots] = int32_t(bytes) / capture->frame_bytes_;
        capture->write_.store(at + 1, std::memory_order_release);
    }

private:
    SDL_AudioDeviceID device_ = 0;
    CaptureFormat format_;
    int32_t frame_bytes_ = 0;
    uint32_t slot_bytes_ = 0;
    std::unique_ptr<uint8_t[]> storage_;
    int32_t frames_[kSlots] = {};
    // Packets counted from the start; the callback owns write_, the reader read_.
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

class SdlBackend : public CaptureBackend {
public:
    std::vector<std::string> Names() override {
        names_.clear();
        snd_lib_error_set_handler(SilentAlsaHandler);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names_;
        int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            names_.emplace_back(name ? name : "");
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return names_;
    }

    std::unique_ptr<CaptureStream> Open(int32_t index, const CaptureFormat& want, int32_t, int32_t* result) override {
        *result = 0;
        if (index < 0 || size_t(index) >= names_.size()) {
            *result = kNoEndpoint;
            return nullptr;
        }
        snd_lib_error_set_handler(SilentAlsaHandler);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *result = kNoAudio;
            return nullptr;
        }
        // SDL opens the device paused: no callback runs before the record is set up.
        auto stream = std::make_unique<SdlCaptureStream>();
        SDL_AudioSpec asked{};
        asked.freq = want.rate;
        asked.format = AUDIO_F32SYS;
        asked.channels = uint8_t(want.channels);
        asked.samples = kBlockFrames;
        asked.callback = SdlCaptureStream::Callback;
        asked.userdata = stream.get();
        SDL_AudioSpec have{};
        const char* name = names_[index].empty() ? nullptr : names_[index].c_str();
        // The endpoint's own rate and mono or stereo are taken as they are; SDL converts the rest.
        SDL_AudioDeviceID device = SDL_OpenAudioDevice(
            name, 1, &asked, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device != 0 && have.channels != 1 && have.channels != 2) {
            SDL_CloseAudioDevice(device);
            device = SDL_OpenAudioDevice(name, 1, &asked, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        }
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            *result = kOpenFailed;
            return nullptr;
        }
        stream->Configure(device, have);
        return stream;
    }

private:
    std::vector<std::string> names_;
};

}  // namespace

CaptureBackend& SdlCaptureBackend() {
    static SdlBackend backend;
    return backend;
}

}  // namespace tw
