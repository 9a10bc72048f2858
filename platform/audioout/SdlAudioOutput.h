// Sound output through SDL: a stream of interleaved frames that SDL's callback copies out of a
// lock-free single-producer ring. The callback takes no lock and never waits (an empty ring gives
// silence); after each copy it posts a semaphore that the producer's thread waits on.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tw {

class SdlAudioOutput {
public:
    struct Format {
        int32_t frequency = 0;
        int32_t channels = 0;
        bool is_float = false;
    };

    // Opens the default output asking for the frequency and channel count in float samples, about
    // block_frames a callback. SDL's own format is kept when it is float or 16-bit over 1, 2, 4, 6,
    // 7 or 8 channels; anything else is converted by SDL to what was asked. Null on failure, with
    // SDL's reason in error. ALSA's own error printing is silenced first.
    static std::unique_ptr<SdlAudioOutput> Open(int32_t frequency, int32_t channels, int32_t block_frames,
                                                std::string* error);
    ~SdlAudioOutput();
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    void Start();  // the callback runs
    void Stop();   // the callback stops

    const Format& format() const { return format_; }
    int32_t frame_bytes() const { return frame_bytes_; }
    int32_t ring_frames() const { return ring_frames_; }
    // Frames written and not yet read by the callback.
    int32_t Padding() const;
    // Frames appended and frames the callback has read since the output opened.
    uint64_t FramesWritten() const { return write_.load(std::memory_order_acquire) / uint64_t(frame_bytes_); }
    uint64_t FramesRead() const { return read_.load(std::memory_order_acquire) / uint64_t(frame_bytes_); }
    // Appends frames; at most ring_frames() - Padding() are taken. Returns the frames taken.
    int32_t Write(const void* frames, int32_t count);
    // Waits until the callback has read something, at most timeout_ms; false on a time-out.
    bool WaitForRead(int32_t timeout_ms);
    // Wakes a waiting producer (to make it see a stop).
    void Wake();

    // SDL's callback: copies what the ring holds into stream and fills the rest with silence.
    static void Callback(void* self, uint8_t* stream, int length);

private:
    SdlAudioOutput() = default;

    uint32_t device_ = 0;
    Format format_;
    int32_t frame_bytes_ = 0;
    int32_t ring_frames_ = 0;
    std::unique_ptr<uint8_t[]> ring_;
    // Positions in bytes, counted from the start; the writer owns write_, the callback read_.
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
    sem_t read_signal_;
};

}  // namespace tw
