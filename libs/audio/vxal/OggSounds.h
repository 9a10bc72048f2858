// The manager of compressed (Ogg Vorbis) sounds: decoding an asset whole on load, the four decoder
// thread records with their streaming channels (voice slot s is served by record s mod 4, row
// s div 4), the play, pause, resume, stop, seek and loop operations the voice layer calls for a
// compressed sound, reading an asset's rate, channels and length, the per-tick work (decoder errors,
// freeing destroyed streams no channel plays any more, removing failed sync groups) and the table
// of sync groups.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/vxal/OggStreaming.h"

namespace vxal {

struct SOggSyncGroup;

class COggAudio {
public:
    // Builds the thread records, uninitialised, for the voice sources (their ids, slot order):
    // every slot gets a channel row (records of ceil(count / threads) channels).
    void Setup(int32_t thread_count, const int32_t* source_ids, int32_t source_count);
    void Shutdown();
    void Update();

    // Plays an asset on a voice (group index -1) or adds it as a track of a sync group: the row,
    // the track index, or -1.
    int32_t PlaySound(SoundAsset* asset, Noise* voice, int32_t group_index);
    // The same for a voice whose play the caller describes (the voice layer and tests).
    int32_t PlayOnSlot(int32_t slot, SoundAsset* asset, Noise* voice, const OggPlayRequest& request);
    void Pause_Sound(int32_t slot);
    void Resume_Sound(int32_t slot, uint32_t listener_mask);
    void StopSound(int32_t slot);
    void SetSoundPosition(int32_t slot, float seconds);
    int32_t GetSoundState(int32_t slot);  // 0 stopped, 1 playing, 2 paused
    void SetLoopStart(int32_t slot, double seconds);
    void SetLoopEnd(int32_t slot, double seconds);
    void SetLooping(int32_t slot, bool loop);
    // The slot's channel, or null when its record is not initialised (never initialises it).
    SOggChannel* FindChannel(int32_t slot);
    // The slot's record, initialised when needed, or null; row out = slot div thread count.
    SOggThread* GetChannelThread(int32_t slot, int32_t* row);
    void ReadSoundInfo(SoundAsset* asset);

    std::vector<SOggThread*> threads;
    std::vector<SOggSyncGroup*> sync_groups;
    int32_t thread_count = 0;
    int32_t channel_slots = 0;  // the slots with a row: rows x thread count
    int32_t rows = 0;           // channels per record (and sync-group track capacity)
    int32_t sync_group_debug = 0;
    std::vector<int32_t> sources;  // the voice sources by slot

private:
    SOggThread* Ready(int32_t slot, int32_t* row);
    bool Initialise(int32_t t);
};

// The one manager of the library.
COggAudio& OggAudio();

// Decodes an asset's compressed image whole into a new device buffer (its data is the block the
// allocator hook gave): the buffer id, 0 on failure.
int32_t DecompressOgg(SoundAsset* asset);

// What the manager needs of the voice layer (kept in one place, OggVoiceLink.cpp).
// The play a voice asks for: listener mask, start offset, loop flag and loop points.
OggPlayRequest OggRequestOfVoice(const Noise* voice);
// The voice's source slot, or -1.
int32_t OggVoiceSlot(const Noise* voice);
// Hands a voice whose stream was closed under it to the voice layer's pending-release list, when
// it still holds the playback it had then (a stolen voice plays another one already).
void OggReleaseVoice(Noise* voice, int32_t instance_id);
// Stops at once every voice that plays an asset id (a stream being destroyed).
void OggStopVoicesOf(int32_t asset_id);

// Counts the channels in use (voices and sync-group tracks) that play an asset.
int32_t OggChannelsPlaying(const SoundAsset* asset);

}  // namespace vxal
