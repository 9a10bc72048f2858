/*
 * Streams Ogg Vorbis sound through two alternating buffers per channel. Engine-side calls store
 * what they want under the record's mutex and queue command bytes; OggThreadPass copies those
 * wishes, applies the commands and then refills played buffers. A play runs through OpenStream,
 * PrimeChannel, DecodeBuffers and QueueFrom before the source starts. Marker lists travel beside
 * the buffers, so a reader can map a place in a buffer to a place in the stream even across loop
 * jumps. The copies must be taken before the commands are applied, since a command byte carries no
 * asset, position or voice itself.
 */
#include "audio/vxal/OggStreaming.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Vxal.h"

namespace vxal {

namespace {

// The state starts as AL_INITIAL, so a query that writes nothing reads as a source that is neither
// playing, paused nor stopped, and callers then take none of those branches.
int32_t SourceState(int32_t source, const char* step = "Getting source state") {
    int32_t state = AL_INITIAL;
    vxalGetSourcei(source, AL_SOURCE_STATE, &state);
    VXAL_CHECK(step);
    return state;
}

int32_t SourceCount(int32_t source, int32_t property) {
    int32_t n = 0;
    vxalGetSourcei(source, property, &n);
    VXAL_CHECK(property == AL_BUFFERS_QUEUED ? "Getting source buffers queued" : "Getting source buffers processed");
    return std::max(n, 0);
}

// A lock on the channel's record, or none for channels without one.
class OwnerLock {
public:
    // The mutex pointer is kept in the object, so the destructor unlocks exactly what was locked
    // here. A null owner makes both ends do nothing.
    explicit OwnerLock(SOggThread* owner) : mutex_(owner ? owner->mutex : nullptr) {
        if (mutex_) VxalMutexes().lock(mutex_);
    }
    ~OwnerLock() {
        if (mutex_) VxalMutexes().unlock(mutex_);
    }
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

private:
    void* mutex_;
};

// Without an owner there is no text to append to, so the message is dropped. The lock covers both
// the text and its pending flag.
void OwnerError(SOggChannel* channel, const char* format, int code) {
    if (!channel->owner) return;
    OwnerLock lock(channel->owner);
    OggAppendError(channel->owner->error_text, &channel->owner->error_pending, format, code, OggResultText(code));
}

int32_t Format(int32_t channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// Loop points in frames from seconds, as a play or a loop call gives them.
int64_t LoopStartFrames(int64_t total, int64_t loop_end, double seconds, int32_t rate) {
    // An end below 1 means no end is set, so the whole stream counts. With total 441000, no end
    // and rate 44100, 2.5 s gives frame 110250, while 20 s gives 882000 and is cut to 440999, so
    // at least one frame stays between start and end.
    int64_t e = loop_end < 1 ? total : loop_end;
    double wanted = std::floor(seconds * rate);
    // The clamp comes before the cast because converting a double outside the int64_t range is
    // undefined; infinities and NaN become 0.
    int64_t start = std::isfinite(wanted) ? int64_t(std::clamp(wanted, 0.0, 9.0e18)) : 0;
    return std::min(std::max<int64_t>(e - 1, 0), start);
}

int64_t LoopEndFrames(int64_t total, int64_t loop_start, double seconds, int32_t rate) {
    double wanted = std::floor(seconds * rate);
    int64_t e = std::isfinite(wanted) ? int64_t(std::clamp(wanted, -9.0e18, 9.0e18)) : 0;
    // Zero stands for the end of the stream, which is also what a request without loop points
    // carries.
    if (e == 0) e = total;
    // The end is held at least one frame past the start but never past the total. With total
    // 441000 and start 110250, an end of 1 s (44100) becomes 110251.
    return std::min(total, std::max(e, std::min(total, loop_start + 1)));
}

// Closed, stopped and free for the next play.
void CloseAndRelease(SOggChannel* channel) {
    // Only the bookkeeping changes here: callers clear the decoder and stop the source themselves
    // where that is needed. The lock is for engine-side readers of state.
    OwnerLock lock(channel->owner);
    channel->status = kOggClosed;
    channel->state = 0;
    channel->in_use = 0;
}

// Fills up to n buffers from the stream; gives how many were submitted.
int32_t DecodeBuffers(SOggChannel* ch, int32_t n) {
    int32_t submitted = 0;
    for (int32_t k = 0; k < n; ++k) {
        // The two buffers take turns, and next_buffer carries the turn from one call to the next,
        // so callers that queue the result must know where it stood before the call.
        int32_t i = ch->next_buffer;
        char* destination = reinterpret_cast<char*>(ch->halves[i]);
        int32_t f = 2 * ch->channels;
        int64_t frames_per_buffer = kOggHalfBytes / f;
        int64_t loop_start, loop_end;
        {
            // The loop points are read afresh for each buffer because the engine thread may move
            // them during playback; one buffer then works with one consistent pair.
            OwnerLock lock(ch->owner);
            loop_start = ch->loop_start;
            loop_end = ch->loop_end < 1 ? ch->total : ch->loop_end;
        }
        // Rounded to whole frames. Stereo has 4 bytes a frame, so a buffer holds 4096 frames; mono
        // has 2 and holds 8192.
        int32_t whole = int32_t(frames_per_buffer * f);
        int32_t filled = 0;
        // The first marker ties offset 0 to the current position; each loop jump inside this
        // buffer adds another.
        OggMarkerList list{{0, ch->position}};
        bool read_since_jump = true;  // a loop jump that reads nothing again ends the block
        while (filled < whole) {
            // Inside the loop a read is cut at the loop end, so no sample past it gets into the
            // buffer. For stereo at position 10000 with the end at 11000, want is 4 * min(4096,
            // 1000) = 4000 bytes; the jump then adds the marker {1000, loop start} and the
            // remaining 12384 bytes are filled from there.
            bool inside = ch->looping && loop_start <= ch->position && ch->position < loop_end;
            int64_t want = inside ? f * std::min(frames_per_buffer - filled / f, loop_end - ch->position)
                                  : int64_t(whole - filled);
            long r = want > 0 ? ch->decoder.Read(destination + filled, int(want)) : 0;
            bool jump = false;
            if (r > 0) {
                int64_t old = ch->position;
                ch->position = ch->decoder.PcmTell();
                filled += int32_t(r);
                read_since_jump = true;
                // True only when this read crossed or reached the end from before it. A position
                // already past the loop end plays on to the end of the stream instead of jumping
                // back.
                jump = ch->looping && old < loop_end && loop_end <= ch->position;
            } else if (r < 0) {
                OwnerError(ch, "ov_read returned %d -> %s\n", int(r));
                // A decode error throws away the whole block, including what earlier reads put in
                // it, so nothing is submitted for this buffer.
                filled = 0;
                break;
            } else {
                // No data inside the loop means the stream ran out before the loop end, so it
                // jumps as if the end had been reached. A second empty read straight after a jump
                // stops here; otherwise a loop without readable data would spin forever.
                if (!inside || !read_since_jump) break;
                jump = true;
            }
            if (jump) {
                int result = ch->decoder.PcmSeek(loop_start);
                if (result != 0) {
                    OwnerError(ch, "ov_pcm_seek returned %d -> %s\n", result);
                    // Unlike a read error, a failed seek keeps the bytes already decoded, and they
                    // are submitted as a short buffer.
                    break;
                }
                ch->position = ch->decoder.PcmTell();
                list.push_back({filled / f, ch->position});
                read_since_jump = false;
            }
        }
        if (filled > 0) {
            // The marker list is added in the same locked step as the samples, one list per filled
            // buffer, which is what lets the unqueue loops drop one list per buffer.
            OwnerLock lock(ch->owner);
            vxalBufferData(ch->buffers[i], Format(ch->channels), destination, filled, ch->rate);
            VXAL_CHECK("Buffering data");
            ch->position = ch->decoder.PcmTell();
            ch->markers.push_back(std::move(list));
        }
        ch->next_buffer ^= 1;
        // The end counts only when no loop will carry the position back. The status changes while
        // the last block may still hold samples, so that block is counted as submitted first and
        // the caller does the closing.
        if ((!ch->looping || ch->position < loop_start || ch->position >= loop_end) && ch->position >= ch->total)
            ch->status = kOggEnded;
        if (filled < 1) break;
        ++submitted;
    }
    return submitted;
}

void QueueFrom(SOggChannel* ch, int32_t first, int32_t n, const char* step) {
    // The index wraps with & 1: first 1 and n 2 queue buffer 1 and then buffer 0, the order in
    // which they were decoded.
    for (int32_t k = 0; k < n; ++k) {
        int32_t id = ch->buffers[(first + k) & 1];
        vxalSourceQueueBuffers(ch->source, 1, &id);
        VXAL_CHECK(step);
    }
}

void PrimeChannel(SOggChannel* ch) {
    // Set before decoding, because DecodeBuffers may replace it with kOggEnded when a short sound
    // fits into the first buffers.
    ch->status = ch->looping ? kOggPlayingLooped : kOggPlaying;
    int32_t rate = 0, channels = 0;
    if (!ch->decoder.Info(&rate, &channels)) {
        ch->decoder.Clear();
        CloseAndRelease(ch);
        VxalLog(kVxalLogError, "Error: Failed to read vorbis info for %s\n",
                ch->stream_asset ? ch->stream_asset->stream_path.c_str() : "");
        return;
    }
    ch->have_info = true;
    ch->rate = rate;
    ch->channels = channels;
    int64_t pcm_total = ch->decoder.PcmTotal();
    if (SoundAsset* asset = ch->stream_asset) {
        asset->sample_rate = rate;
        asset->channels = channels;
        // A total of -131 is a failure code, not a length, and is stored as -1. Otherwise 441000
        // frames at 44100 give 10 seconds.
        asset->length = pcm_total == -131 ? -1.0f : float(double(pcm_total) / rate);
    }
    if (ch->start_offset > 0) {
        int64_t t = ch->decoder.TimeTotal();
        ch->start_offset = int32_t(std::min<int64_t>(ch->start_offset, t));
        // A start at or past the end moves to the end of the data, so decoding finds nothing and
        // the channel is closed again below.
        if (ch->start_offset >= t)
            ch->decoder.RawSeek(ch->decoder.RawTotal());
        else
            ch->decoder.TimeSeek(ch->start_offset);
    }
    ch->position = ch->decoder.PcmTell();
    ch->total = pcm_total;
    {
        OwnerLock lock(ch->owner);
        ch->markers.clear();
        ch->loop_start = 0;
        // The end is reset to the total before the start is computed, so the previous stream's
        // loop end cannot limit the new start. The new end is then computed against the new start.
        ch->loop_end = ch->total;
        ch->loop_start = LoopStartFrames(ch->total, ch->loop_end, ch->stream_request.loop_start, rate);
        ch->loop_end = LoopEndFrames(ch->total, ch->loop_start, ch->stream_request.loop_end, rate);
    }
    ch->next_buffer = 0;
    int32_t n = DecodeBuffers(ch, 2);
    // Nothing decoded means nothing to play, so the channel is freed without starting the source.
    if (n < 1) {
        ch->decoder.Clear();
        CloseAndRelease(ch);
        return;
    }
    QueueFrom(ch, 0, n, "Queueing source buffers");
    OggPlaySource(ch->source, ch->listener_mask);
}

// Answer to a successful file open. If the decoder refuses the file, the handle is closed here and
// the channel freed; otherwise priming follows at once.
void* OnFileOpened(void* file, void* context) {
    auto* ch = static_cast<SOggChannel*>(context);
    int result = ch->decoder.OpenFile(file);
    if (result != 0) {
        VxalFiles().close(file);
        OwnerError(ch, "ov_open_callbacks returned %d -> %s\n", result);
        CloseAndRelease(ch);  // nothing plays: the channel is free again
        return nullptr;
    }
    ch->status = kOggOpened;
    PrimeChannel(ch);
    return nullptr;
}

void* OnFileFailed(void* context) {
    auto* ch = static_cast<SOggChannel*>(context);
    // The failure resets the channel and reports in one locked step, so a reader does not find the
    // message while the channel still looks busy.
    OwnerLock lock(ch->owner);
    ch->status = kOggClosed;
    ch->state = 0;
    ch->in_use = 0;
    if (ch->owner)
        OggAppendError(ch->owner->error_text, &ch->owner->error_pending, "Failed to open %s\n",
                       ch->stream_asset ? ch->stream_asset->stream_path.c_str() : "");
    return nullptr;
}

void OpenStream(SOggChannel* ch) {
    SoundAsset* asset = ch->stream_asset;
    if (!asset) {
        ch->status = kOggClosed;
        return;
    }
    // Remembers which playback this stream belongs to. A later play overwrites stream_voice at the
    // start of a pass, before the old stream is closed, so ApplyCommand needs these to release the
    // old voice.
    ch->open_voice = ch->stream_voice;
    ch->open_instance = ch->stream_request.instance_id;
    if (asset->streamed) {
        // The result arrives through one of the two callbacks; until then the status stays
        // kOggOpening and OggThreadPass leaves the channel alone. In-memory sounds below are
        // opened and primed within this call.
        VxalFiles().open(asset->stream_path.c_str(), ch, OnFileOpened, OnFileFailed);
        return;
    }
    int result = OggOpenMemory(ch, asset);
    if (result != 0) {
        OwnerError(ch, "ov_open_callbacks returned %d -> %s\n", result);
        CloseAndRelease(ch);
        return;
    }
    ch->status = kOggOpened;
    PrimeChannel(ch);
}

void SeekStream(SOggChannel* ch) {
    if (ch->status != kOggPlaying && ch->status != kOggPlayingLooped) {
        VxalLog(kVxalLogError, "Error: Seek operation was attempted on an audio stream which wasn't open\n");
        return;
    }
    // Kept because the stop below wipes out the paused state, which is restored at the end.
    int32_t s0 = SourceState(ch->source);
    // Stopping marks every queued buffer processed, so the unplayed ones can come off too.
    vxalSourceStop(ch->source);
    VXAL_CHECK("Stopping source");
    int32_t q = SourceCount(ch->source, AL_BUFFERS_QUEUED);
    {
        // Buffers and their marker lists go in one locked step, so OggChannelMarkers does not
        // return lists of buffers already taken off.
        OwnerLock lock(ch->owner);
        for (int32_t k = 0; k < q; ++k) {
            int32_t id = 0;
            vxalSourceUnqueueBuffers(ch->source, 1, &id);
            VXAL_CHECK("Unqueueing source buffer");
            if (!ch->markers.empty()) ch->markers.pop_front();
        }
    }
    if (ch->decoder.IsOpen() && ch->position_ms >= 0) {
        ch->decoder.TimeSeek(ch->position_ms);
        ch->position = ch->decoder.PcmTell();
        // Both buffers are free now and QueueFrom below starts at buffer 0, so decoding must start
        // there too.
        ch->next_buffer = 0;
    }
    int32_t n = DecodeBuffers(ch, 2);
    if (n < 1) {
        vxalSourceStop(ch->source);
        VXAL_CHECK("Stopping source");
        ch->decoder.Clear();
        CloseAndRelease(ch);
        return;
    }
    QueueFrom(ch, 0, n, "Queueing source buffers");
    vxalSourcef(ch->source, AL_SAMPLE_OFFSET, 0);
    VXAL_CHECK("Setting source frame offset");
    OggPlaySource(ch->source, ch->listener_mask);
    // The source was started above with its new buffers; pausing it again keeps a seek from
    // resuming a paused sound.
    if (s0 == AL_PAUSED) {
        vxalSourcePause(ch->source);
        VXAL_CHECK("Pausing source");
    }
}

void UpdateStream(SOggChannel* ch) {
    int32_t p = SourceCount(ch->source, AL_BUFFERS_PROCESSED);
    {
        OwnerLock lock(ch->owner);
        for (int32_t k = 0; k < p; ++k) {
            int32_t id = 0;
            vxalSourceUnqueueBuffers(ch->source, 1, &id);
            VXAL_CHECK("Unqueueing source buffer");
            if (!ch->markers.empty()) ch->markers.pop_front();
        }
    }
    // Read before decoding, because DecodeBuffers moves next_buffer on. With one buffer played and
    // next_buffer 1, buffer 1 is refilled and queued while next_buffer becomes 0.
    int32_t b = ch->next_buffer;
    int32_t n = DecodeBuffers(ch, p);
    if (ch->status == kOggEnded) {
        ch->decoder.Clear();
        CloseAndRelease(ch);
    }
    QueueFrom(ch, b, n, "Queueing source buffer");
    // A source that ran out of buffers before this refill has stopped, and queueing alone does not
    // start it again. A paused source is not stopped, so it stays paused.
    if (n > 0 && SourceState(ch->source) == AL_STOPPED) OggPlaySource(ch->source, ch->listener_mask);
}

void ApplyCommand(SOggThread* record, SOggChannel* ch, uint8_t c) {
    // Play is tested as a bit because it comes combined with loop and seek; a looped play from 3 s
    // is 0x01 | 0x02 | 0x04 = 0x07.
    if ((c & kOggCmdPlay) || c == kOggCmdStop) {
        // A new play replaces what the channel was streaming, so the old stream is closed and its
        // voice released. OggReleaseVoice compares the instance, so a voice that has since been
        // given another playback is left alone.
        if (ch->status != kOggClosed) {
            OggCloseStream(ch);
            OggReleaseVoice(ch->open_voice, ch->open_instance);
        }
        if (c == kOggCmdStop) {
            VxalLock lock(record->mutex);
            ch->in_use = 0;
            ch->state = 0;
        }
        if (c & kOggCmdPlay) {
            ch->status = kOggOpening;
            ch->looping = (c & kOggCmdLoop) ? 1 : 0;
            ch->start_offset = (c & kOggCmdSeek) ? ch->position_ms : 0;
            OpenStream(ch);
            VxalLock lock(record->mutex);
            // An open that failed has left the status closed, and this test keeps such a channel
            // from being shown as playing.
            if (ch->status == kOggPlaying || ch->status == kOggPlayingLooped) ch->state = 1;
        }
    } else if (c & kOggCmdSeek) {
        SeekStream(ch);
    } else if (c & kOggCmdPause) {
        // Asks the source itself, so a pause that finds nothing playing leaves the engine-visible
        // state as it was.
        if (SourceState(ch->source) == AL_PLAYING) {
            vxalSourcePause(ch->source);
            VXAL_CHECK("Pausing source");
            VxalLock lock(record->mutex);
            ch->state = 2;
        }
    } else if (c & kOggCmdResume) {
        if (SourceState(ch->source) == AL_PAUSED) {
            OggPlaySource(ch->source, ch->stream_request.listener_mask);
            VxalLock lock(record->mutex);
            ch->state = 1;
        }
    }
}

// The effective state of a channel: its newest pending command, else its state (lock held).
int32_t EffectiveState(const SOggChannel& ch) {
    // A waiting command counts as done: with state 1 and a pause queued the answer is 2, so a
    // resume given before the decoder thread has run is still accepted.
    if (ch.commands.empty()) return ch.state;
    uint8_t c = ch.commands.back();
    if ((c & kOggCmdPlay) || c == kOggCmdResume) return 1;
    if (c == kOggCmdPause) return 2;
    return 0;
}

SOggChannel* Row(SOggThread* record, int32_t row) {
    if (!record || !record->channels || row < 0 || row >= record->channel_count) return nullptr;
    return &record->channels[row];
}

}  // namespace

void OggAppendError(char* text, uint8_t* pending, const char* format, ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The text must already be terminated. Room is counted against 2047 to keep the last byte for
    // the terminator: with 2000 bytes used, 47 more fit and the rest of the message is cut.
    size_t used = std::strlen(text);
    size_t room = used < 2047 ? 2047 - used : 0;
    size_t n = std::min(room, std::strlen(message));
    std::memcpy(text + used, message, n);
    text[used + n] = 0;
    *pending = 1;
}

// The mask and the play are one step under the context's lock: the main thread plays voices with
// masks of their own at the same time.
void OggPlaySource(int32_t source, uint32_t listener_mask) {
    vxalSourcePlayWithMask(source, int32_t(listener_mask));
    VXAL_CHECK("Playing source");
}

SOggChannel::SOggChannel() = default;

SOggChannel::~SOggChannel() {
    if (initialised) {
        if (source >= 0) {
            // Buffers still queued on a source cannot be deleted, and a playing source does not
            // give them all back, hence stop, unqueue, delete.
            vxalSourceStop(source);
            VXAL_CHECK("Stopping source");
            int32_t q = SourceCount(source, AL_BUFFERS_QUEUED);
            for (int32_t k = 0; k < q; ++k) {
                int32_t id = 0;
                vxalSourceUnqueueBuffers(source, 1, &id);
                VXAL_CHECK("Unqueueing source buffer");
            }
        }
        vxalDeleteBuffers(2, buffers);
        VXAL_CHECK("Deleting buffers");
        initialised = 0;
    }
    if (block) VxalAllocator().release(block);
    block = nullptr;
    decoder.Clear();
}

bool SOggChannel::Init() {
    vxalGenBuffers(2, buffers);
    VXAL_CHECK("Generating buffers");
    block = static_cast<uint8_t*>(VxalAllocator().allocate(kOggBlockBytes));
    if (!block) return false;
    std::memset(block, 0, kOggBlockBytes);
    halves[0] = block;
    halves[1] = block + kOggHalfBytes;
    // Set last, since OggChannelPlay refuses a channel without it and the destructor deletes the
    // buffers only with it.
    initialised = 1;
    return true;
}

SOggThread::SOggThread() : mutex(VxalMutexes().create()) {}

SOggThread::~SOggThread() {
    // The thread goes first because its passes use the channels and lock the mutex.
    if (thread) VxalThreads().destroy(thread);
    thread = nullptr;
    delete[] channels;
    channels = nullptr;
    if (mutex) VxalMutexes().destroy(mutex);
}

int OggOpenMemory(SOggChannel* channel, SoundAsset* asset) {
    // A fresh image puts the read position back to the start. It lives in the channel because the
    // decoder is given its address.
    channel->image = OggImage{};
    if (!asset || !asset->compressed_data || asset->compressed_size <= 0) return -131;
    channel->image.data = asset->compressed_data;
    channel->image.size = uint32_t(asset->compressed_size);
    return channel->decoder.OpenMemory(&channel->image);
}

void OggCloseStream(SOggChannel* ch) {
    if (ch->status == kOggClosed) return;
    if (ch->source >= 0) {
        vxalSourceStop(ch->source);
        VXAL_CHECK("Stopping source");
        int32_t q = SourceCount(ch->source, AL_BUFFERS_QUEUED);
        // Leaves state and in_use alone; callers set those, since a play that replaces a stream
        // keeps the channel taken.
        OwnerLock lock(ch->owner);
        for (int32_t k = 0; k < q; ++k) {
            int32_t id = 0;
            vxalSourceUnqueueBuffers(ch->source, 1, &id);
            VXAL_CHECK("Unqueueing source buffer");
        }
        ch->markers.clear();
    }
    ch->decoder.Clear();
    ch->status = kOggClosed;
}

int32_t OggChannelPlay(SOggThread* record, int32_t row, SoundAsset* asset, Noise* voice,
                       const OggPlayRequest& request) {
    SOggChannel* ch = Row(record, row);
    if (!ch || ch->source < 0 || !ch->initialised) return -1;
    uint8_t command = kOggCmdPlay;
    {
        VxalLock lock(record->mutex);
        ch->listener_mask = request.listener_mask;
        double start = request.start_seconds;
        // Exactly -1 asks for the asset's own start position; without an asset that is 0.
        if (start == -1) start = asset ? asset->start_position : 0;
        if (!std::isfinite(start)) start = 0;
        ch->requested_position = float(start);
        ch->asset = asset;
        ch->voice = voice;
        ch->request = request;
        // Marked taken at once, so the row does not look free while the play waits in the queue.
        ch->in_use = 1;
        if (request.loop) command |= kOggCmdLoop;
        if (ch->requested_position > 0) command |= kOggCmdSeek;
    }
    // Pushed after the fields are stored, so a pass that counts this command has also copied the
    // values that belong to it.
    OggChannelPush(record, row, command);
    for (int32_t id : ch->buffers) {
        vxalBufferName(id, asset ? asset->name.c_str() : "");
        VXAL_CHECK("Setting buffer name");
    }
    return row;
}

void OggChannelPush(SOggThread* record, int32_t row, uint8_t command) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return;
    VxalLock lock(record->mutex);
    ch->commands.push_back(command);
}

void OggChannelSetPause(SOggThread* record, int32_t row, bool pause) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return;
    VxalLock lock(record->mutex);
    int32_t state = EffectiveState(*ch);
    // Tested against the effective state, so pausing twice in a row queues one command.
    if (state == 1 && pause) ch->commands.push_back(kOggCmdPause);
    if (state == 2 && !pause) ch->commands.push_back(kOggCmdResume);
}

void OggChannelStop(SOggThread* record, int32_t row) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return;
    VxalLock lock(record->mutex);
    if (EffectiveState(*ch) != 0) ch->commands.push_back(kOggCmdStop);
}

void OggChannelSetPosition(SOggThread* record, int32_t row, float seconds) {
    SOggChannel* ch = Row(record, row);
    if (!ch || !std::isfinite(seconds)) return;
    VxalLock lock(record->mutex);
    if (EffectiveState(*ch) == 0) return;
    ch->requested_position = seconds;
    ch->commands.push_back(kOggCmdSeek);
}

int32_t OggChannelState(SOggThread* record, int32_t row) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return 0;
    VxalLock lock(record->mutex);
    return EffectiveState(*ch);
}

void OggChannelSetLoopStart(SOggThread* record, int32_t row, double seconds) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return;
    VxalLock lock(record->mutex);
    // Without a rate, seconds cannot become frames. Priming works out the loop points from the
    // play's own request instead.
    if (!ch->have_info || ch->rate <= 0) return;
    ch->loop_start = LoopStartFrames(ch->total, ch->loop_end, seconds, ch->rate);
}

void OggChannelSetLoopEnd(SOggThread* record, int32_t row, double seconds) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return;
    VxalLock lock(record->mutex);
    if (!ch->have_info || ch->rate <= 0) return;
    ch->loop_end = LoopEndFrames(ch->total, ch->loop_start, seconds, ch->rate);
}

void OggChannelSetLooping(SOggThread* record, int32_t row, bool loop) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return;
    VxalLock lock(record->mutex);
    ch->looping = loop ? 1 : 0;
    // Keeps the status in step with the flag, relying on kOggPlayingLooped being kOggPlaying + 1.
    // Other statuses, such as opening or ended, are left alone.
    if (ch->status == kOggPlaying || ch->status == kOggPlayingLooped) ch->status = kOggPlaying + (loop ? 1 : 0);
}

std::vector<OggMarkerList> OggChannelMarkers(SOggThread* record, int32_t row) {
    SOggChannel* ch = Row(record, row);
    if (!ch) return {};
    VxalLock lock(record->mutex);
    return {ch->markers.begin(), ch->markers.end()};
}

bool OggThreadPass(SOggThread* record) {
    bool quit;
    {
        // Copies and command counts are taken under one lock, so the decoder side works on values
        // that the engine cannot change halfway through the pass.
        VxalLock lock(record->mutex);
        quit = record->quit_requested;
        for (int32_t k = 0; k < record->channel_count; ++k) {
            SOggChannel& ch = record->channels[k];
            ch.commands_this_pass = int64_t(ch.commands.size());
            ch.stream_asset = ch.asset;
            ch.stream_voice = ch.voice;
            ch.stream_request = ch.request;
            double ms = double(ch.requested_position) * 1000.0;
            // Seconds become milliseconds, 1.5 giving 1500. The limit of 2.0e9 stays within
            // int32_t.
            ch.position_ms = std::isfinite(ms) ? int32_t(std::clamp(ms, -2.0e9, 2.0e9)) : 0;
        }
    }
    if (quit) {
        // OggCloseStream locks the channel's owner while this lock is held, so for channels owned
        // by this record the mutex must allow nested locking by one thread.
        VxalLock lock(record->mutex);
        for (int32_t k = 0; k < record->channel_count; ++k) {
            SOggChannel& ch = record->channels[k];
            if (ch.status != kOggClosed) OggCloseStream(&ch);
            ch.in_use = 0;
        }
        return false;
    }
    for (int32_t k = 0; k < record->channel_count; ++k) {
        SOggChannel& ch = record->channels[k];
        if (ch.status == kOggOpening) continue;
        if (ch.status == kOggOpened) {
            PrimeChannel(&ch);
            continue;
        }
        // Handles just the commands counted at the start of the pass. A play queued since then
        // waits for the next one, when its asset and request will have been copied.
        for (int64_t n = 0; n < ch.commands_this_pass; ++n) {
            uint8_t c;
            {
                VxalLock lock(record->mutex);
                if (ch.commands.empty()) break;
                c = ch.commands.front();
            }
            ApplyCommand(record, &ch, c);
            VxalLock lock(record->mutex);
            // Removed only after it has been applied, so EffectiveState goes on reporting the
            // command until its result is in state.
            if (!ch.commands.empty()) ch.commands.pop_front();
        }
        if (ch.status != kOggClosed) UpdateStream(&ch);
    }
    return true;
}

void OggThreadMain(void* argument) {
    auto* record = static_cast<SOggThread*>(argument);
    using Clock = std::chrono::steady_clock;
    for (;;) {
        Clock::time_point t0 = Clock::now();
        if (!OggThreadPass(record)) return;
        int64_t remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(t0 + std::chrono::milliseconds(16) -
                                                                                 Clock::now()).count();
        // The time the pass took comes off the 16 ms: after a pass of 5 ms it sleeps about 11, and
        // after one of 20 ms not at all. Fractions of a millisecond are dropped.
        if (remaining > 0) VxalThreads().sleep(uint32_t(remaining / 1000000));
    }
}

}  // namespace vxal
