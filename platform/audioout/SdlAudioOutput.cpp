/*
 * Plays interleaved frames through SDL by way of a byte ring. Open settles the format and sizes
 * the ring, Start lets the callback run, and one producer thread then appends with Write and
 * sleeps in WaitForRead until the callback posts the semaphore. Both positions only grow and are
 * reduced modulo the capacity on use, so equal positions mean an empty ring and a full one needs
 * no spare slot.
 */
#include "audioout/SdlAudioOutput.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tw {
namespace {

// Without a sound card ALSA prints its own lines to stderr on every open; SDL's failure is what
// we report.
void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

bool TakenAsIs(const SDL_AudioSpec& spec) {
    bool format = spec.format == AUDIO_F32SYS || spec.format == AUDIO_S16SYS;
    bool channels = spec.channels == 1 || spec.channels == 2 || spec.channels == 4 || spec.channels == 6 ||
                    spec.channels == 7 || spec.channels == 8;
    return format && channels;
}

}  // namespace

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(int32_t frequency, int32_t channels, int32_t block_frames,
                                                     std::string* error) {
    snd_lib_error_set_handler(SilentAlsaHandler);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput);
    sem_init(&output->read_signal_, 0, 0);
    SDL_AudioSpec want{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = uint8_t(channels);
    want.samples = uint16_t(block_frames);
    want.callback = Callback;
    want.userdata = output.get();
    SDL_AudioSpec have{};
    int any_change = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, any_change);
    // The second open leaves out the format and channel flags, so SDL converts from the float
    // samples and channel count asked for. A device that offers 3 channels takes this path; the
    // rate may still differ from the request.
    if (output->device_ != 0 && !TakenAsIs(have)) {
        SDL_CloseAudioDevice(output->device_);
        output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    // With device_ at 0 the destructor returns at once, so the semaphore and the audio subsystem
    // are released by hand here.
    if (output->device_ == 0) {
        if (error) *error = SDL_GetError();
        sem_destroy(&output->read_signal_);
        output.reset();  // nothing of SDL's is left to close
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->format_ = {have.freq, have.channels, have.format == AUDIO_F32SYS};
    output->frame_bytes_ = have.channels * (output->format_.is_float ? 4 : 2);
    // Two callbacks' worth: one being played while the other is mixed.
    output->ring_frames_ = std::max<int32_t>(have.samples, 1) * 2;
    output->ring_.reset(new uint8_t[size_t(output->ring_frames_) * output->frame_bytes_]);
    return output;
}

SdlAudioOutput::~SdlAudioOutput() {
    if (device_ == 0) return;
    // The device closes first because Callback still uses read_signal_ and the ring.
    SDL_CloseAudioDevice(device_);  // waits for a callback in progress
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sem_destroy(&read_signal_);
}

void SdlAudioOutput::Start() { SDL_PauseAudioDevice(device_, 0); }
void SdlAudioOutput::Stop() { SDL_PauseAudioDevice(device_, 1); }

int32_t SdlAudioOutput::Padding() const {
    uint64_t written = write_.load(std::memory_order_acquire);
    uint64_t read = read_.load(std::memory_order_acquire);
    return int32_t((written - read) / uint64_t(frame_bytes_));
}

int32_t SdlAudioOutput::Write(const void* frames, int32_t count) {
    count = std::min(count, ring_frames_ - Padding());
    if (count <= 0) return 0;
    const size_t capacity = size_t(ring_frames_) * frame_bytes_;
    uint64_t at = write_.load(std::memory_order_relaxed);
    size_t bytes = size_t(count) * frame_bytes_;
    size_t start = at % capacity;
    // The copy splits where the ring ends. With 960 ring frames of 8 bytes the capacity is 7680,
    // so 100 frames at position 7200 put 480 bytes at the end and 320 at the front.
    size_t first = std::min(bytes, capacity - start);
    std::memcpy(ring_.get() + start, frames, first);
    std::memcpy(ring_.get(), static_cast<const uint8_t*>(frames) + first, bytes - first);
    write_.store(at + bytes, std::memory_order_release);
    return count;
}

// Posts add up: one left by an earlier callback or by Wake gives true at once, so true does not
// prove that the ring has room.
bool SdlAudioOutput::WaitForRead(int32_t timeout_ms) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += long(timeout_ms % 1000) * 1000000;
    // sem_timedwait rejects a nanosecond field of a full second or more. Waiting 1500 ms from 10.7
    // s first gives 11 s and 1200000000 ns, carried to 12.2 s. The deadline is absolute, so a
    // retry after a signal does not lengthen the wait.
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    while (sem_timedwait(&read_signal_, &until) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void SdlAudioOutput::Wake() { sem_post(&read_signal_); }

void SdlAudioOutput::Callback(void* self, uint8_t* stream, int length) {
    auto* output = static_cast<SdlAudioOutput*>(self);
    const size_t capacity = size_t(output->ring_frames_) * output->frame_bytes_;
    uint64_t at = output->read_.load(std::memory_order_relaxed);
    uint64_t available = output->write_.load(std::memory_order_acquire) - at;
    size_t bytes = std::min<uint64_t>(available, uint64_t(length));
    bytes -= bytes % size_t(output->frame_bytes_);
    size_t start = at % capacity;
    size_t first = std::min(bytes, capacity - start);
    std::memcpy(stream, output->ring_.get() + start, first);
    std::memcpy(stream + first, output->ring_.get(), bytes - first);
    std::memset(stream + bytes, 0, size_t(length) - bytes);  // silence on underrun
    // Stored after the copy, since Write may overwrite these bytes once it sees the new position.
    output->read_.store(at + bytes, std::memory_order_release);
    sem_post(&output->read_signal_);
}

}  // namespace tw
