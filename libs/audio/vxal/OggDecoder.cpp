/*
 * Wraps the Tremor decoder as a pull stream of 16-bit samples. Opening picks one of two callback
 * sets, one walking an in-memory image and one forwarding to the file hooks; after that the source
 * of the bytes no longer matters. Each read first asks for the description again, which refreshes
 * the stored channel count, then either decodes straight into the caller's buffer or decodes into
 * a local block and mixes it down to stereo.
 */
#include "audio/vxal/OggDecoder.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstring>

#include "audio/vxal/Vxal.h"

namespace vxal {

struct OggDecoderState {
    OggVorbis_File file;
};

// Codes -131 and -137 can also come from OggStream itself: the first for a closed stream, the
// second from Read when the current link has no usable description.
const char* OggResultText(int code) {
    switch (code) {
        case -138: return "Bitstream is not seekable.";
        case -137: return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.";
        case -136: return "Invalid packet submitted to vorbis_synthesis.";
        case -135: return "Packet data submitted to vorbis_synthesis is not audio data.";
        case -134: return "Vorbis version mismatch.";
        case -133: return "Invalid Vorbis bitstream header.";
        case -132: return "Bitstream/page/packet is not Vorbis data.";
        case -131: return "Invalid argument value.";
        case -130: return "The bitstream makes use of a feature not implemented in this library version.";
        case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.";
        case -128: return "A read from media returned an error.";
        case -3:
            return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
                   "recapture, or a corrupt page)";
        case -1: return "The call returned a 'false' status.";
        default: return "Unknown return/error code.";
    }
}

namespace {

// Memory reads: bounded by the image, whatever the decoder asks.
size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    auto* image = static_cast<OggImage*>(source);
    // Rules out a position at or past the end, so the unsigned subtraction below cannot wrap, and
    // a zero count, so the overflow test can divide by it.
    if (size == 0 || count == 0 || image->position >= image->size) return 0;
    size_t want = size * count;
    if (count != 0 && want / count != size) want = SIZE_MAX;  // overflow: as much as there is
    size_t n = std::min<size_t>(want, image->size - image->position);
    std::memcpy(out, image->data + image->position, n);
    image->position += uint32_t(n);
    return n;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* image = static_cast<OggImage*>(source);
    int64_t target;
    switch (whence) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = int64_t(image->position) + offset; break;
        case SEEK_END: target = int64_t(image->size) - offset; break;
        default: return -1;
    }
    if (target < 0) return -1;
    // A target past the end fails but still parks the position at the end, while a negative one
    // leaves it alone. With a 100-byte image, seeking to 120 leaves 100 and returns -1; 100 itself
    // is accepted.
    if (target > int64_t(image->size)) {
        image->position = image->size;
        return -1;
    }
    image->position = uint32_t(target);
    return 0;
}

int MemoryClose(void*) { return 0; }
long MemoryTell(void* source) { return long(static_cast<OggImage*>(source)->position); }

size_t FileRead(void* out, size_t size, size_t count, void* file) { return VxalFiles().read(out, size, count, file); }
int FileSeek(void* file, ogg_int64_t offset, int whence) { return VxalFiles().seek(file, long(offset), whence); }
int FileClose(void* file) { return VxalFiles().close(file); }
long FileTell(void* file) { return VxalFiles().tell(file); }

// Weights that fold the Vorbis channel orders of 3 to 8 channels into left and right.
struct Fold {
    float left[8];
    float right[8];
};
// 1 / sqrt(2): a centre channel goes to both sides about 3 dB below a front channel, before Read
// divides by the sum of the weights.
constexpr float kHalf = 0.70710678f;
// Orders: 3 L C R; 4 FL FR RL RR; 5 FL C FR RL RR; 6 FL C FR RL RR LFE; 7 FL C FR SL SR RC LFE;
// 8 FL C FR SL SR RL RR LFE. The low-frequency channel is left out.
const Fold kFolds[6] = {
    {{1, kHalf, 0}, {0, kHalf, 1}},
    {{1, 0, 1, 0}, {0, 1, 0, 1}},
    {{1, kHalf, 0, 1, 0}, {0, kHalf, 1, 0, 1}},
    {{1, kHalf, 0, 1, 0, 0}, {0, kHalf, 1, 0, 1, 0}},
    {{1, kHalf, 0, 1, 0, kHalf, 0}, {0, kHalf, 1, 0, 1, kHalf, 0}},
    {{1, kHalf, 0, 1, 0, 1, 0, 0}, {0, kHalf, 1, 0, 1, 0, 1, 0}},
};

}  // namespace

OggStream::OggStream() : state_(new OggDecoderState) { std::memset(&state_->file, 0, sizeof state_->file); }

OggStream::~OggStream() {
    Clear();
    delete state_;
}

int OggStream::OpenMemory(OggImage* image) { return Open(image, false); }

int OggStream::OpenFile(void* file) { return Open(file, true); }

int OggStream::Open(void* source, bool file) {
    Clear();
    ov_callbacks callbacks = file ? ov_callbacks{FileRead, FileSeek, FileClose, FileTell}
                                  : ov_callbacks{MemoryRead, MemorySeek, MemoryClose, MemoryTell};
    int result = ov_open_callbacks(source, &state_->file, nullptr, 0, callbacks);
    if (result != 0) {
        // The decoder has cleared itself without closing the source: that is the caller's.
        std::memset(&state_->file, 0, sizeof state_->file);
        return result;
    }
    open_ = true;
    // Called for its side effect: it fills channels_ and out_channels_, so OutChannels is right at
    // once. The result is not used, so a stream with an unusable description still opens and is
    // refused later by Read.
    int32_t rate = 0, channels = 0;
    Info(&rate, &channels);
    return 0;
}

void OggStream::Clear() {
    // ov_clear runs the close callback, which closes a hook file but does nothing for an image, as
    // that stays the caller's.
    if (open_) ov_clear(&state_->file);
    std::memset(&state_->file, 0, sizeof state_->file);
    open_ = false;
    channels_ = out_channels_ = 0;
}

bool OggStream::Info(int32_t* rate, int32_t* channels) {
    if (!open_) return false;
    // -1 asks for the link being decoded now. When the description is refused, the outputs and the
    // stored channel counts keep their old values.
    vorbis_info* info = ov_info(&state_->file, -1);
    if (!info || info->channels < 1 || info->channels > 8 || info->rate < kOggMinRate || info->rate > kOggMaxRate)
        return false;
    channels_ = info->channels;
    out_channels_ = std::min(channels_, 2);
    *rate = int32_t(info->rate);
    *channels = out_channels_;
    return true;
}

int64_t OggStream::PcmTotal() { return open_ ? ov_pcm_total(&state_->file, -1) : -131; }
int64_t OggStream::TimeTotal() { return open_ ? ov_time_total(&state_->file, -1) : -131; }
int64_t OggStream::RawTotal() { return open_ ? ov_raw_total(&state_->file, -1) : -131; }
int64_t OggStream::PcmTell() { return open_ ? ov_pcm_tell(&state_->file) : -131; }
int OggStream::PcmSeek(int64_t frame) { return open_ ? ov_pcm_seek(&state_->file, frame) : -131; }
int OggStream::TimeSeek(int64_t milliseconds) { return open_ ? ov_time_seek(&state_->file, milliseconds) : -131; }
int OggStream::RawSeek(int64_t byte) { return open_ ? ov_raw_seek(&state_->file, byte) : -131; }

long OggStream::Read(char* out, int bytes) {
    if (!open_) return -131;
    int link = 0;
    // A chained stream may change its layout between links: follow the current one.
    int32_t rate = 0, channels = 0;
    if (!Info(&rate, &channels)) return -137;
    if (channels_ <= 2) {
        // Rounds down to whole frames so that no frame is split: 7 bytes in stereo become 7 - 7 %
        // 4 = 4. A buffer smaller than one frame gives 0, the same as the end of the data.
        int whole = bytes - bytes % (2 * channels_);
        if (whole <= 0) return 0;
        return ov_read(&state_->file, out, whole, &link);
    }
    // Three or more channels: decode a piece and fold it into stereo.
    int frames = bytes / 4;
    if (frames <= 0) return 0;
    int16_t wide[8 * 512];
    int in_frame = 2 * channels_;
    // The local block holds 512 frames of 8 channels, so one call decodes no more than that. For 6
    // channels the limit is 512 * 12 = 6144 bytes, folded to at most 2048 bytes of output; a
    // caller that wants more must loop.
    int want = std::min(frames, 512) * in_frame;
    long r = ov_read(&state_->file, reinterpret_cast<char*>(wide), want, &link);
    if (r <= 0) return r;
    long n = r / in_frame;
    const Fold& fold = kFolds[channels_ - 3];
    float left_sum = 0, right_sum = 0;
    // Dividing by the sum of the weights keeps the mix at the level of its inputs. For 6 channels
    // each side sums 1 + 0.7071 + 1 = 2.7071, so three contributing channels at 10000 come out at
    // about 10000.
    for (int c = 0; c < channels_; ++c) left_sum += fold.left[c], right_sum += fold.right[c];
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (long i = 0; i < n; ++i) {
        const int16_t* frame = wide + i * channels_;
        float l = 0, rr = 0;
        for (int c = 0; c < channels_; ++c) l += fold.left[c] * frame[c], rr += fold.right[c] * frame[c];
        samples[2 * i] = int16_t(std::clamp(l / left_sum, -32768.0f, 32767.0f));
        samples[2 * i + 1] = int16_t(std::clamp(rr / right_sum, -32768.0f, 32767.0f));
    }
    return n * 4;
}

}  // namespace vxal
