// The Ogg Vorbis decoder as the audio library uses it: one open stream read from memory or through
// the file hooks, its length and rate, and reads of 16-bit interleaved samples in at most two
// channels (streams of three or more channels are folded down to stereo as they are read).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxal {

// Texts of the decoder's result codes ("Unknown return/error code." for any other).
const char* OggResultText(int code);

// An in-memory image read by a stream; reads never pass its end.
struct OggImage {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
};

// Sample rates a stream may have; any other is refused as if the stream had no description.
constexpr int32_t kOggMinRate = 1000;
constexpr int32_t kOggMaxRate = 384000;

struct OggDecoderState;  // the decoder library's stream, held by the .cpp

class OggStream {
public:
    OggStream();
    ~OggStream();
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;

    // Opens over an image (kept by the caller, read through `image`): 0 or the decoder's code.
    int OpenMemory(OggImage* image);
    // Opens over a file of the file hooks; on success the stream owns it and closes it through the
    // close hook, on failure the caller still does.
    int OpenFile(void* file);
    // Closes; safe on a closed stream.
    void Clear();
    bool IsOpen() const { return open_; }

    // The current link's rate and channel count from the decoder's description; false when there is
    // none, or its rate or channel count is unusable.
    bool Info(int32_t* rate, int32_t* channels);
    // Channels of the samples Read gives: 1 or 2 (0 when closed).
    int32_t OutChannels() const { return out_channels_; }

    int64_t PcmTotal();   // frames; -131 when not open or not seekable
    int64_t TimeTotal();  // milliseconds
    int64_t RawTotal();
    int64_t PcmTell();    // frames; -131 when not open
    int PcmSeek(int64_t frame);
    int TimeSeek(int64_t milliseconds);
    int RawSeek(int64_t byte);
    // Decodes at most `bytes` bytes (a whole number of output frames is written): bytes written, 0
    // at the end of the data, or a negative decoder code.
    long Read(char* out, int bytes);

private:
    // Opens over an image or a file of the file hooks, as the two above say.
    int Open(void* source, bool file);

    OggDecoderState* state_;
    bool open_ = false;
    int32_t channels_ = 0;
    int32_t out_channels_ = 0;
};

}  // namespace vxal
