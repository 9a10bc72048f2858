/*
 * Spreads voice slots over a small set of decoder thread records and passes voice operations to
 * the right channel. Setup must come first; the first operation that then needs a record allocates
 * its channels and starts its thread. Play and control calls go on to the OggChannel functions,
 * while Update collects under lock what the threads reported and frees what is no longer used.
 * Whole-asset decoding and info reading use a temporary channel instead and touch no thread
 * record.
 */
#include "audio/vxal/OggSounds.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/vxal/ALCdevice.h"
#include "audio/vxal/SoundAssets.h"
#include "audio/vxal/SyncGroups.h"
#include "audio/vxal/Vxal.h"

namespace vxal {

COggAudio& OggAudio() {
    static COggAudio manager;
    return manager;
}

void COggAudio::Setup(int32_t count, const int32_t* source_ids, int32_t source_count) {
    thread_count = count > 0 ? count : 4;
    source_count = std::max(source_count, 0);
    sources.assign(source_ids, source_ids + (source_ids ? source_count : 0));
    sources.resize(size_t(source_count), -1);
    // Every slot gets a row: a voice count that is not a multiple of the threads still plays.
    rows = (source_count + thread_count - 1) / thread_count;
    // Rows are rounded up, so there can be more slots than sources: 30 sources on 4 threads give
    // (30 + 3) / 4 = 8 rows and 32 slots, and slots 30 and 31 have no source.
    channel_slots = rows * thread_count;
    threads.clear();
    for (int32_t t = 0; t < thread_count; ++t) threads.push_back(new SOggThread);
}

bool COggAudio::Initialise(int32_t t) {
    SOggThread* record = threads[size_t(t)];
    if (record->initialised) return true;
    if (rows < 1) return false;
    record->channels = new SOggChannel[size_t(rows)];
    record->channel_count = rows;
    for (int32_t k = 0; k < rows; ++k) {
        SOggChannel& ch = record->channels[k];
        // The inverse of the split in Ready: with 4 threads, record 1 owns slots 1, 5, 9 and so
        // on.
        int32_t slot = t + thread_count * k;
        ch.owner = record;
        ch.voice_slot = slot;
        ch.source = slot < int32_t(sources.size()) ? sources[size_t(slot)] : -1;
        if (ch.source >= 0) ch.Init();
    }
    // The record is filled in before the thread is created, because OggThreadMain receives it and
    // may run at once.
    record->error_pending = 0;
    record->thread_index = t;
    void* older = record->thread;
    record->thread = nullptr;
    VxalThreads().create(&record->thread, OggThreadMain, record);
    if (older) VxalThreads().destroy(older);
    // Set once the channel array exists: FindChannel and OggChannelsPlaying read channels only
    // from records with this flag.
    record->initialised = 1;
    return true;
}

// The range is checked before any division or indexing, so slot -1 or a manager not set up gives
// null. Slot 13 with 4 threads gives record 1 and row 3. Even a stop or a state query on an
// untouched record starts its thread through here.
SOggThread* COggAudio::Ready(int32_t slot, int32_t* row) {
    if (slot < 0 || thread_count < 1 || slot >= channel_slots) return nullptr;
    int32_t t = slot % thread_count;
    if (!Initialise(t)) return nullptr;
    *row = slot / thread_count;
    return threads[size_t(t)];
}

SOggThread* COggAudio::GetChannelThread(int32_t slot, int32_t* row) { return Ready(slot, row); }

SOggChannel* COggAudio::FindChannel(int32_t slot) {
    if (slot < 0 || thread_count < 1 || slot >= channel_slots) return nullptr;
    SOggThread* record = threads[size_t(slot % thread_count)];
    if (!record->initialised) return nullptr;
    return &record->channels[slot / thread_count];
}

int32_t COggAudio::PlaySound(SoundAsset* asset, Noise* voice, int32_t group_index) {
    if (!asset) return -1;
    if (asset->streamed && asset->stream_path.empty()) {
        VxalLog(kVxalLogError, "COggAudio::PlaySound- could not find audio file for sound %s\n", asset->name.c_str());
        return -1;
    }
    // A group track needs no voice slot, so the voice is only looked at for a play outside a
    // group.
    if (group_index >= 0) return SyncGroupAddAsset(group_index, asset);
    return PlayOnSlot(OggVoiceSlot(voice), asset, voice, OggRequestOfVoice(voice));
}

int32_t COggAudio::PlayOnSlot(int32_t slot, SoundAsset* asset, Noise* voice, const OggPlayRequest& request) {
    int32_t row = 0;
    SOggThread* record = Ready(slot, &row);
    if (!record) return -1;
    return OggChannelPlay(record, row, asset, voice, request);
}

void COggAudio::Pause_Sound(int32_t slot) {
    if (slot < 0 || slot >= int32_t(sources.size())) return;
    // Starts as AL_INITIAL so that a query that writes nothing falls through to the channel path
    // below.
    int32_t state = AL_INITIAL;
    vxalGetSourcei(sources[size_t(slot)], AL_SOURCE_STATE, &state);
    VXAL_CHECK("Getting source state");
    if (state == AL_PAUSED) return;
    if (state == AL_PLAYING) {
        vxalSourcePause(sources[size_t(slot)]);
        VXAL_CHECK("Pausing source");
        return;
    }
    // The source is neither playing nor paused, so there is nothing to pause on the device; the
    // request goes to the channel instead.
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelSetPause(record, row, true);
}

void COggAudio::Resume_Sound(int32_t slot, uint32_t listener_mask) {
    if (slot < 0 || slot >= int32_t(sources.size())) return;
    int32_t state = AL_INITIAL;
    vxalGetSourcei(sources[size_t(slot)], AL_SOURCE_STATE, &state);
    VXAL_CHECK("Getting source state");
    if (state == AL_PLAYING) return;
    // Only a source that was paused on the device is restarted here, and only this path uses
    // listener_mask; in other states the channel's own pause is lifted.
    if (state == AL_PAUSED) {
        OggPlaySource(sources[size_t(slot)], listener_mask);
        return;
    }
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelSetPause(record, row, false);
}

void COggAudio::StopSound(int32_t slot) {
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelStop(record, row);
}

void COggAudio::SetSoundPosition(int32_t slot, float seconds) {
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelSetPosition(record, row, seconds);
}

int32_t COggAudio::GetSoundState(int32_t slot) {
    int32_t row = 0;
    SOggThread* record = Ready(slot, &row);
    return record ? OggChannelState(record, row) : 0;
}

void COggAudio::SetLoopStart(int32_t slot, double seconds) {
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelSetLoopStart(record, row, seconds);
}

void COggAudio::SetLoopEnd(int32_t slot, double seconds) {
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelSetLoopEnd(record, row, seconds);
}

void COggAudio::SetLooping(int32_t slot, bool loop) {
    int32_t row = 0;
    if (SOggThread* record = Ready(slot, &row)) OggChannelSetLooping(record, row, loop);
}

namespace {

// The rate, channels and length of an opened stream into its asset.
void TakeInfo(SOggChannel* ch, SoundAsset* asset) {
    int32_t rate = 0, channels = 0;
    if (!ch->decoder.Info(&rate, &channels)) return;
    asset->sample_rate = rate;
    asset->channels = channels;
    int64_t total = ch->decoder.PcmTotal();
    // Frames over rate give seconds: 88200 frames at 44100 give 2.0. A total of -131 means the
    // length is unknown, stored as -1.
    asset->length = total == -131 ? -1.0f : float(double(total) / rate);
}

struct InfoRequest {
    SOggChannel* channel;
    SoundAsset* asset;
};

void* InfoOpened(void* file, void* context) {
    auto* request = static_cast<InfoRequest*>(context);
    if (request->channel->decoder.OpenFile(file) != 0) {
        // A failed OpenFile leaves the file with its opener, so it is closed here; on success
        // Clear does it.
        VxalFiles().close(file);
        return nullptr;
    }
    TakeInfo(request->channel, request->asset);
    request->channel->decoder.Clear();  // closes the file through the close hook
    return nullptr;
}

void* InfoFailed(void* context) {
    VxalLog(kVxalLogError, "Failed to open %s\n", static_cast<InfoRequest*>(context)->asset->stream_path.c_str());
    return nullptr;
}

}  // namespace

void COggAudio::ReadSoundInfo(SoundAsset* asset) {
    if (!asset) return;
    if (asset->streamed && asset->stream_path.empty()) {
        VxalLog(kVxalLogError, "Error: No path found for asset '%s'\n", asset->name.c_str());
        return;
    }
    SOggChannel temporary;
    if (asset->streamed) {
        // The request and the temporary channel live on this stack frame, so the open hook must
        // have run its callback by the time it returns.
        InfoRequest request{&temporary, asset};
        VxalFiles().open(asset->stream_path.c_str(), &request, InfoOpened, InfoFailed);
        return;
    }
    if (OggOpenMemory(&temporary, asset) != 0) return;
    TakeInfo(&temporary, asset);
}

int32_t DecompressOgg(SoundAsset* asset) {
    if (!asset || !asset->compressed_data || asset->compressed_size <= 0) return 0;
    VxalLog(kVxalLogInfo, "Decoding ogg %s ...\n", asset->name.c_str());
    SOggChannel temporary;
    int result = OggOpenMemory(&temporary, asset);
    int32_t rate = 0, channels = 0;
    if (result == 0 && !temporary.decoder.Info(&rate, &channels)) {
        VxalLog(kVxalLogError, "Error: Failed to read vorbis info for %s\n", asset->name.c_str());
        return 0;
    }
    if (result != 0) {
        VxalLog(kVxalLogError, "Error %d opening ogg stream for %s\n", result, asset->name.c_str());
        return 0;
    }
    // Streams of more than two channels are read folded to stereo: 2 bytes a frame mono, else 4.
    int64_t frames = temporary.decoder.PcmTotal();
    int64_t bytes_per_frame = channels == 1 ? 2 : 4;
    // A total of 0 or a negative code gives size 0, which skips the decode loop. 441000 stereo
    // frames give 441000 * 4 = 1764000 bytes.
    long long size = frames > 0 ? (long long)(frames * bytes_per_frame) : 0;
    // A device buffer holds at most INT_MAX bytes; a claimed length beyond that is not decoded.
    void* block = size <= INT_MAX ? VxalAllocator().allocate(size_t(std::max<long long>(size, 1))) : nullptr;
    if (!block) {
        VxalLog(kVxalLogError, "Error: failed to allocate buffer of %lld bytes for sound %s\n", size,
                asset->name.c_str());
        return 0;
    }
    int64_t filled = 0;
    // One Read may give less than asked, for instance at most 2048 bytes when it folds channels,
    // so it repeats until the block is full. The end of the data or an error stops it early, and
    // what was decoded is still used.
    while (filled < size) {
        int want = int(std::min<long long>(size - filled, INT_MAX));
        long r = temporary.decoder.Read(static_cast<char*>(block) + filled, want);
        if (r < 1) {
            if (r < 0) VxalLog(kVxalLogError, "ov_read error: %d\n", int(r));
            break;
        }
        filled += r;
    }
    if (filled != size)
        VxalLog(kVxalLogWarning, "Ogg unexpected decompressed size: %d (expected: %lld)\n", int(filled), size);
    int32_t buffer = 0;
    vxalGenBuffers(1, &buffer);
    VXAL_CHECK("Generating buffer");
    // Only the bytes really decoded are handed over. The device buffer then keeps the block as its
    // data, which is why a successful decode does not release it below.
    if (filled > 0) {
        vxalBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, int32_t(filled), rate);
        VXAL_CHECK("Buffering data");
    }
    if (filled <= 0 || buffer == 0) VxalAllocator().release(block);  // nothing refers to it
    return buffer;
}

int32_t OggChannelsPlaying(const SoundAsset* asset) {
    int32_t count = 0;
    for (SOggThread* record : OggAudio().threads) {
        if (!record || !record->initialised) continue;
        VxalLock lock(record->mutex);
        for (int32_t k = 0; k < record->channel_count; ++k) {
            const SOggChannel& ch = record->channels[k];
            if (ch.in_use && ch.stream_asset == asset) ++count;
        }
    }
    // A sync group reads its tracks' assets (their gains) for as long as the group lives.
    for (SOggSyncGroup* group : OggAudio().sync_groups) {
        if (!group) continue;
        VxalLock lock(group->mutex);
        for (int32_t k = 0; k < group->track_count; ++k) {
            const SOggChannel& track = group->tracks[k];
            // Counted without looking at in_use, and once even if both fields match, so a track
            // keeps its asset from being destroyed in Update.
            if (track.asset == asset || track.stream_asset == asset) ++count;
        }
    }
    return count;
}

void COggAudio::Update() {
    for (SOggThread* record : threads) {
        if (!record->initialised) continue;
        VxalLock lock(record->mutex);
        if (record->error_pending) {
            VxalLog(kVxalLogError, "Error (thread index %d): ", record->thread_index);
            // Logged through %s so that percent signs in the text are not taken as formats.
            // Clearing the flag under the same lock makes each report appear once.
            VxalLog(kVxalLogError, "%s", record->error_text);
            record->error_text[0] = 0;
            record->error_pending = 0;
        }
    }
    std::vector<SoundAsset*>& streams = StreamTable();
    for (size_t i = streams.size(); i-- > 0;) {
        SoundAsset* asset = streams[i];
        if (!asset || !asset->destroyed) continue;
        // A destroyed stream that still plays stays in the table and is tried again on the next
        // tick. Groups are removed further down, so a stream held by a finished group has to wait
        // for a later tick.
        if (OggChannelsPlaying(asset) > 0) continue;
        DestroySoundAsset(asset);
        // The entry is emptied, not erased, so the other assets keep their index.
        streams[i] = nullptr;
    }
    for (size_t id = 0; id < sync_groups.size(); ++id) {
        SOggSyncGroup* group = sync_groups[id];
        if (!group) continue;
        // The flag is copied out and the group destroyed after the lock is gone, because the mutex
        // is part of the group.
        bool finished;
        {
            VxalLock lock(group->mutex);
            if (group->error_pending) {
                VxalLog(kVxalLogError, "Error (thread index %d): ", int(id));
                VxalLog(kVxalLogError, "%s", group->error_text);
                group->error_text[0] = 0;
                group->error_pending = 0;
            }
            finished = group->finished;
        }
        if (finished) SyncGroupDestroy(int32_t(id));
    }
}

void COggAudio::Shutdown() {
    for (SOggThread* record : threads) {
        if (!record->initialised) continue;
        {
            // The lock ends before the thread is destroyed, so a thread waiting for it can still
            // take it and see the request.
            VxalLock lock(record->mutex);
            record->quit_requested = 1;
        }
        if (record->thread) VxalThreads().destroy(record->thread);
        record->thread = nullptr;
        OggThreadPass(record);  // closes what the thread left open (a hook thread that never ran)
        // The channels must outlive both the thread and the last pass, which work on them through
        // the record.
        delete[] record->channels;
        record->channels = nullptr;
        record->channel_count = 0;
        record->initialised = 0;
    }
    for (SOggThread* record : threads) delete record;
    threads.clear();
    thread_count = 0;
    channel_slots = rows = 0;
    for (size_t id = 0; id < sync_groups.size(); ++id)
        if (sync_groups[id]) SyncGroupDestroy(int32_t(id));
}

}  // namespace vxal
