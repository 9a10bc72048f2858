#pragma once

#include <cstdint>

// An interleaved block of float samples: frame by frame, each frame holding `channels` samples.
// Every bus holds one for its share of the mix, the mixer one more as its scratch, the delay
// effect one as its line.

namespace vxal {

class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual ~AudioBuffer();

    // Raises both counts to at least 1, reallocates only when the capacity in channels or in
    // frames is exceeded, and zero-fills channels x frames samples.
    virtual void Resize(int32_t channels, int32_t frames);

    float* Frame(int32_t frame) { return data + static_cast<int64_t>(frame) * channels; }
    int64_t SampleCount() const { return static_cast<int64_t>(channels) * frames; }

    float* data = nullptr;
    int32_t capacityChannels = 0;
    int32_t capacityFrames = 0;
    int32_t channels = 0;
    int32_t frames = 0;
};

}  // namespace vxal
