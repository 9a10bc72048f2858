/*
 * Plays several compressed tracks in step by decoding them side by side and mixing them into one
 * source, which alternates between two halves of a buffer. Public calls only append a command (1
 * start, 8 stop, 16 pause, 32 resume) under the group's mutex; the group's own thread runs
 * SyncGroupPass about every 16 ms, which carries the commands out and then refills played halves.
 * Each group is a slot in the sync group table, and its commands, state, position and error text
 * are shared under that mutex, while decoding runs outside it. Destroying a group ends its thread
 * first and then makes one last pass to release the source. Streams created from a path are also
 * kept here, as assets with ids from 300,000 up.
 */
#include "audio/vxal/SyncGroups.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/AudioGroups.h"
#include "audio/vxal/OggSounds.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/Vxal.h"

namespace vxal {

namespace {

// That is 2 x 16,384 + 127, since moving an address up to a multiple of 128 skips at most 127
// bytes.
constexpr int32_t kMixBlockBytes = 32895;  // two halves and room to align them to 128 bytes

// Gives null both for an id outside the table and for a slot emptied by a destroy. Slots are used
// again, so an old id can later name a different group.
SOggSyncGroup* Group(int32_t id) {
    auto& table = OggAudio().sync_groups;
    if (id < 0 || size_t(id) >= table.size()) return nullptr;
    return table[size_t(id)];
}

// The state the group will have once its queued commands have run: 0 stopped, 1 playing, 2 paused.
// Only the last command matters. With state 0 and a start still queued the answer is 1, so a pause
// right after a start is accepted and a second start is not queued. Call it with the lock held.
int32_t EffectiveState(const SOggSyncGroup& group) {
    if (group.commands.empty()) return group.state;
    switch (group.commands.back()) {
        case 1:
        case 32: return 1;
        case 16: return 2;
        default: return 0;
    }
}

int32_t SourceState(int32_t source) {
    int32_t state = AL_INITIAL;
    vxalGetSourcei(source, AL_SOURCE_STATE, &state);
    VXAL_CHECK("Getting source state");
    return state;
}

int32_t SourceCount(int32_t source, int32_t property) {
    int32_t n = 0;
    vxalGetSourcei(source, property, &n);
    VXAL_CHECK(property == AL_BUFFERS_QUEUED ? "Getting source buffers queued" : "Getting source buffers processed");
    // A negative count would be no use as a loop bound or in the position sum, so it becomes 0.
    return std::max(n, 0);
}

// Takes the mutex itself, so the caller must not rely on holding it. The text stays in the group,
// and SyncGroupDestroy logs it if it is still pending.
void GroupError(SOggSyncGroup* group, const char* format, int code) {
    VxalLock lock(group->mutex);
    OggAppendError(group->error_text, &group->error_pending, format, code, OggResultText(code));
}

void CloseTrack(SOggSyncGroup* group, SOggChannel* track) {
    track->decoder.Clear();
    track->status = kOggClosed;
    VxalLock lock(group->mutex);
    // BlockStep tests this flag before it decodes, so clearing it takes the track out of the mix.
    track->in_use = 0;
}

// AL gives back only processed buffers, and stopping a source marks its whole queue as processed,
// so a playing or paused source has to be stopped before this is called.
void UnqueueAll(SOggSyncGroup* group) {
    int32_t q = SourceCount(group->source, AL_BUFFERS_QUEUED);
    for (int32_t k = 0; k < q; ++k) {
        int32_t id = 0;
        vxalSourceUnqueueBuffers(group->source, 1, &id);
        VXAL_CHECK("Unqueueing source buffer");
    }
}

// The group's position: the furthest track, but never past the longest one (lock held).
void UpdatePosition(SOggSyncGroup* group) {
    int64_t longest = 0, furthest = 0;
    for (int32_t k = 0; k < group->track_count; ++k) {
        const SOggChannel& track = group->tracks[k];
        // A length of INT64_MAX is left out, as it would lift the limit altogether. With lengths
        // 1,000 and 3,000 and positions 1,000 and 3,200, the group is at 3,000. If no track has a
        // usable length, the position is 0.
        if (track.track_length != INT64_MAX) longest = std::max(longest, track.track_length);
        furthest = std::max(furthest, track.track_position);
    }
    group->position = std::min(longest, furthest);
}

// Decodes a block of one track and mixes it into the group's half: the bytes read.
int32_t DecodeAndMix(SOggSyncGroup* group, SOggChannel* track, int16_t* mix) {
    // The track is decoded into its own half first and then added to the group's, so a failed read
    // leaves the mix as it was.
    char* destination = reinterpret_cast<char*>(track->halves[track->next_buffer]);
    int32_t filled = 0;
    // Guards the loop below: if a seek back to the start is followed by a read that yields
    // nothing, the track is given up for this block instead of seeking forever.
    bool read_since_wrap = true;
    while (filled < kOggHalfBytes) {
        // One read may return fewer bytes than asked for, so reading goes on until the half is
        // full or the track ends.
        long r = track->decoder.Read(destination + filled, kOggHalfBytes - filled);
        if (r < 0) {
            GroupError(group, "ov_read returned %d -> %s\n", int(r));
            // Whatever was decoded before the error is dropped with it, and the 0 makes the caller
            // close the track.
            return 0;
        }
        if (r > 0) {
            filled += int32_t(r);
            read_since_wrap = true;
            continue;
        }
        // A track that doesn't loop ends with a short block; the rest of the group's half keeps
        // the silence or the other tracks already in it.
        if (!group->looping || !read_since_wrap || track->track_length <= 0) break;
        int64_t tell = track->decoder.PcmTell();
        // At the end the decoder stands at the track's length, so the remainder is 0 and reading
        // goes on from the start within the same half.
        int result = track->decoder.PcmSeek(tell % track->track_length);
        if (result != 0) {
            GroupError(group, "ov_pcm_seek returned %d -> %s\n", result);
            break;
        }
        read_since_wrap = false;
    }
    if (filled == 0) return 0;
    if (filled > 1) {
        const SoundAsset* asset = track->stream_asset;
        float g1 = asset ? asset->gain.current : 1.0f;
        float g0 = track->last_gain;
        const auto* samples = reinterpret_cast<const int16_t*>(destination);
        int32_t n = filled / 2;
        for (int32_t i = 0; i < n; ++i) {
            // The gain slides from the last block's value to the present one, so a change makes no
            // jump. From 0 to 1 over four samples the factors are 0, 0.25, 0.5 and 0.75, and the
            // next block starts at 1. The sum is limited before the cast because converting a
            // float outside the range of int16_t is undefined: 30,000 + 10,000 becomes 32,767.
            float v = float(samples[i]) * (g0 + (g1 - g0) * float(i) / float(n)) + float(mix[i]);
            if (!(v >= -32767.0f)) v = -32767.0f;  // also a NaN gain
            if (v > 32767.0f) v = 32767.0f;
            mix[i] = int16_t(v);
        }
        track->last_gain = g1;
    }
    int32_t channels = std::max(track->channels, 1);
    // Positions count frames, and a frame is two bytes per channel: 16,384 bytes are 8,192 mono or
    // 4,096 stereo frames.
    track->track_position += filled / (2 * channels);
    // Wrapped as the decoder wraps, so that BlockStep doesn't take the difference for a requested
    // move.
    if (group->looping && track->track_length > 0) track->track_position %= track->track_length;
    track->next_buffer ^= 1;
    return filled;
}

// Advances each track in use by one block and adds it to the given half. The tracks are summed, so
// the caller must have zeroed the half.
void BlockStep(SOggSyncGroup* group, int16_t* mix) {
    for (int32_t k = 0; k < group->track_count; ++k) {
        SOggChannel* track = &group->tracks[k];
        bool in_use;
        {
            VxalLock lock(group->mutex);
            // The flag is copied under the lock and the decoding is done after releasing it, so
            // public calls don't wait for the decoder, and GroupError can take the same mutex.
            in_use = track->in_use;
        }
        if (!in_use) continue;
        // The stored position leads: a decoder standing elsewhere is moved to it. A position
        // beyond the track's length is not sought.
        if (track->decoder.IsOpen() && track->decoder.PcmTell() != track->track_position &&
            track->track_length >= track->track_position)
            track->decoder.PcmSeek(track->track_position);
        if (DecodeAndMix(group, track, mix) < 1) {
            track->status = kOggEnded;
            CloseTrack(group, track);
        }
    }
    VxalLock lock(group->mutex);
    UpdatePosition(group);
}

void* TrackFileOpened(void* file, void* context) {
    auto* track = static_cast<SOggChannel*>(context);
    // Once opened, the file belongs to the decoder; if opening fails nobody else would close it,
    // so it is closed here.
    if (track->decoder.OpenFile(file) != 0) VxalFiles().close(file);
    return nullptr;
}

void* TrackFileFailed(void*) { return nullptr; }

bool OpenTrack(SOggChannel* track) {
    SoundAsset* asset = track->stream_asset;
    if (!asset) return false;
    track->decoder.Clear();
    if (asset->streamed) {
        // The test of the decoder below counts on one of the two callbacks having run by the time
        // open returns.
        VxalFiles().open(asset->stream_path.c_str(), track, TrackFileOpened, TrackFileFailed);
    } else {
        OggOpenMemory(track, asset);
    }
    int32_t rate = 0, channels = 0;
    if (!track->decoder.IsOpen() || !track->decoder.Info(&rate, &channels)) {
        track->decoder.Clear();
        return false;
    }
    track->rate = rate;
    track->channels = channels;
    track->have_info = true;
    return true;
}

// Opens the tracks, mixes the first two halves and only then starts the source, so playback begins
// with both buffers filled. A track that fails to open ends the whole group.
void Start(SOggSyncGroup* group) {
    // One call clears both halves, which works because the second lies directly behind the first.
    std::memset(group->halves[0], 0, 2 * kOggHalfBytes);
    for (int32_t k = 0; k < group->track_count; ++k)
        if (group->tracks[k].asset) group->tracks[k].stream_asset = group->tracks[k].asset;
    {
        VxalLock lock(group->mutex);
        // All tracks begin at frame 0, which is what keeps them in step from the first block.
        for (int32_t k = 0; k < group->track_count; ++k) group->tracks[k].track_position = 0;
        group->position = 0;
    }
    group->next_half = 0;
    bool failed = false;
    for (int32_t k = 0; k < group->track_count; ++k) {
        SOggChannel* track = &group->tracks[k];
        // Starting from the present gain means the first block has no slide from a value left by
        // an earlier playback.
        track->last_gain = track->stream_asset ? track->stream_asset->gain.current : 1.0f;
        if (!OpenTrack(track)) {
            VxalLock lock(group->mutex);
            size_t used = std::strlen(group->error_text);
            // Added behind any earlier text and cut to the room that remains.
            std::snprintf(group->error_text + used, sizeof group->error_text - used, "failed to open stream file!");
            group->error_pending = 1;
            failed = true;
            break;
        }
        {
            VxalLock lock(group->mutex);
            track->in_use = 1;
        }
        track->looping = group->looping;
        // This status also keeps Refill mixing: once no track has a status from opening to looped
        // playing, it lets the queue run out.
        track->status = group->looping ? kOggPlayingLooped : kOggPlaying;
        track->track_length = track->decoder.PcmTotal();
        track->next_buffer = 0;
        // The first half is filled while the tracks are opened; a track that yields nothing is
        // closed straight away.
        if (DecodeAndMix(group, track, group->halves[0]) < 1) CloseTrack(group, track);
    }
    {
        VxalLock lock(group->mutex);
        const SOggChannel& first = group->tracks[0];
        // The opened file replaces the rate and format noted from the asset. The first track can
        // speak for all because VXAL_SyncGroupAddTrack refuses tracks that differ from the group.
        if (first.have_info) {
            group->format = first.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
            group->sample_rate = first.rate;
        }
        UpdatePosition(group);
        if (failed) {
            // Nothing has been queued yet. The flag makes the next pass clean up and end the
            // thread, so this group can't be started again.
            group->finished = 1;
            return;
        }
    }
    vxalBufferData(group->buffers[0], group->format, group->halves[0], kOggHalfBytes, group->sample_rate);
    VXAL_CHECK("Buffering data");
    group->next_half = 1;
    BlockStep(group, group->halves[1]);
    vxalBufferData(group->buffers[1], group->format, group->halves[1], kOggHalfBytes, group->sample_rate);
    VXAL_CHECK("Buffering data");
    vxalSourceQueueBuffers(group->source, 2, group->buffers);
    VXAL_CHECK("Queueing source buffers");
    // The source is created with a gain of 0. The tracks' gains are already in the mixed samples,
    // so it plays at 1.
    vxalSourcef(group->source, AL_GAIN, 1.0f);
    VXAL_CHECK("Setting source gain");
    vxalSourcePlay(group->source);
    VXAL_CHECK("Playing source");
    // Buffer 0 was queued first and will be played out first, so half 0 is the first to be filled
    // again.
    group->next_half = 0;
    VxalLock lock(group->mutex);
    group->state = 1;
}

// Takes the queued blocks off the source and closes every track.
void CloseTracks(SOggSyncGroup* group) {
    // Done before the decoders are closed and before taking the lock, which the remaining steps
    // hold for the shared flags.
    UnqueueAll(group);
    VxalLock lock(group->mutex);
    for (int32_t k = 0; k < group->track_count; ++k) {
        SOggChannel& track = group->tracks[k];
        if (track.status != kOggClosed) {
            track.decoder.Clear();
            track.status = kOggClosed;
            track.in_use = 0;
        }
    }
}

void StopGroup(SOggSyncGroup* group) {
    // Stopping comes first so that CloseTracks can take all the buffers off the source.
    vxalSourceStop(group->source);
    VXAL_CHECK("Stopping source");
    CloseTracks(group);
}

// The thread's way out: the source stopped and the tracks closed.
void Exit(SOggSyncGroup* group) {
    int32_t s = SourceState(group->source);
    if (s == AL_PLAYING || s == AL_PAUSED) {
        vxalSourceStop(group->source);
        VXAL_CHECK("Stopping source");
    }
    CloseTracks(group);
}

void Refill(SOggSyncGroup* group) {
    bool active = false;
    {
        VxalLock lock(group->mutex);
        for (int32_t k = 0; k < group->track_count; ++k) {
            int32_t status = group->tracks[k].status;
            active = active || (status >= kOggOpening && status <= kOggPlayingLooped);
        }
    }
    int32_t p = SourceCount(group->source, AL_BUFFERS_PROCESSED);
    // All tracks have ended, but up to two mixed blocks may still be waiting. Played ones are
    // removed without being replaced, and the state becomes 0 only when the queue is empty, so the
    // last sound is heard in full.
    if (!active) {
        for (int32_t k = 0; k < p; ++k) {
            int32_t id = 0;
            vxalSourceUnqueueBuffers(group->source, 1, &id);
            VXAL_CHECK("Unqueueing source buffer");
        }
        if (SourceCount(group->source, AL_BUFFERS_QUEUED) == 0) {
            VxalLock lock(group->mutex);
            group->state = 0;
        }
        return;
    }
    // Buffers come back in the order they were queued, so switching halves once per buffer keeps
    // each half with its turn.
    for (int32_t k = 0; k < p; ++k) {
        int32_t id = 0;
        vxalSourceUnqueueBuffers(group->source, 1, &id);
        VXAL_CHECK("Unqueueing source buffer");
        int16_t* half = group->halves[group->next_half];
        // Without this the old block would be mixed into the new one, and short tracks would
        // repeat their last samples.
        std::memset(half, 0, kOggHalfBytes);
        BlockStep(group, half);
        vxalBufferData(id, group->format, half, kOggHalfBytes, group->sample_rate);
        VXAL_CHECK("Buffering data");
        vxalSourceQueueBuffers(group->source, 1, &id);
        VXAL_CHECK("Queueing source buffer");
        group->next_half ^= 1;
    }
    // A source that uses up its queue stops by itself and doesn't start again when more is queued.
    if (p > 0 && SourceState(group->source) == AL_STOPPED) {
        vxalSourcePlay(group->source);  // it had run dry
        VXAL_CHECK("Playing source");
    }
}

void GroupThreadMain(void* argument) {
    using Clock = std::chrono::steady_clock;
    auto* group = static_cast<SOggSyncGroup*>(argument);
    for (;;) {
        Clock::time_point t0 = Clock::now();
        if (!SyncGroupPass(group)) return;
        // The time spent on the pass is taken off the 16 ms: after 5 ms it sleeps about 11, after
        // 20 not at all. A stereo half lasts 4,096 / 48,000, about 85 ms, at 48,000 Hz, so there
        // are several passes to each half.
        int64_t remaining =
            std::chrono::duration_cast<std::chrono::nanoseconds>(t0 + std::chrono::milliseconds(16) - Clock::now())
                .count();
        if (remaining > 0) VxalThreads().sleep(uint32_t(remaining / 1000000));
    }
}

}  // namespace

SOggSyncGroup::SOggSyncGroup() : mutex(VxalMutexes().create()) {}

SOggSyncGroup::~SOggSyncGroup() {
    if (mix_block) {
        vxalDeleteBuffers(2, buffers);
        VXAL_CHECK("Deleting buffers");
        vxalDeleteSources(1, &source);
        VXAL_CHECK("Deleting source");
        // The block is released by the address it was allocated at, not by the aligned address in
        // the halves.
        VxalAllocator().release(mix_block);
    }
    delete[] tracks;
    if (mutex) VxalMutexes().destroy(mutex);
}

// Carries out all waiting commands, then refills once if the group is playing. The result is false
// when the thread should end, and by then the source is stopped and the tracks are closed.
bool SyncGroupPass(SOggSyncGroup* group) {
    int32_t s = AL_INITIAL;
    for (;;) {
        bool finished, quit;
        int32_t command = 0;
        {
            VxalLock lock(group->mutex);
            finished = group->finished;
            quit = group->quit_requested;
            // The command is only looked at here and removed after it has been carried out. Until
            // then EffectiveState still sees it, so a public call in between doesn't decide on an
            // outdated state.
            if (!group->commands.empty()) command = group->commands.front();
        }
        s = SourceState(group->source);
        // Leaving takes precedence over commands that are still waiting.
        if (finished || quit) {
            Exit(group);
            return false;
        }
        // A command acts only if the source is in a fitting state; otherwise it is removed below
        // without effect. Stopping acts in any state.
        if (command == 16 && s == AL_PLAYING) {
            vxalSourcePause(group->source);
            VXAL_CHECK("Pausing source");
            VxalLock lock(group->mutex);
            group->state = 2;
        } else if (command == 8) {
            StopGroup(group);
            VxalLock lock(group->mutex);
            for (int32_t k = 0; k < group->track_count; ++k) group->tracks[k].track_position = 0;
            group->position = 0;
            group->state = 0;
        } else if (command == 1 && (s == AL_STOPPED || s == AL_INITIAL)) {
            Start(group);
            VxalLock lock(group->mutex);
            if (group->finished) return true;  // the command stays; the next pass leaves
        } else if (command == 32 && s == AL_PAUSED) {
            vxalSourcePlay(group->source);
            VXAL_CHECK("Playing source");
            VxalLock lock(group->mutex);
            group->state = 1;
        }
        VxalLock lock(group->mutex);
        if (!group->commands.empty()) group->commands.pop_front();
        if (group->commands.empty()) break;
    }
    int32_t state;
    {
        VxalLock lock(group->mutex);
        state = group->state;
    }
    // A paused group isn't refilled, so its queued blocks stay where they are until it resumes.
    if (state == 1) Refill(group);
    return true;
}

void SyncGroupDestroy(int32_t id) {
    SOggSyncGroup* group = Group(id);
    if (!group) return;
    if (group->thread_started) {
        {
            VxalLock lock(group->mutex);
            // The thread sees the request on its next pass and returns.
            group->quit_requested = 1;
        }
        if (group->thread) VxalThreads().destroy(group->thread);
        group->thread = nullptr;
        // Runs on the caller's thread, so it needs the group's thread to have ended when destroy
        // returned; otherwise both would work on the same source and decoders.
        SyncGroupPass(group);  // leaves at once: the source stopped, the tracks closed
        // This lock ends with the enclosing block, before the group and its mutex are deleted.
        VxalLock lock(group->mutex);
        if (group->error_pending) {
            VxalLog(kVxalLogError, "%s", group->error_text);
            group->error_text[0] = 0;
            group->error_pending = 0;
        }
    }
    group->thread_started = 0;
    OggAudio().sync_groups[size_t(id)] = nullptr;
    delete group;
}

// Returns the new track's index, -1 when the group is full and 0 for an unknown group. The asset
// becomes the one being decoded only when Start copies it over.
int32_t SyncGroupAddAsset(int32_t id, SoundAsset* asset) {
    SOggSyncGroup* group = Group(id);
    if (!group) return 0;
    VxalLock lock(group->mutex);
    if (group->track_count >= group->track_capacity) {
        VxalLog(kVxalLogError, "Error: Audio sync groups cannot contain more than %d tracks.\n", group->track_capacity);
        return -1;
    }
    int32_t index = group->track_count++;
    // The first asset sets the rate and format of the group, and later ones are checked against
    // them.
    if (group->sample_rate == 0) group->sample_rate = asset->sample_rate;
    if (group->format == 0) group->format = asset->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    SOggChannel& track = group->tracks[index];
    track.listener_mask = 1;
    track.requested_position = 0;
    track.asset = asset;
    track.in_use = 1;
    return index;
}

float GetSyncGroupTrackPos(int32_t id) {
    SOggSyncGroup* group = Group(id);
    if (!group) return -1;
    int32_t rate, format;
    int64_t position;
    {
        VxalLock lock(group->mutex);
        rate = group->sample_rate;
        format = group->format;
        position = group->position;
    }
    // Without a rate or a format there is nothing to convert frames with, as in a group that has
    // no tracks yet.
    if (rate <= 0 || format == 0) return -1;
    int32_t c = format == AL_FORMAT_MONO16 ? 1 : 2;
    int32_t offset = 0;
    vxalGetSourcei(group->source, AL_SAMPLE_OFFSET, &offset);
    VXAL_CHECK("Getting source frame offset");
    int32_t q = SourceCount(group->source, AL_BUFFERS_QUEUED);
    int32_t p = SourceCount(group->source, AL_BUFFERS_PROCESSED);
    // The position counts decoded frames, so blocks still queued are taken off and the part played
    // of the present one is added. In stereo, with three blocks decoded (12,288 frames), two of
    // them unplayed and an offset of 1,000, this gives 12,288 + 1,000 - 8,192 = 5,096.
    int64_t t = position + offset - int64_t(std::max(q - p, 0)) * (8192 / c);
    // After a loop the decoded position has already wrapped while older blocks are still heard. At
    // position 2,000 with 8,192 frames waiting the sum is -6,192; for a longest track of 100,000
    // that means frame 93,808.
    if (group->looping && t < 0) {
        VxalLock lock(group->mutex);
        int64_t longest = 0;
        for (int32_t k = 0; k < group->track_count; ++k)
            if (group->tracks[k].track_length != INT64_MAX)
                longest = std::max(longest, group->tracks[k].track_length);
        t += longest;
    }
    // Near the end the queued blocks hold silence past the tracks: never before the start.
    t = std::max<int64_t>(t, 0);
    return float(double(t) / rate);
}

int32_t VXAL_SyncGroupCreate(int32_t looping, int32_t* out_id) {
    if (!out_id) return VxalNullArgument();
    auto* group = new SOggSyncGroup;
    group->looping = uint8_t(looping & 1);
    auto& table = OggAudio().sync_groups;
    auto empty = std::find(table.begin(), table.end(), nullptr);
    int32_t id = int32_t(empty - table.begin());
    if (empty == table.end())
        table.push_back(group);
    else
        *empty = group;
    group->group_id = id;
    group->track_capacity = OggAudio().rows;
    // At least one track is allocated even for a capacity of 0, as Start reads the first one.
    group->tracks = new SOggChannel[size_t(std::max(group->track_capacity, 1))];
    group->mix_block = static_cast<uint8_t*>(VxalAllocator().allocate(kMixBlockBytes));
    if (group->mix_block) {
        // Rounds up to a multiple of 128: 1,000 becomes 1,024, and an address already aligned
        // stays.
        auto aligned = (reinterpret_cast<uintptr_t>(group->mix_block) + 127) & ~uintptr_t(127);
        group->halves[0] = reinterpret_cast<int16_t*>(aligned);
        group->halves[1] = group->halves[0] + kOggHalfBytes / 2;
    } else {
        group->track_capacity = 0;  // no block to mix into: nothing can be added
    }
    vxalGenSources(1, &group->source);
    VXAL_CHECK("Generating source");
    vxalSourcef(group->source, AL_GAIN, 0);
    VXAL_CHECK("Setting source gain");
    vxalSourcei(group->source, AL_DISTANCE_MODEL, AL_NONE);
    VXAL_CHECK("Setting source distance model");
    vxalSourcei(group->source, AL_DRY_MIX, 1);
    VXAL_CHECK("Setting source dry mix");
    vxalGenBuffers(2, group->buffers);
    VXAL_CHECK("Generating buffers");
    group->next_half = 0;
    for (int32_t k = 0; k < group->track_capacity; ++k) {
        group->tracks[k].source = -1;
        group->tracks[k].Init();
        group->tracks[k].voice_slot = -1;
    }
    // Created last, because the thread starts on the group at once and needs the source, buffers
    // and tracks in place.
    group->thread_started = VxalThreads().create(&group->thread, GroupThreadMain, group) ? 1 : 0;
    *out_id = id;
    return kVxalOk;
}

int32_t VXAL_SyncGroupDestroy(int32_t id) {
    SyncGroupDestroy(id);
    return kVxalOk;
}

int32_t VXAL_SyncGroupAddTrack(int32_t id, int32_t asset_id, int32_t* out_track) {
    if (!out_track) return VxalNullArgument();
    SoundAsset* asset = FindSoundAsset(asset_id);
    if (!asset) return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio asset\n");
    // The mixer gets its samples from a decoder, so a sound without compressed data has nothing
    // for it to read.
    if (!asset->compressed)
        return VxalFail(kVxalWrongState, "Cannot play uncompressed sounds in an audio sync group\n");
    if (!AudioGroupIsPlayable(asset->group_id))
        return VxalFail(kVxalWrongState, "Audio group for asset has not been loaded\n");
    SOggSyncGroup* group = Group(id);
    int32_t group_rate = -1, group_channels = -1;
    if (group) {
        VxalLock lock(group->mutex);
        group_rate = group->sample_rate;
        group_channels = group->format == AL_FORMAT_MONO16 ? 1 : group->format == AL_FORMAT_STEREO16 ? 2 : 0;
    }
    int32_t rate = GetSampleRate(asset);
    int32_t channels = GetNumChannels(asset);
    // The mix is played at one rate, so a track with another would run too fast or too slow. An
    // unknown group leaves -1 and a group without tracks 0, and both skip this check.
    if (group_rate > 0 && rate != group_rate) {
        VxalLog(kVxalLogError, "Note: Sync group %d uses assets with a sample rate of %dHz, but asset %s has a sample rate of %dHz\n",
                id, group_rate, asset->name.c_str(), rate);
        return VxalFail(kVxalWrongState, "Cannot mix assets of differing sample rates in a sync group.\n");
    }
    // Samples are added by index, so mono and interleaved stereo would not line up in time.
    if (group_channels > 0 && channels != group_channels) {
        VxalLog(kVxalLogError, "Note: Sync group %d uses assets with %d channel(s), but asset %s has %d channel(s)\n", id,
                group_channels, asset->name.c_str(), channels);
        return VxalFail(kVxalWrongState, "Cannot mix assets of differing channel formats in a sync group.\n");
    }
    *out_track = OggAudio().PlaySound(asset, nullptr, id);
    return kVxalOk;
}

int32_t VXAL_SyncGroupStart(int32_t id) {
    SOggSyncGroup* group = Group(id);
    if (!group) return kVxalOk;
    VxalLock lock(group->mutex);
    // Only a group that is or will be stopped takes a start; a paused one needs a resume.
    if (group->track_count > 0 && EffectiveState(*group) == 0) group->commands.push_back(1);
    return kVxalOk;
}

int32_t VXAL_SyncGroupStop(int32_t id) {
    SOggSyncGroup* group = Group(id);
    if (!group) return kVxalOk;
    VxalLock lock(group->mutex);
    if (EffectiveState(*group) != 0) group->commands.push_back(8);
    return kVxalOk;
}

int32_t VXAL_SyncGroupPause(int32_t id) {
    SOggSyncGroup* group = Group(id);
    if (!group) return kVxalOk;
    VxalLock lock(group->mutex);
    if (EffectiveState(*group) == 1) group->commands.push_back(16);
    return kVxalOk;
}

int32_t VXAL_SyncGroupResume(int32_t id) {
    SOggSyncGroup* group = Group(id);
    if (!group) return kVxalOk;
    VxalLock lock(group->mutex);
    if (EffectiveState(*group) == 2) group->commands.push_back(32);
    return kVxalOk;
}

int32_t VXAL_SyncGroupGetTrackPos(int32_t id, float* out_seconds) {
    if (!out_seconds) return VxalNullArgument();
    *out_seconds = GetSyncGroupTrackPos(id);
    return kVxalOk;
}

int32_t VXAL_SyncGroupIsPlaying(int32_t id, bool* out) {
    if (!out) return VxalNullArgument();
    SOggSyncGroup* group = Group(id);
    if (!group) {
        *out = false;
        return kVxalOk;
    }
    // Counts waiting commands too, so this is true right after a start. A paused group also counts
    // as playing.
    VxalLock lock(group->mutex);
    *out = EffectiveState(*group) != 0;
    return kVxalOk;
}

int32_t VXAL_SyncGroupIsPaused(int32_t id, bool* out) {
    if (!out) return VxalNullArgument();
    SOggSyncGroup* group = Group(id);
    if (!group) {
        *out = false;
        return kVxalOk;
    }
    VxalLock lock(group->mutex);
    *out = EffectiveState(*group) == 2;
    return kVxalOk;
}

int32_t VXAL_SyncGroupSetDebug(int32_t flag) {
    OggAudio().sync_group_debug = flag;
    return kVxalOk;
}

int32_t VXAL_StreamCreate(const char* path, int32_t* out_id) {
    if (!out_id) return VxalNullArgument();
    auto& table = StreamTable();
    auto empty = std::find(table.begin(), table.end(), nullptr);
    size_t index = size_t(empty - table.begin());
    // Stream ids run from 300,000 to 399,999, which leaves room for 100,000 slots. The test comes
    // before the allocation, so a refusal has nothing to free.
    if (index >= 100000) return VxalFail(kVxalFailed, "Failed to create an audio stream\n");
    auto* asset = new SoundAsset;
    asset->device_buffer = 0;
    asset->channels = 1;
    asset->streamed = 1;
    asset->compressed = 1;
    asset->name = path ? path : "";
    asset->stream_path = asset->name;
    if (empty == table.end())
        table.push_back(asset);
    else
        *empty = asset;
    // No result is looked at here, so the caller gets an id and kVxalOk even for a path that can't
    // be read.
    OggAudio().ReadSoundInfo(asset);
    *out_id = 300000 + int32_t(index);
    return kVxalOk;
}

int32_t VXAL_StreamDestroy(int32_t id) {
    auto& table = StreamTable();
    if (id < 300000 || id > 399999 || size_t(id - 300000) >= table.size() || !table[size_t(id - 300000)] ||
        table[size_t(id - 300000)]->destroyed)
        return VxalFail(kVxalNoSuchObject, "Index did not map to an existing audio stream\n");
    // The voices are stopped before the stream is marked. The asset object and its slot stay in
    // the table, and a second call for the same id fails on the mark.
    OggStopVoicesOf(id);
    table[size_t(id - 300000)]->destroyed = 1;
    return kVxalOk;
}

}  // namespace vxal
